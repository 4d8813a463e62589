#include "ini/ProfileFile.h"

#include "ini/BinaryIni.h"
#include "ini/Cp1252.h"
#include "ini/FileNames.h"

#include <QCoreApplication>

#include <cstdio>

// The INI side of the writer: names and values are checked, new text is
// encoded as the file is, and each edit is made on the file as it was just
// read, under the folder's lock, then handed to AtomicFile to replace the file
// all or nothing; an edit that raced with another program starts over. The
// run's record lives in Record.cpp, the conversion of a binary file in
// BinaryConversion.cpp.
namespace ini {

namespace {

constexpr int kMaxAttempts = 20;

using Reason = std::optional<QString>;

QString tr(const char *text)
{
    return QCoreApplication::translate("ini", text);
}

} // namespace

QString ProfileError::message() const
{
    const QString shownPath = shownFileName(path);
    QString sentence;
    switch (action) {
    case Action::Convert:
        sentence = QCoreApplication::translate("ini", "Could not convert \"%1\": %2").arg(shownPath, reason);
        break;
    case Action::Read:
        sentence = QCoreApplication::translate("ini", "Could not read \"%1\" before writing it, so nothing "
                                                      "was written: %2").arg(shownPath, reason);
        break;
    case Action::Write:
        sentence = QCoreApplication::translate("ini", "Could not write \"%1\": %2").arg(shownPath, reason);
        break;
    }
    if (!sentence.endsWith(u'.'))
        sentence += u'.';
    if (unfinishedLine > 0) {
        sentence += u' '
            + QCoreApplication::translate("ini", "The answers given so far are in the file as an unfinished record "
                                                 "[%1] at line %2.")
                  .arg(unfinishedSection, QString::number(unfinishedLine));
    }
    return sentence;
}

ProfileFile::ProfileFile(QString path, LockWait lockWait)
    : m_path(std::move(path))
    , m_lockWait(std::move(lockWait))
{
}

ProfileResult ProfileFile::failure(const QString &reason) const
{
    return {ProfileError{m_path, reason}, false, -1};
}

Reason ProfileFile::checkFormat(const QByteArray &content, Binary binary)
{
    if (isBinaryIni(content) && binary == Binary::Refused)
        return tr("it is in the game's binary INI format and must be converted to a text INI file first");
    if (content.startsWith("\xFF\xFE") || content.startsWith("\xFE\xFF"))
        return tr("it is UTF-16 text and must be converted to ANSI (Windows-1252) text first");
    return std::nullopt;
}

// Names are matched with surrounding spaces and tabs ignored, so they are
// written without them too. A line break or NUL would let one value add lines,
// even whole sections, to the file; '=', '[', ';' and ']' in names would be
// read back as something else.
Reason ProfileFile::trimAndCheck(QStringView &section, QStringView &key, const std::optional<QString> &value)
{
    section = text::trimmed(section);
    key = text::trimmed(key);
    // Messages by part: section name, key, value.
    static const char *const kLineBreak[] = {QT_TRANSLATE_NOOP("ini", "the section name holds a line break"),
                                             QT_TRANSLATE_NOOP("ini", "the key holds a line break"),
                                             QT_TRANSLATE_NOOP("ini", "the value holds a line break")};
    static const char *const kNul[] = {QT_TRANSLATE_NOOP("ini", "the section name holds a NUL character"),
                                       QT_TRANSLATE_NOOP("ini", "the key holds a NUL character"),
                                       QT_TRANSLATE_NOOP("ini", "the value holds a NUL character")};
    static const char *const kEmpty[] = {QT_TRANSLATE_NOOP("ini", "the section name is empty"),
                                         QT_TRANSLATE_NOOP("ini", "the key is empty")};
    const std::pair<text::Part, QStringView> parts[] = {
        {text::Part::Section, section}, {text::Part::Key, key}, {text::Part::Value, value ? *value : QStringView()}};
    for (const auto &[part, text] : parts) {
        const text::Flaw flaw = text::flawIn(part, text);
        if (flaw == text::Flaw::LineBreak)
            return tr(kLineBreak[int(part)]);
        if (flaw == text::Flaw::Nul)
            return tr(kNul[int(part)]);
        if (part != text::Part::Value && text.isEmpty())
            return tr(kEmpty[int(part)]);
        switch (flaw) {
        case text::Flaw::ClosingBracket:
            return tr("the section name holds ']'");
        case text::Flaw::EqualsSign:
            return tr("the key holds '='");
        case text::Flaw::LeadingBracket:
            return tr("the key starts with '['");
        case text::Flaw::LeadingSemicolon:
            return tr("the key starts with ';'");
        default:
            break;
        }
    }
    return std::nullopt;
}

// The file's bytes are never re-encoded; new text follows the file: UTF-8 in a
// file that declares itself UTF-8 with a byte order mark, else the game's code
// page.
QByteArray ProfileFile::encodeFor(const QByteArray &content, QStringView text)
{
    return text::bodyStart(content) > 0 ? text.toUtf8() : toCp1252(text);
}

// Reads, edits and replaces the file under the folder's lock, and starts over
// when another program changed the file in between. `record`, when given,
// gets the file's stamp as the write leaves it and where the edited section's
// header then starts.
ProfileResult ProfileFile::rewrite(const Editor &editor, Record *record) const
{
    AtomicFile target(m_path);
    if (target.linkError())
        return failure(*target.linkError());
    if (Reason r = target.lockFolder(m_lockWait))
        return failure(*r);

    QStringList notices;
    const auto failed = [&](const QString &reason) {
        ProfileResult result = failure(reason);
        result.notices = notices;
        return result;
    };
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        LoadedFile file;
        const Reason loaded = target.load(file, m_lockWait, AtomicFile::Access::Write);
        report(file.notices);
        notices += file.notices;
        if (loaded)
            return failed(*loaded);
        if (Reason r = checkFormat(file.content, Binary::Refused))
            return failed(*r);
        const EditOutcome outcome = editor(file);
        if (outcome.error)
            return failed(*outcome.error);
        if (!outcome.edit.changed) {
            if (record) {
                record->stamp = file.stamp();
                record->headerOffset = outcome.edit.sectionStart;
            }
            return {std::nullopt, false, outcome.edit.occurrence, notices};
        }
        const text::Edit &edit = outcome.edit;
        const AtomicFile::Replaced replaced =
            target.replace(file, {edit.head, QByteArrayView(edit.inserted), edit.tail});
        if (replaced.error)
            return failed(*replaced.error);
        if (replaced.raced)
            continue;
        if (record) {
            record->stamp = replaced.stamp;
            record->headerOffset = outcome.edit.sectionStart;
        }
        return {std::nullopt, true, outcome.edit.occurrence, notices};
    }
    return failed(tr("another program kept changing it while it was being written"));
}

