#pragma once

#include <QString>

// The mod folder: where the weapon_good.ini that the program edits lives. It
// is given on the command line or chosen at start-up; without either, it is
// the program's own folder (app/ProgramFolder.h). Asked afresh at every use.
namespace app {

// The mod folder in use, without a trailing separator.
QString ModFolder();

// ModFolder() joined with a file name ("weapon_good.ini"), spelt as the file
// is on disk (WEAPON_GOOD.INI), which is the file the game reads; as given
// when there is none yet.
QString modFile(const QString &fileName);

// Set once at start-up from the command line; an empty folder means the
// program's own folder.
void setModFolder(const QString &folder);

} // namespace app
