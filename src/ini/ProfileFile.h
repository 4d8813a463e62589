#pragma once

#include "ini/AtomicFile.h"
#include "ini/IniText.h"
#include "ini/Record.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <optional>

// One INI-style profile file on disk, written the way the game's tools expect:
// key=value lines under [Section] headers, Windows-1252 text, the file's own
// line endings (CRLF for a new file). Every write is all or nothing: the new
// content goes to a temporary file in the same folder, is flushed to disk and
// renamed over the old one, so a crash or a full disk leaves the old file or
// the new one, never a mix. A file with other names (hard links) is written in
// place instead, so that every name sees the change, behind a flushed journal
// of its old content that the next read or write puts back if the write was
// cut short. Bytes the write does not change stay as they were, and a write
// that changes nothing does not touch the file at all.
//
// A symbolic link is followed to its final target, which is written (created,
// for a dangling link); the link stays a link. The file keeps its permission
// bits, its extended attributes and ACLs and, where allowed, its owner. Refused, with the file left alone: a
// name or value holding CR, LF or NUL, an empty name, a key holding '=' or
// starting with '[' or ';', a section name holding ']', a file in the game's
// binary INI format ("BINI") or in UTF-16, a read-only file, a folder.
// New text is Windows-1252, except in a file that begins with a UTF-8 byte
// order mark: that file declares itself UTF-8 and gets UTF-8.
//
// Writers take turns: a write reads, edits and replaces under an exclusive
// lock on the file's folder and on the file itself (which every name of the
// file shares), so each one starts from the file the previous one left; a
// read takes the file's lock for reading. A write or read waits for a lock
// as long as its LockWait allows (5 seconds), then fails naming the file and
// its folder, the file untouched. A journal that a write cut short left is
// mended before any read (see AtomicFile), and one that cannot be trusted is
// set aside with a notice, which is also printed on the error output. A program that takes no lock (a text editor)
// cannot be kept out; just before its rename a write checks that the file is
// still the one it read, and starts over from the new one if not.
//
// This class decides what to write; AtomicFile does the file-system work.
// Its members are defined in ProfileFile.cpp, except those of the run's record
// (Record.cpp) and of the binary conversion (BinaryConversion.cpp).
namespace ini {

// A failed write or conversion: which file and the system's reason
// ("Permission denied", "No space left on device", "its binary INI data is
// malformed ..."), and what a run left in the file before it failed.
struct ProfileError {
    enum class Action { Write, Convert, Read };
    QString path; // as the caller gave it, not a link's target
    QString reason;
    Action action = Action::Write; // Convert: a binary file that cannot be read as INI, nothing was written;
                                   // Read: a read before a write could not be made, nothing was written
    QString unfinishedSection;     // with unfinishedLine: a run's record that stays unfinished in the file
    qsizetype unfinishedLine = 0;  // its header's line, from 1; 0: none
    // One sentence naming the file and the reason, for a message box, and one
    // more on the unfinished record.
    QString message() const;
};

// A file in the game's binary INI form, as found before a conversion.
struct BinaryForm {
    QString keptPath;               // where the original would be kept: the first free of
                                    // <file>.bini, <file>.bini.1, <file>.bini.2, ...
    std::optional<QString> error;   // why it cannot be converted (malformed data)
};

struct ProfileResult {
    std::optional<ProfileError> error;
    bool changed = false;   // false when the file already said so (not touched)
    int occurrence = -1;    // which section of that name was written, from 0
    QStringList notices;    // what the write found and left alone, for the user
    explicit operator bool() const { return !error.has_value(); }
};

// What a read found: `found`, or nothing. A read that could not be made (a
// lock wait that ran out or was given up, a write cut short that could not be
// mended) is no "nothing": `error` says why, and whatever the caller meant to
// write next must not be written.
template<typename T>
struct Lookup {
    std::optional<T> found;
    std::optional<ProfileError> error;
    QStringList notices;    // what the read found and left alone, for the user
};

class ProfileFile {
public:
    // `lockWait` says how each write waits while another program holds the
    // folder's lock.
    explicit ProfileFile(QString path, LockWait lockWait = {});

