/*
 * Reads folders into a FolderState of names and inodes, lays a FolderState back out on disk, and
 * models what a power cut could leave after a traced run. CrashModel keeps each file's content and
 * attributes twice, as they are now and as last flushed, plus a per-folder queue of name changes
 * not yet flushed by an fsync of that folder. replay must see the recorded Calls in order, because
 * descriptors kept in m_open tie later calls to inodes or folders. dimensions turns each unflushed
 * item into a Dimension with an apply function. crashStates picks options per dimension, starts
 * each state from the flushed names and inodes, applies the options and drops files left with no
 * name.
 */
#include "CrashModel.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace sweep {

namespace {

// Granularity in bytes at which unflushed content is kept or lost; a byte at offset 1000 lies in
// sector 1000 / 512 = 1.
constexpr qsizetype kSector = 512;

QByteArray lastPart(const QByteArray &path)
{
    // With no slash, lastIndexOf gives -1, so mid(0) returns the whole path.
    return path.mid(path.lastIndexOf('/') + 1);
}

QMap<QByteArray, QByteArray> userAttributes(const QByteArray &path)
{
    QMap<QByteArray, QByteArray> attributes;
    // listxattr fills one buffer with NUL-terminated names; if they do not fit it returns -1, the
    // loop below never runs and no attributes are read.
    QByteArray names(65536, Qt::Uninitialized);
    const ssize_t size = ::listxattr(path.constData(), names.data(), size_t(names.size()));
    // Each step skips one name and its terminating NUL; a negative size stops the loop at once.
    for (qsizetype start = 0; start < size; start += qstrlen(names.constData() + start) + 1) {
        const QByteArray key(names.constData() + start);
        // Only user.* names are kept, the same kind layOut writes back with fsetxattr.
        if (!key.startsWith("user."))
            continue;
        QByteArray value(65536, Qt::Uninitialized);
        const ssize_t n = ::getxattr(path.constData(), key.constData(), value.data(), size_t(value.size()));
        // A key whose getxattr fails is skipped; a value is cut to the n bytes actually returned.
        if (n >= 0)
            attributes.insert(key, value.left(n));
    }
    return attributes;
}

// Every subset of `count` changes when there are few, else every prefix and
// every one alone kept or alone lost; the first keeps none, the last all.
QList<quint64> keptSets(int count, int bound)
{
    // Bit i of a set means change i is kept.
    QList<quint64> sets;
    // For count 3, all is 0b111; a shift by 64 or more is undefined, hence the separate case.
    const quint64 all = count >= 64 ? ~quint64(0) : (quint64(1) << count) - 1;
    // Lists every set only when 2^count fits in bound: count 3 with bound 10 gives the 8 sets
    // 0..7, while count 4 with bound 10 falls through to the sampled sets.
    if (count < 20 && (quint64(1) << count) <= quint64(bound)) {
        for (quint64 set = 0; set <= all; ++set)
            sets.append(set);
        return sets;
    }
    // The sampled families overlap (for count 2, prefix 0b01 is also the one-alone set 0b01), so
    // duplicates are dropped while first-seen order is kept.
    QSet<quint64> seen;
    const auto add = [&](quint64 set) {
        if (!seen.contains(set)) {
            seen.insert(set);
            sets.append(set);
        }
    };
    add(0);
    // Prefixes model changes kept up to some point in their queue order: for count 3 these are
    // 0b001 and 0b011.
    for (int i = 1; i < count; ++i)
        add((quint64(1) << i) - 1); // the first i kept
    // For count 4 this adds, for example, 0b0001 and its complement 0b1110.
    for (int i = 0; i < count; ++i) {
        add(quint64(1) << i);
        add(all & ~(quint64(1) << i));
    }
    // all is moved to the end, so crashStates' last index for a dimension keeps every change.
    sets.removeAll(all);
    sets.append(all);
    return sets;
}

} // namespace

