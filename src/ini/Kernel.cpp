/*
 * Routes each system call of the writer through a replaceable Kernel object. The base class
 * forwards each method straight to its system call or libc function. kernel() returns whichever
 * Kernel is current, and setKernelForTesting() swaps it, so a test can intercept calls without the
 * calling code changing.
 */
#include "ini/Kernel.h"

#include <dirent.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ini {

namespace {

Kernel &programKernel()
{
    // This function-local static is built on first use, and C++ makes that first construction
    // thread-safe.
    static Kernel real;
    return real;
}

Kernel *&current()
{
    // The pointer is returned by reference so that setKernelForTesting() can reassign it in place.
    static Kernel *chosen = &programKernel();
    return chosen;
}

} // namespace

Kernel &kernel()
{
    return *current();
}

void setKernelForTesting(Kernel *replacement)
{
    current() = replacement ? replacement : &programKernel();
}

int Kernel::open(const char *path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int Kernel::close(int fd) { return ::close(fd); }
ssize_t Kernel::read(int fd, void *buffer, size_t size) { return ::read(fd, buffer, size); }
ssize_t Kernel::pwrite(int fd, const void *data, size_t size, off_t offset) { return ::pwrite(fd, data, size, offset); }
off_t Kernel::lseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
int Kernel::ftruncate(int fd, off_t size) { return ::ftruncate(fd, size); }
int Kernel::fsync(int fd) { return ::fsync(fd); }
int Kernel::fstat(int fd, struct stat *status) { return ::fstat(fd, status); }
int Kernel::lstat(const char *path, struct stat *status) { return ::lstat(path, status); }
int Kernel::stat(const char *path, struct stat *status) { return ::stat(path, status); }
ssize_t Kernel::readlink(const char *path, char *buffer, size_t size) { return ::readlink(path, buffer, size); }
// AT_EACCESS checks with the effective user and group IDs rather than the real ones.
int Kernel::access(const char *path, int mode) { return ::faccessat(AT_FDCWD, path, mode, AT_EACCESS); }
// A null buffer makes realpath allocate the result with malloc, so it must be released with
// free().
char *Kernel::realpath(const char *path) { return ::realpath(path, nullptr); }

int Kernel::listFolder(const char *folder, QList<QByteArray> &names)
{
    names.clear();
    DIR *dir = ::opendir(folder);
    if (!dir)
        return -1;
    // readdir returns null both at the end of the folder and on an error; only a reset errno tells
    // the two apart.
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.append(QByteArray(entry->d_name));
    }
    // errno is saved because closedir may overwrite it before the caller sees it.
    const int error = errno;
    ::closedir(dir);
    errno = error;
    return error == 0 ? 0 : -1;
}

int Kernel::rename(const char *from, const char *to) { return ::rename(from, to); }

int Kernel::renameNoReplace(const char *from, const char *to)
{
    // When the target name already exists, this fails with EEXIST and leaves both names as they
    // were.
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int Kernel::link(const char *from, const char *to) { return ::link(from, to); }
int Kernel::unlink(const char *path) { return ::unlink(path); }
int Kernel::fchown(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }
int Kernel::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int Kernel::futimens(int fd, const timespec times[2]) { return ::futimens(fd, times); }
ssize_t Kernel::listxattr(const char *path, char *list, size_t size) { return ::listxattr(path, list, size); }

ssize_t Kernel::getxattr(const char *path, const char *name, void *value, size_t size)
{
    return ::getxattr(path, name, value, size);
}

ssize_t Kernel::fgetxattr(int fd, const char *name, void *value, size_t size)
{
    return ::fgetxattr(fd, name, value, size);
}

int Kernel::fsetxattr(int fd, const char *name, const void *value, size_t size, int flags)
{
    return ::fsetxattr(fd, name, value, size, flags);
}

int Kernel::fremovexattr(int fd, const char *name) { return ::fremovexattr(fd, name); }
int Kernel::flock(int fd, int operation) { return ::flock(fd, operation); }
// The lock belongs to the open file description rather than the process. A conflicting lock makes
// the call fail with EAGAIN or EACCES instead of waiting.
int Kernel::lockRange(int fd, struct flock *range) { return ::fcntl(fd, F_OFD_SETLK, range); }

} // namespace ini
