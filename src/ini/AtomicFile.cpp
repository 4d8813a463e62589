#include "ini/AtomicFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace ini {

namespace {

constexpr char kTempInfix[] = ".quorvik-";
constexpr int kMaxSymlinkHops = 40;
constexpr int kLockPollMs = 50;

using Reason = AtomicFile::Reason;

QString tr(const char *text)
{
    return QCoreApplication::translate("ini", text);
}

QString systemReason(int error)
{
    return qt_error_string(error);
}

// Closes the descriptor when it goes out of scope; closing also drops a flock.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.first(slash);
}

QByteArray fileNameOf(const QByteArray &path)
{
    return path.sliced(path.lastIndexOf('/') + 1);
}

// The write must land in the link's final target: renaming over the link itself
// would replace it with a plain file. A dangling link is followed too, so the
// write creates its target, as writing through the link would.
Reason resolveSymlinks(const QByteArray &path, QByteArray &resolved)
{
    QByteArray current = path;
    for (int hop = 0; hop <= kMaxSymlinkHops; ++hop) {
        struct stat st;
        if (::lstat(current.constData(), &st) != 0) {
            if (errno != ENOENT)
                return systemReason(errno);
            resolved = current;
            return std::nullopt;
        }
        if (!S_ISLNK(st.st_mode)) {
            resolved = current;
            return std::nullopt;
        }
        QByteArray target(qMax<qsizetype>(st.st_size, 256) + 1, Qt::Uninitialized);
        ssize_t length;
        while ((length = ::readlink(current.constData(), target.data(), size_t(target.size())))
               == ssize_t(target.size())) {
            target.resize(target.size() * 2);
        }
        if (length < 0)
            return systemReason(errno);
        target.truncate(length);
        current = target.startsWith('/') ? target : folderOf(current) + '/' + target;
    }
    return systemReason(ELOOP);
}

// A killed writer leaves its temporary file behind. Its lock died with it, so a
// file whose lock can be taken has no owner; a live writer holds its lock until
// its rename and is never touched.
void removeStaleTemporaries(const QByteArray &folder, const QByteArray &fileName)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return; // creating the temporary file reports what is wrong
    const QByteArray prefix = '.' + fileName + kTempInfix;
    while (const dirent *entry = ::readdir(dir)) {
        if (!QByteArrayView(entry->d_name).startsWith(prefix))
            continue;
        const QByteArray path = folder + '/' + entry->d_name;
        FileDescriptor fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
        if (!fd.isOpen())
            continue;
        struct stat opened;
        struct stat named;
        if (::fstat(fd.get(), &opened) == 0 && S_ISREG(opened.st_mode)
            && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0
            && ::lstat(path.constData(), &named) == 0
            && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
            ::unlink(path.constData());
        }
    }
    ::closedir(dir);
}

