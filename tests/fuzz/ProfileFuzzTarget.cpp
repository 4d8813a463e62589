// Fuzz target for the profile writer: random file bytes and a random sequence
// of set, remove and new-record operations, each carried out by ProfileFile on
// a real file, and checked against a plain reference reading of the file rules:
//   - the exact bytes after each operation (so every byte outside the edited
//     line stays as it was), or a refusal that leaves the file alone;
//   - reading the key back gives the value written;
//   - the same value written again changes nothing and does not touch the file;
//   - a removed key is gone from its section and stays in every other one;
//   - no temporary file is left behind.
// The same input also goes to the binary INI decoder, twice: whole, and the
// part that becomes the file's content (which starts with "BINI" in the seeds
// made for it). Both are views of libFuzzer's own buffer, so that
// AddressSanitizer sees a read one byte past the end. Checked:
//   - a refusal has a reason and no text; input without "BINI" is refused;
//   - the text is sane: CRLF lines, each a [header], a key line or the blank
//     line that ends a section;
//   - the text read back by the text rules holds the sections, keys and
//     values of the binary file, read plainly from its layout;
//   - that reading encoded again decodes to the same text;
//   - the text size limit allows exactly the text's size.
// A broken property aborts with a description, which libFuzzer records as a
// crash. libFuzzer links this file with -fsanitize=fuzzer; the replay test
// links it with replay_main.cpp and runs it over the corpus in the normal build.
//
// Input layout: byte 0 holds flags (bit 0: start without a file) and the
// number of operations (bits 1-3, plus one). Each operation follows as a kind
// byte, a section, a key, an occurrence byte and, except for a removal, a
// value; a name is a byte that picks one of the well-known names below, or
// (0xC0 and up) the length of a name of its own that follows. A value is a
// length byte and that many bytes. What is left is the file's content.
#include "BinaryIniBuilder.h"
#include "ini/BinaryIni.h"
#include "ini/Cp1252.h"
#include "ini/IniText.h"
#include "ini/ProfileFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace {

const QByteArray kBom("\xEF\xBB\xBF");
const QString kFileName = QStringLiteral("weapon_good.ini");

enum class Kind { Set, Remove, Append };

struct Operation {
    Kind kind = Kind::Set;
    QString section;
    QString key;
    std::optional<QString> value; // nullopt for a removal
    int occurrence = 0;
};

struct Case {
    bool startWithoutFile = false;
    std::vector<Operation> operations;
    QByteArray content;
};

// Mostly names that occur in real files, in odd spellings, so that operations
// meet the sections and keys already there; a few that must be refused.
const QString kSections[] = {
    QStringLiteral("Good"),   QStringLiteral("good"),     QStringLiteral(" GOOD\t"), QStringLiteral("Goods"),
    QStringLiteral("Other"),  QStringLiteral("G\u00FCt"), QStringLiteral("[x"),      QStringLiteral("a;b"),
    QStringLiteral("Gun"),    QStringLiteral(""),         QStringLiteral("Go]od"),   QStringLiteral("Go\nod"),
};
const QString kKeys[] = {
    QStringLiteral("nickname"), QStringLiteral("NickName"), QStringLiteral(" price "), QStringLiteral("ids_name"),
    QStringLiteral("\tcategory"), QStringLiteral("k\u00FCr"), QStringLiteral("a]b"),    QStringLiteral("x"),
    QStringLiteral("price"),    QStringLiteral(""),         QStringLiteral("a=b"),     QStringLiteral("[k"),
    QStringLiteral(";k"),       QStringLiteral("k\r"),
};

// Takes bytes from the front of the input; past its end it yields zeros and
// empty strings, so every input decodes to something.
class InputReader {
public:
    InputReader(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }

    QByteArray bytes(size_t count)
    {
        count = std::min(count, m_size - m_pos);
        QByteArray out(reinterpret_cast<const char *>(m_data + m_pos), qsizetype(count));
        m_pos += count;
        return out;
    }

