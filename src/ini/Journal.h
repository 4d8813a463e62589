#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>

// The journal of an in-place write, and the rule that decides what a journal
// found later may do to the file. Plain logic, no disk: AtomicFile reads and
// writes the bytes.
//
// A file with several names is edited in place. Before its first byte
// changes, the writer puts a journal on disk beside the name it writes,
// `.<file>.quorvik-journal`, complete and flushed before it has that name,
// and marks the file itself with an extended attribute, `user.quorvik.journal`
// (the journal's token and its path), so that a write through any other name
// of the file finds it. The journal's layout, all numbers little-endian:
//
//   offset  size  what
//        0     8  "QVKJRNL\n"
//        8     4  format version, 1
//       12    16  token: random, also in the file's mark
//       28     8  device of the file when the write began (a hint only)
//       36     8  inode of the file then (a hint only)
//       44     8  offset: where the write's changes start
//       52     8  old length of the file
//       60     8  new length of the file
//       68     .  the file's whole old content
//        .     .  the new content from `offset` on
//        .     4  CRC-32 (zlib's) of every byte before it
//
// Recovery trusts a journal only as far as it can check it: see judge().
namespace ini::journal {

inline constexpr char kMarkAttribute[] = "user.quorvik.journal";
inline constexpr qsizetype kTokenSize = 16;
inline constexpr qsizetype kHeaderSize = 68;
inline constexpr qsizetype kChecksumSize = 4;

struct Header {
    QByteArray token; // kTokenSize bytes
    quint64 device = 0;
    quint64 inode = 0;
    qint64 offset = 0;
    qint64 oldSize = 0;
    qint64 newSize = 0;
};

struct Journal {
    Header header;
    QByteArray oldContent;
    QByteArray newTail; // the new content from header.offset on
};

// The header's bytes, for a journal that holds `header.oldSize` old bytes
// and the new bytes from `header.offset` to `header.newSize`.
QByteArray encodeHeader(const Header &header);

// The checksum that ends a journal: CRC-32 of the concatenated parts, which
// finds a torn or damaged journal at the speed of the disk.
QByteArray checksum(const QList<QByteArrayView> &parts);

// A whole journal's bytes.
QByteArray encode(const Journal &journal);

// A writer that drops its journal because the write will not happen (another
// program changed the file first, or the file could not be marked) first puts
// these 8 bytes over its magic and flushes it: should the journal's removal
// be lost to a power cut, the next read sees it was withdrawn and only
// removes it, whatever the file holds by then.
inline constexpr char kWithdrawnMagic[] = "QVKDROP\n";

// A journal read back, or in words why it can't be trusted: empty, cut
// short, damaged, or not in this format (an older version's journal, which
// held nothing but the old bytes, among them).
struct Decoded {
    std::optional<Journal> journal;
    QString problem;
    bool withdrawn = false; // its writer withdrew it: nothing to mend
};
Decoded decode(const QByteArray &bytes);

// The mark on the file: the token of its journal and where the journal is.
struct Mark {
    QByteArray token;
    QByteArray journalPath;
};
QByteArray encodeMark(const Mark &mark);
std::optional<Mark> decodeMark(QByteArrayView bytes);

// How a file's content stands to a journal's old and new content.
enum class State {
    Old,   // exactly the old content: the write changed nothing yet
    New,   // exactly the new content: the write finished
    Mixed, // what a write cut short can leave: see below
    Other, // anything else: the file was changed since, or is another file
};

// Mixed: the bytes before the journal's offset are the old ones; the length
// lies between the old and the new length; and every byte from the offset
// on is the old byte or the new byte at that place, or a zero where the old
// file had no byte (a length that grew before the data reached the disk).
// A write cut short by a kill leaves a run of new bytes, then old ones; a
// power cut may leave any 512-byte sector old or new. Both are Mixed.
State compare(const Journal &journal, QByteArrayView file);

// What recovery does with a journal it found.
enum class Action {
    RollBack, // put the old bytes back into the file, then drop the journal
    Drop,     // the file is whole, old or new: remove the journal
    Restore,  // the file's name is free: the old content takes it again
    SetAside, // leave the file as it is and keep the journal under a visible name
};

struct Evidence {
    const Decoded *journal = nullptr;
    bool fileExists = false;
    QByteArrayView fileContent;
    // The token in the file's mark; nullopt when the file has no mark.
    std::optional<QByteArray> markToken;
    // Whether the journal's owner on disk may write the file (or, when the
    // file is gone, is the user running this or root).
    bool ownerMayWrite = false;
};

struct Verdict {
    Action action = Action::SetAside;
    QString why; // for SetAside: in plain words, why the file was left alone
};

// The recovery rule. A journal changes the file only when every check holds:
// it is whole; its owner may write the file; the file carries the mark with
// the journal's token; and the file is in a state that the cut-short write
// could have left. A file that is whole, old or new, only loses the
// journal. Everything else sets the journal aside, the file untouched.
Verdict judge(const Evidence &evidence);

} // namespace ini::journal
