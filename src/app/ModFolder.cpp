/*
 * Keeps the start-up choice in two function-local statics: the mod folder itself, and the folder
 * it was found from, below which modFileSpellings() looks for the same path in every spelling.
 * Until a setter runs both are empty, and ModFolder() falls back to the program's folder.
 */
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

QString &topFolder()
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

QStringList modFileSpellings(const QString &fileName)
{
    const QString folder = ModFolder();
    const QString top = topFolder();
    if (top.isEmpty() || !folder.startsWith(top + QLatin1Char('/')))
        return spellingsIgnoringCase(folder, {fileName});
    // With top /m and folder /m/DATA/EQUIPMENT, the names are DATA, EQUIPMENT and fileName, each
    // matched below /m without regard to case.
    QStringList names = folder.mid(top.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    names.append(fileName);
    return spellingsIgnoringCase(top, names);
}

void setModFolderFrom(const QString &folder)
{
    setModFolder(folder.isEmpty() ? folder : weaponFileFolder(folder));
    topFolder() = folder;
}

} // namespace app
