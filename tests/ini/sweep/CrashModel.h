#pragma once

// What a power cut may leave of the folders a traced run wrote to, under the
// persistence model the writer is built for (docs/reliability.md):
// - bytes written to a file and not yet flushed by an fsync of that file may
//   be lost, in whole or in part, in 512-byte sectors, each sector old or
//   new; a length not yet flushed may be old or new, and a region past the
//   old length may read as zeros; so may an attribute set or removed since;
// - a name made, changed or removed (create, rename, link, unlink) and not
//   yet followed by a flush of its folder may be lost, each one on its own;
// - a flush that failed flushed nothing;
// - everything flushed before the cut stays.
// The model starts from the folders as they were before the run, all of it
// on disk, and replays the calls the run made, one at a time.
#include "RecordingKernel.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <variant>

namespace sweep {

struct Inode {
    QByteArray content;
    QMap<QByteArray, QByteArray> attributes;
    bool operator==(const Inode &) const = default;
};

// One layout of the folders: every name and the file it names.
struct FolderState {
    QMap<QByteArray, int> names; // full path -> inode
    QMap<int, Inode> inodes;
    QString description; // which unflushed changes it keeps, for a failure message
};

// The folders as they are now, read from disk, every file with its user.*
// attributes and every name of it.
FolderState readFolders(const QList<QByteArray> &folders);

// Empties the folders and makes them hold `state`.
QString layOut(const QList<QByteArray> &folders, const FolderState &state);

class CrashModel {
public:
    CrashModel(const QList<QByteArray> &folders, FolderState before);

    // Replays one call; true when it changed what a power cut could leave.
    bool replay(const Call &call);

    // The states a power cut now could leave: all of them when there are at
    // most `bound`, else a set that has every unflushed sector, length,
    // attribute change and name change both kept and lost at least once.
    QList<FolderState> crashStates(int bound) const;

    // How many states the model allows now, bounded or not (capped at 2^40).
    double allowedStates() const;

private:
    struct NameChange {
        QList<std::pair<QByteArray, std::optional<int>>> effects; // name -> inode, or the name goes
        QString what;
    };
    struct File {
        Inode now;
        Inode flushed;
    };
    // One unflushed thing a power cut may keep or lose. `changes` of its own
    // (name changes, sectors) each kept or lost, times `lengths`; or, with
    // no changes, `options` plain choices.
    struct Dimension {
        QString what;
        int options = 1;
        int changes = 0;
        int lengths = 1;
        std::function<void(int option, FolderState &state, QStringList &said)> apply;
    };
    QList<Dimension> dimensions() const;
    QByteArray folderOf(const QByteArray &path) const;
    void change(const QByteArray &folder, NameChange change);

    QList<QByteArray> m_folders;
    QMap<QByteArray, int> m_names;        // now
    QMap<QByteArray, int> m_flushedNames; // on disk for certain
    QMap<QByteArray, QList<NameChange>> m_pending; // per folder, in order
    QMap<int, File> m_files;
    QMap<int, std::variant<int, QByteArray>> m_open; // descriptor -> inode, or a folder
    int m_nextInode = 0;
};

} // namespace sweep
