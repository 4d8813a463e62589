#pragma once

#include <QString>
#include <QStringList>

// What the command line asks of the program, read before any window opens:
//   quorvik [--choose-folder] [MOD_FOLDER]
// plus --help and --version. Qt's own options (-platform, -style, ...) are
// taken out by QApplication before the arguments get here.
namespace app {

struct StartRequest {
    enum class Action {
        UseFolder,    // start on `folder`; empty: the program's own folder
        ChooseFolder, // ask for the mod folder first
        Refuse,       // print `message` on standard error, end with status 2
    };
    Action action = Action::UseFolder;
    QString folder;  // absolute, without a trailing separator
    QString message; // Refuse: the reason on one line, then the usage
};

// Reads the program's arguments (the first one is the program itself). For
// --help and --version it prints the text and ends the program with status 0,
// as every Qt program does.
StartRequest readCommandLine(const QStringList &arguments);

// Whether the command line is one of -h, --help, -?, -v, --version alone: no
// Qt option is then in it, and no window system is needed to answer it.
bool asksForHelpOrVersionOnly(int argc, const char *const *argv);

} // namespace app
