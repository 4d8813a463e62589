#pragma once

#include <QString>
#include <QStringList>

// What the command line asks of the program:
//   quorvik [Qt's options] [--choose-folder] [--] [MOD_FOLDER]
// plus --help, --help-all and --version. It is read before the application
// object exists, so that a refused command line is told, and --help is
// answered, without a window system. Qt's own options (-platform, -style,
// -reverse, ...) are read here too, with their values, and handed on to
// QApplication alone: QApplication takes them from anywhere on the command
// line, even after "--", where they are folder names.
namespace app {

struct StartRequest {
    enum class Action {
        UseFolder,    // start on `folder`; empty: the program's own folder
        ChooseFolder, // ask for the mod folder first
        Print,        // print `message` on standard output, end with status 0
        Refuse,       // print `message` on standard error, end with status 2
    };
    Action action = Action::UseFolder;
    QString folder;          // absolute, without a trailing separator; its bytes as ini/FileNames.h keeps them
    QString message;         // Print: the text; Refuse: one line, the reason and where the usage is
    QStringList qtArguments; // Qt's own options with their values, for QApplication
};

// Reads the program's arguments (the first one is the program as it was
// started).
StartRequest readCommandLine(const QStringList &arguments);

// Qt's own options as the command line takes them out for QApplication: the
// name, without its dash, and whether the next argument is its value.
struct QtOptionForm {
    QString name;
    bool takesValue = false;
};
QList<QtOptionForm> qtOptionForms();

// The program's arguments as text that keeps every byte (ini/FileNames.h):
// as QCoreApplication::arguments() gives them where they are UTF-8, and a
// folder's name that is not still names that folder.
QStringList decodeArguments(int argc, const char *const *argv);

} // namespace app
