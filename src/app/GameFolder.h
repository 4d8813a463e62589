#pragma once

#include <QString>
#include <QStringList>

// Where a Freelancer game or mod keeps its files. The game reads its files
// without regard to case, as Windows does, so a folder copied from a Windows
// machine or unpacked from a mod's archive may spell DATA/EQUIPMENT any way;
// every name below is looked up the same way.
namespace app {

// The name of the entry of `folder` that is `name` without regard to case,
// spelt as on disk: `name` itself when it is there (a dangling link too),
// else the first other spelling in name order; empty when there is none.
QString entryIgnoringCase(const QString &folder, const QString &name);

// The folder whose weapon_good.ini a given or chosen mod folder means: the
// folder itself when it holds weapon_good.ini (in any spelling) or has no
// DATA/EQUIPMENT/weapon_good.ini below it, else DATA/EQUIPMENT, spelt as on
// disk. Modders asked for "the mod folder" mostly pick the game's or the
// mod's top folder, and a weapon_good.ini created there is never read by the
// game. `folder` is absolute, without a trailing separator.
QString weaponFileFolder(const QString &folder);

// Every path `folder`/`names` on disk whose names each match without regard
// to case: every name but the last a folder, the last anything else (a file,
// or a link whose target the writer makes). Spelt as on disk, the exact
// spelling first at each level and the others in name order; two names of
// one file (a link and its target, hard links) count once, under the first.
// A mod unpacked over a copy of the game on a file system that tells case
// apart leaves several, of which the game reads one.
QStringList spellingsIgnoringCase(const QString &folder, const QStringList &names);

// The Freelancer installation in the user's Wine prefix (WINEPREFIX, else
// ~/.wine), under drive_c/Program Files or drive_c/Program Files (x86) and
// Microsoft Games/Freelancer; empty when there is none.
QString wineFreelancerFolder();

} // namespace app
