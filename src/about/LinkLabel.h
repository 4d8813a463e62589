#pragma once

#include <QLabel>

// A label that is a link. A left button released over it is its click, and
// so are Enter, Return and Space while it has the keyboard's focus, which Tab
// gives it (a click does not: the mouse leaves its look alone). With the
// focus it draws the style's focus frame around its text. To screen readers
// (AT-SPI) it is a link named by its text, with a "press" action that is its
// click.
class LinkLabel : public QLabel {
    Q_OBJECT

public:
    LinkLabel(const QString &text, QWidget *parent);

    // Does what a click does.
    void click();

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

// Gives the program's own windows (Form1, frmInfo, the browser windows) the
// role of a window, a frame to AT-SPI, where Qt gives a plain QWidget that of
// a filler; and link labels theirs. Called once before the first window.
void installAccessibleRoles();
