#include "ini/ProfileFile.h"

#include "ini/Cp1252.h"
#include "ini/IniText.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>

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

Reason load(const QByteArray &path, LoadedFile &file)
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

    if (content.startsWith("BINI"))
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

// A plain in-place write would leave a truncated file behind after a crash or
// on a full disk. The new content is written to a temporary file beside the
// target, flushed to disk and renamed over it: rename replaces the name in one
// step, so the name always refers to the old file or to the complete new one.
Reason replaceFile(const QByteArray &target, const std::optional<struct stat> &old,
                   QByteArrayView content)
{
    // rename needs only the folder's write permission and would otherwise
    // replace a file the user made read-only.
    if (old && ::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
        return systemReason(errno);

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
    if (Reason r = writeAll(fd.get(), content)) {
        ::unlink(temporary.constData());
        return r;
    }
    if (::fsync(fd.get()) != 0)
        return fail(errno);
    if (::rename(temporary.constData(), target.constData()) != 0)
        return fail(errno);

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

namespace {

// Everything a write needs once the arguments are known to be sound.
struct Target {
    QByteArray path;   // the symbolic link's final target, else the path itself
    LoadedFile file;
};

Reason locate(const QString &path, Target &target)
{
    if (Reason r = resolveSymlinks(QFile::encodeName(path), target.path))
        return r;
    return load(target.path, target.file);
}

ProfileResult failure(const QString &path, const QString &reason)
{
    return {ProfileError{path, reason}, false, -1};
}

ProfileResult store(const QString &path, const Target &target, const text::Edit &edit)
{
    if (!edit.changed)
        return {std::nullopt, false, edit.occurrence};
    if (Reason r = replaceFile(target.path, target.file.status, edit.content))
        return failure(path, *r);
    return {std::nullopt, true, edit.occurrence};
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

    Target target;
    if (Reason r = locate(m_path, target))
        return failure(m_path, *r);
    const QByteArray &content = target.file.content;
    const QByteArray encodedValue = value ? encodeFor(content, *value) : QByteArray();
    const text::Edit edit = text::setKey(content, encodeFor(content, section), occurrence,
                                         encodeFor(content, key),
                                         value ? std::optional<QByteArrayView>(encodedValue) : std::nullopt);
    return store(m_path, target, edit);
}

ProfileResult ProfileFile::appendRecord(QStringView section, QStringView key, const QString &value) const
{
    section = trimmedName(section);
    key = trimmedName(key);
    if (Reason r = checkSectionAndKey(section, key))
        return failure(m_path, *r);
    if (Reason r = checkValue(value))
        return failure(m_path, *r);

    Target target;
    if (Reason r = locate(m_path, target))
        return failure(m_path, *r);
    const QByteArray &content = target.file.content;
    const text::Edit edit = text::appendSection(content, encodeFor(content, section),
                                                encodeFor(content, key), encodeFor(content, value));
    return store(m_path, target, edit);
}

} // namespace ini
