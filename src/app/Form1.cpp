#include "app/Form1.h"

#include "about/LinkLabel.h"

#include "app/AppIcon.h"
#include "app/ModFolder.h"
#include "app/Twips.h"
#include "ini/FileNames.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTimer>

namespace {

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption, QRect twips)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(app::px(twips));
    return button;
}

} // namespace

Form1::Form1(QWidget *parent)
    // A fixed single border: a title bar with a close box, no maximize.
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
{
    installAccessibleRoles(); // a frame, not a filler, to screen readers
    // Other windows and the prompts read this name; it is not just an id.
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral(".::Quorvik::. Written by Tavlen (Brisdane)"));
    setWindowIcon(app::appIcon());
    setFixedSize(app::px(QSize(6105, 390)));
    // Which weapon_good.ini the buttons work on, for a modder with several mods.
    setToolTip(QStringLiteral("Mod folder: ") + ini::shownFileName(QDir::toNativeSeparators(app::ModFolder())));

    Command1 = makeButton(this, "Command1", QStringLiteral("New Weapon"), {2280, 0, 1335, 375});
    Command3 = makeButton(this, "Command3", QStringLiteral("INFO"), {5640, 120, 495, 195});
    Command4 = makeButton(this, "Command4", QStringLiteral("Quit"), {5160, 120, 495, 195});

    // The two small buttons are 13 pixels high: a compact font keeps their
    // captions whole.
    QFont small = font();
    small.setPixelSize(9);
    Command3->setFont(small);
    Command4->setFont(small);

    setTabOrder(Command1, Command3);
    setTabOrder(Command3, Command4);

    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    connect(Command3, &QPushButton::clicked, this, &Form1::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &Form1::Command4_Click);

    // Runs from the window's creation; as the window's child it ends with it.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(40000);
    connect(Timer1, &QTimer::timeout, this, &Form1::Timer1_Timer);
    Timer1->start();

    Form_Load();
}

void Form1::Command4_Click()
{
    // Ends the program at once: the event loop stops, no window is asked to
    // close and no further handler runs.
    QApplication::exit(0);
}
