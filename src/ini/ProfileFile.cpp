#include "ini/ProfileFile.h"

#include "ini/BinaryIni.h"
#include "ini/Cp1252.h"
#include "ini/IniText.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <functional>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ini {

namespace {

constexpr QByteArrayView kUtf8Bom("\xEF\xBB\xBF");
constexpr char kTempInfix[] = ".quorvik-";
constexpr int kMaxSymlinkHops = 40;

using Reason = std::optional<QString>;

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

struct LoadedFile {
    QByteArray content;
    std::optional<struct stat> status; // nullopt: the file does not exist yet
};

enum class Binary { Refused, Allowed };

Reason load(const QByteArray &path, LoadedFile &file, Binary binary = Binary::Refused)
{
    // O_NONBLOCK: a FIFO in the file's place must not hang the program.
    FileDescriptor fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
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

    if (isBinaryIni(content) && binary == Binary::Refused)
        return tr("it is in the game's binary INI format and must be converted to a text INI file first");
    if (content.startsWith("\xFF\xFE") || content.startsWith("\xFE\xFF"))
        return tr("it is UTF-16 text and must be converted to ANSI (Windows-1252) text first");
    return std::nullopt;
}

Reason checkName(QStringView name, const char *empty, const char *lineBreak, const char *nul)
{
    if (name.contains(u'\r') || name.contains(u'\n'))
        return tr(lineBreak);
    if (name.contains(QChar(0)))
        return tr(nul);
    if (name.isEmpty())
        return tr(empty);
    return std::nullopt;
}

// Names are matched with surrounding spaces and tabs ignored, so they are
// written without them too.
QStringView trimmedName(QStringView name)
{
    qsizetype b = 0;
    qsizetype e = name.size();
    while (b < e && (name[b] == u' ' || name[b] == u'\t'))
        ++b;
    while (e > b && (name[e - 1] == u' ' || name[e - 1] == u'\t'))
        --e;
    return name.sliced(b, e - b);
}

// A line break or NUL would let one value add lines, even whole sections, to
// the file; '=', '[', ';' and ']' in names would be read back as something else.
Reason checkSectionAndKey(QStringView section, QStringView key)
{
    if (Reason r = checkName(section, QT_TRANSLATE_NOOP("ini", "the section name is empty"),
                             QT_TRANSLATE_NOOP("ini", "the section name holds a line break"),
                             QT_TRANSLATE_NOOP("ini", "the section name holds a NUL character")))
        return r;
    if (section.contains(u']'))
        return tr("the section name holds ']'");
    if (Reason r = checkName(key, QT_TRANSLATE_NOOP("ini", "the key is empty"),
                             QT_TRANSLATE_NOOP("ini", "the key holds a line break"),
                             QT_TRANSLATE_NOOP("ini", "the key holds a NUL character")))
        return r;
    if (key.contains(u'='))
        return tr("the key holds '='");
    if (key.startsWith(u'['))
        return tr("the key starts with '['");
    if (key.startsWith(u';'))
        return tr("the key starts with ';'");
    return std::nullopt;
}

Reason checkValue(QStringView value)
{
    if (value.contains(u'\r') || value.contains(u'\n'))
        return tr("the value holds a line break");
    if (value.contains(QChar(0)))
        return tr("the value holds a NUL character");
    return std::nullopt;
}

// The file's bytes are never re-encoded; new text follows the file: UTF-8 in a
// file that declares itself UTF-8 with a byte order mark, else the game's code
// page.
QByteArray encodeFor(const QByteArray &content, QStringView text)
{
    return content.startsWith(kUtf8Bom) ? text.toUtf8() : toCp1252(text);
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

FileStamp stampOf(const std::optional<struct stat> &st)
{
    if (!st)
        return {};
    return {true, st->st_dev, st->st_ino, st->st_size, st->st_mtim, st->st_ctim};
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

// Writers that take the same lock wait for each other, so that none of them
// renames its copy over a file it has not read. The lock is on the folder:
// it leaves no file behind, holds for a file that does not exist yet, and
// dies with its process. A folder that cannot be opened gets no lock; the
// write itself then reports what is wrong with it.
void lockFolder(const QByteArray &folder, FileDescriptor &lock)
{
    lock.reset(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!lock.isOpen())
        return;
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            lock.reset();
            return;
        }
    }
}

// rename needs only the folder's write permission and would otherwise replace
// a file the user made read-only. Root passes every access check, so a file
// nobody may write is refused by its mode too.
Reason checkWritable(const QByteArray &target, const std::optional<struct stat> &old)
{
    if (!old)
        return std::nullopt;
    if ((old->st_mode & 0222) == 0)
        return systemReason(EACCES);
    if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
        return systemReason(errno);
    return std::nullopt;
}

// Puts a complete copy of `content` on disk under `kept`, which must not
// exist: written to a temporary file, flushed, then given its name without
// replacing anything, and the name flushed too. It keeps the original's mode,
// owner where allowed, and times. A kill leaves no half copy under `kept`.
Reason keepCopy(const QByteArray &kept, const QByteArray &fileName, const struct stat &original,
                QByteArrayView content)
{
    const QByteArray folder = folderOf(kept);
    FileDescriptor fd;
    QByteArray temporary;
    if (Reason r = createTemporary(folder, fileName, 0600, fd, temporary))
        return r;
    const auto fail = [&](int error) -> Reason {
        ::unlink(temporary.constData());
        return systemReason(error);
    };
    if (::fchown(fd.get(), original.st_uid, original.st_gid) != 0 && errno != EPERM)
        return fail(errno);
    if (::fchmod(fd.get(), original.st_mode & 07777) != 0)
        return fail(errno);
    if (Reason r = writeAll(fd.get(), content)) {
        ::unlink(temporary.constData());
        return r;
    }
    const timespec times[2] = {original.st_atim, original.st_mtim};
    ::futimens(fd.get(), times);
    if (::fsync(fd.get()) != 0)
        return fail(errno);
    // Never over another file: RENAME_NOREPLACE where the file system has
    // it, else a hard link, which fails on an existing name too.
    if (::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, kept.constData(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS)
            return fail(errno);
        if (::link(temporary.constData(), kept.constData()) != 0)
            return fail(errno);
        ::unlink(temporary.constData());
    }
    FileDescriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.isOpen() || ::fsync(dir.get()) != 0)
        return systemReason(errno);
    return std::nullopt;
}

