#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <memory>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>

// The file-system side of the INI writer, and the only code in it that talks
// to the kernel. It promises: a file is replaced all or nothing, never over a
// file that changed since it was read. A file with one name that the user
// owns gets its new bytes in a temporary file beside it, flushed and renamed
// over it, with its group, mode, extended attributes and ACLs, and the folder
// is flushed after. A file with several names (hard links) must be edited
// itself, or its other names would keep the old content, and so is a file
// whose owner, group or attributes a new file could not carry: a journal
// (Journal.h) of the old and new bytes is first put on disk beside it
// (complete and flushed before it has its name), the file is marked with
// where the journal is, then written in place and flushed, then the journal
// and the mark go. A journal found later, beside the name or through the
// mark from any other name, is recovered only once it proves that the file
// is in a state that its write could have left; otherwise the file is left
// alone, the journal is kept under a visible name, and the caller gets a
// notice. Writers lock the file itself (an open file description lock, which
// every name of the file shares) and its folder, readers the file for
// reading; a lock is waited for as the caller's LockWait says. A temporary
// file left by a killed writer is removed by the next write; a link is
// followed to its final target; a kept copy is complete on disk before it
// has its name and never takes the name of another file. It knows nothing
// of INI text: what to write is decided above it, in ProfileFile.
namespace ini {

// What a file looked like at one moment, to tell whether anybody has replaced
// or rewritten it since.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    bool operator==(const FileStamp &other) const;
};

// How a read or a write waits for a lock (the file's, or its folder's) while
// another program holds it: up to `limitMs`, calling `waiting` about every
// 50 ms with the file's folder and the time waited so far (false gives up at
// once), and `ended` once the wait is over, whatever its outcome. Neither is
// called when the lock is free. Copies made by shared() count their waits
// together: all of them wait `limitMs` at most in all.
struct LockWait {
    static constexpr int kLimitMs = 5000;
    int limitMs = kLimitMs;
    std::function<bool(const QString &folder, int waitedMs)> waiting;
    std::function<void()> ended;
    std::shared_ptr<int> spentMs; // the time its copies have waited so far

    LockWait shared() const
    {
        LockWait copy = *this;
        copy.spentMs = std::make_shared<int>(0);
        return copy;
    }
};

// A file's bytes as one read found them.
struct LoadedFile {
    QByteArray content;
    std::optional<struct stat> status; // nullopt: the file does not exist yet
    // What the read found and left alone (a journal it could not trust), in
    // plain words for the user.
    QStringList notices;
    // With an error from load(): the read could not start, because a lock
    // wait ran out or was given up, or because a write cut short could not be
    // mended. Without it, the error is the file's own (unreadable, a folder).
    bool blocked = false;
    FileStamp stamp() const;
};

class AtomicFile {
public:
    // Why an operation failed, in the system's words; nullopt on success.
    using Reason = std::optional<QString>;

    // Follows `path` through its links; linkError() says why that failed.
    explicit AtomicFile(const QString &path);
    ~AtomicFile();
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    const Reason &linkError() const { return m_linkError; }

    // Whether nothing, not even a dangling link, can be seen under `path`.
    static bool nameIsFree(const QString &path);

    // Takes an exclusive lock on the target's folder until this object goes:
    // writers that take the same lock wait for each other, as `wait` says.
    // Fails, saying so, when the wait runs out or is given up. A folder that
    // cannot be opened gets no lock; the write itself then reports why.
    Reason lockFolder(const LockWait &wait);

    // Removes `kept`, a copy this writer made, if the name still holds the
    // file that `made` stamped: never a file that another program put there.
    static void discardCopy(const QString &kept, const FileStamp &made);

    // The stamp of whatever `path` names now (exists is false for nothing).
    static FileStamp stampAt(const QString &path);

    // Read: shares the file with other readers; Write: keeps every other
    // reader and writer out until this object goes (a write also locks the
    // folder first, with lockFolder()).
    enum class Access { Read, Write };

    // Reads the whole target under a lock on the file, once a write of it
    // that was cut short is recovered (see the class comment). A missing file
    // is no error (status stays empty); a folder, a FIFO or another special
    // file is.
    Reason load(LoadedFile &file, const LockWait &wait = LockWait(), Access access = Access::Read);

    // Whether `read` (the file as loaded) may be replaced: a file nobody may
    // write is refused even for root, who passes every access check.
    Reason checkWritable(const LoadedFile &read) const;

    // The outcome of a replace: an error, or `raced` when the file was no
    // longer the one that was read and nothing was renamed, or the stamp of
    // the file now in place.
    struct Replaced {
        Reason error;
        bool raced = false;
        FileStamp stamp;
    };

    // Replaces the target's content with the concatenated pieces, all or
    // nothing, if it is still the file `read` found; the file keeps its mode,
    // its extended attributes and ACLs, where allowed its owner, and all its
    // names.
    Replaced replace(const LoadedFile &read, std::initializer_list<QByteArrayView> pieces) const;

    // Puts a complete copy of `read` on disk under `kept`, which must not
    // exist, with the original's mode, owner where allowed, and times. A kill
    // leaves no half copy under `kept`.
    Reason keepCopy(const QString &kept, const LoadedFile &read) const;

private:
    struct InPlace;
    InPlace replaceInPlace(const LoadedFile &read, const QList<QByteArrayView> &pieces) const;
    Reason lockFile(int fd, short type, const LockWait &wait);
    Reason recover(int fd, const struct stat &status, QStringList &notices) const;
    Reason restoreDeleted(QStringList &notices) const;
    void setAside(const QByteArray &path, const QString &why, QStringList &notices) const;

    QByteArray m_target;
    Reason m_linkError;
    int m_lock = -1;
    QString m_lockRefused; // why the folder could not be locked, when lockFolder() took no lock
    int m_file = -1;       // the target, open and locked by the last load()
    bool m_fileWritable = false;
};

// For tests: called by every replace once the new content (or, for a file
// with several names, its journal) is flushed, just before the check that the
// file is still the one it read and the rename or the in-place write:
// where a program that takes no lock, an editor saving, can still change the
// file under the write. Empty: nothing is called.
void setBeforeReplaceForTesting(std::function<void(const QString &path)> hook);

} // namespace ini
