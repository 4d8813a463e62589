#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

// The game ships most of its INI files compiled to a binary form ("BINI"):
// a 12-byte header (the magic BINI, version 1, the string table's offset),
// then sections, each a name and its entries, each entry a name and typed
// values (int32, float32 or a string), all little-endian; names and string
// values are offsets into a table of NUL-terminated Windows-1252 strings.
//
// This turns such a file back into text in the game's own style, so that the
// text writer can go on from there:
//     [Section]
//     key = value, value
//     <blank line>
// with CRLF line endings and no byte order mark. Strings are copied byte for
// byte; integers are decimal; a float gets the fewest digits that read back as
// the same 32-bit value, in plain decimal (1, 91.5, 0.1, 100000) unless its
// exponent lies outside -6..20, where the exponent form is shorter and plainer
// (1e+21, 1.5e-07). A key without values becomes "key =".
//
// The text must read back as the same sections, keys and values, so a file is
// refused, never changed silently, when a name or string value holds what a
// text INI file cannot carry as it is: a line break; spaces or tabs at either
// end (text readers trim them); ']' in a section name; '=' in a key, or a key
// that starts with '[' or ';'; ',' in a string value (it would read as two
// values); a float that is not a finite number. One loss is accepted: a key
// with one empty string value reads "key =", the same as a key without values.
//
// The decoder only ever reads inside the bytes it is given, whatever they hold.
namespace ini {

// True when the content starts with the four bytes BINI. Cheap: looks at no more.
bool isBinaryIni(QByteArrayView content);

// The decoded text, or the reason the file cannot be decoded, phrased to follow
// "Could not ... "<path>": ", e.g. "its binary INI data is malformed: a string
// offset points beyond the end of the file".
struct BinaryIniText {
    QByteArray text;                // Windows-1252 bytes; empty when there is an error
    std::optional<QString> error;
    explicit operator bool() const { return !error.has_value(); }
};

// Text beyond this size is refused rather than built: a small crafted file can
// point thousands of values at one long string.
inline constexpr qsizetype kMaxBinaryIniTextSize = qsizetype(256) * 1024 * 1024;

// A float as the text above writes it: "91.5", "1", "0.1", "1e+21". Gives
// "inf" or "nan" for those, which the decoder refuses to write.
QByteArray floatToText(float value);

// Decodes a whole binary INI file. maxTextSize is for tests of the limit.
BinaryIniText binaryIniToText(QByteArrayView content, qsizetype maxTextSize = kMaxBinaryIniTextSize);

} // namespace ini