// Each regular file gets a small id in the order first seen. Names that share a device and inode
// number (hard links) map to the same id, so content and attributes are read once per file.
FolderState readFolders(const QList<QByteArray> &folders)
{
    FolderState state;
    QMap<std::pair<dev_t, ino_t>, int> ids;
    for (const QByteArray &folder : folders) {
        // Entries are sorted by name, so ids come out the same whenever the folder holds the same
        // names.
        const QStringList entries = QDir(QFile::decodeName(folder))
                                        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                   QDir::Name);
        for (const QString &entry : entries) {
            const QByteArray path = folder + '/' + QFile::encodeName(entry);
            struct stat st;
            // Symlinks, folders and entries that lstat cannot read are skipped.
            if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            const auto key = std::make_pair(st.st_dev, st.st_ino);
            if (!ids.contains(key)) {
                const int id = int(ids.size());
                ids.insert(key, id);
                QFile file(QFile::decodeName(path));
                Inode inode;
                // A file that cannot be opened is still recorded, with empty content.
                if (file.open(QIODevice::ReadOnly))
                    inode.content = file.readAll();
                inode.attributes = userAttributes(path);
                state.inodes.insert(id, inode);
            }
            // Every name is recorded, including further links to an inode already seen.
            state.names.insert(path, ids.value(key));
        }
    }
    return state;
}

// Returns an empty string on success, else a message for the first step that failed; the folders
// are then left part-built.
QString layOut(const QList<QByteArray> &folders, const FolderState &state)
{
    for (const QByteArray &folder : folders) {
        QDir dir(QFile::decodeName(folder));
        for (const QString &entry :
             dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            // unlink fails on a subfolder, which stops the layout with an error.
            if (::unlink(QFile::encodeName(dir.filePath(entry)).constData()) != 0)
                return QStringLiteral("cannot remove %1: %2").arg(entry, qt_error_string(errno));
        }
    }
    // The first path made for each inode id; later names of that id become hard links to it, so
    // link structure is rebuilt.
    QMap<int, QByteArray> made;
    for (auto it = state.names.cbegin(); it != state.names.cend(); ++it) {
        const QByteArray &path = it.key();
        if (made.contains(it.value())) {
            if (::link(made.value(it.value()).constData(), path.constData()) != 0)
                return QStringLiteral("cannot link %1: %2").arg(QString::fromUtf8(path), qt_error_string(errno));
            continue;
        }
        const Inode &inode = state.inodes.value(it.value());
        // O_EXCL makes an existing name an error instead of writing into it.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return QStringLiteral("cannot create %1: %2").arg(QString::fromUtf8(path), qt_error_string(errno));
        // A short write counts as a failure, and attributes are set only while every step before
        // them succeeded.
        bool ok = ::write(fd, inode.content.constData(), size_t(inode.content.size())) == inode.content.size();
        for (auto a = inode.attributes.cbegin(); ok && a != inode.attributes.cend(); ++a)
            ok = ::fsetxattr(fd, a.key().constData(), a.value().constData(), size_t(a.value().size()), 0) == 0;
        // errno is saved before close, which may change it.
        const int error = errno;
        ::close(fd);
        if (!ok)
            return QStringLiteral("cannot fill %1: %2").arg(QString::fromUtf8(path), qt_error_string(error));
        made.insert(it.value(), path);
    }
    return {};
}

// Everything present before the run counts as flushed: names and flushed names start equal, and
// each file's now and flushed copies match, so no Dimension exists until replay records a change.
// m_nextInode starts past the largest id, so created files never reuse one.
CrashModel::CrashModel(const QList<QByteArray> &folders, FolderState before)
    : m_folders(folders)
    , m_names(before.names)
    , m_flushedNames(before.names)
{
    for (auto it = before.inodes.cbegin(); it != before.inodes.cend(); ++it) {
        m_files.insert(it.key(), {it.value(), it.value()});
        m_nextInode = std::max(m_nextInode, it.key() + 1);
    }
}

