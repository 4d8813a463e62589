// Quorvik adds a weapon's equipment record to a Freelancer mod's
// weapon_good.ini in the mod folder named on the command line (or chosen in a
// folder chooser), or else in the program's own folder. The path of one
// record: "New Weapon" on the main window (Form1::Command1_Click) runs the
// WeaponSequence, which asks each value through a modal prompt and hands it at
// once to the ProfileFile writer, which puts it into the record's [Good]
// section of weapon_good.ini, all or nothing. Around that, the main window
// plays snd.dat from the same folder at start and every 40 seconds, and
// "INFO" opens the About window and its two browser windows.
#include "app/AppIcon.h"
#include "app/CommandLine.h"
#include "app/DialogFolderChooser.h"
#include "app/Form1.h"
#include "app/ModFolder.h"

#include <QApplication>
#include <QSettings>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("Quorvik"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORVIK_VERSION));
    if (app::asksForHelpOrVersionOnly(argc, argv)) {
        // Answered without a window system, so that it works in a text
        // console too; readCommandLine prints and ends the program.
        QCoreApplication console(argc, argv);
        app::readCommandLine(QCoreApplication::arguments());
    }

    QApplication application(argc, argv);
    QApplication::setDesktopFileName(QStringLiteral("quorvik"));
    QApplication::setWindowIcon(app::appIcon());

    const app::StartRequest request = app::readCommandLine(QApplication::arguments());
    switch (request.action) {
    case app::StartRequest::Action::Refuse:
        std::fputs(request.message.toLocal8Bit().constData(), stderr);
        return 2;
    case app::StartRequest::Action::ChooseFolder: {
        app::DialogFolderChooser chooser;
        QSettings settings(QStringLiteral("quorvik"), QStringLiteral("quorvik"));
        const std::optional<QString> folder = app::chooseModFolder(chooser, settings);
        if (!folder)
            return 0;
        app::setModFolder(*folder);
        break;
    }
    case app::StartRequest::Action::UseFolder:
        app::setModFolder(request.folder);
        break;
    }

    auto *form = new Form1;
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->show();
    return QApplication::exec();
}
