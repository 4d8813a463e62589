#include "app/CommandLine.h"

#include "ini/FileNames.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <array>

namespace app {

namespace {

// The folder that the kernel (and ls, cd -P, realpath) means by `absolute`:
// each ".." goes up from the folder that the path so far really is, so that
// "link/.." is the folder holding the link's target, not the one holding the
// link. A linked folder that no ".." follows keeps its own name, which is
// the one shown and remembered. Where the path so far does not exist, ".."
// takes away its last name.
QString kernelPath(const QString &absolute)
{
    QString path = QStringLiteral("/");
    for (const QString &part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            const QString real = ini::realPathOf(path);
            path = QDir::cleanPath((real.isEmpty() ? path : real) + QStringLiteral("/.."));
            continue;
        }
        path = path.endsWith(QLatin1Char('/')) ? path + part : path + QLatin1Char('/') + part;
    }
    return path;
}

struct QtOption {
    const char *name;
    const char *valueName; // nullptr: the option takes no value
    const char *description;
};

// The options that QCoreApplication, QGuiApplication, QApplication and the X11
// platform take out of the command line on Linux, each also with two dashes.
// One missing here would be refused as unknown; one taken here that Qt does
// not know is only ignored by Qt.
constexpr std::array qtOptions{
    QtOption{"platform", "name[:options]", "The window system's platform plugin (xcb, wayland, offscreen, ...)."},
    QtOption{"platformpluginpath", "path", "Where the platform plugins are looked for."},
    QtOption{"platformtheme", "theme", "The platform theme."},
    QtOption{"plugin", "plugin", "An extra input plugin to load."},
    QtOption{"qwindowgeometry", "geometry", "The main window's geometry, as X11's -geometry."},
    QtOption{"geometry", "geometry", "The same, on X11."},
    QtOption{"qwindowtitle", "title", "The main window's title."},
    QtOption{"title", "title", "The same, on X11."},
    QtOption{"qwindowicon", "icon", "The windows' icon."},
    QtOption{"icon", "icon", "The same, on X11."},
    QtOption{"reverse", nullptr, "Lays the windows out from right to left."},
    QtOption{"session", "session", "The session to restore."},
    QtOption{"style", "style", "The widget style (Fusion, Windows, ...)."},
    QtOption{"stylesheet", "file", "A style sheet for the windows."},
    QtOption{"widgetcount", nullptr, "Prints how many widgets were left at the end."},
    QtOption{"testability", nullptr, "Loads Qt's testability library."},
    QtOption{"qmljsdebugger", "value", "Qt's QML debugger settings."},
    QtOption{"display", "display", "The X display to use."},
    QtOption{"name", "name", "The program's name for the X resources."},
    QtOption{"visual", "id", "The X visual to use."},
    QtOption{"nograb", nullptr, "Never grabs the mouse or keyboard."},
    QtOption{"dograb", nullptr, "Grabs the mouse and keyboard even under a debugger."},
    QtOption{"qdevel", nullptr, "Accepted and ignored, as Qt does."},
    QtOption{"qdebug", nullptr, "Accepted and ignored, as Qt does."},
};

QCommandLineOption qtOption(const QtOption &option, bool listed)
{
    QCommandLineOption parsed(QString::fromLatin1(option.name), QString::fromLatin1(option.description));
    if (option.valueName)
        parsed.setValueName(QString::fromLatin1(option.valueName));
    if (!listed)
        parsed.setFlags(QCommandLineOption::HiddenFromHelp);
    return parsed;
}

const QString chooseFolderName = QStringLiteral("choose-folder");

// The program's options; Qt's are listed in the help only when asked for.
void addOptions(QCommandLineParser &parser, bool listQtOptions)
{
    // "-style", as Qt takes it: one option, not the letters s, t, y, l, e.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "Adds a new weapon's record to the weapon_good.ini of a Freelancer mod."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption(chooseFolderName,
        QStringLiteral("Ask for the mod folder in the desktop's folder chooser first.")));
    for (const QtOption &option : qtOptions)
        parser.addOption(qtOption(option, listQtOptions));
    parser.addPositionalArgument(QStringLiteral("MOD_FOLDER"),
        QStringLiteral("The folder that holds the mod's weapon_good.ini, or the game's or "
                       "mod's top folder with DATA/EQUIPMENT/weapon_good.ini below it. "
                       "Without it, the program's own folder; installed, the program asks."),
        QStringLiteral("[MOD_FOLDER]"));
}

