#include "app/ProgramFolder.h"

#include <QCoreApplication>

namespace app {

QString ProgramFolder()
{
    return QCoreApplication::applicationDirPath();
}

QString programFile(const QString &fileName)
{
    return ProgramFolder() + QLatin1Char('/') + fileName;
}

QString helperProgram(const QString &fileName)
{
    return ProgramFolder() + QLatin1Char('/') + fileName;
}

} // namespace app