// What setBeforeReplaceForTesting set; empty in the program.
std::function<void(const QString &)> &beforeReplace()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

// A plain in-place write would leave a truncated file behind after a crash or
// on a full disk. The new content is written to a temporary file beside the
// target, flushed to disk and renamed over it: rename replaces the name in one
// step, so the name always refers to the old file or to the complete new one.
// When the file is no longer the one that was read (`old`), nothing is renamed
// and `raced` is set: the caller starts over from the file as it is now.
Reason replaceFile(const QByteArray &target, const std::optional<struct stat> &old,
                   const text::Edit &edit, bool &raced, FileStamp &written)
{
    raced = false;
    if (Reason r = checkWritable(target, old))
        return r;

    const QByteArray folder = folderOf(target);
    const QByteArray fileName = fileNameOf(target);
    removeStaleTemporaries(folder, fileName);

    FileDescriptor fd;
    QByteArray temporary;
    // An existing file's mode is set below; until then nobody else may open
    // the file. A new file gets the usual mode, less the umask.
    if (Reason r = createTemporary(folder, fileName, old ? 0600 : 0644, fd, temporary))
        return r;

    const auto fail = [&](int error) -> Reason {
        ::unlink(temporary.constData());
        return systemReason(error);
    };
    if (old) {
        // Only root may give a file away; another owner's file becomes ours.
        if (::fchown(fd.get(), old->st_uid, old->st_gid) != 0 && errno != EPERM)
            return fail(errno);
        if (::fchmod(fd.get(), old->st_mode & 07777) != 0)
            return fail(errno);
    }
    for (QByteArrayView piece : {edit.head, QByteArrayView(edit.inserted), edit.tail}) {
        if (Reason r = writeAll(fd.get(), piece)) {
            ::unlink(temporary.constData());
            return r;
        }
    }
    if (::fsync(fd.get()) != 0)
        return fail(errno);

    if (beforeReplace())
        beforeReplace()(QFile::decodeName(target));
    FileStamp now;
    if (Reason r = stampNow(target, now)) {
        ::unlink(temporary.constData());
        return r;
    }
    if (!(now == stampOf(old))) {
        ::unlink(temporary.constData());
        raced = true;
        return std::nullopt;
    }
    if (::rename(temporary.constData(), target.constData()) != 0)
        return fail(errno);
    struct stat renamed;
    if (::fstat(fd.get(), &renamed) == 0)
        written = stampOf(renamed);

    // The new content is in place from here on; syncing the folder only makes
    // the rename itself survive a power cut, and not every file system can.
    FileDescriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.isOpen())
        ::fsync(dir.get());
    return std::nullopt;
}

} // namespace

QString ProfileError::message() const
{
    QString sentence = QCoreApplication::translate("ini", "Could not write \"%1\": %2").arg(path, reason);
    if (!sentence.endsWith(u'.'))
        sentence += u'.';
    return sentence;
}

ProfileFile::ProfileFile(QString path)
    : m_path(std::move(path))
{
}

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

