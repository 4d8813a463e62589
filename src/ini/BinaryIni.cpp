/*
 * Turns the game's binary INI bytes into text in its own style. A Decoder reads the header, then
 * the sections that lie between it and the string table. Each section holds entries, and each
 * entry holds typed values; all text goes through append(), which enforces the size limit before
 * anything grows. Every name and string is looked up in the table and checked by unwritable().
 * Decoding stops at the first problem with a translated sentence, and binaryIniToText takes the
 * text only when there is none.
 */
#include "ini/BinaryIni.h"

#include "ini/IniText.h"

#include <QCoreApplication>
#include <QtEndian>

#include <charconv>
#include <cmath>
#include <cstring>

namespace ini {

namespace {

constexpr QByteArrayView kMagic("BINI");
// The header is the magic, version as u32 at 4 and table offset as u32 at 8: 12 bytes. A section
// is a u16 name offset and a u16 entry count; an entry is a u16 name offset and a u8 value count;
// a value is a u8 type and a u32 payload.
constexpr qsizetype kHeaderSize = 12;
constexpr quint32 kVersion = 1;
constexpr qsizetype kSectionSize = 4; // name, entry count
constexpr qsizetype kEntrySize = 3;   // name, value count
constexpr qsizetype kValueSize = 5;   // type, payload

enum ValueType : quint8 { Int32 = 1, Float32 = 2, String = 3 };

QString tr(const char *text)
{
    return QCoreApplication::translate("ini", text);
}

QString malformed(const char *detail)
{
    return tr("its binary INI data is malformed: %1").arg(tr(detail));
}

// What a text INI file cannot carry as it is: besides what no name or value
// may hold there (text::flawIn), spaces and tabs at either end, which its
// readers trim, and ',' in a string value, which they split at.
using Role = text::Part;

// Checks run in a fixed order, so a line break is named first, and untrimmed ends come before
// every other flaw. Returns nullopt when nothing is found.
std::optional<QString> unwritable(Role role, QByteArrayView s)
{
    const text::Flaw found = text::flawIn(role, s);
    const char *flaw = nullptr;
    if (found == text::Flaw::LineBreak)
        flaw = QT_TRANSLATE_NOOP("ini", "a line break");
    else if (text::trimmed(s).size() != s.size())
        flaw = QT_TRANSLATE_NOOP("ini", "spaces at its ends");
    else if (found == text::Flaw::Nul) // cannot be: a string ends at its NUL
        flaw = QT_TRANSLATE_NOOP("ini", "a NUL character");
    else if (found == text::Flaw::ClosingBracket)
        flaw = QT_TRANSLATE_NOOP("ini", "']'");
    else if (found == text::Flaw::EqualsSign)
        flaw = QT_TRANSLATE_NOOP("ini", "'='");
    else if (found == text::Flaw::LeadingBracket)
        flaw = QT_TRANSLATE_NOOP("ini", "a leading '['");
    else if (found == text::Flaw::LeadingSemicolon)
        flaw = QT_TRANSLATE_NOOP("ini", "a leading ';'");
    else if (role == Role::Value && s.contains(','))
        flaw = QT_TRANSLATE_NOOP("ini", "','");
    if (!flaw)
        return std::nullopt;
    // Indexed by int(role), so this order must follow Role's: section, key, value.
    static const char *const kRoles[] = {
        QT_TRANSLATE_NOOP("ini", "section name"),
        QT_TRANSLATE_NOOP("ini", "key"),
        QT_TRANSLATE_NOOP("ini", "string value"),
    };
    return tr("its binary INI data holds a %1 with %2, which a text INI file cannot hold")
        .arg(tr(kRoles[int(role)]), tr(flaw));
}

class Decoder {
public:
    Decoder(QByteArrayView content, qsizetype maxTextSize) : m_data(content), m_max(maxTextSize) {}