QByteArray temporaryName(const QByteArray &folder, const QByteArray &fileName)
{
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name = folder + "/." + fileName + kTempInfix;
    for (int i = 0; i < 6; ++i)
        name.append(kChars[QRandomGenerator::global()->bounded(int(sizeof kChars - 1))]);
    return name;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Creates and locks a temporary file of our own. Another writer's cleanup may
// take the lock of a file created a moment ago and remove it before we lock it;
// then the name no longer refers to our file and we start again.
Reason createTemporary(const QByteArray &folder, const QByteArray &fileName, mode_t mode,
                       FileDescriptor &fd, QByteArray &name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = temporaryName(folder, fileName);
        fd.reset(::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
        if (!fd.isOpen()) {
            if (errno == EEXIST)
                continue;
            return systemReason(errno);
        }
        int locked;
        while ((locked = ::flock(fd.get(), LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (locked != 0) {
            const int error = errno;
            ::unlink(name.constData());
            return systemReason(error);
        }
        struct stat opened;
        struct stat named;
        if (::fstat(fd.get(), &opened) == 0 && ::lstat(name.constData(), &named) == 0
            && sameFile(opened, named)) {
            return std::nullopt;
        }
    }
    fd.reset();
    return systemReason(EEXIST);
}

Reason writeAll(int fd, QByteArrayView bytes)
{
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return systemReason(errno);
        }
        data += n;
        left -= n;
    }
    return std::nullopt;
}

FileStamp stampOf(const struct stat &st)
{
    return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// The file's name as it stands now, to compare with what was read.
Reason stampNow(const QByteArray &path, FileStamp &stamp)
{
    struct stat st;
    if (::lstat(path.constData(), &st) == 0) {
        stamp = stampOf(st);
        return std::nullopt;
    }
    if (errno != ENOENT)
        return systemReason(errno);
    stamp = {};
    return std::nullopt;
}

// What setBeforeReplaceForTesting set; empty in the program.
std::function<void(const QString &)> &beforeReplace()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

// A temporary file beside the target that holds the new bytes, complete and
// flushed; removed again unless release() is called, so that a failed write
// leaves nothing behind.
class Temporary {
public:
    ~Temporary()
    {
        if (!m_name.isEmpty())
            ::unlink(m_name.constData());
    }
    int fd() const { return m_fd.get(); }
    const QByteArray &name() const { return m_name; }
    void release() { m_name.clear(); }

    // Creates it in `folder`, named after `fileName`, with `like`'s mode and
    // owner where allowed (only root may give a file away; another owner's
    // file becomes ours) and, when `keepTimes`, its times; without `like` it
    // gets the usual mode, less the umask. Until its mode is set nobody else
    // may open it.
    Reason write(const QByteArray &folder, const QByteArray &fileName, const std::optional<struct stat> &like,
                 std::initializer_list<QByteArrayView> pieces, bool keepTimes)
    {
        if (Reason r = createTemporary(folder, fileName, like ? 0600 : 0644, m_fd, m_name)) {
            m_name.clear(); // not ours to remove
            return r;
        }
        if (like) {
            if (::fchown(m_fd.get(), like->st_uid, like->st_gid) != 0 && errno != EPERM)
                return systemReason(errno);
            if (::fchmod(m_fd.get(), like->st_mode & 07777) != 0)
                return systemReason(errno);
        }
        for (QByteArrayView piece : pieces) {
            if (Reason r = writeAll(m_fd.get(), piece))
                return r;
        }
        if (like && keepTimes) {
            const timespec times[2] = {like->st_atim, like->st_mtim};
            ::futimens(m_fd.get(), times);
        }
        if (::fsync(m_fd.get()) != 0)
            return systemReason(errno);
        return std::nullopt;
    }

private:
    FileDescriptor m_fd;
    QByteArray m_name;
};

// The folder's entry for a new name survives a power cut only once the folder
// itself is flushed.
Reason syncFolder(const QByteArray &folder)
{
    FileDescriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.isOpen() || ::fsync(dir.get()) != 0)
        return systemReason(errno);
    return std::nullopt;
}

} // namespace

bool FileStamp::operator==(const FileStamp &other) const
{
    const auto same = [](const timespec &a, const timespec &b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    if (exists != other.exists)
        return false;
    return !exists
        || (device == other.device && inode == other.inode && size == other.size
            && same(modified, other.modified) && same(changed, other.changed));
}

FileStamp LoadedFile::stamp() const
{
    return status ? stampOf(*status) : FileStamp{};
}

AtomicFile::AtomicFile(const QString &path)
{
    m_linkError = resolveSymlinks(QFile::encodeName(path), m_target);
}

bool AtomicFile::nameIsFree(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) != 0;
}

AtomicFile::~AtomicFile()
{
    if (m_lock >= 0)
        ::close(m_lock); // closing drops the flock
}

// The lock is on the folder: it leaves no file behind, holds for a file that
// does not exist yet, and dies with its process. It is polled rather than
// waited for, so that the caller's window stays responsive and a holder that
// never lets go (a stopped program, a script) cannot hang the write.
Reason AtomicFile::lockFolder(const LockWait &wait)
{
    if (m_lock >= 0)
        return std::nullopt;
    const QByteArray folder = folderOf(m_target);
    FileDescriptor lock(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!lock.isOpen())
        return std::nullopt;
    const QString folderName = QFile::decodeName(folder);
    const auto started = std::chrono::steady_clock::now();
    bool waited = false;
    Reason failed;
    for (;;) {
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return std::nullopt; // a folder that takes no lock: write without one, as before
        const int waitedMs = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - started).count());
        if (waitedMs >= wait.limitMs) {
            failed = tr("another program held the lock on the folder \"%1\" for %2 seconds")
                         .arg(folderName, QString::number(wait.limitMs / 1000.0));
            break;
        }
        waited = true;
        if (wait.waiting && !wait.waiting(folderName, waitedMs)) {
            failed = tr("the wait for another program's lock on the folder \"%1\" was cancelled").arg(folderName);
            break;
        }
        const int pause = std::min(kLockPollMs, wait.limitMs - waitedMs);
        const timespec pauseTime{pause / 1000, long(pause % 1000) * 1000000L};
        ::nanosleep(&pauseTime, nullptr);
    }
    if (waited && wait.ended)
        wait.ended();
    if (failed)
        return failed;
    m_lock = lock.release();
    return std::nullopt;
}

