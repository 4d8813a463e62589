#include "app/ModFolderChooser.h"

#include "app/GameFolder.h"
#include "ini/FileNames.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace app {

namespace {

const QString lastFolderKey = QStringLiteral("lastModFolder");

// The folder chooser, like all of Qt's file classes, shows each byte of a
// name that is not UTF-8 as U+FFFD, and gives that back: a name that holds
// U+FFFD may be another folder's, whose real bytes it lost. The real path of
// such a folder, when there is one; else empty.
QString lostName(const QString &chosen)
{
    QString folder;
    for (const QString &part : chosen.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part.contains(QChar::ReplacementCharacter)) {
            for (const QString &entry : ini::folderEntries(folder.isEmpty() ? QStringLiteral("/") : folder)) {
                if (ini::hasRawBytes(entry) && QString::fromUtf8(ini::fileNameBytes(entry)) == part)
                    return folder + QLatin1Char('/') + entry;
            }
        }
        folder += QLatin1Char('/') + part;
    }
    return {};
}

} // namespace

std::optional<QString> chooseModFolder(FolderChooser &chooser, QSettings &settings)
{
    QString start = settings.value(lastFolderKey).toString();
    // A folder removed or renamed since is no place to start.
    if (start.isEmpty() || !QFileInfo(start).isDir())
        start = wineFreelancerFolder();
    if (start.isEmpty())
        start = QDir::homePath();

    QString folder;
    for (;;) {
        const QString chosen = chooser.chooseFolder(
            QStringLiteral("Choose the mod folder that holds weapon_good.ini"), start);
        if (chosen.isEmpty())
            return std::nullopt;
        folder = QDir::cleanPath(QFileInfo(chosen).absoluteFilePath());
        const QString lost = lostName(folder);
        if (lost.isEmpty())
            break;
        chooser.tell(QStringLiteral("The name \"%1\" is not valid text in the system's encoding (UTF-8), so the "
                                    "folder chooser cannot give it exactly and it cannot be remembered. Give the "
                                    "folder on the command line: quorvik FOLDER, or rename it.")
                         .arg(ini::shownFileName(lost)));
    }
    settings.setValue(lastFolderKey, folder);
    settings.sync();
    return folder;
}

} // namespace app
