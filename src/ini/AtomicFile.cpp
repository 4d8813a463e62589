#include "ini/AtomicFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace ini {

namespace {

constexpr char kTempInfix[] = ".quorvik-";
// A journal's name is fixed, so that any later writer finds it; it begins like
// a temporary file's name but is never swept as one.
constexpr char kJournalSuffix[] = ".quorvik-journal";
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

QByteArray journalName(const QByteArray &folder, const QByteArray &fileName)
{
    return folder + "/." + fileName + kJournalSuffix;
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
    const QByteArray journal = '.' + fileName + kJournalSuffix;
    while (const dirent *entry = ::readdir(dir)) {
        if (!QByteArrayView(entry->d_name).startsWith(prefix) || journal == entry->d_name)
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

Reason writeAt(int fd, QByteArrayView bytes, off_t offset)
{
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::pwrite(fd, data, size_t(left), offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return systemReason(errno);
        }
        data += n;
        left -= n;
        offset += n;
    }
    return std::nullopt;
}

// Reads all of an open file.
Reason readAll(int fd, QByteArray &content, qsizetype sizeHint)
{
    content.resize(sizeHint + 1);
    qsizetype used = 0;
    for (;;) {
        if (used == content.size())
            content.resize(content.size() * 2);
        const ssize_t n = ::read(fd, content.data() + used, size_t(content.size() - used));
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

// Puts `content` into the open file as its whole content, flushed.
Reason overwrite(int fd, QByteArrayView content)
{
    if (Reason r = writeAt(fd, content, 0))
        return r;
    if (::ftruncate(fd, off_t(content.size())) != 0 || ::fsync(fd) != 0)
        return systemReason(errno);
    return std::nullopt;
}

// listxattr and getxattr fill a buffer only when it is large enough: they
// are asked for the size first, and a list or value that grew in between gets
// another try.
template<typename Call>
ssize_t callWithBuffer(QByteArray &buffer, Call call)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = call(nullptr, 0);
        if (size <= 0)
            return size;
        buffer.resize(size);
        const ssize_t got = call(buffer.data(), size_t(size));
        if (got >= 0 || errno != ERANGE) {
            buffer.truncate(qMax<ssize_t>(got, 0));
            return got;
        }
    }
    errno = ERANGE;
    return -1;
}

// Extended attributes, ACLs among them (system.posix_acl_access and
// system.posix_acl_default), belong to the file, not to its bytes: a new file
// that takes its place carries them over. One the file system will not let
// this user set (trusted.* or security.* for a user other than root: EPERM;
// a namespace it does not know) is left out rather than failing the write, as
// the user could not have set it either.
Reason copyAttributes(const QByteArray &from, int to)
{
    QByteArray names;
    if (callWithBuffer(names, [&](char *buffer, size_t size) { return ::listxattr(from.constData(), buffer, size); }) < 0)
        return errno == ENOTSUP || errno == ENOENT ? Reason() : systemReason(errno);
    for (qsizetype start = 0; start < names.size(); start += qstrlen(names.constData() + start) + 1) {
        const QByteArray key(names.constData() + start);
        if (key.isEmpty())
            continue;
        QByteArray value;
        if (callWithBuffer(value, [&](char *buffer, size_t size) {
                return ::getxattr(from.constData(), key.constData(), buffer, size);
            }) < 0) {
            if (errno == ENODATA || errno == EPERM || errno == EACCES)
                continue;
            return systemReason(errno);
        }
        if (::fsetxattr(to, key.constData(), value.constData(), size_t(value.size()), 0) != 0
            && errno != EPERM && errno != ENOTSUP) {
            return systemReason(errno);
        }
    }
    return std::nullopt;
}

// Never over another file: RENAME_NOREPLACE where the file system has it,
// else a hard link, which fails on an existing name too.
Reason nameWithoutReplacing(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return std::nullopt;
    if (errno != EINVAL && errno != ENOSYS)
        return systemReason(errno);
    if (::link(from.constData(), to.constData()) != 0)
        return systemReason(errno);
    ::unlink(from.constData());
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
    // file becomes ours), the extended attributes of `attributesFrom` when it
    // is given and, when `keepTimes`, `like`'s times; without `like` it gets
    // the usual mode, less the umask. Until its mode is set nobody else may
    // open it.
    Reason write(const QByteArray &folder, const QByteArray &fileName, const std::optional<struct stat> &like,
                 std::initializer_list<QByteArrayView> pieces, bool keepTimes, const QByteArray &attributesFrom = {})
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
            if (!attributesFrom.isEmpty()) {
                if (Reason r = copyAttributes(attributesFrom, m_fd.get()))
                    return r;
            }
        }
        off_t offset = 0;
        for (QByteArrayView piece : pieces) {
            if (Reason r = writeAt(m_fd.get(), piece, offset))
                return r;
            offset += off_t(piece.size());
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

Reason AtomicFile::load(LoadedFile &file, const LockWait &wait)
{
    if (Reason r = rollBack(wait))
        return r;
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
    return readAll(fd.get(), file.content, qsizetype(st.st_size));
}

// A journal beside the file holds its whole content from before a write that
// was cut short, while the file itself may be half written: the journal's
// bytes go back into the file, flushed, before the journal goes. Only under
// the folder's lock: a live writer's journal is never touched, and a reader
// that finds one waits for that writer to finish.
Reason AtomicFile::rollBack(const LockWait &wait)
{
    const QByteArray folder = folderOf(m_target);
    const QByteArray fileName = fileNameOf(m_target);
    const QByteArray journal = journalName(folder, fileName);
    struct stat st;
    if (::lstat(journal.constData(), &st) != 0)
        return std::nullopt;
    if (Reason r = lockFolder(wait))
        return r;
    if (m_lock < 0)
        return tr("a write of it was cut short, and its folder cannot be locked to put the old content back");
    FileDescriptor saved(::open(journal.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!saved.isOpen())
        return errno == ENOENT ? Reason() : systemReason(errno); // ENOENT: another writer rolled it back
    if (::fstat(saved.get(), &st) != 0)
        return systemReason(errno);
    if (!S_ISREG(st.st_mode))
        return tr("a write of it was cut short, and its journal is not a regular file");
    QByteArray old;
    if (Reason r = readAll(saved.get(), old, qsizetype(st.st_size)))
        return r;

    FileDescriptor fd(::open(m_target.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.isOpen()) {
        // The file was deleted after the write was cut short: the journal,
        // the whole old file, takes its name again.
        if (errno != ENOENT)
            return systemReason(errno);
        if (Reason r = nameWithoutReplacing(journal, m_target))
            return r;
        syncFolder(folder);
        return std::nullopt;
    }
    if (Reason r = overwrite(fd.get(), old))
        return r;
    if (::unlink(journal.constData()) != 0)
        return systemReason(errno);
    syncFolder(folder);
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
// refers to the old file or to the complete new one; a file with one name
// keeps that simplest of ways.
AtomicFile::Replaced AtomicFile::replace(const LoadedFile &read, std::initializer_list<QByteArrayView> pieces) const
{
    if (Reason r = checkWritable(read))
        return {r};

    const QByteArray folder = folderOf(m_target);
    const QByteArray fileName = fileNameOf(m_target);
    removeStaleTemporaries(folder, fileName);
    if (read.status && read.status->st_nlink > 1)
        return replaceInPlace(read, pieces);

    Temporary temporary;
    if (Reason r = temporary.write(folder, fileName, read.status, pieces, false, m_target))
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

// Every other name of the file is a hard link to the same inode, which only
// an edit of the file itself reaches. The journal makes that edit all or
// nothing: it holds the whole old content, on disk and named, before the
// first byte of the file changes, and goes only once the new content is
// flushed; a kill in between is mended by rollBack. Bytes at the start that
// the edit keeps are not written again.
AtomicFile::Replaced AtomicFile::replaceInPlace(const LoadedFile &read,
                                                std::initializer_list<QByteArrayView> pieces) const
{
    const QByteArray folder = folderOf(m_target);
    const QByteArray fileName = fileNameOf(m_target);
    const QByteArray journal = journalName(folder, fileName);
    FileDescriptor fd(::open(m_target.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.isOpen())
        return {systemReason(errno)};

    // The journal stays open, and so locked, until the write ends, as a
    // temporary file does while its writer lives.
    Temporary saved;
    if (Reason r = saved.write(folder, fileName, read.status, {read.content}, false))
        return {r};
    if (Reason r = nameWithoutReplacing(saved.name(), journal))
        return {r};
    saved.release();
    // As for a rename, not every file system can flush a folder.
    syncFolder(folder);
    const auto dropJournal = [&] {
        ::unlink(journal.constData());
        syncFolder(folder);
    };

    if (beforeReplace())
        beforeReplace()(QFile::decodeName(m_target));
    FileStamp now;
    if (Reason r = stampNow(m_target, now)) {
        dropJournal();
        return {r};
    }
    struct stat opened;
    if (!(now == read.stamp()) || ::fstat(fd.get(), &opened) != 0 || !(stampOf(opened) == now)) {
        dropJournal();
        return {std::nullopt, true};
    }

    off_t offset = 0;
    off_t newSize = 0;
    bool same = true;
    Reason failed;
    const QByteArrayView old(read.content);
    for (QByteArrayView piece : pieces) {
        newSize += off_t(piece.size());
        if (same && offset + piece.size() <= old.size()
            && (piece.data() == old.data() + offset || piece == old.sliced(offset, piece.size()))) {
            offset += off_t(piece.size());
            continue;
        }
        same = false;
        if (!failed)
            failed = writeAt(fd.get(), piece, offset);
        offset += off_t(piece.size());
    }
    if (!failed && (::ftruncate(fd.get(), newSize) != 0 || ::fsync(fd.get()) != 0))
        failed = systemReason(errno);
    if (failed) {
        // The old content goes back at once, so that the file is whole when
        // the failure is reported; if even that fails, the journal stays for
        // the next write to roll back.
        if (!overwrite(fd.get(), read.content))
            dropJournal();
        return {failed};
    }

    Replaced replaced;
    if (::fstat(fd.get(), &opened) == 0)
        replaced.stamp = stampOf(opened);
    if (::unlink(journal.constData()) != 0)
        return {systemReason(errno)};
    syncFolder(folder);
    return replaced;
}

Reason AtomicFile::keepCopy(const QString &kept, const LoadedFile &read) const
{
    const QByteArray keptName = QFile::encodeName(kept);
    const QByteArray folder = folderOf(keptName);
    Temporary temporary;
    if (Reason r = temporary.write(folder, fileNameOf(m_target), read.status, {read.content}, true, m_target))
        return r;
    if (Reason r = nameWithoutReplacing(temporary.name(), keptName))
        return r;
    temporary.release();
    return syncFolder(folder);
}

void setBeforeReplaceForTesting(std::function<void(const QString &path)> hook)
{
    beforeReplace() = std::move(hook);
}

} // namespace ini
