/*
 * Implements the byte-level INI reads and edits by walking the text in place. LineReader splits
 * the text into Line records that point into it and classifies each one. forEachHeader jumps from
 * '[' to '[' to reach section headers without classifying key lines, and findHeader, RecordMatcher
 * and the public functions build on these two. An edit returns an Edit whose head and tail are
 * views into the original content, with only the inserted part newly allocated, so the content
 * must outlive the Edit.
 */
#include "ini/IniText.h"

#include <cstring>
#include <initializer_list>

namespace ini::text {

namespace {

constexpr QByteArrayView kUtf8Bom("\xEF\xBB\xBF");
constexpr QByteArrayView kCrLf("\r\n");
constexpr QByteArrayView kLf("\n");

template <typename Char>
bool isSpace(Char c)
{
    return c == ' ' || c == '\t';
}

// Only A..Z are folded; bytes from 0x80 up compare as they are, in either encoding.
char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Names are ASCII case-insensitive only: the game's tools compare bytes, and a
// locale-aware comparison would make Windows-1252 and UTF-8 files disagree.
bool sameName(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    }
    return true;
}

template <typename View>
View trimmedView(View v)
{
    qsizetype b = 0;
    qsizetype e = v.size();
    while (b < e && isSpace(v[b]))
        ++b;
    while (e > b && isSpace(v[e - 1]))
        --e;
    return v.sliced(b, e - b);
}

// Searches [from, to) and returns an index into the whole text, not into the range; an empty or
// reversed range finds nothing.
qsizetype find(QByteArrayView text, char c, qsizetype from, qsizetype to)
{
    if (from >= to)
        return -1;
    const void *hit = std::memchr(text.data() + from, c, size_t(to - from));
    return hit ? static_cast<const char *>(hit) - text.data() : -1;
}

enum class Kind { Blank, Comment, Header, Key, Other };

struct Line {
    qsizetype begin = 0;      // first byte of the line
    qsizetype contentEnd = 0; // where the line break (CRLF or LF) starts
    qsizetype end = 0;        // first byte of the next line
    Kind kind = Kind::Other;
    QByteArrayView name;      // section name or key, trimmed
    qsizetype keyEnd = 0;     // for a key line: just after the key as spelled

    // False only for a last line that has no LF.
    bool terminated() const { return end > contentEnd; }
};

// Walks the text line by line without copying: every Line points into it.
class LineReader {
public:
    // Skips a byte order mark, so the first line starts at the body.
    explicit LineReader(QByteArrayView text)
        : LineReader(text, bodyStart(text))
    {
    }

    // Starts at `from`, which must be the first byte of a line.
    LineReader(QByteArrayView text, qsizetype from)
        : m_text(text)
        , m_pos(from)
    {
    }

    bool next(Line &line)
    {
        const qsizetype size = m_text.size();
        if (m_pos >= size)
            return false;
        line.begin = m_pos;
        // A line ends just after its LF, and a CR counts as part of the ending only when it stands
        // right before that LF inside this line. For "a=1\r\n" at 0, lf is 4 and text[3] is CR, so
        // contentEnd is 3 and end is 5. A last line without an LF ends at the text's size.
        const qsizetype lf = find(m_text, '\n', m_pos, size);
        if (lf < 0) {
            line.contentEnd = line.end = size;
        } else {
            line.end = lf + 1;
            line.contentEnd = lf > m_pos && m_text[lf - 1] == '\r' ? lf - 1 : lf;
        }
        m_pos = line.end;
        classify(line);
        return true;
    }

private:
    void classify(Line &line) const
    {
        qsizetype p = line.begin;
        while (p < line.contentEnd && isSpace(m_text[p]))
            ++p;
        // name is cleared because a Line is reused between calls; keyEnd is set only for key
        // lines.
        line.name = {};
        if (p == line.contentEnd) {
            line.kind = Kind::Blank;
            return;
        }
        if (m_text[p] == ';') {
            line.kind = Kind::Comment;
            return;
        }
        if (m_text[p] == '[') {
            // A '[' with no ']' on the same line is not a header and is judged as a key or other
            // line below, so "[abc=1" is a key named "[abc".
            const qsizetype close = find(m_text, ']', p + 1, line.contentEnd);
            if (close >= 0) {
                line.kind = Kind::Header;
                line.name = trimmed(m_text.sliced(p + 1, close - p - 1));
                return;
            }
        }
        const qsizetype eq = find(m_text, '=', p, line.contentEnd);
        if (eq < 0) {
            line.kind = Kind::Other;
            return;
        }
        line.kind = Kind::Key;
        line.name = trimmed(m_text.sliced(p, eq - p));
        // p has already skipped the leading spaces and trimmed() removed the trailing ones, so p
        // plus the name's size ends right after the key: for "  Name = x", p is 2 and keyEnd is 6.
        line.keyEnd = p + line.name.size();
    }