namespace {

constexpr int kMaxAttempts = 20;

ProfileResult failure(const QString &path, const QString &reason)
{
    return {ProfileError{path, reason}, false, -1};
}

// What one write makes of the file as it was read: the edit, or why there is
// none.
struct EditOutcome {
    Reason error;
    text::Edit edit;
};

using Editor = std::function<EditOutcome(const LoadedFile &)>;

// Reads, edits and replaces the file under the folder's lock, and starts over
// when another program changed the file in between. `record`, when given,
// gets the file's stamp as the write leaves it and where the edited section's
// header then starts.
ProfileResult write(const QString &path, const Editor &editor, Record *record = nullptr)
{
    QByteArray target;
    if (Reason r = resolveSymlinks(QFile::encodeName(path), target))
        return failure(path, *r);
    FileDescriptor lock;
    lockFolder(folderOf(target), lock);

    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        LoadedFile file;
        if (Reason r = load(target, file))
            return failure(path, *r);
        const EditOutcome outcome = editor(file);
        if (outcome.error)
            return failure(path, *outcome.error);
        if (!outcome.edit.changed) {
            if (record) {
                record->stamp = stampOf(file.status);
                record->headerOffset = outcome.edit.sectionStart;
            }
            return {std::nullopt, false, outcome.edit.occurrence};
        }
        bool raced = false;
        FileStamp written;
        if (Reason r = replaceFile(target, file.status, outcome.edit, raced, written))
            return failure(path, *r);
        if (raced)
            continue;
        if (record) {
            record->stamp = written;
            record->headerOffset = outcome.edit.sectionStart;
        }
        return {std::nullopt, true, outcome.edit.occurrence};
    }
    return failure(path, tr("another program kept changing it while it was being written"));
}

QList<text::KeyLine> encodedLines(const QByteArray &content, const QList<QPair<QString, QString>> &lines)
{
    QList<text::KeyLine> encoded;
    encoded.reserve(lines.size());
    for (const auto &[key, value] : lines)
        encoded.append({encodeFor(content, key), encodeFor(content, value)});
    return encoded;
}

// Where the record stands in the file as it was read, or why it cannot be
// written. The place of the last write is trusted only while the file is the
// one that write left; after another program's change the record must be the
// only one of its kind, or a write could land in somebody else's section.
// `header` is where its header starts when that is known without a search.
Reason findRecord(const LoadedFile &file, QByteArrayView section, const Record &record, int &occurrence,
                  qsizetype &header)
{
    if (!file.status)
        return tr("it was deleted during the run, and the new record with it");
    const QList<text::KeyLine> lines = encodedLines(file.content, record.lines);
    header = -1;
    if (stampOf(file.status) == record.stamp
        && text::holdsRecordAt(file.content, section, record.headerOffset, lines)) {
        occurrence = record.occurrence;
        header = record.headerOffset;
        return std::nullopt;
    }
    const QList<int> found = text::findRecords(file.content, section, lines);
    if (found.size() == 1) {
        occurrence = found.front();
        return std::nullopt;
    }
    if (found.isEmpty())
        return tr("it was changed by another program during the run, and the new record is no longer in it");
    return tr("it was changed by another program during the run, and the new record can no longer be told apart");
}

} // namespace

ProfileResult ProfileFile::setKey(QStringView section, QStringView key,
                                  const std::optional<QString> &value, int occurrence) const
{
    section = trimmedName(section);
    key = trimmedName(key);
    if (Reason r = checkSectionAndKey(section, key))
        return failure(m_path, *r);
    if (value) {
        if (Reason r = checkValue(*value))
            return failure(m_path, *r);
    }

    return write(m_path, [&](const LoadedFile &file) {
        const QByteArray &content = file.content;
        const QByteArray encodedValue = value ? encodeFor(content, *value) : QByteArray();
        return EditOutcome{std::nullopt,
                           text::setKey(content, encodeFor(content, section), occurrence, encodeFor(content, key),
                                        value ? std::optional<QByteArrayView>(encodedValue) : std::nullopt)};
    });
}

ProfileResult ProfileFile::appendRecord(QStringView section, QStringView key, const QString &value,
                                        Record *record) const
{
    section = trimmedName(section);
    key = trimmedName(key);
    if (Reason r = checkSectionAndKey(section, key))
        return failure(m_path, *r);
    if (Reason r = checkValue(value))
        return failure(m_path, *r);

    Record written;
    const ProfileResult result = write(m_path, [&](const LoadedFile &file) {
        const QByteArray &content = file.content;
        return EditOutcome{std::nullopt,
                           text::appendSection(content, encodeFor(content, section), encodeFor(content, key),
                                               encodeFor(content, value))};
    }, &written);
    if (result && record) {
        written.occurrence = result.occurrence;
        written.lines = {{key.toString(), value}};
        *record = written;
    }
    return result;
}

