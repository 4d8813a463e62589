#include "about/HomePageWindow.h"

#include "about/LinkLabel.h"
#include "about/PageMessage.h"
#include "about/WebEngine.h"
#include "app/AppIcon.h"

#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

HomePageWindow::HomePageWindow(const QString &name, QSize clientSize, QSize browserSize,
                               QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    installAccessibleRoles();
    setObjectName(name);
    // The title bar stays empty. Qt puts the program's name into a title
    // that is empty, so the title is a single blank instead.
    setWindowTitle(QStringLiteral(" "));
    setWindowIcon(app::appIcon());
    resize(clientSize);

    WB1 = new QWebEngineView(this);
    WB1->setObjectName(QStringLiteral("WB1"));
    WB1->setGeometry(QRect(QPoint(0, 0), browserSize));
    connect(WB1->page(), &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status) { pageProcessEnded(status); });
}

namespace {

// The address a browser was last sent to, kept on it: a page that never
// committed leaves the browser's own address empty.
const char askedAddress[] = "quorvikAskedAddress";

} // namespace

void HomePageWindow::Navigate(QWebEngineView *browser, const QString &address)
{
    const QUrl url = QUrl::fromUserInput(address);
    browser->setProperty(askedAddress, url);
    browser->load(url);
}

void HomePageWindow::pageProcessEnded(int status)
{
    // The engine reports one loss more than once.
    if (status == QWebEnginePage::NormalTerminationStatus || m_pageLost)
        return;
    m_pageLost = true;

    // No exit code: behind the sandbox it is the sandbox's, not the page's.
    QString how;
    switch (status) {
    case QWebEnginePage::AbnormalTerminationStatus:
        how = QStringLiteral("ended unexpectedly");
        break;
    case QWebEnginePage::CrashedTerminationStatus:
        how = QStringLiteral("crashed");
        break;
    case QWebEnginePage::KilledTerminationStatus:
        how = QStringLiteral("was killed");
        break;
    default:
        // Chromium's own statuses beyond Qt's list; the one met in practice
        // is a process that could not be started.
        how = QStringLiteral("could not be started");
        break;
    }
    // The page the window was asked for, whether or not it ever came.
    const QUrl asked = WB1->property(askedAddress).toUrl();
    const QString message = about::pageCannotBeShown(
        (asked.isEmpty() ? WB1->url() : asked).toDisplayString(),
        QStringLiteral("the web engine's page process (%1) %2").arg(about::webEngineHelper(), how));

    // Not from inside the engine's own call: the box runs an event loop of its
    // own. The window closes after the box, so the link opens it afresh.
    QTimer::singleShot(0, this, [this, message] {
        QPointer<HomePageWindow> self(this);
        QMessageBox::critical(this, QStringLiteral("Quorvik"), message);
        if (self)
            close();
    });
}
