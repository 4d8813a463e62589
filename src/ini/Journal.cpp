/*
 * Encodes and decodes the journal of an in-place write and the mark put on the file, compares a
 * file's bytes with a journal, and decides what recovery does. encode() lays out the header, old
 * content, new tail and CRC; decode() reverses it only after the magic, size, version, length
 * fields and CRC all check out. judge() takes a decoded journal with evidence about the file and,
 * through compare(), picks one Action. Nothing here touches the disk.
 */
#include "ini/Journal.h"

#include <QCoreApplication>
#include <QtEndian>

#include <algorithm>

#include <zlib.h>

namespace ini::journal {

namespace {

constexpr char kMagic[] = "QVKJRNL\n";
// The magics are compared without their terminating NUL, so kMagic and kWithdrawnMagic must both
// stay exactly 8 bytes.
constexpr qsizetype kMagicSize = 8;
constexpr quint32 kVersion = 1;
// A mark: its own version byte, the token, then the journal's path.
constexpr char kMarkVersion = '1';

QString tr(const char *text)
{
    return QCoreApplication::translate("ini", text);
}

// Each number takes a fixed 8 little-endian bytes. That gives a header of 8 + 4 + 16 + 5 × 8 = 68
// bytes, the kHeaderSize that decode() depends on.
void appendNumber(QByteArray &bytes, quint64 value)
{
    char raw[8];
    qToLittleEndian(value, raw);
    bytes.append(raw, 8);
}

quint64 numberAt(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint64>(bytes.constData() + at);
}

} // namespace

QByteArray encodeHeader(const Header &header)
{
    QByteArray bytes;
    bytes.reserve(kHeaderSize);
    bytes.append(kMagic, kMagicSize);
    char version[4];
    qToLittleEndian(kVersion, version);
    bytes.append(version, 4);
    // With truncation on, a shorter token is padded with NULs and a longer one is cut, so the
    // numbers after it always start at byte 28.
    bytes.append(header.token.leftJustified(kTokenSize, '\0', true));
    appendNumber(bytes, header.device);
    appendNumber(bytes, header.inode);
    appendNumber(bytes, quint64(header.offset));
    appendNumber(bytes, quint64(header.oldSize));
    appendNumber(bytes, quint64(header.newSize));
    return bytes;
}

QByteArray checksum(const QList<QByteArrayView> &parts)
{
    // A call with a null buffer returns zlib's starting CRC value.
    uLong crc = ::crc32(0L, Z_NULL, 0);
    for (QByteArrayView part : parts) {
        // zlib takes at most 4 GiB at a time.
        for (qsizetype at = 0; at < part.size(); at += qsizetype(1) << 30) {
            const qsizetype n = std::min(part.size() - at, qsizetype(1) << 30);
            crc = ::crc32(crc, reinterpret_cast<const Bytef *>(part.data() + at), uInt(n));
        }
    }
    char raw[4];
    qToLittleEndian(quint32(crc), raw);
    return QByteArray(raw, 4);
}

QByteArray encode(const Journal &journal)
{
    const QByteArray header = encodeHeader(journal.header);
    // The checksum covers the same three parts in the same order as the bytes before it. It
    // therefore equals the CRC that decode() computes over everything but the last 4 bytes.
    return header + journal.oldContent + journal.newTail
        + checksum({header, journal.oldContent, journal.newTail});
}

Decoded decode(const QByteArray &bytes)
{
    Decoded decoded;
    if (bytes.isEmpty()) {
        decoded.problem = tr("the journal is empty");
        return decoded;
    }
    // Withdrawal is tested before the format magic. Otherwise a withdrawn journal would be
    // reported as a foreign format rather than dropped.
    if (bytes.startsWith(QByteArrayView(kWithdrawnMagic, kMagicSize))) {
        decoded.withdrawn = true;
        decoded.problem = tr("the journal was withdrawn by its writer");
        return decoded;
    }
    if (!bytes.startsWith(QByteArrayView(kMagic, kMagicSize))) {
        decoded.problem = tr("the journal is not in the format that this version of Quorvik writes");
        return decoded;
    }
    // This size check comes before any fixed-offset read, so the version read and the numberAt()
    // calls up to byte 68 stay inside the buffer.
    if (bytes.size() < kHeaderSize + kChecksumSize) {
        decoded.problem = tr("the journal is cut short");
        return decoded;
    }
    if (qFromLittleEndian<quint32>(bytes.constData() + kMagicSize) != kVersion) {
        decoded.problem = tr("the journal is not in the format that this version of Quorvik writes");
        return decoded;
    }
    Header header;
    header.token = bytes.mid(12, kTokenSize);
    header.device = numberAt(bytes, 28);
    header.inode = numberAt(bytes, 36);
    const quint64 offset = numberAt(bytes, 44);
    const quint64 oldSize = numberAt(bytes, 52);
    const quint64 newSize = numberAt(bytes, 60);
    const quint64 body = quint64(bytes.size() - kHeaderSize - kChecksumSize);
    // Checked in this order, no sum can overflow.
    if (offset > oldSize || offset > newSize || oldSize > body || newSize - offset != body - oldSize) {
        decoded.problem = tr("the journal is cut short or damaged");
        return decoded;
    }
    const QByteArrayView covered = QByteArrayView(bytes).first(bytes.size() - kChecksumSize);
    // The CRC is only worth computing once the lengths agree; it then catches torn or flipped
    // bytes.
    if (checksum({covered}) != QByteArrayView(bytes).last(kChecksumSize)) {
        decoded.problem = tr("the journal is damaged: its checksum does not match");
        return decoded;
    }
    header.offset = qint64(offset);
    header.oldSize = qint64(oldSize);
    header.newSize = qint64(newSize);
    Journal journal;
    journal.header = header;
    journal.oldContent = bytes.mid(kHeaderSize, qsizetype(oldSize));
    journal.newTail = bytes.mid(kHeaderSize + qsizetype(oldSize), qsizetype(newSize - offset));
    decoded.journal = std::move(journal);
    return decoded;
}

QByteArray encodeMark(const Mark &mark)
{
    // The layout is one version byte, then exactly 16 token bytes, then the path.
    return kMarkVersion + mark.token.leftJustified(kTokenSize, '\0', true) + mark.journalPath;
}

std::optional<Mark> decodeMark(QByteArrayView bytes)
{
    // A mark must hold at least one path byte, so 17 bytes or fewer give nullopt.
    if (bytes.size() <= 1 + kTokenSize || bytes.front() != kMarkVersion)
        return std::nullopt;
    return Mark{bytes.sliced(1, kTokenSize).toByteArray(), bytes.sliced(1 + kTokenSize).toByteArray()};
}

State compare(const Journal &journal, QByteArrayView file)
{
    const Header &h = journal.header;
    const QByteArrayView old(journal.oldContent);
    const QByteArrayView tail(journal.newTail);
    const qint64 length = file.size();
    if (length == h.oldSize && file == old)
        return State::Old;
    const qint64 prefix = h.offset;
    // Because prefix ≤ min(oldSize, newSize) ≤ length, both first(prefix) calls stay in range.
    if (length < std::min(h.oldSize, h.newSize) || length > std::max(h.oldSize, h.newSize)
        || file.first(prefix) != old.first(prefix)) {
        return State::Other;
    }
    if (length == h.newSize && file.sliced(prefix) == tail)
        return State::New;
    // Example: old "abcd", offset 1, tail "XY" (newSize 3), file "aXc". At position 1 'X' is new
    // and at position 2 'c' is old, so the result is Mixed.
    for (qint64 at = prefix; at < length; ++at) {
        const char byte = file[at];
        const bool isOld = at < h.oldSize && byte == old[at];
        const bool isNew = at < h.newSize && byte == tail[at - prefix];
        const bool isZeroPastOld = at >= h.oldSize && byte == '\0';
        if (!isOld && !isNew && !isZeroPastOld)
            return State::Other;
    }
    return State::Mixed;
}

Verdict judge(const Evidence &evidence)
{
    // A withdrawn journal is dropped whatever the file holds.
    if (evidence.journal && evidence.journal->withdrawn)
        return {Action::Drop, {}};
    if (!evidence.journal || !evidence.journal->journal)
        return {Action::SetAside, evidence.journal ? evidence.journal->problem : tr("the journal cannot be read")};
    if (!evidence.ownerMayWrite) {
        return {Action::SetAside, evidence.fileExists
                    ? tr("the journal belongs to a user who may not write the file")
                    : tr("the journal belongs to another user")};
    }
    const Journal &journal = *evidence.journal->journal;
    // With no file there is nothing to compare, so the old content takes the name back.
    if (!evidence.fileExists)
        return {Action::Restore, {}};
    switch (compare(journal, evidence.fileContent)) {
    case State::Old:
    case State::New:
        return {Action::Drop, {}};
    case State::Mixed:
        // A missing mark (nullopt) never equals the token, so an unmarked Mixed file is set aside.
        if (evidence.markToken == journal.header.token)
            return {Action::RollBack, {}};
        return {Action::SetAside, tr("the journal was made for another copy of the file")};
    case State::Other:
        break;
    }
    // Only State::Other breaks out of the switch and reaches this line.
    return {Action::SetAside, tr("the file was changed since that write")};
}

} // namespace ini::journal
