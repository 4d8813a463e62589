#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringView>
#include <optional>

// Edits of an INI text held in memory, byte for byte. No file I/O and no text
// conversion here: section, key and value arrive already encoded.
//
// Lines end at LF; a CR before the LF belongs to the line ending, a lone CR does
// not end a line. A line is, after leading spaces and tabs:
//   - a section header if it starts with '[' and holds a ']'; the name is what
//     lies between them, spaces and tabs trimmed; anything after ']' is ignored;
//   - a comment if it starts with ';';
//   - blank if nothing is left;
//   - a key line if it holds '='; the key is what lies before the first '=',
//     spaces and tabs trimmed;
//   - anything else is kept as it is and is neither key nor header.
// Names are compared ASCII case-insensitively. A UTF-8 byte order mark at the
// start of the text is not part of the first line's content.
//
// Added lines end the way the text's first line break does (CRLF or LF); a
// text without any line break gets CRLF, as the game's files are Windows text.
// Nothing else in the text changes: an edited key line keeps its key's
// spelling, its indentation and its own line ending.
namespace ini::text {

// Spaces and tabs around a name or a value do not count, in the file or in
// what is written to it.
QByteArrayView trimmed(QByteArrayView text);
QStringView trimmed(QStringView text);

// Where the text after a UTF-8 byte order mark starts: 3 when the text
// begins with one (it then declares itself UTF-8), else 0.
qsizetype bodyStart(QByteArrayView text);

// What a name or value cannot hold, because the file's readers would read it
// back as something else: a line break (or a NUL, which ends a string) would
// end its line; a section header ends at its first ']', a key at its first
// '='; a line that starts with '[' is a header, one that starts with ';' a
// comment. The first flaw found, in this order.
enum class Part { Section, Key, Value };
enum class Flaw { None, LineBreak, Nul, ClosingBracket, EqualsSign, LeadingBracket, LeadingSemicolon };
Flaw flawIn(Part part, QByteArrayView text);
Flaw flawIn(Part part, QStringView text);

// Which of the sections with a given name an edit addresses, counted from 0 in
// file order. First = 0 is what the classic profile API does.
using Occurrence = int;

// An edit changes one stretch of the text: the new text is `head`, then
// `inserted`, then `tail`. head and tail point into the text that was edited,
// so a big file is written out without being copied in memory first; the
// edit is valid only while that text lives.
struct Edit {
    QByteArrayView head;
    QByteArray inserted;
    QByteArrayView tail;
    bool changed = false;
    Occurrence occurrence = -1; // the section the edit went to, -1 when none
    qsizetype sectionStart = -1; // where that section's header starts in the new text

    QByteArray content() const; // the whole new text
};

// Sets key=value in the given occurrence of the section (replacing the first
// line of that key there, else adding a line after the section's last key
// line). When that occurrence does not exist, a new section is appended only
// if `occurrence` is 0 and no section of that name exists at all; otherwise
// nothing changes and occurrence is -1.
// A value of std::nullopt removes the first line of that key in that section.
Edit setKey(QByteArrayView content, QByteArrayView section, Occurrence occurrence,
            QByteArrayView key, std::optional<QByteArrayView> value);

// The same, in the section whose header line starts at byte `header`, as an
// earlier edit's sectionStart gave it: nothing before that section is read,
// so a write into a big file's last record costs no search. `occurrence` is
// only passed on to the result.
Edit setKeyAt(QByteArrayView content, qsizetype header, Occurrence occurrence, QByteArrayView key,
              std::optional<QByteArrayView> value);

// Appends a new section holding the one line key=value at the end of the text.
// A non-empty text first gets a line break if its last line lacks one, then one
// blank line unless its last line is blank already. The result's occurrence
// addresses the new section.
Edit appendSection(QByteArrayView content, QByteArrayView section, QByteArrayView key,
                   QByteArrayView value);

// The value of the first line of key in the given occurrence of the section,
// spaces and tabs trimmed, or nullopt. For tests and checks.
std::optional<QByteArray> value(QByteArrayView content, QByteArrayView section,
                                Occurrence occurrence, QByteArrayView key);

// How many sections of that name the text holds.
int countSections(QByteArrayView content, QByteArrayView section);

// The line number (from 1) of the first line of key, in any section of that
// name, whose value is `value`: spaces and tabs trimmed, compared ASCII
// case-insensitively, the way the game compares names. Comment lines do not
// count.
std::optional<qsizetype> lineOfValue(QByteArrayView content, QByteArrayView section, QByteArrayView key,
                                   QByteArrayView value);

// One key line as a record holds it: key and value, spaces and tabs trimmed.
struct KeyLine {
    QByteArray key;
    QByteArray value;
};

// The occurrences of the section whose key lines are, in order, exactly
// `lines` (keys compared as names, values byte for byte). Blank, comment and
// other lines in the section do not count.
QList<Occurrence> findRecords(QByteArrayView content, QByteArrayView section,
                              const QList<KeyLine> &lines);

// Whether a header line of the section starts at byte `header` and that
// section has exactly those key lines, with the same rules as findRecords.
bool holdsRecordAt(QByteArrayView content, QByteArrayView section, qsizetype header,
                   const QList<KeyLine> &lines);

} // namespace ini::text
