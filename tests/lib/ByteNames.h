#pragma once

// Files named by bytes that need not be UTF-8, for the tests of such names.
// They call the kernel directly: QFile, QDir and QTemporaryDir decode a name
// as UTF-8, so they would reach its lookalike, list nothing, or leave it.
#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bytenames {

// A file's bytes, or "(missing)".
inline QByteArray readAt(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "(missing)";
    QByteArray content;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        content.append(buffer, n);
    ::close(fd);
    return content;
}

// A folder for a path ending in '/', else a new file holding `content`.
inline bool makeAt(const QByteArray &path, const QByteArray &content = {})
{
    if (path.endsWith('/'))
        return ::mkdir(path.chopped(1).constData(), 0700) == 0;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    return ::close(fd) == 0 && written;
}

// The names in a folder, "." and ".." left out, sorted.
inline QList<QByteArray> entriesAt(const QByteArray &folder)
{
    QList<QByteArray> names;
    if (DIR *listing = ::opendir(folder.constData())) {
        while (const dirent *entry = ::readdir(listing)) {
            if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
                names << QByteArray(entry->d_name);
        }
        ::closedir(listing);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Removes a test's folder with all below it when it goes, as QTemporaryDir
// cannot when a name below it is not UTF-8.
class RemovedTree {
public:
    explicit RemovedTree(QString folder) : m_folder(std::move(folder)) {}
    ~RemovedTree() { QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), m_folder}); }
    RemovedTree(const RemovedTree &) = delete;
    RemovedTree &operator=(const RemovedTree &) = delete;

private:
    QString m_folder;
};

} // namespace bytenames
