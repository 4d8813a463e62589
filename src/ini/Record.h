#pragma once

#include "ini/AtomicFile.h"

#include <QList>
#include <QPair>
#include <QString>

namespace ini {

// A section that this program added and goes on filling, one key at a time.
// It is found again by what it holds, not only by its place among the
// sections of its name: another program may add or remove sections while the
// record is being filled.
struct Record {
    int occurrence = -1;                     // where it stood after the last write
    QList<QPair<QString, QString>> lines;    // its key=value lines, in file order
    FileStamp stamp;                         // the file as the last write left it
    qsizetype headerOffset = -1;             // where its header line started then
    // Whether the run has written its first line; not whether it is still in the file.
    bool started() const { return occurrence >= 0; }
};

} // namespace ini
