// Quorvik adds a weapon's equipment record to a Freelancer mod's
// weapon_good.ini. The path of one record: "New Weapon" on the main window
// (Form1::Command1_Click) runs the WeaponSequence, which asks each value
// through a modal prompt and hands it at once to the ProfileFile writer, which
// puts it into the record's [Good] section of weapon_good.ini beside the
// program, all or nothing. Around that, the main window plays snd.dat at start
// and every 40 seconds, and "INFO" opens the About window and its two
// browser windows.
#include "about/HomePages.h"
#include "app/AppIcon.h"
#include "app/Form1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    about::prepareWebEngine();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvik"));
    QApplication::setApplicationVersion(QStringLiteral(QUORVIK_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("quorvik"));
    QApplication::setWindowIcon(app::appIcon());

    auto *form = new Form1;
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->show();
    return QApplication::exec();
}
