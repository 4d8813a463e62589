#include "weapon/InputDialogPrompt.h"

#include <QInputDialog>

namespace weapon {

InputDialogPrompt::InputDialogPrompt(QWidget *parent)
    : m_parent(parent)
{
}

std::optional<QString> InputDialogPrompt::getText(const QString &promptText, const QString &title)
{
    bool ok = false;
    const QString text = QInputDialog::getText(m_parent, title, promptText, QLineEdit::Normal,
                                               QString(), &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

} // namespace weapon
