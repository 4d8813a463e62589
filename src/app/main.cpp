// Quorvik adds a weapon's equipment record to a Freelancer mod's
// weapon_good.ini in the mod folder named on the command line (or chosen in a
// folder chooser), or else in the program's own folder, unless that is an
// installed system folder. The path of one record: "New Weapon" on the main
// window (Form1::Command1_Click) runs the WeaponSequence, which asks each
// value through a modal prompt and hands it at once to the ProfileFile writer,
// which puts it into the record's [Good] section of weapon_good.ini, all or
// nothing, through the file-system layer AtomicFile; where the folders hold
// weapon_good.ini under several spellings, the user first says which file
// (weapon/TargetFile). Around that, the main window plays the program's own
// snd.dat at start and every 40 seconds, and "INFO" opens the About window
// and its two browser windows.
#include "app/AppIcon.h"
#include "app/CommandLine.h"
#include "app/DialogFolderChooser.h"
#include "app/Form1.h"
#include "app/ModFolder.h"
#include "app/ProgramFolder.h"
#include "ini/FileNames.h"

#include <QApplication>
#include <QSettings>

#include <cstdio>
#include <vector>

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("Quorvik"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORVIK_VERSION));
    // Read before anything needs a window system: a refusal, --help and
    // --version work in a text console too.
    const app::StartRequest request = app::readCommandLine(app::decodeArguments(argc, argv));
    switch (request.action) {
    case app::StartRequest::Action::Print:
        std::fputs(request.message.toLocal8Bit().constData(), stdout);
        return 0;
    case app::StartRequest::Action::Refuse:
        std::fputs(request.message.toLocal8Bit().constData(), stderr);
        return 2;
    case app::StartRequest::Action::UseFolder:
    case app::StartRequest::Action::ChooseFolder:
        break;
    }

    // QApplication gets Qt's own options and nothing else: it would take a
    // folder named like one of them ("-reverse") even after "--".
    std::vector<QByteArray> qtArguments{QByteArray(argv[0])};
    for (const QString &argument : request.qtArguments)
        qtArguments.push_back(ini::fileNameBytes(argument));
    std::vector<char *> qtArgv;
    for (QByteArray &argument : qtArguments)
        qtArgv.push_back(argument.data());
    int qtArgc = int(qtArgv.size());
    qtArgv.push_back(nullptr);

    QApplication application(qtArgc, qtArgv.data());
    QApplication::setDesktopFileName(QStringLiteral("quorvik"));
    QApplication::setWindowIcon(app::appIcon());

    QString folder = request.folder;
    // Installed, the program's folder is a system folder (/usr/bin): never
    // one to write in, so the program asks, as --choose-folder does.
    if (request.action == app::StartRequest::Action::ChooseFolder
        || (folder.isEmpty() && app::runsInstalled())) {
        app::DialogFolderChooser chooser;
        QSettings settings(QStringLiteral("quorvik"), QStringLiteral("quorvik"));
        const std::optional<QString> chosen = app::chooseModFolder(chooser, settings);
        if (!chosen)
            return 0;
        folder = *chosen;
    }
    if (!folder.isEmpty())
        app::setModFolderFrom(folder);

    auto *form = new Form1;
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->show();
    return QApplication::exec();
}
