#include "app/ProgramFolder.h"

#include <QCoreApplication>

namespace app {

namespace {

QString &modFolder()
{
    static QString folder;
    return folder;
}

} // namespace

QString ProgramFolder()
{
    if (!modFolder().isEmpty())
        return modFolder();
    return QCoreApplication::applicationDirPath();
}

QString programFile(const QString &fileName)
{
    return ProgramFolder() + QLatin1Char('/') + fileName;
}

void setModFolder(const QString &folder)
{
    modFolder() = folder;
}

} // namespace app
