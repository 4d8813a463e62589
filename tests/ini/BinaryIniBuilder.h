#pragma once

// Test-only: builds binary INI files from a plain description, reads binary
// files and the decoder's text back into such a description, so that tests
// need no sample files, can round-trip and can compare what a text says with
// what its binary file held. Written from the file layout, separately from the
// decoder: offsets count from the string table's start, names are u16 and
// string values u32 offsets, equal strings share one offset.
#include "ini/BinaryIni.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QtEndian>

#include <bit>
#include <charconv>
#include <cmath>
#include <optional>

namespace testbini {

// Little-endian bytes, for files whole or broken on purpose.
class Bytes {
public:
    Bytes &raw(QByteArrayView b) { m_bytes += b; return *this; }
    Bytes &u8(quint8 v) { m_bytes += char(v); return *this; }
    Bytes &u16(quint16 v) { return put(v); }
    Bytes &u32(quint32 v) { return put(v); }
    Bytes &string(QByteArrayView s) { m_bytes += s; m_bytes += '\0'; return *this; }
    // The header: magic BINI, version, string table offset.
    Bytes &header(quint32 table, quint32 version = 1) { return raw("BINI").u32(version).u32(table); }
    qsizetype size() const { return m_bytes.size(); }
    operator QByteArray() const { return m_bytes; }

private:
    template <typename T>
    Bytes &put(T v)
    {
        char b[sizeof(T)];
        qToLittleEndian(v, b);
        m_bytes.append(b, sizeof b);
        return *this;
    }
    QByteArray m_bytes;
};

struct Value {
    enum Type : quint8 { Int = 1, Float = 2, String = 3 } type = Int;
    qint32 i = 0;
    float f = 0;
    QByteArray s;
};

inline Value integer(qint32 v) { return {Value::Int, v, 0, {}}; }
inline Value real(float v) { return {Value::Float, 0, v, {}}; }
inline Value text(QByteArray v) { return {Value::String, 0, 0, std::move(v)}; }

struct Entry {
    QByteArray key;
    QList<Value> values;
};

struct Section {
    QByteArray name;
    QList<Entry> entries;
};

// The binary file; nullopt when a name would lie beyond the reach of a u16
// offset, which only the fuzz target's odd inputs produce.
inline std::optional<QByteArray> encode(const QList<Section> &sections)
{
    QByteArray table;
    QHash<QByteArray, quint32> offsets;
    const auto offsetOf = [&](const QByteArray &s) {
        const auto found = offsets.constFind(s);
        if (found != offsets.cend())
            return *found;
        const quint32 at = quint32(table.size());
        offsets.insert(s, at);
        table += s;
        table += '\0';
        return at;
    };
    // Names first, so that they stay within the first 64 KB of the table.
    for (const Section &section : sections) {
        offsetOf(section.name);
        for (const Entry &entry : section.entries)
            offsetOf(entry.key);
    }
    if (table.size() > 0x10000)
        return std::nullopt;

    Bytes body;
    for (const Section &section : sections) {
        body.u16(quint16(offsetOf(section.name))).u16(quint16(section.entries.size()));
        for (const Entry &entry : section.entries) {
            body.u16(quint16(offsetOf(entry.key))).u8(quint8(entry.values.size()));
            for (const Value &v : entry.values) {
                body.u8(v.type);
                if (v.type == Value::Int)
                    body.u32(quint32(v.i));
                else if (v.type == Value::Float)
                    body.u32(std::bit_cast<quint32>(v.f));
                else
                    body.u32(offsetOf(v.s));
            }
        }
    }
    return Bytes().header(quint32(12 + body.size())).raw(QByteArray(body)).raw(table);
}

// The description a binary file holds, read plainly from the layout; nullopt
// for a file broken in any way. Names and values are not checked for what a
// text can carry: that is the decoder's business.
inline std::optional<QList<Section>> read(QByteArrayView b)
{
    const auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(b.data() + at); };
    const auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(b.data() + at); };
    if (b.size() < 12 || !b.startsWith("BINI") || u32(4) != 1 || u32(8) < 12 || u32(8) > quint64(b.size()))
        return std::nullopt;
    const qsizetype table = qsizetype(u32(8));
    const auto string = [&](quint64 offset) -> std::optional<QByteArray> {
        if (offset >= quint64(b.size() - table))
            return std::nullopt;
        const qsizetype at = table + qsizetype(offset);
        const qsizetype nul = b.indexOf('\0', at);
        return nul < 0 ? std::nullopt : std::optional<QByteArray>(b.sliced(at, nul - at).toByteArray());
    };

    QList<Section> sections;
    qsizetype pos = 12;
    while (pos < table) {
        if (table - pos < 4)
            return std::nullopt;
        const auto name = string(u16(pos));
        const int entries = u16(pos + 2);
        pos += 4;
        if (!name)
            return std::nullopt;
        Section section{*name, {}};
        for (int e = 0; e < entries; ++e) {
            if (table - pos < 3)
                return std::nullopt;
            const auto key = string(u16(pos));
            const int values = quint8(b[pos + 2]);
            pos += 3;
            if (!key)
                return std::nullopt;
            Entry entry{*key, {}};
            for (int v = 0; v < values; ++v) {
                if (table - pos < 5)
                    return std::nullopt;
                const quint8 type = quint8(b[pos]);
                const quint32 payload = u32(pos + 1);
                pos += 5;
                if (type == Value::Int) {
                    entry.values.append(integer(qint32(payload)));
                } else if (type == Value::Float) {
                    entry.values.append(real(std::bit_cast<float>(payload)));
                } else if (type == Value::String) {
                    const auto s = string(payload);
                    if (!s)
                        return std::nullopt;
                    entry.values.append(text(*s));
                } else {
                    return std::nullopt;
                }
            }
            section.entries.append(entry);
        }
        sections.append(section);
    }
    return sections;
}

