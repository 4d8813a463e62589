#pragma once

// A Kernel that makes every call for real and writes each one down, with its
// arguments, the bytes it wrote and its outcome; on request it fails one call
// (the Nth, counted from 0) with a chosen error, or lets a write take fewer
// bytes than it was given. The crash model replays what it wrote down.
#include "ini/Kernel.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace sweep {

enum class Op {
    Open, Close, Read, Pwrite, Lseek, Ftruncate, Fsync, Fstat, Lstat, Stat, Readlink, Access, Realpath,
    ListFolder, Rename, RenameNoReplace, Link, Unlink, Fchown, Fchmod, Futimens, Listxattr, Getxattr,
    Fgetxattr, Fsetxattr, Fremovexattr, Flock, LockRange,
};

const char *nameOf(Op op);

struct Call {
    Op op;
    QByteArray path;  // or a link's, rename's source
    QByteArray path2; // a rename's or link's new name
    int fd = -1;
    int flags = 0;
    qint64 offset = 0; // pwrite: where; ftruncate: the length
    QByteArray data;   // pwrite: the bytes taken; fsetxattr: the value
    QByteArray name;   // an attribute's name
    long long result = 0;
    int error = 0;       // errno when it failed
    bool injected = false;
    bool outsider = false; // made by another program, not the writer

    QString describe() const;
};

// What to do to one call.
struct Fault {
    int call = -1;            // its number; -1: none
    int error = 0;            // fail it with this errno
    std::optional<qint64> take; // a write takes this many bytes (short, or 0)
};

class RecordingKernel : public ini::Kernel {
public:
    RecordingKernel();
    ~RecordingKernel() override;

    QList<Call> calls;
    QList<Fault> faults;
    bool withoutRenameNoReplace = false; // as on a file system that lacks RENAME_NOREPLACE
    bool outsider = false;               // calls from now on are another program's

    int open(const char *path, int flags, mode_t mode) override;
    int close(int fd) override;
    ssize_t read(int fd, void *buffer, size_t size) override;
    ssize_t pwrite(int fd, const void *data, size_t size, off_t offset) override;
    off_t lseek(int fd, off_t offset, int whence) override;
    int ftruncate(int fd, off_t size) override;
    int fsync(int fd) override;
    int fstat(int fd, struct stat *status) override;
    int lstat(const char *path, struct stat *status) override;
    int stat(const char *path, struct stat *status) override;
    ssize_t readlink(const char *path, char *buffer, size_t size) override;
    int access(const char *path, int mode) override;
    char *realpath(const char *path) override;
    int listFolder(const char *folder, QList<QByteArray> &names) override;
    int rename(const char *from, const char *to) override;
    int renameNoReplace(const char *from, const char *to) override;
    int link(const char *from, const char *to) override;
    int unlink(const char *path) override;
    int fchown(int fd, uid_t owner, gid_t group) override;
    int fchmod(int fd, mode_t mode) override;
    int futimens(int fd, const timespec times[2]) override;
    ssize_t listxattr(const char *path, char *list, size_t size) override;
    ssize_t getxattr(const char *path, const char *name, void *value, size_t size) override;
    ssize_t fgetxattr(int fd, const char *name, void *value, size_t size) override;
    int fsetxattr(int fd, const char *name, const void *value, size_t size, int flags) override;
    int fremovexattr(int fd, const char *name) override;
    int flock(int fd, int operation) override;
    int lockRange(int fd, struct flock *range) override;

private:
    const Fault *faultAt(qsizetype call) const;
    // Adds the call; true when it is the one to fail, with errno set.
    bool begin(Call call);
    template<typename T>
    T end(T result);
};

} // namespace sweep
