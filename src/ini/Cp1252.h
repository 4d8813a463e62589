#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// The game's text files are Windows-1252 ("ANSI" on the machines the game runs
// on). Qt 6.4 has no codec for it without ICU, so the table lives here.
namespace ini {

// Each code point becomes one byte; a code point that Windows-1252 cannot hold
// (a surrogate pair counts as one) becomes '?'.
QByteArray toCp1252(QStringView text);

// Bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D are unassigned and decode to U+FFFD.
QString fromCp1252(QByteArrayView bytes);

} // namespace ini
