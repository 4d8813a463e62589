#include "ini/ProfileFile.h"

#include <QCoreApplication>

#include <algorithm>

// A run's record, found again before each of its writes: where the last write
// left it while the file is unchanged since, else as the only section of its
// name whose key lines are exactly the record's. A record that was deleted,
// edited or copied so that it can no longer be told apart is never written:
// the write would land in somebody else's section.
namespace ini {

namespace {

using Reason = std::optional<QString>;

QString tr(const char *text)
{
    return QCoreApplication::translate("ini", text);
}

} // namespace

QList<text::KeyLine> ProfileFile::encodedLines(const QByteArray &content, const QList<QPair<QString, QString>> &lines)
{
    QList<text::KeyLine> encoded;
    encoded.reserve(lines.size());
    for (const auto &[key, value] : lines)
        encoded.append({encodeFor(content, key), encodeFor(content, value)});
    return encoded;
}

// Where the record stands in the file as it was read, or why it cannot be
// written. `header` is where its header starts when that is known without a
// search.
Reason ProfileFile::findRecord(const LoadedFile &file, QByteArrayView section, const Record &record,
                               int &occurrence, qsizetype &header)
{
    if (!file.status)
        return tr("it was deleted during the run, and the new record with it");
    const QList<text::KeyLine> lines = encodedLines(file.content, record.lines);
    header = -1;
    if (file.stamp() == record.stamp
        && text::holdsRecordAt(file.content, section, record.headerOffset, lines)) {
        occurrence = record.occurrence;
        header = record.headerOffset;
        return std::nullopt;
    }
    const QList<int> found = text::findRecords(file.content, section, lines);
    if (found.size() == 1) {
        occurrence = found.front();
        return std::nullopt;
    }
    if (found.isEmpty())
        return tr("it was changed by another program during the run, and the new record is no longer in it");
    return tr("it was changed by another program during the run, and the new record can no longer be told apart");
}

Lookup<qsizetype> ProfileFile::lineOfRecord(QStringView section, const Record &record) const
{
    Lookup<qsizetype> lookup;
    AtomicFile target(m_path);
    LoadedFile file;
    if (!record.started() || !read(target, file, lookup.error, lookup.notices)
        || checkFormat(file.content, Binary::Refused)) {
        return lookup;
    }
    const QByteArray encodedSection = encodeFor(file.content, text::trimmed(section));
    int occurrence = -1;
    qsizetype header = -1;
    if (findRecord(file, encodedSection, record, occurrence, header))
        return lookup;
    if (header < 0) // no key is named "=": nothing changes, the edit only finds the header
        header = text::setKey(file.content, encodedSection, occurrence, "=", std::nullopt).sectionStart;
    if (header >= 0)
        lookup.found = QByteArrayView(file.content).first(header).count('\n') + 1;
    return lookup;
}

ProfileResult ProfileFile::setRecordKey(QStringView section, Record &record, QStringView key,
                                        const std::optional<QString> &value) const
{
    if (Reason r = trimAndCheck(section, key, value))
        return failure(*r);

    Record written;
    const ProfileResult result = rewrite([&](const LoadedFile &file) {
        EditOutcome outcome;
        int occurrence = -1;
        qsizetype header = -1;
        const QByteArray &content = file.content;
        const QByteArray encodedSection = encodeFor(content, section);
        outcome.error = findRecord(file, encodedSection, record, occurrence, header);
        if (outcome.error)
            return outcome;
        const QByteArray encodedValue = value ? encodeFor(content, *value) : QByteArray();
        const std::optional<QByteArrayView> newValue =
            value ? std::optional<QByteArrayView>(encodedValue) : std::nullopt;
        outcome.edit = header >= 0 ? text::setKeyAt(content, header, occurrence, encodeFor(content, key), newValue)
                                   : text::setKey(content, encodedSection, occurrence, encodeFor(content, key), newValue);
        outcome.edit.occurrence = occurrence;
        return outcome;
    }, &written);
    if (!result)
        return result;

    // The record's lines follow the edit: a key it holds changes in place, a
    // new one comes last, a removed one goes.
    const auto held = std::find_if(record.lines.begin(), record.lines.end(), [&](const auto &line) {
        return line.first.compare(key, Qt::CaseInsensitive) == 0;
    });
    if (!value) {
        if (held != record.lines.end())
            record.lines.erase(held);
    } else if (held != record.lines.end()) {
        held->second = *value;
    } else {
        record.lines.append({key.toString(), *value});
    }
    record.occurrence = result.occurrence;
    record.stamp = written.stamp;
    record.headerOffset = written.headerOffset;
    return result;
}

} // namespace ini