    QByteArrayView m_text;
    qsizetype m_pos;
};

// Calls visit(line) for each section header, in order, until it returns
// false. Only lines that start with '[' are looked at: a file is mostly key
// lines, and finding a section should not cost classifying every one of them.
template <typename Visit>
void forEachHeader(QByteArrayView text, Visit visit)
{
    const qsizetype start = bodyStart(text);
    qsizetype pos = start;
    while (pos < text.size()) {
        const qsizetype bracket = find(text, '[', pos, text.size());
        if (bracket < 0)
            return;
        // The '[' can open a header only if nothing but spaces and tabs stands between it and the
        // start of its line.
        qsizetype lineBegin = bracket;
        while (lineBegin > start && isSpace(text[lineBegin - 1]))
            --lineBegin;
        Line line;
        if (lineBegin == start || text[lineBegin - 1] == '\n') {
            LineReader reader(text, lineBegin);
            reader.next(line);
            if (line.kind == Kind::Header && !visit(line))
                return;
            // Whether or not the line was a header, the search resumes at the next line.
            pos = line.end;
        } else {
            // A '[' in the middle of a line cannot start a header, so the rest of that line is
            // skipped.
            const qsizetype lf = find(text, '\n', bracket, text.size());
            pos = lf < 0 ? text.size() : lf + 1;
        }
    }
}

// Where the occurrence-th header of the section starts, or -1; `seen` counts
// the sections of that name up to it, or all of them when it is not there.
qsizetype findHeader(QByteArrayView text, QByteArrayView section, Occurrence occurrence, Occurrence &seen)
{
    qsizetype found = -1;
    seen = 0;
    forEachHeader(text, [&](const Line &line) {
        if (!sameName(line.name, section))
            return true;
        // seen is compared before it is raised. For occurrence 1, the second matching header sets
        // found and leaves seen at 2, and returning false then stops the walk.
        if (seen++ == occurrence)
            found = line.begin;
        return found < 0;
    });
    return found;
}

// Compares the key lines of one section with a record's, line by line.
class RecordMatcher {
public:
    RecordMatcher(QByteArrayView text, const QList<KeyLine> &lines)
        : m_text(text)
        , m_lines(lines)
    {
    }

    void feed(const Line &line)
    {
        // Non-key lines do not count, and once a line fails, matching stays false for the rest of
        // the section.
        if (!m_matching || line.kind != Kind::Key)
            return;
        // A key line past the record's last line, or one with another key, fails the match: record
        // a=1, b=2 against a section holding a=1, b=2, c=3 fails on c.
        if (m_matched == m_lines.size() || !sameName(line.name, m_lines[m_matched].key)) {
            m_matching = false;
            return;
        }
        const qsizetype eq = find(m_text, '=', line.keyEnd, line.contentEnd);
        // The first '=' at or after keyEnd is the one that ended the key, so the value is
        // everything after it, trimmed and compared byte for byte.
        m_matching = trimmed(m_text.sliced(eq + 1, line.contentEnd - eq - 1)) == trimmed(m_lines[m_matched].value);
        ++m_matched;
    }

