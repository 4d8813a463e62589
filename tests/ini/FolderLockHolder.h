#pragma once

// Another program that holds the lock on a folder, as a script or a stopped
// writer would: `flock FOLDER cat`, which lets go when its input ends. And
// one that holds the lock on a file, as a writer through any of its names
// does.
#include <QFile>
#include <QProcess>
#include <QString>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace filetools {

class FolderLockHolder {
public:
    explicit FolderLockHolder(const QString &folder)
        : m_folder(folder)
    {
        m_process.start(QStringLiteral("flock"), {folder, QStringLiteral("cat")});
    }

    ~FolderLockHolder()
    {
        release();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    FolderLockHolder(const FolderLockHolder &) = delete;
    FolderLockHolder &operator=(const FolderLockHolder &) = delete;

    // Whether the holder has the lock now: a try for it from here fails.
    bool holds() const
    {
        const int fd = ::open(QFile::encodeName(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd); // drops the lock if this try took it
        return taken;
    }

    // Ends the holder's input: it lets go of the lock and ends.
    void release() { m_process.closeWriteChannel(); }

private:
    QString m_folder;
    QProcess m_process;
};

// Another program's exclusive lock on the file itself, as a writer through
// any of its names holds it: a lock of another open file description, which
// conflicts with this process's own.
class FileLockHolder {
public:
    explicit FileLockHolder(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC))
    {
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        m_held = m_fd >= 0 && ::fcntl(m_fd, F_OFD_SETLK, &range) == 0;
    }
    ~FileLockHolder() { release(); }
    bool holds() const { return m_held; }
    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
    bool m_held = false;
};

} // namespace filetools
