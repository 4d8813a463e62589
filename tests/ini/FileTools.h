#pragma once

// Small file helpers shared by the profile-file tests. They use QFile and
// QDir, not the code under test, so a broken writer cannot hide its own faults.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTest>

#include <cerrno>
#include <functional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace filetools {

inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable: ") + file.errorString().toUtf8() + '>';
    return file.readAll();
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Temporary files that a write of `fileName` leaves (or would leave) behind.
inline QStringList temporaries(const QString &folder, const QString &fileName)
{
    return QDir(folder).entryList({QLatin1Char('.') + fileName + QLatin1String(".quorvik-*")},
                                  QDir::Files | QDir::Hidden | QDir::System);
}

inline struct stat statOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// What a symbolic link holds, as stored.
inline QString linkText(const QString &path)
{
    char buffer[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return n < 0 ? QString() : QFile::decodeName(QByteArray(buffer, n));
}

// Makes a symbolic link at `path` that holds `target` as given (a relative
// target stays relative); when it cannot, the running test fails.
inline void makeLink(const char *target, const QString &path)
{
    if (::symlink(target, QFile::encodeName(path).constData()) != 0)
        QTest::qFail(qPrintable(QStringLiteral("cannot make the link %1 to %2: %3")
                                    .arg(path, QString::fromLocal8Bit(target), qt_error_string(errno))),
                     __FILE__, __LINE__);
}

// Runs `body` in a child process (to change what only a process's own
// limits or user allow) and returns what it reported, or why there is no
// report: the child could not start or did not end normally.
inline QByteArray reportFromChild(const std::function<QByteArray()> &body)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return "<no pipe: " + qt_error_string(errno).toUtf8() + '>';
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const QByteArray report = body();
        (void)!::write(channel[1], report.constData(), size_t(report.size()));
        ::_exit(0);
    }
    ::close(channel[1]);
    QByteArray report;
    char buffer[4096];
    ssize_t n;
    while (child > 0 && (n = ::read(channel[0], buffer, sizeof buffer)) > 0)
        report.append(buffer, n);
    ::close(channel[0]);
    if (child < 0)
        return "<no child process: " + qt_error_string(errno).toUtf8() + '>';
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "<the child process did not end normally: " + report + '>';
    return report;
}

} // namespace filetools