// Gives the folder part only when it is one of the modelled folders; a path elsewhere, or one with
// no slash, gives an empty result, which callers read as outside the model.
QByteArray CrashModel::folderOf(const QByteArray &path) const
{
    const QByteArray folder = path.left(path.lastIndexOf('/'));
    return m_folders.contains(folder) ? folder : QByteArray();
}

// The current names change at once, while the change waits in its folder's queue until that folder
// is fsynced; the queue keeps call order, so later effects on a name overwrite earlier ones when
// applied.
void CrashModel::change(const QByteArray &folder, NameChange change)
{
    for (const auto &[name, inode] : std::as_const(change.effects)) {
        if (inode)
            m_names.insert(name, *inode);
        else
            m_names.remove(name);
    }
    m_pending[folder].append(change);
}

bool CrashModel::replay(const Call &call)
{
    if (call.result == -1)
        return false; // a failed call changed nothing, a failed flush flushed nothing
    // Gives the File behind a descriptor, or null for a folder descriptor or one opened outside
    // the model.
    const auto inodeOf = [&](int fd) -> File * {
        const auto open = m_open.constFind(fd);
        if (open == m_open.cend() || !std::holds_alternative<int>(*open))
            return nullptr;
        return &m_files[std::get<int>(*open)];
    };
    switch (call.op) {
    case Op::Open: {
        // A folder descriptor is remembered by path, so a later fsync on it can flush that
        // folder's queue.
        if (call.flags & O_DIRECTORY) {
            if (m_folders.contains(call.path))
                m_open.insert(int(call.result), call.path);
            return false;
        }
        // Opening an existing name binds the descriptor to its inode and, by itself, changes
        // nothing a crash could show.
        if (m_names.contains(call.path)) {
            m_open.insert(int(call.result), m_names.value(call.path));
            return false;
        }
        const QByteArray folder = folderOf(call.path);
        // A new name outside the modelled folders is not tracked, and writes through it are then
        // ignored.
        if (!(call.flags & O_CREAT) || folder.isEmpty())
            return false;
        // A created file is a new empty inode whose name lives only in m_names until its folder is
        // flushed.
        const int id = m_nextInode++;
        m_files.insert(id, {});
        m_open.insert(int(call.result), id);
        change(folder, {{{call.path, id}}, QStringLiteral("create %1").arg(QString::fromUtf8(lastPart(call.path)))});
        return true;
    }
    case Op::Close:
        // Descriptor numbers can be reused by later opens, so the mapping must go here.
        m_open.remove(int(call.fd));
        return false;
    case Op::Pwrite: {
        File *file = inodeOf(call.fd);
        if (!file || call.data.isEmpty())
            return false;
        // Zero-fills any gap before the offset: 10 bytes of content and a 4-byte write at 20 give
        // 24 bytes, with bytes 10..19 zero.
        QByteArray &content = file->now.content;
        if (content.size() < call.offset + call.data.size())
            content.resize(call.offset + call.data.size(), '\0');
        std::copy(call.data.cbegin(), call.data.cend(), content.begin() + call.offset);
        return true;
    }
    case Op::Ftruncate: {
        File *file = inodeOf(call.fd);
        // Truncating to the current length changes nothing.
        if (!file || file->now.content.size() == call.offset)
            return false;
        file->now.content.resize(call.offset, '\0');
        return true;
    }
    case Op::Fsetxattr:
    case Op::Fremovexattr: {
        File *file = inodeOf(call.fd);
        if (!file)
            return false;
        if (call.op == Op::Fsetxattr)
            file->now.attributes.insert(call.name, call.data);
        else
            file->now.attributes.remove(call.name);
        return true;
    }
    case Op::Fsync: {
        const auto open = m_open.constFind(call.fd);
        if (open == m_open.cend())
            return false;
        // An fsync of a folder moves its whole queue into the flushed names, in order.
        if (std::holds_alternative<QByteArray>(*open)) {
            const QByteArray folder = std::get<QByteArray>(*open);
            const QList<NameChange> pending = m_pending.take(folder);
            for (const NameChange &done : pending) {
                for (const auto &[name, inode] : done.effects) {
                    if (inode)
                        m_flushedNames.insert(name, *inode);
                    else
                        m_flushedNames.remove(name);
                }
            }
            // True only when something was pending.
            return !pending.isEmpty();
        }
        // The descriptor holds an inode id here, so inodeOf finds the file.
        File *file = inodeOf(call.fd);
        // A second fsync with no change in between returns false.
        const bool changed = !(file->flushed == file->now);
        file->flushed = file->now;
        return changed;
    }
    case Op::Rename:
    case Op::RenameNoReplace:
    case Op::Link: {
        // Tracked only when the new name is in a modelled folder and the source name is known. The
        // change is queued under the destination's folder, so only that folder's fsync flushes a
        // rename across folders.
        const QByteArray folder = folderOf(call.path2);
        if (folder.isEmpty() || !m_names.contains(call.path))
            return false;
        const int id = m_names.value(call.path);
        NameChange made{{{call.path2, id}}, QStringLiteral("%1 %2 -> %3")
                                                .arg(QString::fromLatin1(nameOf(call.op)),
                                                     QString::fromUtf8(lastPart(call.path)),
                                                     QString::fromUtf8(lastPart(call.path2)))};
        // A rename also removes the source name; a link leaves both names on one inode.
        if (call.op != Op::Link)
            made.effects.append({call.path, std::nullopt});
        change(folder, made);
        return true;
    }
    case Op::Unlink: {
        const QByteArray folder = folderOf(call.path);
        if (folder.isEmpty() || !m_names.contains(call.path))
            return false;
        // The inode stays in m_files; crashStates drops it only when no name of it survives.
        change(folder, {{{call.path, std::nullopt}},
                        QStringLiteral("unlink %1").arg(QString::fromUtf8(lastPart(call.path)))});
        return true;
    }
    default:
        return false;
    }
}