    QByteArray rest() { return bytes(m_size - m_pos); }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Three ways from bytes to text, so that names and values hold Windows-1252
// characters, characters outside it, invalid UTF-8 and lone surrogates.
QString decodeText(const QByteArray &bytes, int mode)
{
    switch (mode) {
    case 0:
        return ini::fromCp1252(bytes);
    case 1:
        return QString::fromUtf8(bytes);
    default: {
        QString text;
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
            text.append(QChar(char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8)));
        return text;
    }
    }
}

template <std::size_t N>
QString name(InputReader &in, const QString (&known)[N], int mode)
{
    const uint8_t pick = in.byte();
    if (pick < 0xC0)
        return known[pick % N];
    return decodeText(in.bytes(pick & 0x1F), mode);
}

Case decode(const uint8_t *data, size_t size)
{
    InputReader in(data, size);
    Case c;
    const uint8_t flags = in.byte();
    c.startWithoutFile = flags & 1;
    const int count = ((flags >> 1) & 7) + 1;
    for (int i = 0; i < count; ++i) {
        Operation op;
        const uint8_t kind = in.byte();
        op.kind = Kind(kind % 3);
        const int mode = (kind >> 2) % 3;
        op.section = name(in, kSections, mode);
        op.key = name(in, kKeys, mode);
        const uint8_t occurrence = in.byte();
        op.occurrence = occurrence < 0x80 ? 0 : occurrence % 4;
        if (op.kind != Kind::Remove)
            op.value = decodeText(in.bytes(in.byte()), mode);
        c.operations.push_back(op);
    }
    c.content = in.rest();
    return c;
}

// --- The reference reading: the file rules, written plainly and separately
// from the writer, with no attention to speed.

bool isBlankChar(char c)
{
    return c == ' ' || c == '\t';
}

QByteArray trimmedBytes(QByteArray v)
{
    while (!v.isEmpty() && isBlankChar(v.front()))
        v.remove(0, 1);
    while (!v.isEmpty() && isBlankChar(v.back()))
        v.chop(1);
    return v;
}

QString trimmedText(QString v)
{
    while (!v.isEmpty() && (v.front() == u' ' || v.front() == u'\t'))
        v.remove(0, 1);
    while (!v.isEmpty() && (v.back() == u' ' || v.back() == u'\t'))
        v.chop(1);
    return v;
}

