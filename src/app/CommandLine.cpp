#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstring>

namespace app {

namespace {

StartRequest refuse(const QCommandLineParser &parser, const QString &program, const QString &reason)
{
    StartRequest request;
    request.action = StartRequest::Action::Refuse;
    // The reason, then the usage line of the help text and where the rest is.
    const QString usage = parser.helpText().section(QLatin1Char('\n'), 0, 0);
    request.message = program + QStringLiteral(": ") + reason + QLatin1Char('\n') + usage
        + QStringLiteral("\nTry \"%1 --help\" for more.\n").arg(program);
    return request;
}

} // namespace

StartRequest readCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Adds a new weapon's record to the weapon_good.ini of a Freelancer mod."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption chooseFolder(QStringLiteral("choose-folder"),
        QStringLiteral("Ask for the mod folder in the desktop's folder chooser first."));
    parser.addOption(chooseFolder);
    parser.addPositionalArgument(QStringLiteral("MOD_FOLDER"),
        QStringLiteral("The folder that holds the mod's weapon_good.ini and snd.dat. "
                       "Without it, the program's own folder."),
        QStringLiteral("[MOD_FOLDER]"));

    const QString program = QFileInfo(arguments.value(0, QStringLiteral("quorvik"))).fileName();
    if (!parser.parse(arguments))
        return refuse(parser, program, parser.errorText());
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all")) || parser.isSet(version))
        parser.process(arguments); // prints and ends the program

    const QStringList folders = parser.positionalArguments();
    if (folders.size() > 1)
        return refuse(parser, program,
            QStringLiteral("cannot use \"%1\": give only one mod folder.").arg(folders.at(1)));
    if (folders.isEmpty()) {
        StartRequest request;
        if (parser.isSet(chooseFolder))
            request.action = StartRequest::Action::ChooseFolder;
        return request;
    }

    if (parser.isSet(chooseFolder))
        return refuse(parser, program,
            QStringLiteral("cannot use \"%1\" with --choose-folder: give a mod folder or "
                           "--choose-folder, not both.").arg(folders.first()));
    if (folders.first().isEmpty())
        return refuse(parser, program,
            QStringLiteral("cannot use \"\" as the mod folder: the name is empty."));
    // A relative folder is taken from the current directory.
    const QFileInfo folder(QDir::current(), folders.first());
    const QString path = QDir::cleanPath(folder.absoluteFilePath());
    if (!folder.exists())
        return refuse(parser, program,
            QStringLiteral("cannot use \"%1\" as the mod folder: it does not exist.").arg(path));
    if (!folder.isDir())
        return refuse(parser, program,
            QStringLiteral("cannot use \"%1\" as the mod folder: it is not a folder.").arg(path));
    StartRequest request;
    request.folder = path;
    return request;
}

bool asksForHelpOrVersionOnly(int argc, const char *const *argv)
{
    if (argc != 2)
        return false;
    for (const char *option : {"-h", "--help", "-?", "-v", "--version"}) {
        if (std::strcmp(argv[1], option) == 0)
            return true;
    }
    return false;
}

} // namespace app