// Builds one Dimension per folder with queued name changes, then, per file, one for bytes when
// content differs and one for attributes when they differ.
QList<CrashModel::Dimension> CrashModel::dimensions() const
{
    QList<Dimension> list;
    // A name for each file, to say which one a choice is about.
    QMap<int, QByteArray> label;
    // Current names are inserted after flushed ones, so a file's current name wins as its label.
    for (const auto *names : {&m_flushedNames, &m_names}) {
        for (auto it = names->cbegin(); it != names->cend(); ++it)
            label.insert(it.value(), lastPart(it.key()));
    }
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
        const QList<NameChange> changes = it.value();
        const int count = int(changes.size());
        Dimension d;
        d.what = QStringLiteral("names in %1").arg(QString::fromUtf8(lastPart(it.key())));
        // Capped at 1e9 so the int cast stays in range; three queued changes give 8 options.
        d.options = int(std::min<double>(std::pow(2.0, count), 1e9));
        d.changes = count;
        const QByteArray folder = it.key();
        // Kept changes are applied in queue order onto the names the state already holds; a lost
        // change only adds a line to said.
        d.apply = [changes, folder, count](int option, FolderState &state, QStringList &said) {
            // option is a set of kept changes, chosen by the caller
            for (int i = 0; i < count; ++i) {
                if (!(quint64(option) & (quint64(1) << i))) {
                    said << changes[i].what + QStringLiteral(" lost");
                    continue;
                }
                for (const auto &[name, inode] : changes[i].effects) {
                    if (inode)
                        state.names.insert(name, *inode);
                    else
                        state.names.remove(name);
                }
            }
        };
        list.append(d);
    }
    for (auto it = m_files.cbegin(); it != m_files.cend(); ++it) {
        const int id = it.key();
        const Inode flushed = it.value().flushed;
        const Inode now = it.value().now;
        const QString name = QString::fromUtf8(label.value(id, "(no name)"));
        // Content differs, so the bytes get their own Dimension.
        if (flushed.content != now.content) {
            const qsizetype oldSize = flushed.content.size();
            const qsizetype newSize = now.content.size();
            const qsizetype longest = std::max(oldSize, newSize);
            // Past the old end the old byte reads as zero, the rule that a region past the old
            // length may read as zeros.
            const auto oldByte = [&flushed, oldSize](qsizetype i) { return i < oldSize ? flushed.content[i] : '\0'; };
            // Past the new end the new byte falls back to the old one, so a shrink alone marks no
            // sector and only the length choice covers it.
            const auto newByte = [&](qsizetype i) { return i < newSize ? now.content[i] : oldByte(i); };
            QList<qsizetype> sectors; // those whose bytes differ
            // Collects sectors holding any differing byte. Old 600 bytes, new 1000 bytes that only
            // append nonzero data: sector 0 matches and sector 1 differs at 600..999, so sectors
            // is [1].
            for (qsizetype s = 0; s * kSector < longest; ++s) {
                for (qsizetype i = s * kSector; i < std::min(longest, (s + 1) * kSector); ++i) {
                    if (oldByte(i) != newByte(i)) {
                        sectors.append(s);
                        break;
                    }
                }
            }
            // A changed length adds one bit for old or new length; the example above gives 2^1 * 2
            // = 4 options.
            const int lengths = oldSize == newSize ? 1 : 2;
            Dimension d;
            d.what = QStringLiteral("%1's bytes").arg(name);
            d.options = int(std::min<double>(std::pow(2.0, double(sectors.size())) * lengths, 1e9));
            d.apply = [=](int option, FolderState &state, QStringList &said) {
                const auto oldByte = [&flushed, oldSize](qsizetype i) {
                    return i < oldSize ? flushed.content[i] : '\0';
                };
                // In that example, option 3 sets bit 0 (new length 1000) and keeps sector 1,
                // giving the whole new content; option 1 gives the new length with no sectors
                // kept.
                const bool newLength = lengths == 2 && (option & 1);
                const quint64 kept = quint64(option) >> (lengths == 2 ? 1 : 0);
                const qsizetype size = newLength ? newSize : oldSize;
                QByteArray content(size, '\0');
                QStringList newSectors;
                for (qsizetype i = 0; i < size; ++i) {
                    // A byte in a kept sector takes its new value, and every other byte its old
                    // one, which is zero past the old end; for option 1 above that is 600 old
                    // bytes, then 400 zeros.
                    const qsizetype at = sectors.indexOf(i / kSector);
                    const bool isNew = at >= 0 && (kept & (quint64(1) << at));
                    content[i] = isNew ? (i < newSize ? now.content[i] : oldByte(i)) : oldByte(i);
                }
                for (int s = 0; s < sectors.size(); ++s) {
                    if (kept & (quint64(1) << s))
                        newSectors << QString::number(sectors[s]);
                }
                // Falls back to the flushed inode when the state lacks this id.
                if (!state.inodes.contains(id))
                    state.inodes.insert(id, flushed);
                state.inodes[id].content = content;
                // Only a result other than the full new content is reported.
                if (content != now.content)
                    said << QStringLiteral("%1 with %2 bytes, sectors [%3] of its unflushed [%4] written")
                                .arg(name)
                                .arg(size)
                                .arg(newSectors.join(u','),
                                     [&] {
                                         QStringList all;
                                         for (qsizetype s : sectors)
                                             all << QString::number(s);
                                         return all.join(u',');
                                     }());
            };
            // The option's number holds the length in its lowest bit (when the
            // length changed) and a set of sectors above it.
            d.changes = int(sectors.size());
            d.lengths = lengths;
            list.append(d);
        }
        if (flushed.attributes != now.attributes) {
            Dimension d;
            d.what = QStringLiteral("%1's attributes").arg(name);
            // Attributes are kept or lost as a whole: option 1 keeps every change since the last
            // flush, option 0 none.
            d.options = 2;
            d.apply = [=](int option, FolderState &state, QStringList &said) {
                if (!state.inodes.contains(id))
                    state.inodes.insert(id, flushed);
                state.inodes[id].attributes = option ? now.attributes : flushed.attributes;
                if (!option)
                    said << QStringLiteral("%1's attribute change lost").arg(name);
            };
            list.append(d);
        }
    }
    return list;
}

