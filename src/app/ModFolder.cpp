#include "app/ModFolder.h"

#include "app/GameFolder.h"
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
    const QString folder = ModFolder();
    const QString onDisk = entryIgnoringCase(folder, fileName);
    return folder + QLatin1Char('/') + (onDisk.isEmpty() ? fileName : onDisk);
}

void setModFolder(const QString &folder)
{
    givenFolder() = folder;
}

} // namespace app
