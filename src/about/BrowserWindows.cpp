#include "about/BrowserWindows.h"

#include "about/DAravuzi.h"
#include "about/HPBrisdane.h"
#include "about/WebEngine.h"
#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QUrl>

namespace about {

namespace {

app::SingleInstance<DAravuzi> siteWindow;
app::SingleInstance<HPBrisdane> gameSectionWindow;

template <typename Window>
QByteArray showHomePage(app::SingleInstance<Window> &window, BrowserWindows *windows)
{
    const QByteArray name = Window::staticMetaObject.className();
    // Only a new window can start the engine, and the engine ends the whole
    // program when it cannot find its helper; an open window is just brought
    // forward.
    if (!window.existing()) {
        const QString page = QUrl::fromUserInput(Window::startAddress()).toDisplayString();
        const QString refusal = webEngineRefusal(page);
        if (!refusal.isEmpty())
            return "refused " + name + ' ' + refusal.toUtf8();
        QObject::connect(window.get(), &QObject::destroyed, windows,
                         [windows, name] { emit windows->reply("closed " + name); });
    }
    window.show();
    return "shown " + name;
}

// A Quorvik newer than this browser program may ask for something it does not
// have: it hears so at once, instead of waiting for a reply that never comes.
QByteArray refuseUnknown(const QByteArray &line)
{
    const QString why = QStringLiteral("The browser program %1 does not know the command \"%2\".")
                            .arg(QCoreApplication::applicationFilePath(), QString::fromUtf8(line));
    return "refused " + line.split(' ').value(1) + ' ' + why.toUtf8();
}

} // namespace

BrowserWindows::BrowserWindows() = default;

BrowserWindows::~BrowserWindows()
{
    // The web engine shuts down with the application and wants its pages gone
    // first. Nobody listens for the windows' ends any more.
    disconnect(this, &BrowserWindows::reply, nullptr, nullptr);
    delete siteWindow.existing();
    delete gameSectionWindow.existing();
}

void BrowserWindows::command(const QByteArray &line)
{
    if (line == "show DAravuzi")
        emit reply(showHomePage(siteWindow, this));
    else if (line == "show HPBrisdane")
        emit reply(showHomePage(gameSectionWindow, this));
    else
        emit reply(refuseUnknown(line));
}

} // namespace about
