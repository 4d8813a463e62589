/*
 * Builds the window on the maker's root page, sized through app::px, and loads that page while it
 * is constructed.
 */
#include "about/DAravuzi.h"

#include "about/MakerSite.h"
#include "app/Twips.h"

#include <QWebEngineView>

DAravuzi::DAravuzi(QWidget *parent)
    : HomePageWindow(QStringLiteral("DAravuzi"), app::px(QSize(8925, 6165)),
                     app::px(QSize(17055, 12495)), parent)
{
    Form_Load();
}

void DAravuzi::Form_Load()
{
    Navigate(WB1, startAddress());
}

QString DAravuzi::startAddress()
{
    return about::MakerSite::rootPage();
}
