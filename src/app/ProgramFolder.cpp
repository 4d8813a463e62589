#include "app/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace app {

namespace {

// PREFIX of an installed layout, or empty.
QString installedPrefix()
{
    const QString folder = ProgramFolder();
    if (QFileInfo(folder).fileName() != QLatin1String("bin"))
        return {};
    const QString prefix = QDir::cleanPath(folder + QStringLiteral("/.."));
    if (!QFileInfo(prefix + QStringLiteral("/share/quorvik")).isDir())
        return {};
    return prefix;
}

QString ownFile(const QString &installedFolder, const QString &fileName)
{
    const QString prefix = installedPrefix();
    const QString folder = prefix.isEmpty() ? ProgramFolder() : prefix + installedFolder;
    return folder + QLatin1Char('/') + fileName;
}

} // namespace

QString ProgramFolder()
{
    return QCoreApplication::applicationDirPath();
}

bool runsInstalled()
{
    return !installedPrefix().isEmpty();
}

QString programFile(const QString &fileName)
{
    return ownFile(QStringLiteral("/share/quorvik"), fileName);
}

QString helperProgram(const QString &fileName)
{
    return ownFile(QStringLiteral("/libexec/quorvik"), fileName);
}

} // namespace app
