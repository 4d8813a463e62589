#pragma once

#include <QString>

// The folder whose weapon_good.ini and snd.dat the program uses, without a
// trailing separator: the mod folder given at start-up, or else the folder
// that holds the program's executable. Asked afresh at every use: the program
// never caches it.
namespace app {

QString ProgramFolder();

// ProgramFolder() joined with a file name ("weapon_good.ini", "snd.dat").
QString programFile(const QString &fileName);

// Set once at start-up from the command line; an empty folder means the
// executable's own folder.
void setModFolder(const QString &folder);

} // namespace app
