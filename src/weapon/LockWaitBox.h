#pragma once

#include "ini/AtomicFile.h"

#include <QPointer>

class QMessageBox;
class QWidget;

namespace weapon {

// What the user sees while a write waits for another program's lock on the
// mod folder: nothing for a moment, as a lock is usually let go at once, then
// a modal box that says what the write waits for, with Cancel to give up.
// The program's windows keep drawing meanwhile; the box being modal, none but
// it takes input, so no second run can start under the waiting one.
class LockWaitBox {
public:
    static constexpr int kShowAfterMs = 300;

    explicit LockWaitBox(QWidget *parent);
    ~LockWaitBox();
    LockWaitBox(const LockWaitBox &) = delete;
    LockWaitBox &operator=(const LockWaitBox &) = delete;

    // The wait for the writer: the program's limit, and this box.
    ini::LockWait lockWait();

private:
    bool waiting(const QString &folder, int waitedMs);
    void ended();

    QWidget *m_parent;
    QPointer<QMessageBox> m_box;
    bool m_cancelled = false;
};

} // namespace weapon
