#include "about/HomePages.h"

#include "about/DAravuzi.h"
#include "about/HPBrisdane.h"
#include "about/WebEngine.h"
#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QUrl>

namespace {

app::SingleInstance<DAravuzi> siteWindow;
app::SingleInstance<HPBrisdane> gameSectionWindow;

// "Quit" stops the event loop with the windows still open, but the web engine
// shuts down with the application and wants its pages gone first; so the
// browser windows go as soon as the loop has stopped.
void closeBrowsersOnQuit()
{
    static const QMetaObject::Connection once =
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] {
            delete siteWindow.existing();
            delete gameSectionWindow.existing();
        });
    Q_UNUSED(once);
}

template <typename Window>
void showHomePage(app::SingleInstance<Window> &window)
{
    // Only a new window can start the engine, and the engine ends the whole
    // program when it cannot find its helper; an open window is just brought
    // forward.
    if (!window.existing()) {
        const QString page = QUrl::fromUserInput(Window::startAddress()).toDisplayString();
        const QString refusal = about::webEngineRefusal(page);
        if (!refusal.isEmpty()) {
            QMessageBox::critical(nullptr, QStringLiteral("Quorvik"), refusal);
            return;
        }
    }
    closeBrowsersOnQuit();
    window.show();
}

} // namespace

namespace about {

void showDAravuzi()
{
    showHomePage(siteWindow);
}

void showHPBrisdane()
{
    showHomePage(gameSectionWindow);
}

} // namespace about