    // A section with fewer key lines than the record also fails here.
    bool matches() const { return m_matching && m_matched == m_lines.size(); }

private:
    QByteArrayView m_text;
    const QList<KeyLine> &m_lines;
    bool m_matching = true;
    qsizetype m_matched = 0;
};

// Added lines follow the file's own convention; a text without any line break
// is taken to be a Windows text, like the game's files.
QByteArrayView lineEnding(QByteArrayView text)
{
    const qsizetype lf = find(text, '\n', 0, text.size());
    if (lf < 0)
        return kCrLf;
    // lf > 0 keeps the look-back inside the text.
    return lf > 0 && text[lf - 1] == '\r' ? kCrLf : kLf;
}

QByteArray concat(std::initializer_list<QByteArrayView> parts)
{
    qsizetype total = 0;
    for (QByteArrayView part : parts)
        total += part.size();
    QByteArray out;
    // The total is reserved once, so appending the parts causes no reallocation.
    out.reserve(total);
    for (QByteArrayView part : parts)
        out.append(part);
    return out;
}

Edit unchanged(QByteArrayView content, Occurrence occurrence, qsizetype sectionStart = -1)
{
    // head is the whole content and nothing is inserted, so content() returns the text as it was.
    return {content, {}, {}, false, occurrence, sectionStart};
}

// Whether the text's last line holds nothing but spaces and tabs; an
// unterminated last line is judged as it will be once a line break follows it.
bool lastLineIsBlank(QByteArrayView content, qsizetype bodyStart)
{
    qsizetype end = content.size();
    // The final LF, and a CR right before it, are dropped so that the line they end is the one
    // judged. For "a=1\r\n\r\n", end falls from 7 to 5, the walk back stops at the LF at 4, and
    // the empty slice counts as blank.
    if (content.endsWith('\n')) {
        --end;
        if (end > bodyStart && content[end - 1] == '\r')
            --end;
    }
    qsizetype begin = end;
    while (begin > bodyStart && content[begin - 1] != '\n')
        --begin;
    return trimmed(content.sliced(begin, end - begin)).isEmpty();
}

Edit appendNewSection(QByteArrayView content, QByteArrayView section, QByteArrayView key,
                      QByteArrayView value, Occurrence occurrence)
{
    const QByteArrayView eol = lineEnding(content);
    const qsizetype start = bodyStart(content);
    QByteArrayView lineBreak;
    QByteArrayView blankLine;
    // Empty text, or text holding only a byte order mark, gets the section with no break or blank
    // line before it.
    if (content.size() > start) {
        if (!content.endsWith('\n'))
            lineBreak = eol;
        if (!lastLineIsBlank(content, start))
            blankLine = eol;
    }
    // sectionStart is where "[" lands. For "a=1" with no line break, one CRLF ends that line and
    // another makes the blank line, so the header starts at 3 + 2 + 2 = 7.
    return {content, concat({lineBreak, blankLine, "[", section, "]", eol, key, "=", value, eol}), {}, true,
            occurrence, content.size() + lineBreak.size() + blankLine.size()};
}

// The header line of the section that starts at byte `header`, if one does.
std::optional<Line> headerAt(QByteArrayView content, QByteArrayView section, qsizetype header)
{
    const qsizetype start = bodyStart(content);
    // The offset must be at the start of a line, after any byte order mark, or part of some line
    // could be read as a header.
    if (header < start || header >= content.size() || (header > start && content[header - 1] != '\n'))
        return std::nullopt;
    LineReader reader(content, header);
    Line line;
    reader.next(line);
    if (line.kind != Kind::Header || !sameName(line.name, section))
        return std::nullopt;
    return line;
}

// Whether the section whose header is `header` has exactly those key lines.
bool holdsRecord(QByteArrayView content, const Line &header, const QList<KeyLine> &lines)
{
    RecordMatcher matcher(content, lines);
    LineReader reader(content, header.end);
    Line line;
    // The section ends at the next header or at the end of the text.
    while (reader.next(line) && line.kind != Kind::Header)
        matcher.feed(line);
    return matcher.matches();
}

} // namespace

