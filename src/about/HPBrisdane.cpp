/*
 * Builds the window on the maker's Freelancer page, centres it on the primary screen, then loads
 * that page while it is constructed.
 */
#include "about/HPBrisdane.h"

#include "about/MakerSite.h"
#include "app/Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWebEngineView>

HPBrisdane::HPBrisdane(QWidget *parent)
    : HomePageWindow(QStringLiteral("HPBrisdane"), app::px(QSize(8910, 6405)),
                     app::px(QSize(17175, 12495)), parent)
{
    // With no primary screen, the window keeps its default position.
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
