#include "about/DAravuzi.h"

#include "about/MakerSite.h"

#include <QWebEngineView>

DAravuzi::DAravuzi(QWidget *parent)
    : HomePageWindow(QStringLiteral("DAravuzi"), {8925 / 15, 6165 / 15}, {17055 / 15, 12495 / 15},
                     parent)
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