    std::optional<QString> run()
    {
        if (!isBinaryIni(m_data))
            return tr("it is not in the game's binary INI format: it does not start with BINI");
        if (m_data.size() < kHeaderSize)
            return malformed(QT_TRANSLATE_NOOP("ini", "the file ends inside its 12-byte header"));
        const quint32 version = u32(4);
        if (version != kVersion)
            return tr("its binary INI data has version %1, and only version 1 can be read").arg(version);
        const quint32 table = u32(8);
        // A table starting at, say, 8 would overlap the version and offset fields just read.
        if (table < kHeaderSize)
            return malformed(QT_TRANSLATE_NOOP("ini", "the string table starts inside the header"));
        // Compared as quint64, so a huge u32 offset cannot wrap against the signed size.
        if (table > quint64(m_data.size()))
            return malformed(QT_TRANSLATE_NOOP("ini", "the string table starts beyond the end of the file"));
        m_table = qsizetype(table);

        qsizetype pos = kHeaderSize;
        // Every section moves pos on by at least kSectionSize, so the loop ends; the string table
        // itself is never read as records.
        while (pos < m_table) {
            if (m_table - pos < kSectionSize)
                return malformed(QT_TRANSLATE_NOOP("ini", "a section header runs into the string table"));
            if (auto error = section(pos))
                return error;
        }
        return std::nullopt;
    }

    QByteArray takeText() { return std::move(m_text); }

private:
    // None of these check bounds: each caller first makes sure the record fits before m_table, and
    // m_table never exceeds the data's size.
    quint8 u8(qsizetype at) const { return quint8(m_data[at]); }
    quint16 u16(qsizetype at) const { return qFromLittleEndian<quint16>(m_data.data() + at); }
    quint32 u32(qsizetype at) const { return qFromLittleEndian<quint32>(m_data.data() + at); }

    // The section at pos, with its entries; pos moves past it.
    std::optional<QString> section(qsizetype &pos)
    {
        QByteArrayView name;
        if (auto error = string(u16(pos), Role::Section, name))
            return error;
        // Section and key names are u16 offsets, so they must lie in the table's first 65536
        // bytes; string values take a full u32.
        const int entries = u16(pos + 2);
        pos += kSectionSize;
        if (auto error = append({"[", name, "]\r\n"}))
            return error;

        for (int i = 0; i < entries; ++i) {
            if (m_table - pos < kEntrySize)
                return malformed(QT_TRANSLATE_NOOP("ini", "a section's entries run into the string table"));
            QByteArrayView key;
            if (auto error = string(u16(pos), Role::Key, key))
                return error;
            // One byte, so an entry holds at most 255 values.
            const int values = u8(pos + 2);
            pos += kEntrySize;
            if (auto error = append({key, " ="}))
                return error;
            for (int v = 0; v < values; ++v) {
                if (m_table - pos < kValueSize)
                    return malformed(QT_TRANSLATE_NOOP("ini", "an entry's values run into the string table"));
                // Gives "key = 1, 2.5, abc": a space after " =", then ", " between values.
                if (auto error = value(pos, v == 0 ? " " : ", "))
                    return error;
                pos += kValueSize;
            }
            // A key with only an empty string would otherwise end in a space.
            if (m_text.endsWith(" = "))
                m_text.chop(1);
            if (auto error = append({"\r\n"}))
                return error;
        }
        return append({"\r\n"});
    }

    std::optional<QString> value(qsizetype at, QByteArrayView separator)
    {
        // The payload is read for any type, even an unknown one, since the record's 5 bytes were
        // already checked.
        const quint8 type = u8(at);
        const quint32 payload = u32(at + 1);
        switch (type) {
        case Int32:
            return append({separator, QByteArray::number(qint32(payload))});
        case Float32: {
            float f;
            // Reuses the decoded u32's bits in host order as the float.
            std::memcpy(&f, &payload, sizeof f);
            if (!std::isfinite(f))
                return tr("its binary INI data holds a float value that is not a finite number, "
                          "which a text INI file cannot hold");
            return append({separator, floatToText(f)});
        }
        case String: {
            QByteArrayView s;
            if (auto error = string(payload, Role::Value, s))
                return error;
            return append({separator, s});
        }
        default:
            return tr("its binary INI data is malformed: a value has the unknown type %1").arg(type);
        }
    }

