#include "app/ProgramFolder.h"

#include "ini/FileNames.h"

#include <QCoreApplication>
#include <QDir>

namespace app {

namespace {

// The installed layout's folders, relative to the program's folder: by
// default ../share/quorvik and ../libexec/quorvik.
constexpr char kDataFromProgram[] = QUORVIK_DATA_FROM_PROGRAM;
constexpr char kHelpersFromProgram[] = QUORVIK_HELPERS_FROM_PROGRAM;

QString installedFolder(const char *relative)
{
    return QDir::cleanPath(ProgramFolder() + QLatin1Char('/') + QLatin1String(relative));
}

QString ownFile(const char *relative, const QString &fileName)
{
    const QString folder = runsInstalled() ? installedFolder(relative) : ProgramFolder();
    return folder + QLatin1Char('/') + fileName;
}

} // namespace

QString ProgramFolder()
{
    // Qt's own answer loses a byte of the folder's name that is not UTF-8,
    // and without a mod folder the program writes here.
    const QString executable = ini::realPathOf(QStringLiteral("/proc/self/exe"));
    if (executable.isEmpty())
        return QCoreApplication::applicationDirPath();
    return executable.first(qMax(executable.lastIndexOf(QLatin1Char('/')), 1));
}

bool runsInstalled()
{
    return ini::isFolderAt(installedFolder(kDataFromProgram));
}

QString programFile(const QString &fileName)
{
    return ownFile(kDataFromProgram, fileName);
}

QString helperProgram(const QString &fileName)
{
    return ownFile(kHelpersFromProgram, fileName);
}

} // namespace app