std::optional<BinaryForm> ProfileFile::binaryForm() const
{
    QByteArray target;
    LoadedFile file;
    if (resolveSymlinks(QFile::encodeName(m_path), target) || load(target, file, Binary::Allowed)
        || !isBinaryIni(file.content)) {
        return std::nullopt;
    }
    BinaryForm form;
    form.error = binaryIniToText(file.content).error;
    form.keptPath = m_path + QStringLiteral(".bini");
    for (int n = 1; QFileInfo::exists(form.keptPath) || QFileInfo(form.keptPath).isSymLink(); ++n)
        form.keptPath = m_path + QStringLiteral(".bini.%1").arg(n);
    return form;
}

ProfileResult ProfileFile::convertFromBinary(const QString &keptPath) const
{
    QByteArray target;
    if (Reason r = resolveSymlinks(QFile::encodeName(m_path), target))
        return failure(m_path, *r);
    FileDescriptor lock;
    lockFolder(folderOf(target), lock);

    LoadedFile file;
    if (Reason r = load(target, file, Binary::Allowed))
        return failure(m_path, *r);
    if (!file.status || !isBinaryIni(file.content))
        return {std::nullopt, false, -1};
    const BinaryIniText decoded = binaryIniToText(file.content);
    if (!decoded)
        return failure(m_path, *decoded.error);
    if (Reason r = checkWritable(target, file.status))
        return failure(m_path, *r);
    if (Reason r = keepCopy(QFile::encodeName(keptPath), fileNameOf(target), *file.status, file.content))
        return failure(keptPath, *r);

    bool raced = false;
    FileStamp written;
    if (Reason r = replaceFile(target, file.status, text::Edit{{}, decoded.text, {}, true, -1}, raced, written))
        return failure(m_path, *r);
    if (raced)
        return failure(m_path, tr("another program changed it during the conversion; the original as it was "
                                  "read is kept in \"%1\"").arg(keptPath));
    return {std::nullopt, true, -1};
}

std::optional<qsizetype> ProfileFile::findValue(QStringView section, QStringView key, QStringView value) const
{
    QByteArray target;
    LoadedFile file;
    if (resolveSymlinks(QFile::encodeName(m_path), target) || load(target, file))
        return std::nullopt;
    const QByteArray &content = file.content;
    return text::findValue(content, encodeFor(content, trimmedName(section)), encodeFor(content, trimmedName(key)),
                           encodeFor(content, value));
}

ProfileResult ProfileFile::setRecordKey(QStringView section, Record &record, QStringView key,
                                        const std::optional<QString> &value) const
{
    section = trimmedName(section);
    key = trimmedName(key);
    if (Reason r = checkSectionAndKey(section, key))
        return failure(m_path, *r);
    if (value) {
        if (Reason r = checkValue(*value))
            return failure(m_path, *r);
    }

    Record written;
    const ProfileResult result = write(m_path, [&](const LoadedFile &file) {
        EditOutcome outcome;
        int occurrence = -1;
        qsizetype header = -1;
        const QByteArray &content = file.content;
        const QByteArray encodedSection = encodeFor(content, section);
        outcome.error = findRecord(file, encodedSection, record, occurrence, header);
        if (outcome.error)
            return outcome;
        const QByteArray encodedValue = value ? encodeFor(content, *value) : QByteArray();
        const std::optional<QByteArrayView> newValue =
            value ? std::optional<QByteArrayView>(encodedValue) : std::nullopt;
        outcome.edit = header >= 0 ? text::setKeyAt(content, header, occurrence, encodeFor(content, key), newValue)
                                   : text::setKey(content, encodedSection, occurrence, encodeFor(content, key), newValue);
        outcome.edit.occurrence = occurrence;
        return outcome;
    }, &written);
    if (!result)
        return result;

    // The record's lines follow the edit: a key it holds changes in place, a
    // new one comes last, a removed one goes.
    const auto held = std::find_if(record.lines.begin(), record.lines.end(), [&](const auto &line) {
        return line.first.compare(key, Qt::CaseInsensitive) == 0;
    });
    if (!value) {
        if (held != record.lines.end())
            record.lines.erase(held);
    } else if (held != record.lines.end()) {
        held->second = *value;
    } else {
        record.lines.append({key.toString(), *value});
    }
    record.occurrence = result.occurrence;
    record.stamp = written.stamp;
    record.headerOffset = written.headerOffset;
    return result;
}

void setBeforeReplaceForTesting(std::function<void(const QString &path)> hook)
{
    beforeReplace() = std::move(hook);
}

} // namespace ini
