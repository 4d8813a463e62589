#pragma once

#include <QByteArray>
#include <QList>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <ctime>

// Every call that the writer (AtomicFile) makes to the kernel goes through a
// Kernel. Each method has the shape of its system call: -1 (or a null
// pointer) with errno set on failure. The program's Kernel makes the calls
// themselves; a test's may record them, fail one, or cut a write short, and
// the code that decides what to call never knows which one it has.
namespace ini {

class Kernel {
public:
    virtual ~Kernel() = default;

    virtual int open(const char *path, int flags, mode_t mode = 0);
    virtual int close(int fd);
    virtual ssize_t read(int fd, void *buffer, size_t size);
    virtual ssize_t pwrite(int fd, const void *data, size_t size, off_t offset);
    virtual off_t lseek(int fd, off_t offset, int whence);
    virtual int ftruncate(int fd, off_t size);
    virtual int fsync(int fd);
    virtual int fstat(int fd, struct stat *status);
    virtual int lstat(const char *path, struct stat *status);
    virtual int stat(const char *path, struct stat *status);
    virtual ssize_t readlink(const char *path, char *buffer, size_t size);
    // faccessat(AT_FDCWD, path, mode, AT_EACCESS)
    virtual int access(const char *path, int mode);
    // realpath(path, nullptr): the caller frees what it returns.
    virtual char *realpath(const char *path);
    // The names in a folder, "." and ".." left out (opendir and readdir).
    virtual int listFolder(const char *folder, QList<QByteArray> &names);
    virtual int rename(const char *from, const char *to);
    // renameat2(..., RENAME_NOREPLACE)
    virtual int renameNoReplace(const char *from, const char *to);
    virtual int link(const char *from, const char *to);
    virtual int unlink(const char *path);
    virtual int fchown(int fd, uid_t owner, gid_t group);
    virtual int fchmod(int fd, mode_t mode);
    virtual int futimens(int fd, const timespec times[2]);
    virtual ssize_t listxattr(const char *path, char *list, size_t size);
    virtual ssize_t getxattr(const char *path, const char *name, void *value, size_t size);
    virtual ssize_t fgetxattr(int fd, const char *name, void *value, size_t size);
    virtual int fsetxattr(int fd, const char *name, const void *value, size_t size, int flags);
    virtual int fremovexattr(int fd, const char *name);
    virtual int flock(int fd, int operation);
    // fcntl(fd, F_OFD_SETLK, range): an open file description lock, not waited for.
    virtual int lockRange(int fd, struct flock *range);
};

// The Kernel that the writer calls now.
Kernel &kernel();

// For tests: every call of the writer goes to `replacement` from now on;
// nullptr gives the program's own back.
void setKernelForTesting(Kernel *replacement);

} // namespace ini
