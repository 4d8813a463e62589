#pragma once

#include <QString>
#include <QStringList>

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

// Every file on disk that modFile(fileName) may be to the game: the same path
// below the folder given at start-up (see setModFolderFrom), each name spelt
// any way; see spellingsIgnoringCase(). Reads the folders on the path, so a
// run asks once, not before every write.
QStringList modFileSpellings(const QString &fileName);

// Set once at start-up from the folder given or chosen: the mod folder is
// the one weaponFileFolder() finds in it (its DATA/EQUIPMENT, say), and
// modFileSpellings() looks below it, in its DATA and its Data alike. An
// empty folder means the program's own folder, as with setModFolder().
void setModFolderFrom(const QString &folder);

} // namespace app
