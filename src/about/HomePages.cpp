/*
 * Opens the About window's two browser windows by passing a window name and a page address with a
 * scheme to one BrowserProgram, made on first use and owned by the application object.
 */
#include "about/HomePages.h"

#include "about/BrowserProgram.h"
#include "about/MakerSite.h"
#include "app/ProgramFolder.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUrl>

namespace about {

namespace {

BrowserProgram &browserProgram()
{
    // QPointer turns null when the program object is deleted, so the next call makes a new one.
    static QPointer<BrowserProgram> program;
    if (!program)
        program = new BrowserProgram(app::helperProgram(QStringLiteral("quorvik-browser")),
                                     BrowserProgram::defaultAnswerLimit, qApp);
    return *program;
}

QString pageOf(const QString &address)
{
    return QUrl::fromUserInput(address).toDisplayString();
}

} // namespace

void showDAravuzi()
{
    browserProgram().show(QStringLiteral("DAravuzi"), pageOf(MakerSite::rootPage()));
}

void showHPBrisdane()
{
    browserProgram().show(QStringLiteral("HPBrisdane"), pageOf(MakerSite::freelancerPage()));
}

} // namespace about