// Multiplies the option counts of all dimensions, capping at 2^40 at each step; with no dimensions
// the count is 1.
double CrashModel::allowedStates() const
{
    double count = 1;
    for (const Dimension &d : dimensions())
        count = std::min(count * d.options, std::pow(2.0, 40));
    return count;
}

QList<FolderState> CrashModel::crashStates(int bound) const
{
    const QList<Dimension> dims = dimensions();
    // Each dimension's options, bounded: for names and sectors the sets of
    // kept changes, for a length the lowest bit.
    QList<QList<int>> options;
    for (const Dimension &d : dims) {
        QList<int> list;
        // Each kept set is shifted above the length bit and paired with each length: sets {0, 1}
        // with 2 lengths give options 0, 1, 2 and 3.
        if (d.changes > 0) {
            for (quint64 set : keptSets(d.changes, bound)) {
                for (int length = 0; length < d.lengths; ++length)
                    list.append(int(set << (d.lengths - 1)) | length);
            }
        } else {
            // Dimensions with no changes, such as attributes, take their plain options
            // 0..options-1.
            for (int o = 0; o < d.options; ++o)
                list.append(o);
        }
        options.append(list);
    }

    QList<QList<int>> choices; // per state, an index into each dimension's options
    double product = 1;
    for (const QList<int> &list : options)
        product *= double(list.size());
    // The full cross product when it fits in bound, else a sample.
    if (product <= bound) {
        QList<int> at(dims.size(), 0);
        // An odometer: the first index is bumped and carries into the next when it wraps; a carry
        // off the last dimension ends the walk. With no dimensions it yields one empty choice.
        for (;;) {
            choices.append(at);
            int d = 0;
            while (d < dims.size() && ++at[d] == options[d].size())
                at[d++] = 0;
            if (d == dims.size())
                break;
        }
    } else {
        // Each option of each dimension once with every other change lost, and
        // once with every other change kept.
        QList<int> first(dims.size(), 0);
        // Index 0 keeps nothing and the old length; the last index keeps every change and the new
        // length.
        QList<int> last;
        for (const QList<int> &list : options)
            last.append(int(list.size()) - 1);
        choices << first << last;
        for (int d = 0; d < dims.size(); ++d) {
            for (int o = 0; o < options[d].size(); ++o) {
                QList<int> a = first;
                a[d] = o;
                QList<int> b = last;
                b[d] = o;
                choices << a << b;
            }
        }
    }

    QList<FolderState> states;
    QSet<QString> seen;
    for (const QList<int> &choice : std::as_const(choices)) {
        FolderState state;
        // Every state starts from what is surely on disk.
        state.names = m_flushedNames;
        for (auto it = m_files.cbegin(); it != m_files.cend(); ++it)
            state.inodes.insert(it.key(), it.value().flushed);
        QStringList said;
        // Names first: the folders' dimensions come first in the list.
        for (int d = 0; d < dims.size(); ++d)
            dims[d].apply(options[d][choice[d]], state, said);
        // A file with no name is gone.
        QSet<int> named;
        for (int id : std::as_const(state.names))
            named.insert(id);
        for (const int id : state.inodes.keys()) {
            if (!named.contains(id))
                state.inodes.remove(id);
        }
        // Choices with the same description are kept once; every choice that loses nothing yields
        // the same text.
        state.description = said.isEmpty() ? QStringLiteral("everything written kept") : said.join(QStringLiteral("; "));
        if (seen.contains(state.description))
            continue;
        seen.insert(state.description);
        states.append(state);
    }
    return states;
}

} // namespace sweep
