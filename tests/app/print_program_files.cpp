// Prints where the program's own files are when it runs from where this
// program is: tst_programfolder copies it into the layouts the program meets.
#include "app/ProgramFolder.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    out << "folder " << app::ProgramFolder() << '\n'
        << "installed " << (app::runsInstalled() ? "yes" : "no") << '\n'
        << "data " << app::programFile(QStringLiteral("snd.dat")) << '\n'
        << "helper " << app::helperProgram(QStringLiteral("quorvik-browser")) << '\n';
    return 0;
}