ProfileResult ProfileFile::setKey(QStringView section, QStringView key,
                                  const std::optional<QString> &value, int occurrence) const
{
    if (Reason r = trimAndCheck(section, key, value))
        return failure(*r);

    return rewrite([&](const LoadedFile &file) {
        const QByteArray &content = file.content;
        const QByteArray encodedValue = value ? encodeFor(content, *value) : QByteArray();
        return EditOutcome{std::nullopt,
                           text::setKey(content, encodeFor(content, section), occurrence, encodeFor(content, key),
                                        value ? std::optional<QByteArrayView>(encodedValue) : std::nullopt)};
    });
}

ProfileResult ProfileFile::appendRecord(QStringView section, QStringView key, const QString &value,
                                        Record *record) const
{
    if (Reason r = trimAndCheck(section, key, value))
        return failure(*r);

    Record written;
    const ProfileResult result = rewrite([&](const LoadedFile &file) {
        const QByteArray &content = file.content;
        return EditOutcome{std::nullopt,
                           text::appendSection(content, encodeFor(content, section), encodeFor(content, key),
                                               encodeFor(content, value))};
    }, &written);
    if (result && record) {
        written.occurrence = result.occurrence;
        written.lines = {{key.toString(), value}};
        *record = written;
    }
    return result;
}

bool ProfileFile::read(AtomicFile &target, LoadedFile &file, std::optional<ProfileError> &error,
                       QStringList &notices) const
{
    if (target.linkError())
        return false;
    const Reason loaded = target.load(file, m_lockWait);
    report(file.notices);
    notices += file.notices;
    if (loaded && file.blocked)
        error = ProfileError{m_path, *loaded, ProfileError::Action::Read};
    return !loaded;
}

Lookup<qsizetype> ProfileFile::lineOfValue(QStringView section, QStringView key, QStringView value) const
{
    Lookup<qsizetype> lookup;
    AtomicFile target(m_path);
    LoadedFile file;
    if (!read(target, file, lookup.error, lookup.notices) || checkFormat(file.content, Binary::Refused))
        return lookup;
    const QByteArray &content = file.content;
    lookup.found = text::lineOfValue(content, encodeFor(content, text::trimmed(section)),
                                     encodeFor(content, text::trimmed(key)), encodeFor(content, value));
    return lookup;
}

// Every notice goes to the error output too, where a script or a terminal
// sees it.
void ProfileFile::report(const QStringList &notices)
{
    for (const QString &notice : notices)
        std::fputs(qPrintable(QStringLiteral("quorvik: %1\n").arg(notice)), stderr);
}

} // namespace ini
