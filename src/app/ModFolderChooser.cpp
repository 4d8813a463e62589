#include "app/ModFolderChooser.h"

#include "app/GameFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace app {

namespace {

const QString lastFolderKey = QStringLiteral("lastModFolder");

} // namespace

std::optional<QString> chooseModFolder(FolderChooser &chooser, QSettings &settings)
{
    QString start = settings.value(lastFolderKey).toString();
    // A folder removed or renamed since is no place to start.
    if (start.isEmpty() || !QFileInfo(start).isDir())
        start = wineFreelancerFolder();
    if (start.isEmpty())
        start = QDir::homePath();

    const QString chosen = chooser.chooseFolder(
        QStringLiteral("Choose the mod folder that holds weapon_good.ini"), start);
    if (chosen.isEmpty())
        return std::nullopt;
    const QString folder = QDir::cleanPath(QFileInfo(chosen).absoluteFilePath());
    settings.setValue(lastFolderKey, folder);
    settings.sync();
    return folder;
}

} // namespace app