// The help's first line names the program as it was started; the parser
// names it only when there is an application object.
QString helpText(const QCommandLineParser &parser, const QString &usage)
{
    return usage + QLatin1Char('\n') + parser.helpText().section(QLatin1Char('\n'), 1);
}

// One line, so that a script or a launcher's log shows the whole of it: the
// reason, then where the usage is.
StartRequest refuse(const QString &program, const QString &reason)
{
    StartRequest request;
    request.action = StartRequest::Action::Refuse;
    QString sentence = reason;
    if (!sentence.endsWith(QLatin1Char('.')))
        sentence += QLatin1Char('.');
    const QString shownProgram = ini::shownFileName(program);
    request.message = shownProgram + QStringLiteral(": ") + sentence
        + QStringLiteral(" Try \"%1 --help\".\n").arg(shownProgram);
    return request;
}

// Qt's options as found, in their order, with their values.
QStringList qtArguments(const QCommandLineParser &parser)
{
    QStringList arguments;
    QHash<QString, qsizetype> valuesTaken;
    for (const QString &name : parser.optionNames()) {
        for (const QtOption &option : qtOptions) {
            if (name != QLatin1String(option.name))
                continue;
            arguments.append(QLatin1Char('-') + name);
            if (option.valueName)
                arguments.append(parser.values(name).value(valuesTaken[name]++));
        }
    }
    return arguments;
}

} // namespace

QList<QtOptionForm> qtOptionForms()
{
    QList<QtOptionForm> forms;
    for (const QtOption &option : qtOptions)
        forms.append({QString::fromLatin1(option.name), option.valueName != nullptr});
    return forms;
}

StartRequest readCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    addOptions(parser, false);
    const QString started = arguments.value(0, QStringLiteral("quorvik"));
    const QString program = QFileInfo(started).fileName();
    const QString usage = QStringLiteral("Usage: %1 [options] [MOD_FOLDER]").arg(ini::shownFileName(started));

    if (!parser.parse(arguments))
        return refuse(program, parser.errorText());
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))
        || parser.isSet(QStringLiteral("version"))) {
        StartRequest request;
        request.action = StartRequest::Action::Print;
        if (parser.isSet(QStringLiteral("help"))) {
            request.message = helpText(parser, usage);
        } else if (parser.isSet(QStringLiteral("help-all"))) {
            QCommandLineParser everything;
            addOptions(everything, true);
            request.message = helpText(everything, usage);
        } else {
            request.message = QCoreApplication::applicationName() + QLatin1Char(' ')
                + QCoreApplication::applicationVersion() + QLatin1Char('\n');
        }
        return request;
    }

    const QStringList folders = parser.positionalArguments();
    if (folders.size() > 1)
        return refuse(program,
            QStringLiteral("cannot use \"%1\": give only one mod folder.").arg(ini::shownFileName(folders.at(1))));
    StartRequest request;
    request.qtArguments = qtArguments(parser);
    const bool chooseFolder = parser.isSet(chooseFolderName);
    if (folders.isEmpty()) {
        if (chooseFolder)
            request.action = StartRequest::Action::ChooseFolder;
        return request;
    }

    if (chooseFolder)
        return refuse(program,
            QStringLiteral("cannot use \"%1\" with --choose-folder: give a mod folder or "
                           "--choose-folder, not both.").arg(ini::shownFileName(folders.first())));
    if (folders.first().isEmpty())
        return refuse(program,
            QStringLiteral("cannot use \"\" as the mod folder: the name is empty."));
    // A relative folder is taken from the current directory.
    // (Not through QFileInfo or QDir, which take ".." away by the letters,
    // and lose a name's bytes that are not UTF-8.)
    const QString given = folders.first();
    const QString path =
        kernelPath(given.startsWith(QLatin1Char('/')) ? given : ini::currentFolder() + QLatin1Char('/') + given);
    if (!ini::existsAt(path))
        return refuse(program,
            QStringLiteral("cannot use \"%1\" as the mod folder: it does not exist.").arg(ini::shownFileName(path)));
    if (!ini::isFolderAt(path))
        return refuse(program,
            QStringLiteral("cannot use \"%1\" as the mod folder: it is not a folder.").arg(ini::shownFileName(path)));
    request.folder = path;
    return request;
}

QStringList decodeArguments(int argc, const char *const *argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(ini::fileNameText(argv[i]));
    return arguments;
}

} // namespace app