bool sameName(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

enum class LineKind { Blank, Comment, Header, Key, Other };

struct RefLine {
    qsizetype begin = 0, contentEnd = 0, end = 0;
    LineKind kind = LineKind::Other;
    QByteArray name;
    qsizetype keyEnd = 0; // after the key as spelled, before any blanks and '='
};

struct RefSection {
    QByteArray name;
    RefLine header;
    qsizetype begin = 0, end = 0; // from its header to the next header or the end
    std::vector<RefLine> lines;   // the lines below the header
};

struct Reading {
    std::vector<RefLine> lines;
    std::vector<RefSection> sections;
};

Reading readFile(const QByteArray &text)
{
    Reading r;
    qsizetype pos = text.startsWith(kBom) ? kBom.size() : 0;
    while (pos < text.size()) {
        RefLine line;
        line.begin = pos;
        const qsizetype lf = text.indexOf('\n', pos);
        line.end = lf < 0 ? text.size() : lf + 1;
        line.contentEnd = lf < 0 ? text.size() : (lf > pos && text[lf - 1] == '\r' ? lf - 1 : lf);
        const QByteArray content = text.mid(pos, line.contentEnd - pos);
        qsizetype indent = 0;
        while (indent < content.size() && isBlankChar(content[indent]))
            ++indent;
        const QByteArray body = content.mid(indent);
        if (body.isEmpty()) {
            line.kind = LineKind::Blank;
        } else if (body.startsWith(';')) {
            line.kind = LineKind::Comment;
        } else if (body.startsWith('[') && body.indexOf(']') > 0) {
            line.kind = LineKind::Header;
            line.name = trimmedBytes(body.mid(1, body.indexOf(']') - 1));
        } else if (body.contains('=')) {
            line.kind = LineKind::Key;
            line.name = trimmedBytes(body.left(body.indexOf('=')));
            line.keyEnd = pos + indent + line.name.size();
        }
        r.lines.push_back(line);
        if (line.kind == LineKind::Header) {
            if (!r.sections.empty())
                r.sections.back().end = line.begin;
            r.sections.push_back({line.name, line, line.begin, text.size(), {}});
        } else if (!r.sections.empty()) {
            r.sections.back().lines.push_back(line);
        }
        pos = line.end;
    }
    return r;
}

std::vector<int> sectionsNamed(const Reading &r, const QByteArray &name)
{
    std::vector<int> found;
    for (int i = 0; i < int(r.sections.size()); ++i) {
        if (sameName(r.sections[size_t(i)].name, name))
            found.push_back(i);
    }
    return found;
}

std::vector<const RefLine *> keyLines(const RefSection &s, const QByteArray &key)
{
    std::vector<const RefLine *> found;
    for (const RefLine &line : s.lines) {
        if (line.kind == LineKind::Key && sameName(line.name, key))
            found.push_back(&line);
    }
    return found;
}

QByteArray lineEndingOf(const QByteArray &text)
{
    const qsizetype lf = text.indexOf('\n');
    if (lf < 0 || (lf > 0 && text[lf - 1] == '\r'))
        return "\r\n";
    return "\n";
}

std::optional<QByteArray> valueOf(const QByteArray &text, const RefLine *line)
{
    if (!line)
        return std::nullopt;
    const qsizetype eq = text.indexOf('=', line->keyEnd);
    return trimmedBytes(text.mid(eq + 1, line->contentEnd - eq - 1));
}

struct Expected {
    bool changed = false;
    QByteArray after;
    int occurrence = -1;
};

Expected expectNewSection(const QByteArray &before, const QByteArray &section, const QByteArray &key,
                          const QByteArray &value, int occurrence)
{
    const QByteArray eol = lineEndingOf(before);
    const Reading r = readFile(before);
    QByteArray after = before;
    if (!r.lines.empty()) {
        if (!before.endsWith('\n'))
            after += eol;
        if (r.lines.back().kind != LineKind::Blank)
            after += eol;
    }
    after += "[" + section + "]" + eol + key + "=" + value + eol;
    return {true, after, occurrence};
}

Expected expectSetKey(const QByteArray &before, const QByteArray &section, int occurrence,
                      const QByteArray &key, const std::optional<QByteArray> &value)
{
    const Reading r = readFile(before);
    const std::vector<int> named = sectionsNamed(r, section);
    if (occurrence >= int(named.size())) {
        if (value && occurrence == 0)
            return expectNewSection(before, section, key, *value, 0);
        return {false, before, -1};
    }
    const RefSection &target = r.sections[size_t(named[size_t(occurrence)])];
    const std::vector<const RefLine *> lines = keyLines(target, key);
    if (!lines.empty()) {
        const RefLine &line = *lines.front();
        if (!value)
            return {true, before.left(line.begin) + before.mid(line.end), occurrence};
        if (before.mid(line.keyEnd, line.contentEnd - line.keyEnd) == "=" + *value)
            return {false, before, occurrence};
        return {true, before.left(line.keyEnd) + "=" + *value + before.mid(line.contentEnd), occurrence};
    }
    if (!value)
        return {false, before, occurrence};
    // After the section's last key line, else right after its header.
    const RefLine *anchor = &target.header;
    for (const RefLine &line : target.lines) {
        if (line.kind == LineKind::Key)
            anchor = &line;
    }
    const qsizetype insertAt = anchor->end;
    const bool terminated = anchor->end > anchor->contentEnd;
    const QByteArray eol = lineEndingOf(before);
    return {true, before.left(insertAt) + (terminated ? QByteArray() : eol) + key + "=" + *value + eol
                      + before.mid(insertAt),
            occurrence};
}

// The writer refuses names and values it could not write back as they are
// read, and the game's binary and UTF-16 files.
bool mustRefuse(const Operation &op, const QByteArray &content)
{
    const QString section = trimmedText(op.section);
    const QString key = trimmedText(op.key);
    const auto unsafe = [](const QString &s) { return s.contains(u'\r') || s.contains(u'\n') || s.contains(QChar(0)); };
    if (unsafe(section) || unsafe(key) || (op.value && unsafe(*op.value)))
        return true;
    if (section.isEmpty() || key.isEmpty() || section.contains(u']') || key.contains(u'=')
        || key.startsWith(u'[') || key.startsWith(u';'))
        return true;
    return content.startsWith("BINI") || content.startsWith("\xFF\xFE") || content.startsWith("\xFE\xFF");
}

QByteArray encodeFor(const QByteArray &content, const QString &text)
{
    return content.startsWith(kBom) ? text.toUtf8() : ini::toCp1252(text);
}

// --- The file on disk.

struct OnDisk {
    std::optional<QByteArray> content;
    ino_t inode = 0;
    timespec changedAt {};
};

class Workspace {
public:
    Workspace()
    {
        // tmpfs makes each write cheap; the writer's fsync is a no-op there.
        // libFuzzer may end the process without running destructors, so
        // scripts/fuzz.sh names a folder that it removes itself.
        QString base = qEnvironmentVariable("QUORVIK_FUZZ_WORK");
        if (base.isEmpty())
            base = QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        m_dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/quorvik-fuzz-XXXXXX"));
        m_path = m_dir->filePath(kFileName);
    }

    const QString &path() const { return m_path; }
    QString folder() const { return m_dir->path(); }

    void reset(const std::optional<QByteArray> &content)
    {
        QFile::remove(m_path);
        if (content) {
            QFile file(m_path);
            if (!file.open(QIODevice::WriteOnly) || file.write(*content) != content->size()) {
                std::fprintf(stderr, "cannot prepare %s\n", qPrintable(m_path));
                std::abort();
            }
        }
    }

    OnDisk look() const
    {
        OnDisk d;
        struct stat st {};
        if (::lstat(QFile::encodeName(m_path).constData(), &st) != 0)
            return d;
        d.inode = st.st_ino;
        d.changedAt = st.st_ctim;
        QFile file(m_path);
        d.content = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
        return d;
    }

    QStringList entries() const
    {
        return QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

Workspace &workspace()
{
    static Workspace w;
    return w;
}

// --- Checking.

QByteArray shown(const QByteArray &bytes)
{
    const qsizetype limit = 400;
    QByteArray out = bytes.left(limit).toPercentEncoding(" =[];_-.,:/\\");
    if (bytes.size() > limit)
        out += "... (" + QByteArray::number(bytes.size()) + " bytes)";
    return out;
}

QByteArray describe(const Operation &op)
{
    static const char *kinds[] = {"set", "remove", "new record"};
    QByteArray s = QByteArray(kinds[int(op.kind)]) + " section '" + shown(op.section.toUtf8()) + "' key '"
                 + shown(op.key.toUtf8()) + "' occurrence " + QByteArray::number(op.occurrence);
    if (op.value)
        s += " value '" + shown(op.value->toUtf8()) + "'";
    return s;
}

struct Context {
    const Operation *op = nullptr;
    const OnDisk *before = nullptr;
};

[[noreturn]] void failed(const Context &c, const char *property, const QByteArray &detail = {})
{
    std::fprintf(stderr, "profile writer property broken: %s\n  operation: %s\n  file before: %s\n%s%s",
                 property, describe(*c.op).constData(),
                 c.before->content ? shown(*c.before->content).constData() : "(no file)",
                 detail.isEmpty() ? "" : "  ", detail.isEmpty() ? "" : (detail + "\n").constData());
    std::abort();
}

ini::ProfileResult apply(const Operation &op)
{
    const ini::ProfileFile file(workspace().path());
    if (op.kind == Kind::Append)
        return file.appendRecord(op.section, op.key, *op.value);
    return file.setKey(op.section, op.key, op.value, op.occurrence);
}

bool untouched(const OnDisk &a, const OnDisk &b)
{
    return a.content == b.content && a.inode == b.inode && a.changedAt.tv_sec == b.changedAt.tv_sec
        && a.changedAt.tv_nsec == b.changedAt.tv_nsec;
}

void checkNoTemporaries(const Context &c)
{
    const QStringList entries = workspace().entries();
    if (!(entries.isEmpty() || entries == QStringList{kFileName}))
        failed(c, "the folder holds more than the file", entries.join(u' ').toUtf8());
}

// The bytes of every section but one, in file order.
std::vector<QByteArray> otherSections(const QByteArray &text, int skip)
{
    const Reading r = readFile(text);
    std::vector<QByteArray> out;
    for (int i = 0; i < int(r.sections.size()); ++i) {
        if (i != skip)
            out.push_back(text.mid(r.sections[size_t(i)].begin, r.sections[size_t(i)].end - r.sections[size_t(i)].begin));
    }
    return out;
}

void checkOperation(const Operation &op)
{
    const OnDisk before = workspace().look();
    const Context c{&op, &before};
    const ini::ProfileResult result = apply(op);
    const OnDisk after = workspace().look();
    checkNoTemporaries(c);

    const QByteArray old = before.content.value_or(QByteArray());
    if (mustRefuse(op, old)) {
        if (result)
            failed(c, "a write that must be refused went through");
        if (result.error->path != workspace().path() || result.error->reason.isEmpty())
            failed(c, "the refusal does not name the file and a reason", result.error->message().toUtf8());
        if (!untouched(before, after))
            failed(c, "a refused write changed the file");
        return;
    }
    if (!result)
        failed(c, "a sound write failed", result.error->message().toUtf8());

    const QByteArray section = encodeFor(old, trimmedText(op.section));
    const QByteArray key = encodeFor(old, trimmedText(op.key));
    const std::optional<QByteArray> value =
        op.value ? std::optional<QByteArray>(encodeFor(old, *op.value)) : std::nullopt;
    const Expected expected = op.kind == Kind::Append
        ? expectNewSection(old, section, key, *value, int(sectionsNamed(readFile(old), section).size()))
        : expectSetKey(old, section, op.occurrence, key, value);

    if (result.changed != expected.changed)
        failed(c, expected.changed ? "the write changed nothing" : "a write that changes nothing touched the file");
    if (result.occurrence != expected.occurrence)
        failed(c, "the result names the wrong section",
               "got " + QByteArray::number(result.occurrence) + ", expected " + QByteArray::number(expected.occurrence));
    if (!expected.changed) {
        if (!untouched(before, after))
            failed(c, "a write that changes nothing touched the file");
        return;
    }
    if (!after.content || *after.content != expected.after)
        failed(c, "the file's bytes are not the expected ones",
               "got: " + (after.content ? shown(*after.content) : QByteArray("(no file)")) + "\n  expected: "
                   + shown(expected.after));
    const QByteArray &now = *after.content;

    // Reading back, and the sections the write did not address.
    const Reading oldRead = readFile(old);
    const Reading nowRead = readFile(now);
    if (value) {
        const std::optional<QByteArray> back = ini::text::value(now, section, result.occurrence, key);
        if (back != trimmedBytes(*value))
            failed(c, "reading the key back does not give the value written",
                   "read: " + (back ? shown(*back) : QByteArray("(none)")));
        const std::vector<int> named = sectionsNamed(nowRead, section);
        if (result.occurrence >= int(named.size()))
            failed(c, "the section written to is not in the file");
        if (op.kind == Kind::Append || sectionsNamed(oldRead, section).empty()) {
            if (!now.startsWith(old))
                failed(c, "a new record changed what was there before");
        } else {
            const int index = named[size_t(result.occurrence)];
            if (otherSections(now, index) != otherSections(old, index))
                failed(c, "a section the write did not address changed");
        }

        // The same write again finds the value there and leaves the file alone.
        if (op.kind == Kind::Set) {
            Operation again = op;
            again.occurrence = result.occurrence;
            const OnDisk first = workspace().look();
            const ini::ProfileResult repeat = apply(again);
            if (!repeat || repeat.changed || !untouched(first, workspace().look()))
                failed(c, "writing the same value again changed the file");
        }
    } else {
        const int index = sectionsNamed(oldRead, section)[size_t(op.occurrence)];
        const RefSection &was = oldRead.sections[size_t(index)];
        const std::vector<const RefLine *> oldLines = keyLines(was, key);
        const RefSection &is = nowRead.sections[size_t(index)];
        if (keyLines(is, key).size() + 1 != oldLines.size())
            failed(c, "the removed key is still in its section");
        // A second line of the same key, if there was one, is what reads now.
        const std::optional<QByteArray> back = ini::text::value(now, section, op.occurrence, key);
        if (back != valueOf(old, oldLines.size() > 1 ? oldLines[1] : nullptr))
            failed(c, "after a removal the key reads as something else");
        if (otherSections(now, index) != otherSections(old, index))
            failed(c, "a removal changed another section");
    }
}

// --- The binary INI decoder.

[[noreturn]] void binaryFailed(const char *property, QByteArrayView input, const QByteArray &detail = {})
{
    std::fprintf(stderr, "binary INI decoder property broken: %s\n  input: %s\n%s%s", property,
                 shown(input.toByteArray()).constData(), detail.isEmpty() ? "" : "  ",
                 detail.isEmpty() ? "" : (detail + "\n").constData());
    std::abort();
}

// Every line ends in CRLF and is a header, a key line, or the blank line that
// closes the section before it.
bool saneText(const QByteArray &text)
{
    if (text.isEmpty())
        return true;
    if (!text.endsWith("\r\n\r\n"))
        return false;
    const QList<QByteArray> lines = text.split('\n'); // the last one is empty
    bool afterBlank = true;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        if (!line.endsWith('\r') || line.chopped(1).contains('\r'))
            return false;
        const bool blank = line == "\r";
        const bool header = line.startsWith('[') && line.endsWith("]\r");
        if (afterBlank != header)
            return false;
        const qsizetype eq = line.indexOf(" =");
        if (!blank && !header && (eq < 0 || (line[eq + 2] != ' ' && line[eq + 2] != '\r')))
            return false;
        afterBlank = blank;
    }
    return afterBlank;
}

void checkBinaryIni(QByteArrayView input)
{
    const ini::BinaryIniText result = ini::binaryIniToText(input);
    if (!result) {
        if (result.error->isEmpty() || !result.text.isEmpty())
            binaryFailed("a refusal without a reason, or with text", input);
        return;
    }
    if (!ini::isBinaryIni(input))
        binaryFailed("input without BINI was decoded", input);
    const QByteArray &text = result.text;
    if (!saneText(text))
        binaryFailed("the text is not in the game's style", input, "text: " + shown(text));
    const QList<testbini::Section> fromText = testbini::parse(text);
    const std::optional<QList<testbini::Section>> held = testbini::read(input);
    if (!held || testbini::outline(fromText) != testbini::outline(*held))
        binaryFailed("the text does not say what the binary file holds", input, "text: " + shown(text));
    if (const std::optional<QByteArray> again = testbini::encode(fromText)) {
        const ini::BinaryIniText second = ini::binaryIniToText(*again);
        if (!second || second.text != text)
            binaryFailed("the text encoded again decodes to something else", input,
                         "first: " + shown(text) + "\n  second: "
                             + (second ? shown(second.text) : second.error->toUtf8()));
    }
    if (!ini::binaryIniToText(input, text.size()) || (!text.isEmpty() && ini::binaryIniToText(input, text.size() - 1)))
        binaryFailed("the text size limit is not where it should be", input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const Case c = decode(data, size);
    const QByteArrayView whole(reinterpret_cast<const char *>(data), qsizetype(size));
    checkBinaryIni(whole);
    checkBinaryIni(whole.last(c.content.size()));

    Workspace &w = workspace();
    w.reset(c.startWithoutFile ? std::nullopt : std::optional<QByteArray>(c.content));
    for (const Operation &op : c.operations)
        checkOperation(op);
    return 0;
}
