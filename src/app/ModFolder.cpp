#include "app/ModFolder.h"

#include "app/ProgramFolder.h"

namespace app {

namespace {

QString &givenFolder()
{
    static QString folder;
    return folder;
}

} // namespace

QString ModFolder()
{
    if (!givenFolder().isEmpty())
        return givenFolder();
    return ProgramFolder();
}

QString modFile(const QString &fileName)
{
    return ModFolder() + QLatin1Char('/') + fileName;
}

void setModFolder(const QString &folder)
{
    givenFolder() = folder;
}

} // namespace app
