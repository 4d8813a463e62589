#include "app/DialogFolderChooser.h"

#include <QFileDialog>

namespace app {

QString DialogFolderChooser::chooseFolder(const QString &title, const QString &startFolder)
{
    return QFileDialog::getExistingDirectory(nullptr, title, startFolder);
}

} // namespace app