QByteArrayView trimmed(QByteArrayView text)
{
    return trimmedView(text);
}

QStringView trimmed(QStringView text)
{
    return trimmedView(text);
}

qsizetype bodyStart(QByteArrayView text)
{
    return text.startsWith(kUtf8Bom) ? kUtf8Bom.size() : 0;
}

template <typename Char, typename View>
Flaw flawOf(Part part, View text)
{
    // Checks run in the order of the Flaw list, so text holding both a line break and a ']'
    // reports LineBreak. A value is checked for line breaks and NUL only.
    if (text.contains(Char('\r')) || text.contains(Char('\n')))
        return Flaw::LineBreak;
    if (text.contains(Char(0)))
        return Flaw::Nul;
    if (part == Part::Section && text.contains(Char(']')))
        return Flaw::ClosingBracket;
    if (part == Part::Key) {
        if (text.contains(Char('=')))
            return Flaw::EqualsSign;
        if (text.startsWith(Char('[')))
            return Flaw::LeadingBracket;
        if (text.startsWith(Char(';')))
            return Flaw::LeadingSemicolon;
    }
    return Flaw::None;
}

Flaw flawIn(Part part, QByteArrayView text)
{
    return flawOf<char>(part, text);
}

Flaw flawIn(Part part, QStringView text)
{
    return flawOf<char16_t>(part, text);
}

Edit appendSection(QByteArrayView content, QByteArrayView section, QByteArrayView key,
                   QByteArrayView value)
{
    // The count taken before appending is the index the new section gets: with two sections of
    // that name already, the new one is occurrence 2.
    return appendNewSection(content, section, key, value, countSections(content, section));
}

Edit setKeyAt(QByteArrayView content, qsizetype header, Occurrence occurrence, QByteArrayView key,
              std::optional<QByteArrayView> value)
{
    // The first line read from `header` is taken as the section's header line, as an earlier
    // edit's sectionStart gives it.
    LineReader reader(content, header);
    Line line;
    reader.next(line);
    Line anchor = line; // the section's header or its last key line so far
    while (reader.next(line) && line.kind != Kind::Header) {
        if (line.kind != Kind::Key)
            continue;
        if (!sameName(line.name, key)) {
            // Only key lines move the anchor, so an added key goes after the last key line and
            // ahead of any trailing comments or blank lines; a section with no key lines gets the
            // key right after its header.
            anchor = line;
            continue;
        }

        // Removal drops the whole line, its line ending included.
        if (!value)
            return {content.first(line.begin), {}, content.sliced(line.end), true, occurrence, header};

        // The key keeps its spelling and indentation; only "=value" is new.
        const QByteArrayView oldTail = content.sliced(line.keyEnd, line.contentEnd - line.keyEnd);
        // The line counts as unchanged only when it already reads "=value" right after the key.
        // "Name = x" set to x fails the size test (4 against 2) and becomes "Name=x".
        if (oldTail.size() == value->size() + 1 && oldTail.startsWith('=') && oldTail.sliced(1) == *value)
            return unchanged(content, occurrence, header);
        // tail starts at contentEnd, so the line keeps its own CRLF or LF.
        return {content.first(line.keyEnd), concat({"=", *value}), content.sliced(line.contentEnd), true,
                occurrence, header};
    }

    if (!value)
        return unchanged(content, occurrence, header);
    const QByteArrayView eol = lineEnding(content);
    // When the anchor is an unterminated last line, a line break goes first so that the new key
    // does not join that line.
    const QByteArrayView lineBreak = anchor.terminated() ? QByteArrayView() : eol;
    return {content.first(anchor.end), concat({lineBreak, key, "=", *value, eol}), content.sliced(anchor.end), true,
            occurrence, header};
}

