/*
 * Wraps each Kernel call: begin appends a Call describing it and, when a Fault names that call's
 * index, fails it without reaching the real kernel. Otherwise the real call runs and end writes
 * its result and errno into the last Call. Calls are numbered by their position in calls, so a
 * Fault's index counts calls in the order they are made. Constructing the object installs it as
 * ini's kernel for testing and destroying it installs null, so it must outlive the code under
 * test.
 */
#include "RecordingKernel.h"

#include <cerrno>
#include <cstring>

namespace sweep {

const char *nameOf(Op op)
{
    // Indexed by Op's value, so the names must follow the enum's order.
    static const char *const names[] = {
        "open", "close", "read", "pwrite", "lseek", "ftruncate", "fsync", "fstat", "lstat", "stat", "readlink",
        "faccessat", "realpath", "readdir", "rename", "renameat2", "link", "unlink", "fchown", "fchmod",
        "futimens", "listxattr", "getxattr", "fgetxattr", "fsetxattr", "fremovexattr", "flock", "fcntl",
    };
    return names[int(op)];
}

// Shows only the last component of each path and, on failure, errno's symbolic name, marking
// failures this kernel caused: a failed write reads like pwrite(5, 12 bytes at 0) = -1 EIO
// (injected).
QString Call::describe() const
{
    QString text = QString::fromLatin1(nameOf(op)) + u'(';
    QStringList args;
    if (fd >= 0)
        args << QString::number(fd);
    if (!path.isEmpty())
        args << QString::fromUtf8(path.mid(path.lastIndexOf('/') + 1));
    if (!path2.isEmpty())
        args << QString::fromUtf8(path2.mid(path2.lastIndexOf('/') + 1));
    if (!name.isEmpty())
        args << QString::fromUtf8(name);
    if (op == Op::Pwrite)
        args << QStringLiteral("%1 bytes at %2").arg(data.size()).arg(offset);
    if (op == Op::Ftruncate)
        args << QString::number(offset);
    text += args.join(QStringLiteral(", ")) + u')';
    if (error)
        text += QStringLiteral(" = -1 %1%2").arg(QString::fromLatin1(strerrorname_np(error)),
                                                   injected ? QStringLiteral(" (injected)") : QString());
    return text;
}

RecordingKernel::RecordingKernel() { ini::setKernelForTesting(this); }
RecordingKernel::~RecordingKernel() { ini::setKernelForTesting(nullptr); }

// Calls marked as another program's are never failed; when several faults share an index, the
// first one wins.
const Fault *RecordingKernel::faultAt(qsizetype call) const
{
    if (outsider)
        return nullptr;
    for (const Fault &fault : faults) {
        if (fault.call == call)
            return &fault;
    }
    return nullptr;
}

bool RecordingKernel::begin(Call call)
{
    call.outsider = outsider;
    const Fault *fault = faultAt(calls.size());
    // A fault with take set is left to pwrite and does not fail the call; a fault with error 0
    // does nothing.
    const bool fail = fault && !fault->take && fault->error;
    if (fail) {
        call.result = -1;
        call.error = fault->error;
        call.injected = true;
    }
    // The call is appended before the real one runs, so end finds it as calls.last() and its index
    // matches the number faults use.
    calls.append(call);
    // errno is set last, so the caller sees the chosen error.
    if (fail)
        errno = fault->error;
    return fail;
}

template<typename T>
T RecordingKernel::end(T result)
{
    // errno is read first and restored at the end, since the bookkeeping may change it; an error
    // is recorded only for a result of -1.
    const int error = errno;
    Call &call = calls.last();
    call.result = (long long)result;
    call.error = result == T(-1) ? error : 0;
    errno = error;
    return result;
}

int RecordingKernel::open(const char *path, int flags, mode_t mode)
{
    if (begin({Op::Open, path, {}, -1, flags}))
        return -1;
    const int fd = end(Kernel::open(path, flags, mode));
    // The descriptor is known only after the real open, so it is filled in here.
    calls.last().fd = fd;
    return fd;
}

int RecordingKernel::close(int fd)
{
    if (begin({Op::Close, {}, {}, fd})) {
        Kernel::close(fd); // Linux frees the descriptor even when close fails
        return -1;
    }
    return end(Kernel::close(fd));
}

ssize_t RecordingKernel::read(int fd, void *buffer, size_t size)
{
    return begin({Op::Read, {}, {}, fd}) ? -1 : end(Kernel::read(fd, buffer, size));
}

ssize_t RecordingKernel::pwrite(int fd, const void *data, size_t size, off_t offset)
{
    // take clamps the size before the real write: a 100-byte write with take 40 writes 40 and
    // returns 40.
    Call call{Op::Pwrite, {}, {}, fd, 0, offset};
    const Fault *fault = faultAt(calls.size());
    const bool cut = fault && fault->take;
    if (cut) {
        size = size_t(std::min<qint64>(*fault->take, qint64(size)));
        call.injected = true;
    }
    if (begin(call))
        return -1;
    // With take 0 the call returns 0 without touching the file.
    if (cut && size == 0)
        return end(ssize_t(0));
    const ssize_t n = end(Kernel::pwrite(fd, data, size, offset));
    // Only the bytes actually written are kept, so replay sees what the file received.
    if (n > 0)
        calls.last().data = QByteArray(static_cast<const char *>(data), n);
    return n;
}

off_t RecordingKernel::lseek(int fd, off_t offset, int whence)
{
    return begin({Op::Lseek, {}, {}, fd}) ? -1 : end(Kernel::lseek(fd, offset, whence));
}

int RecordingKernel::ftruncate(int fd, off_t size)
{
    return begin({Op::Ftruncate, {}, {}, fd, 0, size}) ? -1 : end(Kernel::ftruncate(fd, size));
}

int RecordingKernel::fsync(int fd)
{
    return begin({Op::Fsync, {}, {}, fd}) ? -1 : end(Kernel::fsync(fd));
}

int RecordingKernel::fstat(int fd, struct stat *status)
{
    return begin({Op::Fstat, {}, {}, fd}) ? -1 : end(Kernel::fstat(fd, status));
}

int RecordingKernel::lstat(const char *path, struct stat *status)
{
    return begin({Op::Lstat, path}) ? -1 : end(Kernel::lstat(path, status));
}

int RecordingKernel::stat(const char *path, struct stat *status)
{
    return begin({Op::Stat, path}) ? -1 : end(Kernel::stat(path, status));
}

ssize_t RecordingKernel::readlink(const char *path, char *buffer, size_t size)
{
    return begin({Op::Readlink, path}) ? -1 : end(Kernel::readlink(path, buffer, size));
}

int RecordingKernel::access(const char *path, int mode)
{
    return begin({Op::Access, path}) ? -1 : end(Kernel::access(path, mode));
}

char *RecordingKernel::realpath(const char *path)
{
    if (begin({Op::Realpath, path}))
        return nullptr;
    char *resolved = Kernel::realpath(path);
    // realpath returns a pointer rather than -1, so the result is set by hand: 0 on success, -1
    // with errno on failure.
    calls.last().result = resolved ? 0 : -1;
    calls.last().error = resolved ? 0 : errno;
    return resolved;
}

int RecordingKernel::listFolder(const char *folder, QList<QByteArray> &names)
{
    return begin({Op::ListFolder, folder}) ? -1 : end(Kernel::listFolder(folder, names));
}

int RecordingKernel::rename(const char *from, const char *to)
{
    return begin({Op::Rename, from, to}) ? -1 : end(Kernel::rename(from, to));
}

int RecordingKernel::renameNoReplace(const char *from, const char *to)
{
    if (begin({Op::RenameNoReplace, from, to}))
        return -1;
    // Fails with EINVAL once recorded, without calling the real kernel.
    if (withoutRenameNoReplace) {
        errno = EINVAL;
        return end(-1);
    }
    return end(Kernel::renameNoReplace(from, to));
}

int RecordingKernel::link(const char *from, const char *to)
{
    return begin({Op::Link, from, to}) ? -1 : end(Kernel::link(from, to));
}

int RecordingKernel::unlink(const char *path)
{
    return begin({Op::Unlink, path}) ? -1 : end(Kernel::unlink(path));
}

int RecordingKernel::fchown(int fd, uid_t owner, gid_t group)
{
    return begin({Op::Fchown, {}, {}, fd}) ? -1 : end(Kernel::fchown(fd, owner, group));
}

int RecordingKernel::fchmod(int fd, mode_t mode)
{
    return begin({Op::Fchmod, {}, {}, fd}) ? -1 : end(Kernel::fchmod(fd, mode));
}

int RecordingKernel::futimens(int fd, const timespec times[2])
{
    return begin({Op::Futimens, {}, {}, fd}) ? -1 : end(Kernel::futimens(fd, times));
}

ssize_t RecordingKernel::listxattr(const char *path, char *list, size_t size)
{
    return begin({Op::Listxattr, path}) ? -1 : end(Kernel::listxattr(path, list, size));
}

ssize_t RecordingKernel::getxattr(const char *path, const char *name, void *value, size_t size)
{
    Call call{Op::Getxattr, path};
    call.name = name;
    return begin(call) ? -1 : end(Kernel::getxattr(path, name, value, size));
}

ssize_t RecordingKernel::fgetxattr(int fd, const char *name, void *value, size_t size)
{
    Call call{Op::Fgetxattr, {}, {}, fd};
    call.name = name;
    return begin(call) ? -1 : end(Kernel::fgetxattr(fd, name, value, size));
}

int RecordingKernel::fsetxattr(int fd, const char *name, const void *value, size_t size, int flags)
{
    Call call{Op::Fsetxattr, {}, {}, fd};
    call.name = name;
    // The value is recorded before the call, so a failed call still shows what was asked.
    call.data = QByteArray(static_cast<const char *>(value), qsizetype(size));
    return begin(call) ? -1 : end(Kernel::fsetxattr(fd, name, value, size, flags));
}

int RecordingKernel::fremovexattr(int fd, const char *name)
{
    Call call{Op::Fremovexattr, {}, {}, fd};
    call.name = name;
    return begin(call) ? -1 : end(Kernel::fremovexattr(fd, name));
}

int RecordingKernel::flock(int fd, int operation)
{
    // The lock operation is kept in flags.
    return begin({Op::Flock, {}, {}, fd, operation}) ? -1 : end(Kernel::flock(fd, operation));
}

int RecordingKernel::lockRange(int fd, struct flock *range)
{
    return begin({Op::LockRange, {}, {}, fd}) ? -1 : end(Kernel::lockRange(fd, range));
}

} // namespace sweep
