#pragma once

#include <QString>

// The folder that holds the program's executable, without a trailing
// separator. Asked afresh at every use: the program never caches it.
namespace app {

QString ProgramFolder();

// ProgramFolder() joined with a file name ("weapon_good.ini", "snd.dat").
QString programFile(const QString &fileName);

} // namespace app