Edit setKey(QByteArrayView content, QByteArrayView section, Occurrence occurrence,
            QByteArrayView key, std::optional<QByteArrayView> value)
{
    Occurrence seen = 0;
    const qsizetype header = findHeader(content, section, occurrence, seen);
    if (header < 0) {
        // A missing section is created only for occurrence 0 of a name that does not appear at
        // all. Removing a key from a missing section, or writing to occurrence 2 when only one
        // section of that name exists, changes nothing.
        if (value && occurrence == 0 && seen == 0)
            return appendNewSection(content, section, key, *value, 0);
        return unchanged(content, -1);
    }

    return setKeyAt(content, header, occurrence, key, value);
}

std::optional<QByteArray> value(QByteArrayView content, QByteArrayView section,
                                Occurrence occurrence, QByteArrayView key)
{
    LineReader reader(content);
    Line line;
    Occurrence seen = 0;
    bool inTarget = false;
    while (reader.next(line)) {
        if (line.kind == Kind::Header) {
            // A header after the target section ends it; only headers with the wanted name advance
            // seen.
            if (inTarget)
                break;
            if (sameName(line.name, section))
                inTarget = seen++ == occurrence;
            continue;
        }
        if (inTarget && line.kind == Kind::Key && sameName(line.name, key)) {
            const qsizetype eq = find(content, '=', line.keyEnd, line.contentEnd);
            // The first '=' after keyEnd is the one that ended the key, so the value is what
            // follows it.
            return trimmed(content.sliced(eq + 1, line.contentEnd - eq - 1)).toByteArray();
        }
    }
    return std::nullopt;
}

int countSections(QByteArrayView content, QByteArrayView section)
{
    int count = 0;
    forEachHeader(content, [&](const Line &line) {
        if (sameName(line.name, section))
            ++count;
        return true;
    });
    return count;
}

std::optional<qsizetype> lineOfValue(QByteArrayView content, QByteArrayView section, QByteArrayView key,
                                   QByteArrayView value)
{
    const QByteArrayView wanted = trimmed(value);
    LineReader reader(content);
    Line line;
    qsizetype number = 0;
    bool inSection = false;
    while (reader.next(line)) {
        ++number;
        if (line.kind == Kind::Header) {
            // Every header with the name, whatever its occurrence, opens the region searched; any
            // other header closes it.
            inSection = sameName(line.name, section);
            continue;
        }
        if (!inSection || line.kind != Kind::Key || !sameName(line.name, key))
            continue;
        const qsizetype eq = find(content, '=', line.keyEnd, line.contentEnd);
        if (sameName(trimmed(content.sliced(eq + 1, line.contentEnd - eq - 1)), wanted))
            return number;
    }
    return std::nullopt;
}

QList<Occurrence> findRecords(QByteArrayView content, QByteArrayView section,
                              const QList<KeyLine> &lines)
{
    QList<Occurrence> found;
    Occurrence seen = 0;
    forEachHeader(content, [&](const Line &header) {
        if (!sameName(header.name, section))
            return true;
        // seen counts every section of that name, matched or not, so the list holds occurrences
        // that setKey can address.
        if (holdsRecord(content, header, lines))
            found.append(seen);
        ++seen;
        return true;
    });
    return found;
}

bool holdsRecordAt(QByteArrayView content, QByteArrayView section, qsizetype header,
                   const QList<KeyLine> &lines)
{
    const std::optional<Line> line = headerAt(content, section, header);
    return line && holdsRecord(content, *line, lines);
}

QByteArray Edit::content() const
{
    // Copies head, inserted and tail into one array; this is the only place where an Edit's text
    // is put together in memory.
    return concat({head, inserted, tail});
}

} // namespace ini::text
