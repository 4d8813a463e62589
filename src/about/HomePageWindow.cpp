#include "about/HomePageWindow.h"

#include "app/AppIcon.h"

#include <QUrl>
#include <QWebEngineView>

HomePageWindow::HomePageWindow(const QString &name, QSize clientSize, QSize browserSize,
                               QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(name);
    // The title bar stays empty. Qt puts the program's name into a title
    // that is empty, so the title is a single blank instead.
    setWindowTitle(QStringLiteral(" "));
    setWindowIcon(app::appIcon());
    resize(clientSize);

    WB1 = new QWebEngineView(this);
    WB1->setObjectName(QStringLiteral("WB1"));
    WB1->setGeometry(QRect(QPoint(0, 0), browserSize));
}

void HomePageWindow::Navigate(QWebEngineView *browser, const QString &address)
{
    browser->load(QUrl::fromUserInput(address));
}
