#include "about/HPBrisdane.h"

#include "about/MakerSite.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWebEngineView>

HPBrisdane::HPBrisdane(QWidget *parent)
    : HomePageWindow(QStringLiteral("HPBrisdane"), {8910 / 15, 6405 / 15}, {17175 / 15, 12495 / 15},
                     parent)
{
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    Form_Load();
}

void HPBrisdane::Form_Load()
{
    Navigate(WB1, startAddress());
}

QString HPBrisdane::startAddress()
{
    return about::MakerSite::freelancerPage();
}
