/*
 * Shows a lock wait as a modal box that appears only once kShowAfterMs have passed, and remembers
 * whether the user dismissed it. lockWait hands out callbacks bound to this object: `waiting` is
 * called over and over with the time waited and answers whether to go on, and `ended` takes the
 * box down and clears the cancel flag, so the next wait starts afresh. The callbacks capture
 * `this`, so this object must outlive every LockWait they are in.
 */
#include "weapon/LockWaitBox.h"

#include "ini/FileNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>

namespace weapon {

LockWaitBox::LockWaitBox(QWidget *parent)
    : m_parent(parent)
{
}

LockWaitBox::~LockWaitBox()
{
    // A box still up when the object goes takes its window down with it.
    ended();
}

ini::LockWait LockWaitBox::lockWait()
{
    ini::LockWait wait;
    wait.waiting = [this](const QString &folder, int waitedMs) { return waiting(folder, waitedMs); };
    wait.ended = [this] { ended(); };
    return wait;
}

bool LockWaitBox::waiting(const QString &folder, int waitedMs)
{
    if (waitedMs < kShowAfterMs) {
        // No box yet to take the clicks: a click now could start a second run.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return true;
    }
    if (!m_box) {
        // A new box starts uncancelled.
        m_cancelled = false;
        m_box = new QMessageBox(QMessageBox::Information, QStringLiteral("Quorvik"),
                                QCoreApplication::translate("weapon", "Waiting for another program to finish "
                                                                      "writing in the folder \"%1\".")
                                    .arg(ini::shownFileName(QDir::toNativeSeparators(folder))),
                                QMessageBox::Cancel, m_parent);
        m_box->setWindowModality(Qt::ApplicationModal);
        // Any way the box goes, Cancel, Escape or its close button, gives up.
        QObject::connect(m_box, &QDialog::finished, m_box, [this] { m_cancelled = true; });
        m_box->show();
    }
    // Unlike the early phase, user input is processed here so the box can take its Cancel click;
    // the result reflects a finish seen during this call.
    QCoreApplication::processEvents();
    return !m_cancelled;
}

void LockWaitBox::ended()
{
    if (m_box) {
        // Disconnecting first means taking the box down cannot count as a cancel.
        QObject::disconnect(m_box, &QDialog::finished, nullptr, nullptr);
        m_box->hide();
        // The QPointer is cleared at once, so the next wait builds a fresh box while the old one
        // is deleted later by the event loop.
        m_box->deleteLater();
        m_box = nullptr;
    }
    m_cancelled = false;
}

} // namespace weapon
