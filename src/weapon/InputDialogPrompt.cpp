#include "weapon/InputDialogPrompt.h"

#include <QInputDialog>
#include <QLabel>

namespace weapon {

InputDialogPrompt::InputDialogPrompt(QWidget *parent)
    : m_parent(parent)
{
}

std::optional<QString> InputDialogPrompt::getText(const QString &promptText, const QString &title)
{
    // QInputDialog::getText, with one difference: the longest prompts run to
    // 150 characters, and a wrapped label keeps their dialog a sensible width.
    QInputDialog dialog(m_parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(promptText);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextEchoMode(QLineEdit::Normal);
    dialog.setTextValue(QString());
    if (auto *label = dialog.findChild<QLabel *>()) {
        label->setWordWrap(true);
        label->setMinimumWidth(qMin(label->fontMetrics().horizontalAdvance(promptText) + 2, 480));
    }
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

} // namespace weapon