// Sections, keys and values as the text spells them, each length-prefixed, so
// that two descriptions compare equal exactly when a text reader would see the
// same thing. A text has no types, so only the spelling of a value counts; a
// lone empty string reads as no value at all.
inline QByteArray outline(const QList<Section> &sections)
{
    QByteArray out;
    const auto put = [&out](char tag, QByteArrayView s) {
        out += tag + QByteArray::number(s.size()) + ':' + s.toByteArray();
    };
    for (const Section &section : sections) {
        put('S', section.name);
        for (const Entry &entry : section.entries) {
            put('K', entry.key);
            if (entry.values.size() == 1 && entry.values[0].type == Value::String && entry.values[0].s.isEmpty())
                continue;
            for (const Value &v : entry.values)
                put('V', v.type == Value::Int ? QByteArray::number(v.i)
                         : v.type == Value::Float ? ini::floatToText(v.f) : v.s);
        }
    }
    return out;
}

inline QByteArray trimmed(QByteArrayView s)
{
    while (!s.isEmpty() && (s.front() == ' ' || s.front() == '\t'))
        s = s.sliced(1);
    while (!s.isEmpty() && (s.back() == ' ' || s.back() == '\t'))
        s.chop(1);
    return s.toByteArray();
}

// A text has no types: a game that reads "5" reads a number whether the binary
// file held the integer or the string. So a token becomes a number exactly when
// the decoder would write that number with the same spelling, and then encodes
// to a file that decodes to the same text; any other spelling of a number
// ("007", "1e5", "0x10", "inf", "nan") stays a string. The decoder never writes
// a float that is not finite, so "inf" and "nan" can only have been strings.
inline Value typed(const QByteArray &token)
{
    const char *end = token.constData() + token.size();
    qint32 i = 0;
    if (std::from_chars(token.constData(), end, i).ptr == end && QByteArray::number(i) == token)
        return integer(i);
    float f = 0;
    const auto parsed = std::from_chars(token.constData(), end, f);
    if (!token.isEmpty() && parsed.ec == std::errc() && parsed.ptr == end && std::isfinite(f)
        && ini::floatToText(f) == token)
        return real(f);
    return text(token);
}

// The decoder's text style: [Section] lines, key = a, b lines, blank lines.
// Lines of any other shape still give something, which will not encode back
// to the same text, so that a check built on this fails rather than crashes.
inline QList<Section> parse(QByteArrayView textIn)
{
    QList<Section> sections;
    for (QByteArrayView line : QByteArray(textIn.toByteArray()).split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray body = trimmed(line);
        if (body.isEmpty())
            continue;
        if (body.startsWith('[')) {
            const qsizetype close = body.indexOf(']');
            sections.append({body.sliced(1, (close < 0 ? body.size() : close) - 1), {}});
            continue;
        }
        qsizetype eq = body.indexOf('=');
        if (eq < 0)
            eq = body.size();
        if (sections.isEmpty())
            sections.append(Section());
        Entry entry{trimmed(body.first(eq)), {}};
        const QByteArray values = trimmed(body.sliced(std::min(eq + 1, body.size())));
        if (!values.isEmpty()) {
            for (const QByteArray &token : values.split(','))
                entry.values.append(typed(trimmed(token)));
        }
        sections.back().entries.append(entry);
    }
    return sections;
}

} // namespace testbini