    // The NUL-terminated string at offset into the string table.
    std::optional<QString> string(quint32 offset, Role role, QByteArrayView &out) const
    {
        // With the table at the very end of the file, every offset fails here. The subtraction
        // cannot go negative, since run() keeps m_table within the data.
        if (offset >= quint64(m_data.size() - m_table))
            return malformed(QT_TRANSLATE_NOOP("ini", "a string offset points beyond the end of the file"));
        const QByteArrayView rest = m_data.sliced(m_table + offset);
        const void *nul = std::memchr(rest.data(), 0, size_t(rest.size()));
        if (!nul)
            return malformed(QT_TRANSLATE_NOOP("ini", "a string runs to the end of the file without its closing NUL"));
        // The view stops before the NUL, so the NUL check in unwritable() never fires.
        out = rest.first(static_cast<const char *>(nul) - rest.data());
        return unwritable(role, out);
    }

    // The limit is checked before the bytes are added, so that the text never
    // grows past it whatever the file claims.
    std::optional<QString> append(std::initializer_list<QByteArrayView> pieces)
    {
        qsizetype size = 0;
        for (QByteArrayView p : pieces)
            size += p.size();
        // Written as a subtraction, so a sum of huge pieces cannot overflow; m_text never exceeds
        // m_max, so the right side stays non-negative.
        if (size > m_max - m_text.size())
            return tr("its binary INI data would make a text file larger than %1 MB").arg(m_max / (1024 * 1024));
        for (QByteArrayView p : pieces)
            m_text.append(p);
        return std::nullopt;
    }

    QByteArrayView m_data;
    qsizetype m_max;
    qsizetype m_table = 0;
    QByteArray m_text;
};

} // namespace

bool isBinaryIni(QByteArrayView content)
{
    return content.startsWith(kMagic);
}

// The fewest significant digits that read back as the same float, which
// std::to_chars finds; laid out in plain decimal for exponents -6..20, as
// people write numbers, and left in exponent form outside that range.
QByteArray floatToText(float value)
{
    char buffer[64];
    // Scientific form with no precision gives the shortest digits that read back as the same
    // float, e.g. 91.5 as "9.15e+01".
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const QByteArrayView scientific(buffer, r.ptr - buffer);
    const qsizetype e = scientific.indexOf('e');
    if (e < 0) // inf or nan
        return scientific.toByteArray();
    // Parses the signed exponent after 'e', e.g. "+01" gives 1, "-07" gives -7.
    const int exponent = std::atoi(scientific.sliced(e + 1).toByteArray().constData());
    if (exponent < -6 || exponent > 20)
        return scientific.toByteArray();

    QByteArray digits;
    // Keeps only the digits, dropping '-' and '.', so the sign is added back from signbit (-0.0
    // gives "-0").
    for (char c : scientific.first(e)) {
        if (c >= '0' && c <= '9')
            digits += c;
    }
    QByteArray out = std::signbit(value) ? QByteArray("-") : QByteArray();
    const qsizetype point = exponent + 1; // digits before the decimal point
    // 91.5: digits "915", point 2, gives "91.5". 100000 ("1e+05"): point 6, gives "1" and five
    // zeros. 0.1 ("1e-01"): point 0, gives "0.1".
    if (point >= digits.size())
        out += digits + QByteArray(point - digits.size(), '0');
    else if (point > 0)
        out += digits.first(point) + '.' + digits.sliced(point);
    else
        out += "0." + QByteArray(-point, '0') + digits;
    return out;
}

BinaryIniText binaryIniToText(QByteArrayView content, qsizetype maxTextSize)
{
    Decoder decoder(content, maxTextSize);
    BinaryIniText result;
    result.error = decoder.run();
    // On error, text stays empty, as the header promises.
    if (!result.error)
        result.text = decoder.takeText();
    return result;
}

} // namespace ini
