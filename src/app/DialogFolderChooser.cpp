/*
 * Puts FolderChooser on Qt's own dialogs, without a parent window: the folder picker answers empty
 * when cancelled, and tell() shows a warning box.
 */
#include "app/DialogFolderChooser.h"

#include <QFileDialog>
#include <QMessageBox>

namespace app {

QString DialogFolderChooser::chooseFolder(const QString &title, const QString &startFolder)
{
    return QFileDialog::getExistingDirectory(nullptr, title, startFolder);
}

void DialogFolderChooser::tell(const QString &message)
{
    QMessageBox::warning(nullptr, QStringLiteral("Quorvik"), message);
}

} // namespace app
