/*
 * Converts between the bytes the kernel uses for file names and QStrings that keep every byte, and
 * wraps the POSIX calls that take or return such names. fileNameText decodes each valid UTF-8
 * sequence that utf8SequenceAt finds and holds any other byte as a surrogate in U+DC80..U+DCFF;
 * fileNameBytes turns that back into the same bytes. Every query here (stat, lstat, opendir,
 * realpath) passes its path through fileNameBytes, and every name the kernel returns goes through
 * fileNameText. shownFileName turns the same strings into one-line text for messages.
 */
#include "ini/FileNames.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace ini {

namespace {

constexpr char16_t kFirstRawByte = 0xDC80; // stands for the byte 0x80
constexpr char16_t kLastRawByte = 0xDCFF;  // for 0xFF

// The length of the valid UTF-8 sequence at `at`, or 0: no overlong form,
// no surrogate, nothing above U+10FFFF.
qsizetype utf8SequenceAt(QByteArrayView bytes, qsizetype at, char32_t &codePoint)
{
    const auto byte = [&](qsizetype i) { return uchar(bytes[i]); };
    // The lead byte fixes the sequence's length and the smallest code point that length may carry,
    // so an overlong form is caught below. For C3 A9 the lead gives length 2 and bits 0x03, the
    // continuation adds 0x29, and (0x03 << 6) | 0x29 = 0xE9, which is at least 0x80, so 2 is
    // returned.
    const uchar lead = byte(at);
    qsizetype length;
    char32_t minimum;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        minimum = 0x80;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        minimum = 0x800;
        codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        minimum = 0x10000;
        codePoint = lead & 0x07;
    } else {
        // Leads 0x80..0xC1 are continuation bytes or start only overlong two-byte forms, and
        // 0xF5..0xFF would start code points above U+10FFFF.
        return 0;
    }
    // A sequence cut off by the end of the name is not UTF-8; its lead and each continuation byte
    // after it then fail one by one and each becomes a raw byte.
    if (at + length > bytes.size())
        return 0;
    for (qsizetype i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (byte(at + i) & 0x3F);
    }
    // E0 80 80 decodes to 0, below the minimum 0x800, and is refused; ED A0 80 would give U+D800,
    // and a surrogate must never come from decoding, or it could not be told apart from a raw
    // byte.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

bool isRawByte(QChar c)
{
    return c.unicode() >= kFirstRawByte && c.unicode() <= kLastRawByte;
}

// Both calls get the path's own bytes, so a name holding raw bytes reaches the file it came from.
bool statAt(const QString &path, struct stat &status, bool followLinks)
{
    const QByteArray bytes = fileNameBytes(path);
    return (followLinks ? ::stat(bytes.constData(), &status) : ::lstat(bytes.constData(), &status)) == 0;
}

// For 10, number() gives "a", which is padded to "0a" and raised to "0A", so the result is \x0A.
QString hexByte(uint value)
{
    return QStringLiteral("\\x") + QString::number(value, 16).rightJustified(2, u'0').toUpper();
}

} // namespace

QByteArray fileNameBytes(const QString &path)
{
    QByteArray bytes;
    bytes.reserve(path.size());
    qsizetype start = 0; // of the run of text not yet converted
    // i runs one past the end so that the last run of text is converted too; each raw byte ends a
    // run, which is encoded as UTF-8, and is then written as its one byte, so U+DCFC becomes 0xFC.
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !isRawByte(path.at(i)))
            continue;
        bytes += QStringView(path).sliced(start, i - start).toUtf8();
        if (i < path.size())
            bytes += char(path.at(i).unicode() - kFirstRawByte + 0x80);
        start = i + 1;
    }
    return bytes;
}

QString fileNameText(QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        char32_t codePoint = 0;
        const qsizetype length = utf8SequenceAt(bytes, at, codePoint);
        if (length == 0) {
            // Each byte that starts no valid sequence becomes U+DC80 + (byte - 0x80); bytes below
            // 0x80 always decode, so only 0x80..0xFF land here, and 0xFC becomes U+DCFC.
            text += QChar(char16_t(kFirstRawByte + uchar(bytes[at]) - 0x80));
            ++at;
            continue;
        }
        // fromUcs4 gives a surrogate pair for a code point above U+FFFF.
        text += QString::fromUcs4(&codePoint, 1);
        at += length;
    }
    return text;
}

bool hasRawBytes(const QString &path)
{
    return std::any_of(path.cbegin(), path.cend(), isRawByte);
}

QString shownFileName(const QString &path)
{
    QString shown;
    shown.reserve(path.size());
    // A raw byte is tested first, as its surrogate value would otherwise fall through to the last
    // branch and be appended as a character. A backslash is escaped only when an 'x' follows it;
    // that 'x' is appended on the next turn, giving \x5Cx.
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path.at(i);
        if (isRawByte(c))
            shown += hexByte(c.unicode() - kFirstRawByte + 0x80);
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            shown += hexByte(c.unicode());
        else if (c.unicode() >= 0x80 && c.unicode() < 0xA0) // C1 controls, by their two UTF-8 bytes
            shown += hexByte(0xC2) + hexByte(c.unicode());
        else if (c == u'\\' && i + 1 < path.size() && path.at(i + 1) == u'x')
            shown += hexByte('\\');
        else
            shown += c;
    }
    return shown;
}

bool isFolderAt(const QString &path)
{
    struct stat status;
    return statAt(path, status, true) && S_ISDIR(status.st_mode);
}

bool isFileAt(const QString &path)
{
    struct stat status;
    return statAt(path, status, true) && S_ISREG(status.st_mode);
}

bool existsAt(const QString &path)
{
    struct stat status;
    return statAt(path, status, true);
}

bool anythingAt(const QString &path)
{
    struct stat status;
    return statAt(path, status, false);
}

QStringList folderEntries(const QString &folder)
{
    QStringList names;
    // opendir gets the folder's own bytes; when it fails, the list stays empty.
    DIR *listing = ::opendir(fileNameBytes(folder).constData());
    if (!listing)
        return names;
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArrayView name(entry->d_name);
        if (name != "." && name != "..")
            names.append(fileNameText(name));
    }
    ::closedir(listing);
    // readdir gives names in no set order, so they are sorted to make the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

QString realPathOf(const QString &path)
{
    // realpath, given no buffer, returns one of its own, which is converted to text before it is
    // freed.
    char *resolved = ::realpath(fileNameBytes(path).constData(), nullptr);
    if (!resolved)
        return {};
    const QString real = fileNameText(resolved);
    ::free(resolved);
    return real;
}

QString currentFolder()
{
    // The string from getcwd is converted to text before it is freed.
    char *current = ::getcwd(nullptr, 0);
    if (!current)
        return {};
    const QString folder = fileNameText(current);
    ::free(current);
    return folder;
}

} // namespace ini
