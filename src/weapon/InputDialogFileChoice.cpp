#include "weapon/InputDialogFileChoice.h"

#include "ini/FileNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QListView>

#include <algorithm>

namespace weapon {

InputDialogFileChoice::InputDialogFileChoice(QWidget *parent)
    : m_parent(parent)
{
}

std::optional<qsizetype> InputDialogFileChoice::choose(const QStringList &paths)
{
    QStringList shown;
    for (const QString &path : paths)
        shown.append(ini::shownFileName(QDir::toNativeSeparators(path)));
    QInputDialog dialog(m_parent);
    dialog.setWindowTitle(QStringLiteral("Quorvik"));
    dialog.setLabelText(QCoreApplication::translate("weapon", "%1 is on disk under more than one spelling, and the "
                                                              "game reads only one of them. Which file should the "
                                                              "new weapon go into?")
                            .arg(QFileInfo(paths.value(0)).fileName()));
    dialog.setOptions(QInputDialog::UseListViewForComboBoxItems);
    dialog.setComboBoxEditable(false);
    dialog.setComboBoxItems(shown);
    // The list starts with no current line, and Return on it does nothing.
    dialog.setTextValue(shown.value(0));
    // The paths set the dialog's width; the question wraps to it.
    if (auto *label = dialog.findChild<QLabel *>())
        label->setWordWrap(true);
    // A path cut short would hide the very letters that tell them apart.
    if (auto *list = dialog.findChild<QListView *>()) {
        qsizetype widest = 0;
        for (const QString &path : std::as_const(shown))
            widest = std::max<qsizetype>(widest, list->fontMetrics().horizontalAdvance(path));
        list->setMinimumWidth(int(std::min<qsizetype>(widest + 24, 800)));
    }
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const qsizetype chosen = shown.indexOf(dialog.textValue());
    if (chosen < 0)
        return std::nullopt;
    return chosen;
}

} // namespace weapon
