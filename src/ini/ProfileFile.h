#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// One INI-style profile file on disk, written the way the game's tools expect:
// key=value lines under [Section] headers, Windows-1252 text, the file's own
// line endings (CRLF for a new file). Every write is all or nothing: the new
// content goes to a temporary file in the same folder, is flushed to disk and
// renamed over the old one, so a crash or a full disk leaves the old file or
// the new one, never a mix. Bytes the write does not change stay as they were,
// and a write that changes nothing does not touch the file at all.
//
// A symbolic link is followed to its final target, which is written (created,
// for a dangling link); the link stays a link. The file keeps its permission
// bits and, where allowed, its owner. Refused, with the file left alone: a
// name or value holding CR, LF or NUL, an empty name, a key holding '=' or
// starting with '[' or ';', a section name holding ']', a file in the game's
// binary INI format ("BINI") or in UTF-16, a read-only file, a folder.
// New text is Windows-1252, except in a file that begins with a UTF-8 byte
// order mark: that file declares itself UTF-8 and gets UTF-8.
namespace ini {

// A failed write: which file and the system's reason ("Permission denied",
// "No space left on device", "it is in the game's binary INI format ...").
struct ProfileError {
    QString path; // as the caller gave it, not a link's target
    QString reason;
    QString message() const; // one sentence naming both, for a message box
};

struct ProfileResult {
    std::optional<ProfileError> error;
    bool changed = false;   // false when the file already said so (not touched)
    int occurrence = -1;    // which section of that name was written, from 0
    explicit operator bool() const { return !error.has_value(); }
};

class ProfileFile {
public:
    explicit ProfileFile(QString path);

    const QString &path() const { return m_path; }

    // Sets key to value (or removes the key when value is nullopt) in the
    // `occurrence`-th section of that name (0: the first, as the classic
    // profile API does). A missing file or section is created for a first-
    // section value; a removal from a missing file or section changes nothing.
    // Spaces and tabs around section and key are ignored, as in the file.
    ProfileResult setKey(QStringView section, QStringView key,
                         const std::optional<QString> &value, int occurrence = 0) const;

    // Appends a new section holding key=value at the end of the file, creating
    // the file when needed. The result's occurrence addresses the new section.
    ProfileResult appendRecord(QStringView section, QStringView key, const QString &value) const;

private:
    QString m_path;
};

} // namespace ini
