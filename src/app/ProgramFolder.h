#pragma once

#include <QString>

// The program's own folder and its own files (the start-up sound, the browser
// program), as against the mod folder whose weapon_good.ini it edits
// (app/ModFolder.h). Asked afresh at every use: nothing is cached.
//
// The program runs in one of two ways. Installed (from its package, or any
// copy laid out the same way), its executable is in the install folders the
// build was configured with: by default PREFIX/bin, its data files in
// PREFIX/share/quorvik and its helper programs in PREFIX/libexec/quorvik,
// found relative to the executable's folder; and it must never write beside
// itself. Anywhere else (its build folder, a copy beside a mod's files) its
// files are beside the executable.
namespace app {

// The folder that holds the program's executable, without a trailing
// separator; its bytes as ini/FileNames.h keeps them.
QString ProgramFolder();

// Whether the program runs from an installed layout: the data folder of the
// configured layout is there, relative to the program's folder (by default
// ../share/quorvik).
bool runsInstalled();

// One of the program's own data files ("snd.dat"): in the installed data
// folder (PREFIX/share/quorvik) when installed, else beside the executable.
QString programFile(const QString &fileName);

// One of the program's own helper programs ("quorvik-browser"): in the
// installed helpers' folder (PREFIX/libexec/quorvik) when installed, else beside the executable.
QString helperProgram(const QString &fileName);

} // namespace app
