#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

// File names as the kernel has them: any bytes but '/' and NUL. Most are
// UTF-8, but a folder unpacked from an old archive may carry Latin-1 bytes
// ("Waffen_f\xFCr"), and Qt's own conversion turns every byte that is not
// UTF-8 into U+FFFD, which names another file or none. Paths in this program
// are QStrings that keep every byte: valid UTF-8 is decoded as usual, and a
// byte that is not is held as the lone surrogate U+DC80..U+DCFF, which no
// valid UTF-8 ever decodes to. Such a QString must reach the kernel through
// fileNameBytes(), never through QFile, QFileInfo or QDir; the queries below
// do that for the code above the writer.
namespace ini {

// The path's bytes, exactly as fileNameText() got them.
QByteArray fileNameBytes(const QString &path);

// The path as text that keeps every byte (see above).
QString fileNameText(QByteArrayView bytes);

// Whether `path` holds a byte that is not UTF-8, and so cannot be spelt as
// text that Qt's own file classes or a settings file would keep.
bool hasRawBytes(const QString &path);

// The path for a message: readable, on one line, and never taken for another
// name. Valid UTF-8 is shown as it is. Each byte that is not valid UTF-8, and
// each byte of a control character (a newline, a tab, U+0085, ...), is shown
// as \xHH, its value in two upper-case hexadecimal digits, as C and the
// shells write a byte; a backslash that would start such an escape ("\x") is
// itself shown as \x5C, so that every \xHH in the text means one byte.
QString shownFileName(const QString &path);

// What stat (following links) or lstat (not following) says of a path.
bool isFolderAt(const QString &path);
bool isFileAt(const QString &path);
bool existsAt(const QString &path);    // follows links: a dangling link is nothing
bool anythingAt(const QString &path);  // a dangling link too

// The names in a folder, "." and ".." left out, in the order of QString's
// comparison; empty when it cannot be read.
QStringList folderEntries(const QString &folder);

// realpath(3) of the path; empty when it cannot be resolved.
QString realPathOf(const QString &path);

// The current directory, as getcwd(3) gives it.
QString currentFolder();

} // namespace ini
