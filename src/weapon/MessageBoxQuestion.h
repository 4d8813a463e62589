#pragma once

#include "weapon/WeaponSequence.h"

class QWidget;

namespace weapon {

// The sequence's yes-or-no questions as the desktop's message box, titled
// with the program's name; No is the default, so a stray Return changes
// nothing. A notice has OK alone.
class MessageBoxQuestion : public Question {
public:
    explicit MessageBoxQuestion(QWidget *parent);
    bool ask(Kind kind, const QString &text) override;

private:
    QWidget *m_parent;
};

} // namespace weapon
