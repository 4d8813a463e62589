#pragma once

#include "weapon/WeaponSequence.h"

class QWidget;

namespace weapon {

// The sequence's prompt as the desktop's modal text dialog: prompt text, title,
// one empty field, OK and Cancel. OK with an empty field is an empty answer,
// not a cancel.
class InputDialogPrompt : public Prompt {
public:
    explicit InputDialogPrompt(QWidget *parent);
    std::optional<QString> getText(const QString &promptText, const QString &title) override;

private:
    QWidget *m_parent;
};

} // namespace weapon
