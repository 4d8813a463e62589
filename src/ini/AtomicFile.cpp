#include "ini/AtomicFile.h"

#include "ini/FileNames.h"
#include "ini/Journal.h"
#include "ini/Kernel.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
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
// How often a read starts over when the name goes to another file meanwhile.
constexpr int kMaxAttempts = 20;

using Reason = AtomicFile::Reason;

QString tr(const char *text)
{
    return QCoreApplication::translate("ini", text);
}

// A path the writer holds as bytes, for a message.
QString shown(const QByteArray &path)
{
    return shownFileName(fileNameText(path));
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
            kernel().close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// open, made again when a signal interrupts it (as on a FIFO or a network
// file system).
int openFile(const char *path, int flags, mode_t mode = 0)
{
    int fd;
    while ((fd = kernel().open(path, flags, mode)) < 0 && errno == EINTR) {
    }
    return fd;
}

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
        if (kernel().lstat(current.constData(), &st) != 0) {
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
        while ((length = kernel().readlink(current.constData(), target.data(), size_t(target.size())))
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
    QList<QByteArray> names;
    if (kernel().listFolder(folder.constData(), names) != 0)
        return; // creating the temporary file reports what is wrong
    const QByteArray prefix = '.' + fileName + kTempInfix;
    const QByteArray journal = '.' + fileName + kJournalSuffix;
    for (const QByteArray &name : std::as_const(names)) {
        if (!name.startsWith(prefix) || journal == name)
            continue;
        const QByteArray path = folder + '/' + name;
        FileDescriptor fd(openFile(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
        if (!fd.isOpen())
            continue;
        struct stat opened;
        struct stat named;
        if (kernel().fstat(fd.get(), &opened) == 0 && S_ISREG(opened.st_mode)
            && kernel().flock(fd.get(), LOCK_EX | LOCK_NB) == 0
            && kernel().lstat(path.constData(), &named) == 0
            && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
            kernel().unlink(path.constData());
        }
    }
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
        fd.reset(openFile(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
        if (!fd.isOpen()) {
            if (errno == EEXIST)
                continue;
            return systemReason(errno);
        }
        int locked;
        while ((locked = kernel().flock(fd.get(), LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (locked != 0) {
            const int error = errno;
            kernel().unlink(name.constData());
            return systemReason(error);
        }
        struct stat opened;
        struct stat named;
        if (kernel().fstat(fd.get(), &opened) == 0 && kernel().lstat(name.constData(), &named) == 0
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
        const ssize_t n = kernel().pwrite(fd, data, size_t(left), offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return systemReason(errno);
        }
        if (n == 0) // no progress and no error: trying again would never end
            return tr("the system took none of the bytes written and gave no reason");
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
        const ssize_t n = kernel().read(fd, content.data() + used, size_t(content.size() - used));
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

// Puts `content` back as the open file's whole content, flushed; the bytes
// before `from` are known to hold it already.
Reason putBack(int fd, QByteArrayView content, qsizetype from)
{
    if (Reason r = writeAt(fd, content.sliced(from), off_t(from)))
        return r;
    if (kernel().ftruncate(fd, off_t(content.size())) != 0 || kernel().fsync(fd) != 0)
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
// the user could not have set it either, and `allCarried` is cleared. The
// mark of an in-place write belongs to that write, never to a new file.
Reason copyAttributes(const QByteArray &from, int to, bool &allCarried)
{
    QByteArray names;
    if (callWithBuffer(names, [&](char *buffer, size_t size) { return kernel().listxattr(from.constData(), buffer, size); }) < 0)
        return errno == ENOTSUP || errno == ENOENT ? Reason() : systemReason(errno);
    for (qsizetype start = 0; start < names.size(); start += qstrlen(names.constData() + start) + 1) {
        const QByteArray key(names.constData() + start);
        if (key.isEmpty() || key == journal::kMarkAttribute)
            continue;
        QByteArray value;
        if (callWithBuffer(value, [&](char *buffer, size_t size) {
                return kernel().getxattr(from.constData(), key.constData(), buffer, size);
            }) < 0) {
            if (errno == ENODATA)
                continue;
            if (errno == EPERM || errno == EACCES) {
                allCarried = false;
                continue;
            }
            return systemReason(errno);
        }
        if (kernel().fsetxattr(to, key.constData(), value.constData(), size_t(value.size()), 0) != 0) {
            if (errno != EPERM && errno != ENOTSUP)
                return systemReason(errno);
            allCarried = false;
        }
    }
    return std::nullopt;
}

// Never over another file: RENAME_NOREPLACE where the file system has it,
// else a hard link, which fails on an existing name too.
Reason nameWithoutReplacing(const QByteArray &from, const QByteArray &to)
{
    if (kernel().renameNoReplace(from.constData(), to.constData()) == 0)
        return std::nullopt;
    if (errno != EINVAL && errno != ENOSYS)
        return systemReason(errno);
    if (kernel().link(from.constData(), to.constData()) != 0)
        return systemReason(errno);
    kernel().unlink(from.constData());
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
    if (kernel().lstat(path.constData(), &st) == 0) {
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
            kernel().unlink(m_name.constData());
    }
    int fd() const { return m_fd.get(); }
    const QByteArray &name() const { return m_name; }
    void release() { m_name.clear(); }

    // Creates it in `folder`, named after `fileName`, with `like`'s mode,
    // owner and group where allowed (only root may give a file away; a user
    // may pass it to a group of theirs), the extended attributes of
    // `attributesFrom` when it is given and, when `keepTimes`, `like`'s times;
    // without `like` it gets the usual mode, less the umask. Until its mode is
    // set nobody else may open it. `allCarried`, when given, says whether the
    // owner, the group and every attribute could be kept.
    Reason write(const QByteArray &folder, const QByteArray &fileName, const std::optional<struct stat> &like,
                 const QList<QByteArrayView> &pieces, bool keepTimes, const QByteArray &attributesFrom = {},
                 bool *allCarried = nullptr)
    {
        bool carried = true;
        if (Reason r = createTemporary(folder, fileName, like ? 0600 : 0644, m_fd, m_name)) {
            m_name.clear(); // not ours to remove
            return r;
        }
        if (like) {
            // Two calls: a user who cannot take another's ownership may still
            // keep the group.
            struct stat made;
            if (kernel().fstat(m_fd.get(), &made) != 0)
                return systemReason(errno);
            if (made.st_uid != like->st_uid && kernel().fchown(m_fd.get(), like->st_uid, gid_t(-1)) != 0) {
                if (errno != EPERM)
                    return systemReason(errno);
                carried = false;
            }
            if (made.st_gid != like->st_gid && kernel().fchown(m_fd.get(), uid_t(-1), like->st_gid) != 0) {
                if (errno != EPERM)
                    return systemReason(errno);
                carried = false;
            }
            if (kernel().fchmod(m_fd.get(), like->st_mode & 07777) != 0)
                return systemReason(errno);
            if (!attributesFrom.isEmpty()) {
                if (Reason r = copyAttributes(attributesFrom, m_fd.get(), carried))
                    return r;
            }
        }
        if (allCarried)
            *allCarried = carried;
        off_t offset = 0;
        for (QByteArrayView piece : pieces) {
            if (Reason r = writeAt(m_fd.get(), piece, offset))
                return r;
            offset += off_t(piece.size());
        }
        if (like && keepTimes) {
            const timespec times[2] = {like->st_atim, like->st_mtim};
            kernel().futimens(m_fd.get(), times);
        }
        if (kernel().fsync(m_fd.get()) != 0)
            return systemReason(errno);
        return std::nullopt;
    }

private:
    FileDescriptor m_fd;
    QByteArray m_name;
};

// The folder's entry for a new name survives a power cut only once the folder
// itself is flushed.
// 0, or the errno of the open or the flush that failed.
int flushFolder(const QByteArray &folder)
{
    FileDescriptor dir(openFile(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.isOpen() || kernel().fsync(dir.get()) != 0)
        return errno;
    return 0;
}

// The same, where a new name must outlast a power cut before the write goes
// on: 0 also on a file system that cannot flush a folder at all and says so
// (EINVAL, ENOTSUP, ENOSYS), which is written as before.
int flushFolderWhereItCan(const QByteArray &folder)
{
    const int error = flushFolder(folder);
    return error == EINVAL || error == ENOTSUP || error == ENOSYS ? 0 : error;
}

Reason syncFolder(const QByteArray &folder)
{
    const int error = flushFolder(folder);
    return error ? Reason(systemReason(error)) : std::nullopt;
}

// Whether `uid` may write a file of `status`, by its mode bits: its owner,
// a member of its group, anybody. An ACL that lets a user in is not read:
// that user's journal is set aside rather than trusted.
bool userMayWrite(uid_t uid, const struct stat &status)
{
    if (uid == 0)
        return true;
    if (uid == status.st_uid)
        return status.st_mode & S_IWUSR;
    if (status.st_mode & S_IWOTH)
        return true;
    if (!(status.st_mode & S_IWGRP))
        return false;
    QByteArray buffer(16384, Qt::Uninitialized);
    passwd entry;
    passwd *found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), size_t(buffer.size()), &found) != 0 || !found)
        return false;
    if (found->pw_gid == status.st_gid)
        return true;
    int count = 64;
    QList<gid_t> groups(count);
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
        groups.resize(count);
        if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0)
            return false;
    }
    groups.resize(count);
    return groups.contains(status.st_gid);
}

int millisecondsSince(std::chrono::steady_clock::time_point started)
{
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                   .count());
}

// Polls `tryLock` (true: taken; else the errno of the try) until it takes the
// lock or the wait runs out or is given up, as `wait` says, and returns why
// it did not take it then; `taken` says whether it did. A file system that
// takes no lock of the kind is no error: `taken` is false, and nothing is
// waited for.
Reason pollLock(const std::function<bool(int &error)> &tryLock, const LockWait &wait, const QString &folder,
                const std::function<QString(bool cancelled)> &failure, bool &taken)
{
    const auto started = std::chrono::steady_clock::now();
    const int before = wait.spentMs ? *wait.spentMs : 0;
    bool waited = false;
    Reason failed;
    taken = false;
    for (;;) {
        int error = 0;
        if (tryLock(error)) {
            taken = true;
            break;
        }
        if (error == EINTR)
            continue;
        if (error != EWOULDBLOCK && error != EAGAIN && error != EACCES)
            break;
        const int waitedMs = before + millisecondsSince(started);
        if (waitedMs >= wait.limitMs) {
            failed = failure(false);
            break;
        }
        waited = true;
        if (wait.waiting && !wait.waiting(folder, waitedMs)) {
            failed = failure(true);
            break;
        }
        const int pause = std::min(kLockPollMs, wait.limitMs - waitedMs);
        const timespec pauseTime{pause / 1000, long(pause % 1000) * 1000000L};
        ::nanosleep(&pauseTime, nullptr);
    }
    if (waited) {
        if (wait.spentMs)
            *wait.spentMs = before + millisecondsSince(started);
        if (wait.ended)
            wait.ended();
    }
    return failed;
}

// The name a journal that recovery cannot trust is kept under, beside it:
// visible, not a name a write sweeps away or an INI file's.
QByteArray keptJournalBase(const QByteArray &journalPath)
{
    QByteArray name = fileNameOf(journalPath);
    if (name.startsWith('.') && name.endsWith(kJournalSuffix))
        name = name.sliced(1, name.size() - 1 - qstrlen(kJournalSuffix));
    return folderOf(journalPath) + '/' + name + ".journal-not-applied";
}

std::optional<journal::Mark> readMark(int fd, bool &present)
{
    QByteArray value;
    present = callWithBuffer(value, [&](char *buffer, size_t size) {
                  return kernel().fgetxattr(fd, journal::kMarkAttribute, buffer, size);
              }) >= 0;
    return present ? journal::decodeMark(value) : std::nullopt;
}

QByteArray absoluteFolder(const QByteArray &folder)
{
    char *resolved = kernel().realpath(folder.constData());
    if (!resolved)
        return folder;
    const QByteArray absolute(resolved);
    ::free(resolved);
    return absolute;
}

// A journal as recovery finds it at one path.
struct FoundJournal {
    enum class Kind {
        Gone,       // nothing there (another writer dealt with it)
        Live,       // its writer still runs and holds it locked: not ours to touch
        NotRegular, // a link, a folder or another special file has the name
        Read,       // read whole: `status` and `decoded` hold it
    };
    Kind kind = Kind::Gone;
    struct stat status {};
    journal::Decoded decoded;
};

Reason readJournal(const QByteArray &path, FoundJournal &found)
{
    found = FoundJournal();
    FileDescriptor saved(openFile(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!saved.isOpen()) {
        if (errno == ENOENT)
            return std::nullopt;
        if (errno != ELOOP)
            return systemReason(errno);
    }
    if (saved.isOpen() && kernel().fstat(saved.get(), &found.status) != 0)
        return systemReason(errno);
    if (!saved.isOpen() || !S_ISREG(found.status.st_mode)) {
        found.kind = FoundJournal::Kind::NotRegular;
        return std::nullopt;
    }
    if (kernel().flock(saved.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        found.kind = FoundJournal::Kind::Live;
        return std::nullopt;
    }
    QByteArray bytes;
    if (Reason r = readAll(saved.get(), bytes, qsizetype(found.status.st_size)))
        return r;
    found.kind = FoundJournal::Kind::Read;
    found.decoded = journal::decode(bytes);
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
    m_linkError = resolveSymlinks(fileNameBytes(path), m_target);
}

bool AtomicFile::nameIsFree(const QString &path)
{
    struct stat st;
    return kernel().lstat(fileNameBytes(path).constData(), &st) != 0;
}

AtomicFile::~AtomicFile()
{
    if (m_file >= 0)
        kernel().close(m_file); // closing drops the file's lock
    if (m_lock >= 0)
        kernel().close(m_lock); // and the folder's flock
}

// The folder's lock leaves no file behind, holds for a file that does not
// exist yet, and dies with its process; writers of every version of this
// program take it. It is polled rather than waited for, so that the caller's
// window stays responsive and a holder that never lets go (a stopped
// program, a script) cannot hang the write.
Reason AtomicFile::lockFolder(const LockWait &wait)
{
    if (m_lock >= 0)
        return std::nullopt;
    const QByteArray folder = folderOf(m_target);
    FileDescriptor lock(openFile(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!lock.isOpen()) {
        m_lockRefused = systemReason(errno);
        return std::nullopt;
    }
    const QString folderName = fileNameText(folder);
    const QString shownFolder = shownFileName(folderName);
    bool taken = false;
    int refused = 0;
    Reason failed = pollLock(
        [&](int &error) {
            if (kernel().flock(lock.get(), LOCK_EX | LOCK_NB) == 0)
                return true;
            error = refused = errno;
            return false;
        },
        wait, folderName,
        [&](bool cancelled) {
            return cancelled
                ? tr("the wait for another program's lock on the folder \"%1\" was cancelled").arg(shownFolder)
                : tr("another program held the lock on the folder \"%1\" for %2 seconds")
                      .arg(shownFolder, QString::number(wait.limitMs / 1000.0));
        },
        taken);
    if (failed)
        return failed;
    if (taken) // else a folder that takes no lock: written without one, as before
        m_lock = lock.release();
    else
        m_lockRefused = systemReason(refused);
    return std::nullopt;
}

// An open file description lock belongs to the file, not to a name: every
// name of a file with several has the same one, and a write through any of
// them waits for a write through any other.
Reason AtomicFile::lockFile(int fd, short type, const LockWait &wait)
{
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    bool taken = false;
    return pollLock(
        [&](int &error) {
            if (kernel().lockRange(fd, &range) == 0)
                return true;
            error = errno;
            return false;
        },
        wait, fileNameText(folderOf(m_target)),
        [&](bool cancelled) {
            return cancelled ? tr("the wait for another program's lock on it was cancelled")
                             : tr("another program held the lock on it for %1 seconds")
                                   .arg(QString::number(wait.limitMs / 1000.0));
        },
        taken);
}

void AtomicFile::discardCopy(const QString &kept, const FileStamp &made)
{
    const FileStamp now = stampAt(kept);
    if (now.exists && made.exists && now.device == made.device && now.inode == made.inode)
        kernel().unlink(fileNameBytes(kept).constData());
}

FileStamp AtomicFile::stampAt(const QString &path)
{
    FileStamp stamp;
    stampNow(fileNameBytes(path), stamp);
    return stamp;
}

Reason AtomicFile::load(LoadedFile &file, const LockWait &wait, Access access)
{
    file = LoadedFile();
    if (m_file >= 0) {
        kernel().close(m_file);
        m_file = -1;
    }
    const auto blocked = [&](const QString &reason) {
        file.blocked = true;
        return Reason(reason);
    };
    const QByteArray journal = journalName(folderOf(m_target), fileNameOf(m_target));
    bool forWrite = access == Access::Write;
    bool recovered = false;
    int writeRefused = EACCES; // why the file could not be opened for writing
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        // O_NONBLOCK: a FIFO in the file's place must not hang the program.
        const int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
        FileDescriptor fd(openFile(m_target.constData(), flags | (forWrite ? O_RDWR : O_RDONLY)));
        bool writable = forWrite && fd.isOpen();
        if (!fd.isOpen() && forWrite && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)) {
            writeRefused = errno;
            fd.reset(openFile(m_target.constData(), flags | O_RDONLY));
        }
        if (!fd.isOpen()) {
            if (errno != ENOENT)
                return systemReason(errno);
            struct stat st;
            if (recovered || kernel().lstat(journal.constData(), &st) != 0)
                return std::nullopt;
            // The file was deleted after a write of it was cut short.
            if (Reason r = lockFolder(wait))
                return blocked(*r);
            if (m_lock < 0)
                return blocked(tr("a write of it was cut short, and its folder cannot be locked to put the old "
                                  "content back: %1").arg(m_lockRefused));
            if (Reason r = restoreDeleted(file.notices))
                return blocked(*r);
            recovered = true;
            continue;
        }
        struct stat st;
        if (kernel().fstat(fd.get(), &st) != 0)
            return systemReason(errno);
        if (S_ISDIR(st.st_mode))
            return systemReason(EISDIR);
        if (!S_ISREG(st.st_mode))
            return tr("it is not a regular file");
        if (Reason r = lockFile(fd.get(), writable ? F_WRLCK : F_RDLCK, wait))
            return blocked(*r);
        // While this waited, the name may have gone to another file.
        struct stat named;
        if (kernel().lstat(m_target.constData(), &named) != 0 || !sameFile(named, st))
            continue;

        bool marked = false;
        readMark(fd.get(), marked);
        struct stat journalStatus;
        if (!recovered && (marked || kernel().lstat(journal.constData(), &journalStatus) == 0)) {
            // Recovery writes: the file's lock must keep readers out too, and
            // the folder's lock writers of older versions.
            if (!writable) {
                if (forWrite)
                    return blocked(tr("a write of it was cut short, and it cannot be opened for writing to mend "
                                      "it: %1").arg(systemReason(writeRefused)));
                fd.reset();
                if (Reason r = lockFolder(wait))
                    return blocked(*r);
                forWrite = true;
                continue;
            }
            if (Reason r = lockFolder(wait))
                return blocked(*r);
            if (Reason r = recover(fd.get(), st, file.notices))
                return blocked(*r);
            recovered = true;
            continue; // read the mended file afresh
        }
        if (Reason r = readAll(fd.get(), file.content, qsizetype(st.st_size)))
            return r;
        file.status = st;
        m_file = fd.release();
        m_fileWritable = writable;
        return std::nullopt;
    }
    return tr("another program kept replacing it while it was being read");
}

// Under the file's exclusive lock and its folder's: no live writer of the
// file is left to own a journal of it, but one of another program's files
// may (a journal whose writer lives stays locked), and is passed by.
Reason AtomicFile::recover(int fd, const struct stat &status, QStringList &notices) const
{
    QByteArray content;
    if (kernel().lseek(fd, 0, SEEK_SET) != 0)
        return systemReason(errno);
    if (Reason r = readAll(fd, content, qsizetype(status.st_size)))
        return r;
    bool marked = false;
    const std::optional<journal::Mark> mark = readMark(fd, marked);
    bool markInUse = false;

    QList<QByteArray> candidates;
    if (mark)
        candidates.append(mark->journalPath);
    const QByteArray beside = journalName(folderOf(m_target), fileNameOf(m_target));
    struct stat a;
    struct stat b;
    if (!mark || kernel().stat(beside.constData(), &a) != 0 || kernel().stat(mark->journalPath.constData(), &b) != 0
        || !sameFile(a, b)) {
        candidates.append(beside);
    }

    for (const QByteArray &path : std::as_const(candidates)) {
        FoundJournal found;
        if (Reason r = readJournal(path, found))
            return r;
        if (found.kind == FoundJournal::Kind::Live)
            markInUse = markInUse || (mark && path == mark->journalPath);
        if (found.kind == FoundJournal::Kind::NotRegular)
            setAside(path, tr("the journal is not a regular file"), notices);
        if (found.kind != FoundJournal::Kind::Read)
            continue;
        journal::Evidence evidence;
        evidence.journal = &found.decoded;
        evidence.fileExists = true;
        evidence.fileContent = content;
        if (mark)
            evidence.markToken = mark->token;
        evidence.ownerMayWrite = userMayWrite(found.status.st_uid, status);
        const journal::Verdict verdict = journal::judge(evidence);
        switch (verdict.action) {
        case journal::Action::RollBack: {
            const journal::Journal &old = *found.decoded.journal;
            if (Reason r = putBack(fd, old.oldContent, qsizetype(old.header.offset)))
                return r;
            content = old.oldContent;
            [[fallthrough]];
        }
        case journal::Action::Drop:
            if (kernel().unlink(path.constData()) != 0 && errno != ENOENT)
                return systemReason(errno);
            syncFolder(folderOf(path));
            break;
        case journal::Action::Restore: // the file is there
        case journal::Action::SetAside:
            setAside(path, verdict.why, notices);
            break;
        }
    }
    // A mark whose journal is gone, or holds another token, or was dealt with
    // just now, is stale.
    if (marked && !markInUse)
        kernel().fremovexattr(fd, journal::kMarkAttribute);
    return std::nullopt;
}

// Under the folder's lock, with nothing under the file's name: a journal
// beside the name whose owner is this user brings the old content back
// under the free name.
Reason AtomicFile::restoreDeleted(QStringList &notices) const
{
    const QByteArray folder = folderOf(m_target);
    const QByteArray fileName = fileNameOf(m_target);
    const QByteArray path = journalName(folder, fileName);
    FoundJournal found;
    if (Reason r = readJournal(path, found))
        return r;
    if (found.kind == FoundJournal::Kind::NotRegular)
        setAside(path, tr("the journal is not a regular file"), notices);
    if (found.kind != FoundJournal::Kind::Read)
        return std::nullopt; // gone: another writer got there first; live: its writer goes on
    const struct stat &st = found.status;
    const journal::Decoded &decoded = found.decoded;
    journal::Evidence evidence;
    evidence.journal = &decoded;
    evidence.ownerMayWrite = st.st_uid == ::geteuid() || st.st_uid == 0;
    const journal::Verdict verdict = journal::judge(evidence);
    if (verdict.action == journal::Action::Drop) { // withdrawn: the file was never changed
        if (kernel().unlink(path.constData()) != 0 && errno != ENOENT)
            return systemReason(errno);
        return std::nullopt; // should the removal be lost, it is made again
    }
    if (verdict.action != journal::Action::Restore) {
        setAside(path, verdict.why, notices);
        return std::nullopt;
    }
    Temporary restored;
    if (Reason r = restored.write(folder, fileName, st, {decoded.journal->oldContent}, false))
        return r;
    if (Reason r = nameWithoutReplacing(restored.name(), m_target))
        return r;
    restored.release();
    // The journal goes only once the file's name is sure to outlast a power
    // cut; if it may not, the journal stays, and the next read drops it.
    if (flushFolderWhereItCan(folder) != 0)
        return std::nullopt;
    if (kernel().unlink(path.constData()) != 0)
        return systemReason(errno);
    syncFolder(folder);
    return std::nullopt;
}

// A journal that does not prove what it would mend never changes the file:
// it goes out of the way under a visible name that says what it is, and
// never takes another file's name.
void AtomicFile::setAside(const QByteArray &path, const QString &why, QStringList &notices) const
{
    const QByteArray base = keptJournalBase(path);
    Reason failed;
    for (int n = 1; n <= 100; ++n) {
        const QByteArray kept = n == 1 ? base : base + '-' + QByteArray::number(n);
        failed = nameWithoutReplacing(path, kept);
        if (!failed) {
            syncFolder(folderOf(path));
            notices.append(tr("A journal of an unfinished write to \"%1\" was found, but %2. The file was left as "
                              "it is, and the journal is kept as \"%3\".")
                               .arg(shown(m_target), why, shown(kept)));
            return;
        }
        if (AtomicFile::nameIsFree(fileNameText(kept)))
            break; // the name was free: the rename itself failed
    }
    notices.append(tr("A journal of an unfinished write to \"%1\" was found, but %2. The file was left as it is; "
                      "the journal stays as \"%3\", as it could not be renamed (%4).")
                       .arg(shown(m_target), why, shown(path), failed.value_or(QString())));
}

// rename needs only the folder's write permission and would otherwise replace
// a file the user made read-only.
Reason AtomicFile::checkWritable(const LoadedFile &read) const
{
    if (!read.status)
        return std::nullopt;
    if ((read.status->st_mode & 0222) == 0)
        return systemReason(EACCES);
    if (kernel().access(m_target.constData(), W_OK) != 0)
        return systemReason(errno);
    return std::nullopt;
}

struct AtomicFile::InPlace {
    Replaced replaced;
    bool unmarkable = false; // the file system cannot hold the mark; nothing was changed
};

// A plain in-place write would leave a truncated file behind after a crash or
// on a full disk. rename replaces the name in one step, so the name always
// refers to the old file or to the complete new one: a file with one name
// whose owner, group and attributes a new file can carry keeps that simplest
// of ways. Every other file is edited in place, behind a journal.
AtomicFile::Replaced AtomicFile::replace(const LoadedFile &read, std::initializer_list<QByteArrayView> list) const
{
    if (Reason r = checkWritable(read))
        return {r};
    const QList<QByteArrayView> pieces(list);

    const QByteArray folder = folderOf(m_target);
    const QByteArray fileName = fileNameOf(m_target);
    removeStaleTemporaries(folder, fileName);
    const uid_t user = ::geteuid();
    bool inPlace = read.status
        && (read.status->st_nlink > 1 || (user != 0 && user != read.status->st_uid));

    Temporary temporary;
    bool written = false;
    if (!inPlace) {
        bool carried = true;
        if (Reason r = temporary.write(folder, fileName, read.status, pieces, false, m_target, &carried))
            return {r};
        written = true;
        inPlace = read.status && !carried;
    }
    if (inPlace) {
        InPlace done = replaceInPlace(read, pieces);
        if (!done.unmarkable)
            return done.replaced;
        if (read.status->st_nlink > 1) {
            return {tr("it has several names (hard links), and its file system cannot keep the extended attribute "
                       "that lets a write through any of them find an unfinished one. Give the file a single "
                       "name, or keep the mod on a file system with extended attributes, such as ext4")};
        }
        // One name on a file system without attributes: a new file keeps
        // what it can, as a file system like that keeps little else.
        if (!written) {
            if (Reason r = temporary.write(folder, fileName, read.status, pieces, false, m_target))
                return {r};
        }
    }

    if (beforeReplace())
        beforeReplace()(fileNameText(m_target));
    FileStamp now;
    if (Reason r = stampNow(m_target, now))
        return {r};
    if (!(now == read.stamp()))
        return {std::nullopt, true};
    if (kernel().rename(temporary.name().constData(), m_target.constData()) != 0)
        return {systemReason(errno)};
    temporary.release();
    Replaced replaced;
    struct stat renamed;
    if (kernel().fstat(temporary.fd(), &renamed) == 0)
        replaced.stamp = stampOf(renamed);

    // The new content is in place from here on; syncing the folder only makes
    // the rename itself survive a power cut, and not every file system can.
    syncFolder(folder);
    return replaced;
}

// Every other name of the file is a hard link to the same inode, which only
// an edit of the file itself reaches. The journal makes that edit all or
// nothing: it holds the old content and the new bytes, on disk and named,
// and the file carries the mark that leads to it, before the first byte of
// the file changes; both go only once the new content is flushed. A kill or
// a power cut in between is mended by the next load(). Bytes at the start
// that the edit keeps are not written again.
AtomicFile::InPlace AtomicFile::replaceInPlace(const LoadedFile &read, const QList<QByteArrayView> &pieces) const
{
    const QByteArray folder = folderOf(m_target);
    const QByteArray fileName = fileNameOf(m_target);
    const QByteArray journalPath = journalName(folder, fileName);
    FileDescriptor opened;
    int fd = m_fileWritable ? m_file : -1;
    if (fd < 0) {
        opened.reset(openFile(m_target.constData(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (!opened.isOpen())
            return {{systemReason(errno)}};
        fd = opened.get();
    }

    // Where the new content first differs from the old.
    const QByteArrayView old(read.content);
    qsizetype offset = 0;
    qsizetype newSize = 0;
    bool same = true;
    QList<QByteArrayView> tail;
    for (QByteArrayView piece : pieces) {
        if (same) {
            const qsizetype common = std::min(piece.size(), old.size() - std::min(offset, old.size()));
            qsizetype n = 0;
            if (piece.data() == old.data() + offset) {
                n = common;
            } else {
                constexpr qsizetype kStep = 4096;
                while (n + kStep <= common && std::memcmp(piece.data() + n, old.data() + offset + n, kStep) == 0)
                    n += kStep;
                while (n < common && piece[n] == old[offset + n])
                    ++n;
            }
            offset += n;
            if (n < piece.size()) {
                same = false;
                tail.append(piece.sliced(n));
            }
        } else {
            tail.append(piece);
        }
        newSize += piece.size();
    }
    if (same && newSize == old.size()) {
        Replaced unchanged;
        unchanged.stamp = read.stamp();
        return {unchanged};
    }

    journal::Header header;
    header.token = QByteArray(journal::kTokenSize, Qt::Uninitialized);
    QRandomGenerator::system()->generate(header.token.begin(), header.token.end());
    header.device = quint64(read.status->st_dev);
    header.inode = quint64(read.status->st_ino);
    header.offset = offset;
    header.oldSize = old.size();
    header.newSize = newSize;
    const QByteArray headerBytes = journal::encodeHeader(header);
    QList<QByteArrayView> body{headerBytes, old};
    body.append(tail);
    const QByteArray sum = journal::checksum(body);
    body.append(sum);

    // The journal stays open, and so locked, until the write ends, as a
    // temporary file does while its writer lives.
    Temporary saved;
    if (Reason r = saved.write(folder, fileName, read.status, body, false))
        return {{r}};
    if (Reason r = nameWithoutReplacing(saved.name(), journalPath))
        return {{r}};
    saved.release();
    // A journal dropped before the edit is withdrawn first: should its
    // removal be lost to a power cut, the next read must not take it for a
    // write cut short, whatever another program made of the file meanwhile.
    // A withdrawn journal that comes back is only removed again, so its
    // removal needs no flush of the folder.
    const auto dropJournal = [&] {
        if (!writeAt(saved.fd(), QByteArrayView(journal::kWithdrawnMagic, 8), 0))
            kernel().fsync(saved.fd());
        kernel().unlink(journalPath.constData());
        kernel().fremovexattr(fd, journal::kMarkAttribute);
    };
    // The journal must keep its name through a power cut before the file
    // changes: a failed flush ends the write.
    if (const int error = flushFolderWhereItCan(folder)) {
        dropJournal();
        return {{systemReason(error)}};
    }

    const QByteArray mark = journal::encodeMark({header.token, absoluteFolder(folder) + "/." + fileName
                                                                   + kJournalSuffix});
    if (kernel().fsetxattr(fd, journal::kMarkAttribute, mark.constData(), size_t(mark.size()), 0) != 0) {
        const int error = errno;
        dropJournal();
        if (error == ENOTSUP || error == EOPNOTSUPP)
            return {{}, true};
        return {{systemReason(error)}};
    }
    if (kernel().fsync(fd) != 0) {
        const int error = errno;
        dropJournal();
        return {{systemReason(error)}};
    }
    struct stat marked;
    if (kernel().fstat(fd, &marked) != 0) {
        const int error = errno;
        dropJournal();
        return {{systemReason(error)}};
    }

    if (beforeReplace())
        beforeReplace()(fileNameText(m_target));
    // The mark changed the file's change time, nothing else: the file must
    // still be the one that was read, under its name.
    FileStamp now;
    struct stat current;
    const FileStamp was = read.stamp();
    if (Reason r = stampNow(m_target, now)) {
        dropJournal();
        return {{r}};
    }
    if (kernel().fstat(fd, &current) != 0 || !(stampOf(current) == stampOf(marked)) || !(now == stampOf(current))
        || current.st_ino != was.inode || current.st_dev != was.device || current.st_size != was.size
        || current.st_mtim.tv_sec != was.modified.tv_sec || current.st_mtim.tv_nsec != was.modified.tv_nsec) {
        dropJournal();
        return {{std::nullopt, true}};
    }

    Reason failed;
    off_t at = off_t(offset);
    for (QByteArrayView piece : std::as_const(tail)) {
        if ((failed = writeAt(fd, piece, at)))
            break;
        at += off_t(piece.size());
    }
    if (!failed && (kernel().ftruncate(fd, off_t(newSize)) != 0 || kernel().fsync(fd) != 0))
        failed = systemReason(errno);
    if (failed) {
        // The old content goes back at once, so that the file is whole when
        // the failure is reported; if even that fails, the journal and the
        // mark stay for the next load() to mend.
        if (!putBack(fd, old, offset))
            dropJournal();
        return {{failed}};
    }

    // Should the journal not go, the next load() finds the new content whole
    // and drops it.
    kernel().unlink(journalPath.constData());
    syncFolder(folder);
    kernel().fremovexattr(fd, journal::kMarkAttribute);
    Replaced replaced;
    if (kernel().fstat(fd, &current) == 0)
        replaced.stamp = stampOf(current);
    return {replaced};
}

Reason AtomicFile::keepCopy(const QString &kept, const LoadedFile &read) const
{
    const QByteArray keptName = fileNameBytes(kept);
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