void AtomicFile::discardCopy(const QString &kept, const FileStamp &made)
{
    const FileStamp now = stampAt(kept);
    if (now.exists && made.exists && now.device == made.device && now.inode == made.inode)
        ::unlink(QFile::encodeName(kept).constData());
}

FileStamp AtomicFile::stampAt(const QString &path)
{
    FileStamp stamp;
    stampNow(QFile::encodeName(path), stamp);
    return stamp;
}

Reason AtomicFile::load(LoadedFile &file) const
{
    // O_NONBLOCK: a FIFO in the file's place must not hang the program.
    FileDescriptor fd(::open(m_target.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.isOpen())
        return errno == ENOENT ? Reason() : systemReason(errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return systemReason(errno);
    if (S_ISDIR(st.st_mode))
        return systemReason(EISDIR);
    if (!S_ISREG(st.st_mode))
        return tr("it is not a regular file");
    file.status = st;

    QByteArray &content = file.content;
    content.resize(qsizetype(st.st_size) + 1);
    qsizetype used = 0;
    for (;;) {
        if (used == content.size())
            content.resize(content.size() * 2);
        const ssize_t n = ::read(fd.get(), content.data() + used, size_t(content.size() - used));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return systemReason(errno);
        }
        if (n == 0)
            break;
        used += n;
    }
    content.truncate(used);
    return std::nullopt;
}

// rename needs only the folder's write permission and would otherwise replace
// a file the user made read-only.
Reason AtomicFile::checkWritable(const LoadedFile &read) const
{
    if (!read.status)
        return std::nullopt;
    if ((read.status->st_mode & 0222) == 0)
        return systemReason(EACCES);
    if (::faccessat(AT_FDCWD, m_target.constData(), W_OK, AT_EACCESS) != 0)
        return systemReason(errno);
    return std::nullopt;
}

// A plain in-place write would leave a truncated file behind after a crash or
// on a full disk. rename replaces the name in one step, so the name always
// refers to the old file or to the complete new one.
AtomicFile::Replaced AtomicFile::replace(const LoadedFile &read, std::initializer_list<QByteArrayView> pieces) const
{
    if (Reason r = checkWritable(read))
        return {r};

    const QByteArray folder = folderOf(m_target);
    const QByteArray fileName = fileNameOf(m_target);
    removeStaleTemporaries(folder, fileName);

    Temporary temporary;
    if (Reason r = temporary.write(folder, fileName, read.status, pieces, false))
        return {r};

    if (beforeReplace())
        beforeReplace()(QFile::decodeName(m_target));
    FileStamp now;
    if (Reason r = stampNow(m_target, now))
        return {r};
    if (!(now == read.stamp()))
        return {std::nullopt, true};
    if (::rename(temporary.name().constData(), m_target.constData()) != 0)
        return {systemReason(errno)};
    temporary.release();
    Replaced replaced;
    struct stat renamed;
    if (::fstat(temporary.fd(), &renamed) == 0)
        replaced.stamp = stampOf(renamed);

    // The new content is in place from here on; syncing the folder only makes
    // the rename itself survive a power cut, and not every file system can.
    syncFolder(folder);
    return replaced;
}

Reason AtomicFile::keepCopy(const QString &kept, const LoadedFile &read) const
{
    const QByteArray keptName = QFile::encodeName(kept);
    const QByteArray folder = folderOf(keptName);
    Temporary temporary;
    if (Reason r = temporary.write(folder, fileNameOf(m_target), read.status, {read.content}, true))
        return r;
    // Never over another file: RENAME_NOREPLACE where the file system has
    // it, else a hard link, which fails on an existing name too.
    if (::renameat2(AT_FDCWD, temporary.name().constData(), AT_FDCWD, keptName.constData(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS)
            return systemReason(errno);
        if (::link(temporary.name().constData(), keptName.constData()) != 0)
            return systemReason(errno);
        ::unlink(temporary.name().constData());
    }
    temporary.release();
    return syncFolder(folder);
}

void setBeforeReplaceForTesting(std::function<void(const QString &path)> hook)
{
    beforeReplace() = std::move(hook);
}

} // namespace ini
