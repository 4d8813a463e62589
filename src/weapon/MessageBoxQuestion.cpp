/*
 * Turns the sequence's three question kinds into message boxes: a notice shows OK alone and always
 * answers true, while a warning or confirmation shows Yes and No with No as default, and any
 * answer but Yes returns false.
 */
#include "weapon/MessageBoxQuestion.h"

#include <QMessageBox>

namespace weapon {

MessageBoxQuestion::MessageBoxQuestion(QWidget *parent)
    : m_parent(parent)
{
}

bool MessageBoxQuestion::ask(Kind kind, const QString &text)
{
    const QString title = QStringLiteral("Quorvik");
    if (kind == Kind::Notice) {
        QMessageBox::information(m_parent, title, text);
        return true;
    }
    const auto buttons = QMessageBox::Yes | QMessageBox::No;
    const QMessageBox::StandardButton answer = kind == Kind::Warning
        ? QMessageBox::warning(m_parent, title, text, buttons, QMessageBox::No)
        : QMessageBox::question(m_parent, title, text, buttons, QMessageBox::No);
    return answer == QMessageBox::Yes;
}

} // namespace weapon
