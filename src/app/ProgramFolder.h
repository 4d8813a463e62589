#pragma once

#include <QString>

// The program's own folder and its own files (the start-up sound, the browser
// program), as against the mod folder whose weapon_good.ini it edits
// (app/ModFolder.h). Asked afresh at every use: nothing is cached.
namespace app {

// The folder that holds the program's executable, without a trailing
// separator: the build folder, an installed copy's bin folder, or a copy
// beside a mod's files.
QString ProgramFolder();

// One of the program's own data files ("snd.dat"): beside the executable.
QString programFile(const QString &fileName);

// One of the program's own helper programs ("quorvik-browser"): beside the
// executable.
QString helperProgram(const QString &fileName);

} // namespace app
