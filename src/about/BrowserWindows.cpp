#include "about/BrowserWindows.h"

#include "about/DAravuzi.h"
#include "about/HPBrisdane.h"
#include "about/WebEngine.h"
#include "app/SingleInstance.h"

#include <QUrl>

#include <cstdio>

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
        std::fprintf(stderr, "quorvik-browser: unknown command \"%s\"\n", line.constData());
}

} // namespace about
