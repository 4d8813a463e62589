#pragma once

#include <QWidget>

class QPushButton;
class QTimer;

// The main window: a slim bar with "New Weapon", "Quit" and "INFO". Its
// handlers are named after the control and the event, and each lives beside
// the subsystem it drives: Command1_Click in weapon/, Command3_Click in
// about/, Form_Load and Timer1_Timer in sound/.
class Form1 : public QWidget {
    Q_OBJECT

public:
    explicit Form1(QWidget *parent = nullptr);

    QPushButton *Command1; // "New Weapon"
    QPushButton *Command3; // "INFO"
    QPushButton *Command4; // "Quit"
    QTimer *Timer1;        // replays the sound every 40 s

public slots:
    void Command1_Click();
    void Command3_Click();
    void Command4_Click();
    void Timer1_Timer();

private:
    void Form_Load();
};
