#include "about/HomePages.h"

#include "about/DAravuzi.h"
#include "about/HPBrisdane.h"
#include "app/SingleInstance.h"

#include <QCoreApplication>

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

} // namespace

namespace about {

void showDAravuzi()
{
    closeBrowsersOnQuit();
    siteWindow.show();
}

void showHPBrisdane()
{
    closeBrowsersOnQuit();
    gameSectionWindow.show();
}

} // namespace about