    const QString &path() const { return m_path; }

    // Sets key to value (or removes the key when value is nullopt) in the
    // `occurrence`-th section of that name (0: the first, as the classic
    // profile API does). A missing file or section is created for a first-
    // section value; a removal from a missing file or section changes nothing.
    // Spaces and tabs around section and key are ignored, as in the file.
    ProfileResult setKey(QStringView section, QStringView key,
                         const std::optional<QString> &value, int occurrence = 0) const;

    // Appends a new section holding key=value at the end of the file, creating
    // the file when needed. The result's occurrence addresses the new section;
    // `record`, when given, is set up to go on writing into it.
    ProfileResult appendRecord(QStringView section, QStringView key, const QString &value,
                               Record *record = nullptr) const;

    // Sets or removes key in a record that appendRecord started. The record
    // must still be in the file: where the last write left it when the file
    // is unchanged since, else as the only section of that name whose key
    // lines are exactly the record's. Otherwise nothing is written and the
    // error says why.
    ProfileResult setRecordKey(QStringView section, Record &record, QStringView key,
                               const std::optional<QString> &value) const;

    // Whether the file is in the game's binary INI form, and if so what its
    // conversion would do. Nothing found for a text file, a missing or
    // unreadable one.
    Lookup<BinaryForm> binaryForm() const;

    // Turns a binary file into text in the game's style, keeping the original
    // bytes under `keptPath`, or, when another file has taken that name, the
    // first free of the names binaryForm() chooses from; `keptAs`, when given,
    // is set to the name used. First the copy is complete and on disk, then
    // the text replaces the file, all or nothing. A kill at any moment leaves
    // the binary file or the text, and the binary bytes are always somewhere;
    // a conversion that fails with the binary file still in place removes its
    // copy again. A file that is already text is left alone.
    ProfileResult convertFromBinary(const QString &keptPath, QString *keptAs = nullptr) const;

    // The line (from 1) of the first line of key, in a section of that name,
    // that holds value: spaces and tabs around it ignored, ASCII letters
    // compared without regard to case. Nothing found when there is none, and
    // when the file itself cannot be read: the write that follows reports
    // that.
    Lookup<qsizetype> lineOfValue(QStringView section, QStringView key, QStringView value) const;

    // The line (from 1) of the header of a record that appendRecord started,
    // found as setRecordKey finds it. Nothing found when it is no longer in
    // the file or the file cannot be read.
    Lookup<qsizetype> lineOfRecord(QStringView section, const Record &record) const;

private:
    // What one write makes of the file as it was read: the edit, or why there
    // is none.
    struct EditOutcome {
        std::optional<QString> error;
        text::Edit edit;
    };
    using Editor = std::function<EditOutcome(const LoadedFile &)>;
    enum class Binary { Refused, Allowed };

    ProfileResult rewrite(const Editor &editor, Record *record = nullptr) const;
    ProfileResult failure(const QString &reason) const;
    // Reads the file for a lookup; false, with `error` set, when the read
    // could not be made.
    bool read(AtomicFile &target, LoadedFile &file, std::optional<ProfileError> &error, QStringList &notices) const;
    static void report(const QStringList &notices);
    static std::optional<QString> checkFormat(const QByteArray &content, Binary binary);
    static std::optional<QString> trimAndCheck(QStringView &section, QStringView &key,
                                               const std::optional<QString> &value);
    static QByteArray encodeFor(const QByteArray &content, QStringView text);
    static QList<text::KeyLine> encodedLines(const QByteArray &content, const QList<QPair<QString, QString>> &lines);
    QString keptName(int n) const;
    static std::optional<QString> findRecord(const LoadedFile &file, QByteArrayView section, const Record &record,
                                             int &occurrence, qsizetype &header);

    QString m_path;
    LockWait m_lockWait;
};

} // namespace ini
