#pragma once

// What a write of a file with several names leaves when it is cut short in
// the middle of its in-place edit, made for real: the writer runs in a child
// process that dies just before the edit, with its journal and the file's
// mark on disk; then the first bytes of the new content are put over the old
// ones, as the edit would have when the cut came.
#include "FileTools.h"
#include "ini/AtomicFile.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>

#include <cerrno>
#include <functional>

#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace filetools {

// A second name for `path`; when it cannot be made, the running test fails.
inline void makeHardLink(const QString &path, const QString &other)
{
    if (::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()) != 0)
        QTest::qFail(qPrintable(QStringLiteral("cannot link %1 to %2: %3").arg(other, path, qt_error_string(errno))),
                     __FILE__, __LINE__);
}

// An extended attribute's value, or "<none: REASON>".
inline QByteArray attribute(const QString &path, const char *name)
{
    QByteArray value(4096, Qt::Uninitialized);
    const ssize_t n = ::getxattr(QFile::encodeName(path).constData(), name, value.data(), size_t(value.size()));
    return n < 0 ? QByteArray("<none: ") + qt_error_string(errno).toUtf8() + '>' : value.left(n);
}

// Runs `write` in a child process that ends where the in-place edit of
// `path` would begin, then makes the file hold `next`'s first `progress`
// bytes over `old` (the new length once all of `next` is there). Returns
// what went wrong, or an empty string.
inline QString cutShortWrite(const QString &path, const std::function<void()> &write, const QByteArray &old,
                             const QByteArray &next, qsizetype progress)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ini::setBeforeReplaceForTesting([](const QString &) { ::_exit(0); });
        write();
        ::_exit(3); // the write never reached its edit
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("the cut-short write did not reach its in-place edit (status %1)").arg(status);
    if (readBytes(path) != old)
        return QStringLiteral("the cut-short write changed the file before its edit");
    QByteArray now = next.left(progress);
    if (progress < old.size())
        now += old.mid(progress);
    else if (progress == next.size())
        now = next;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || file.write(now) != now.size() || !file.resize(now.size()))
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return QString();
}

} // namespace filetools
