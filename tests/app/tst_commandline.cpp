// The command line as the program reads it before it has an application
// object: which folder it starts on, which of Qt's options go on to
// QApplication, what it prints, and what it refuses, with the exact text.
#include "app/CommandLine.h"
#include "ini/FileNames.h"

#include "../lib/ByteNames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The program as it was started; the usage line names it so.
const QString started = QStringLiteral("/opt/quorvik/bin/quorvik");
// The first line that every --help and -h row expects; prints() compares it with the message's
// first line, so it must carry the same path as started.
const QString usage = QStringLiteral("Usage: /opt/quorvik/bin/quorvik [options] [MOD_FOLDER]");

} // namespace

// Drives app::readCommandLine with argument lists from placed(), so each run begins with started
// as the program's name. Rows write "@" for the test folder, and each case expands it in both the
// arguments and the expected text before comparing. initTestCase builds the folder tree and moves
// the current directory into it, which is what relative rows resolve against; cleanupTestCase
// moves it back.
class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void starts_data();
    void starts();
    void refuses_data();
    void refuses();
    void prints_data();
    void prints();
    void decodesArgumentsAsTheirFileNames();
    void startsOnAnyBytes_data();
    void startsOnAnyBytes();
    void refusalShowsTheBytes_data();
    void refusalShowsTheBytes();

private:
    // Expands "@" in each argument and puts started in front, where argv[0] would be; the list is
    // taken by value, so the row's own list is left as it is.
    QStringList placed(QStringList arguments) const;
    QString place(QString text) const;

    // Holds the folder tree for the whole run.
    QTemporaryDir m_dir;
    // Built from m_dir's path, which works only because members are initialised in declaration
    // order and m_dir is declared first.
    bytenames::RemovedTree m_removed{m_dir.path()};
    // m_dir's path with any links in it resolved, the form every "@" is expanded to.
    QString m_root;
    // Restored in cleanupTestCase.
    QString m_previousCurrent;
};

void TestCommandLine::initTestCase()
{
    // The --version and -v rows expect "Quorvik " followed by QUORVIK_VERSION, so both values must
    // be set before any case runs.
    QCoreApplication::setApplicationName(QStringLiteral("Quorvik"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORVIK_VERSION));
    QVERIFY(m_dir.isValid());
    // Taken only after the validity check, since canonicalPath() of a folder that does not exist
    // is empty.
    m_root = QDir(m_dir.path()).canonicalPath();
    // Folders named like options of the program and of Qt, for "--".
    for (const char *folder : {"mod", "other", "-reverse", "-style", "--choose-folder", "real/sub"})
        QVERIFY(QDir(m_root).mkpath(QString::fromLatin1(folder)));
    // link -> real/sub, and modlink -> mod: ".." after a link goes up from
    // its target, as for the kernel.
    QVERIFY(QFile::link(QStringLiteral("real/sub"), m_root + QStringLiteral("/link")));
    // Both link targets are relative, so they resolve from the folder the link sits in, m_root.
    QVERIFY(QFile::link(QStringLiteral("mod"), m_root + QStringLiteral("/modlink")));
    // Opening for writing creates the file empty, and it is closed when ini goes out of scope; the
    // refusal row only needs something at that path that is not a folder.
    QFile ini(m_root + QStringLiteral("/mod/weapon_good.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // A relative folder is taken from the current directory.
    m_previousCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_root));
}

void TestCommandLine::cleanupTestCase()
{
    // Leaves the folder before m_dir removes it.
    QDir::setCurrent(m_previousCurrent);
}

// "@" stands for the test's folder, the current directory, which holds mod/
// (with a weapon_good.ini), other/, -reverse/, -style/, --choose-folder/,
// real/sub/, and the links link (to real/sub) and modlink (to mod).
QString TestCommandLine::place(QString text) const
{
    // Every "@" is replaced, so no row can use a literal "@" in a name.
    return text.replace(QLatin1Char('@'), m_root);
}

QStringList TestCommandLine::placed(QStringList arguments) const
{
    for (QString &argument : arguments)
        argument = place(argument);
    arguments.prepend(started);
    return arguments;
}

void TestCommandLine::starts_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("choose");          // asks for the folder first
    QTest::addColumn<QString>("folder");       // empty: the program's own folder
    QTest::addColumn<QStringList>("qtArguments");

    // An empty expected folder expands to an empty string, and starts() compares it as such.
    QTest::newRow("no argument: the program's own folder")
        << QStringList() << false << QString() << QStringList();
    QTest::newRow("a mod folder")
        << QStringList{"@/mod"} << false << "@/mod" << QStringList();
    QTest::newRow("a relative mod folder, taken from the current directory")
        << QStringList{"mod"} << false << "@/mod" << QStringList();
    QTest::newRow("a mod folder with a trailing separator, kept without it")
        << QStringList{"@/mod/"} << false << "@/mod" << QStringList();
    QTest::newRow("link/..: the folder that holds the link's target, as the kernel means it")
        << QStringList{"link/.."} << false << "@/real" << QStringList();
    QTest::newRow("link/../sub/./: the target itself")
        << QStringList{"@/link/../sub/./"} << false << "@/real/sub" << QStringList();
    QTest::newRow("a linked mod folder keeps its own name")
        << QStringList{"modlink"} << false << "@/modlink" << QStringList();
    QTest::newRow("--choose-folder")
        << QStringList{"--choose-folder"} << true << QString() << QStringList();
    QTest::newRow("-style and its value before the folder go to Qt")
        << QStringList{"-style", "Fusion", "@/mod"} << false << "@/mod" << QStringList{"-style", "Fusion"};
    QTest::newRow("--style=Fusion goes to Qt as -style Fusion")
        << QStringList{"--style=Fusion", "mod"} << false << "@/mod" << QStringList{"-style", "Fusion"};
    // -stylesheet takes "mod" as its value, so "other" is the only folder left; the mod/ folder
    // being present does not change that.
    QTest::newRow("a Qt option's value that names a folder is not the mod folder")
        << QStringList{"-stylesheet", "mod", "other"} << false << "@/other" << QStringList{"-stylesheet", "mod"};
    QTest::newRow("Qt's options in their order, repeated ones too")
        << QStringList{"-platform", "xcb", "-reverse", "mod", "-style", "Fusion", "-platform", "offscreen"}
        << false << "@/mod" << QStringList{"-platform", "xcb", "-reverse", "-style", "Fusion", "-platform", "offscreen"};
    // No folder is named here, so the expected folder is empty and every pair passes to Qt
    // unchanged and in order.
    QTest::newRow("every Qt option that takes a value")
        << QStringList{"-platformpluginpath", "p", "-platformtheme", "t", "-plugin", "i", "-qwindowgeometry", "g",
                       "-geometry", "g", "-qwindowtitle", "t", "-title", "t", "-qwindowicon", "i", "-icon", "i",
                       "-session", "s", "-qmljsdebugger", "q", "-display", ":0", "-name", "n", "-visual", "1"}
        << false << QString()
        << QStringList{"-platformpluginpath", "p", "-platformtheme", "t", "-plugin", "i", "-qwindowgeometry", "g",
                       "-geometry", "g", "-qwindowtitle", "t", "-title", "t", "-qwindowicon", "i", "-icon", "i",
                       "-session", "s", "-qmljsdebugger", "q", "-display", ":0", "-name", "n", "-visual", "1"};
    QTest::newRow("every Qt option that takes none")
        << QStringList{"-reverse", "-widgetcount", "-testability", "-nograb", "-dograb", "-qdevel", "-qdebug"}
        << false << QString()
        << QStringList{"-reverse", "-widgetcount", "-testability", "-nograb", "-dograb", "-qdevel", "-qdebug"};
    QTest::newRow("Qt's options with --choose-folder")
        << QStringList{"-style", "Fusion", "--choose-folder"} << true << QString() << QStringList{"-style", "Fusion"};
    QTest::newRow("after --, -reverse is a folder, not Qt's option")
        << QStringList{"--", "-reverse"} << false << "@/-reverse" << QStringList();
    QTest::newRow("Qt's -reverse before --, a folder of that name after it")
        << QStringList{"-reverse", "--", "-reverse"} << false << "@/-reverse" << QStringList{"-reverse"};
    QTest::newRow("after --, -style is a folder and takes no value")
        << QStringList{"--", "-style"} << false << "@/-style" << QStringList();
    QTest::newRow("after --, --choose-folder is a folder")
        << QStringList{"--", "--choose-folder"} << false << "@/--choose-folder" << QStringList();
}

void TestCommandLine::starts()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, choose);
    QFETCH(QString, folder);
    QFETCH(QStringList, qtArguments);

    // Every row in starts_data is one the program accepts: no message, and either UseFolder or
    // ChooseFolder.
    const app::StartRequest request = app::readCommandLine(placed(arguments));

    QCOMPARE(request.message, QString());
    QCOMPARE(request.action, choose ? app::StartRequest::Action::ChooseFolder : app::StartRequest::Action::UseFolder);
    // place() turns an empty expected folder into an empty string, and a row folder into m_root
    // plus its tail.
    QCOMPARE(request.folder, place(folder));
    QCOMPARE(request.qtArguments, qtArguments);
}

void TestCommandLine::refuses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason"); // the one line, less where the usage is

    QTest::newRow("a missing folder, named in full")
        << QStringList{"missing"} << "quorvik: cannot use \"@/missing\" as the mod folder: it does not exist.";
    QTest::newRow("a missing folder beside a link's target, named in full")
        << QStringList{"link/../missing"} << "quorvik: cannot use \"@/real/missing\" as the mod folder: it does not exist.";
    QTest::newRow("after --, a missing folder named like Qt's option")
        << QStringList{"--", "-nograb"} << "quorvik: cannot use \"@/-nograb\" as the mod folder: it does not exist.";
    QTest::newRow("weapon_good.ini itself in place of its folder")
        << QStringList{"@/mod/weapon_good.ini"}
        << "quorvik: cannot use \"@/mod/weapon_good.ini\" as the mod folder: it is not a folder.";
    // An empty argument, not a missing one: the list holds a single empty string after started.
    QTest::newRow("an empty folder name")
        << QStringList{""} << "quorvik: cannot use \"\" as the mod folder: the name is empty.";
    QTest::newRow("an unknown option")
        << QStringList{"--frobnicate", "@/mod"} << "quorvik: Unknown option 'frobnicate'.";
    // -style as the last argument leaves it with no value, so this is refused even though mod/
    // exists.
    QTest::newRow("Qt's option without its value")
        << QStringList{"mod", "-style"} << "quorvik: Missing value after '-style'.";
    QTest::newRow("two mod folders")
        << QStringList{"@/mod", "@/other"} << "quorvik: cannot use \"@/other\": give only one mod folder.";
    QTest::newRow("a second folder after --")
        << QStringList{"mod", "--", "-reverse"} << "quorvik: cannot use \"-reverse\": give only one mod folder.";
    QTest::newRow("a mod folder and --choose-folder")
        << QStringList{"--choose-folder", "@/mod"}
        << "quorvik: cannot use \"@/mod\" with --choose-folder: give a mod folder or --choose-folder, not both.";
}

void TestCommandLine::refuses()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);

    const app::StartRequest request = app::readCommandLine(placed(arguments));

    QCOMPARE(request.action, app::StartRequest::Action::Refuse);
    // Every refusal is one line followed by the same hint and a newline, so the rows give only the
    // part in front of the hint.
    QCOMPARE(request.message, place(reason) + QStringLiteral(" Try \"quorvik --help\".\n"));
}

void TestCommandLine::prints_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<QStringList>("mentions");
    QTest::addColumn<QStringList>("leavesOut");

    // Lines from Qt's own option list: --help and -h must leave them out, and --help-all must list
    // them.
    const QStringList qtOptions{"  --platform <name[:options]> ", "  --style <style> ", "  --reverse "};
    QTest::newRow("--help")
        << QStringList{"--help"} << usage
        << QStringList{"  --choose-folder ", "  -v, --version ", "  --help-all ", "  MOD_FOLDER "} << qtOptions;
    QTest::newRow("-h")
        << QStringList{"-h"} << usage << QStringList{"  --choose-folder "} << qtOptions;
    QTest::newRow("--help with a folder and Qt's options")
        << QStringList{"-style", "Fusion", "--help", "@/mod"} << usage << QStringList{"  --choose-folder "} << qtOptions;
    // Here the mentions include Qt's options, and nothing has to be left out.
    QTest::newRow("--help-all lists Qt's options too")
        << QStringList{"--help-all"} << usage << (QStringList{"  --choose-folder "} + qtOptions) << QStringList();
    QTest::newRow("--version")
        << QStringList{"--version"} << QStringLiteral("Quorvik " QUORVIK_VERSION) << QStringList() << QStringList();
    QTest::newRow("-v")
        << QStringList{"-v"} << QStringLiteral("Quorvik " QUORVIK_VERSION) << QStringList() << QStringList();
}

void TestCommandLine::prints()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, firstLine);
    QFETCH(QStringList, mentions);
    QFETCH(QStringList, leavesOut);

    const app::StartRequest request = app::readCommandLine(placed(arguments));

    QCOMPARE(request.action, app::StartRequest::Action::Print);
    // Section 0 of the message is the text before its first newline.
    QCOMPARE(request.message.section(QLatin1Char('\n'), 0, 0), firstLine);
    QVERIFY(request.message.endsWith(QLatin1Char('\n')));
    for (const QString &mention : mentions)
        QVERIFY2(request.message.contains(mention), qPrintable(mention + QStringLiteral(" in:\n") + request.message));
    for (const QString &left : leavesOut)
        QVERIFY2(!request.message.contains(left), qPrintable(left + QStringLiteral(" in:\n") + request.message));
}

void TestCommandLine::decodesArgumentsAsTheirFileNames()
{
    // The string is split after \xb6 because a hex escape takes every hex digit that follows it,
    // and 'd' is one; joined, it would read as a single escape \xb6d.
    const char *argv[] = {"quorvik", "-style", "mods/m\xc3\xb6""d", nullptr};
    // The count 3 leaves out the closing null pointer.
    QCOMPARE(app::decodeArguments(3, argv),
             (QStringList{QStringLiteral("quorvik"), QStringLiteral("-style"), QFile::decodeName("mods/m\xc3\xb6""d")}));
    // This pins the decoded text itself, not only its agreement with QFile::decodeName.
    QCOMPARE(app::decodeArguments(3, argv).at(2), QStringLiteral("mods/m\u00f6d"));
}

// Folder names as old archives and other systems leave them: the program
// gets them as bytes, and must reach that folder, not the lookalike that a
// decoding to text would name (made beside it here).
void TestCommandLine::startsOnAnyBytes_data()
{
    QTest::addColumn<QByteArray>("name");

    QTest::newRow("Latin-1 Waffen_f\\xFCr") << QByteArray("Waffen_f\xfcr");
    QTest::newRow("a lone continuation byte") << QByteArray("mod\x80");
    QTest::newRow("an overlong sequence") << QByteArray("mod\xc0\xaf");
    // Valid UTF-8 survives decoding unchanged, so for this row the lookalike is the folder itself
    // and only one folder is made.
    QTest::newRow("valid UTF-8 f\u00fcr") << QByteArray("Waffen_f\xc3\xbcr");
    QTest::newRow("a newline") << QByteArray("two\nlines");
}

void TestCommandLine::startsOnAnyBytes()
{
    QFETCH(QByteArray, name);

    // Works in bytes throughout, so the folder is made under its exact name.
    const QByteArray root = QFile::encodeName(m_root);
    QCOMPARE(::mkdir((root + '/' + name).constData(), 0700), 0);
    // QString::fromUtf8 turns each invalid sequence into U+FFFD, so for "mod\x80" this names "mod"
    // followed by the bytes EF BF BD, a different folder.
    const QByteArray lookalike = root + '/' + QString::fromUtf8(name).toUtf8();
    // Only when the names differ; a second mkdir of the same path would fail.
    if (lookalike != root + '/' + name)
        QCOMPARE(::mkdir(lookalike.constData(), 0700), 0);

    // Each name is given three ways: absolute, relative to the current directory m_root, and
    // through the link. For the last, link is real/sub, so link/.. is real and link/../.. is
    // m_root.
    for (const QByteArray &given : {root + '/' + name, name, QByteArray("link/../../") + name}) {
        const char *argv[] = {"quorvik", given.constData(), nullptr};
        // decodeArguments turns the raw bytes into text first, as the program gets its arguments.
        const app::StartRequest request = app::readCommandLine(app::decodeArguments(2, argv));
        QCOMPARE(request.message, QString());
        QCOMPARE(request.action, app::StartRequest::Action::UseFolder);
        // Turned back to bytes, the folder must be the original name and never the lookalike made
        // beside it.
        QCOMPARE(ini::fileNameBytes(request.folder), root + '/' + name);
    }
    ::rmdir((root + '/' + name).constData());
    ::rmdir(lookalike.constData());
}

void TestCommandLine::refusalShowsTheBytes_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("made");     // a file of that name is there
    QTest::addColumn<QString>("reason");

    QTest::newRow("a file, not a folder, named Waffen_f\\xFCr")
        << QByteArray("Waffen_f\xfcr") << true
        << "quorvik: cannot use \"@/Waffen_f\\xFCr\" as the mod folder: it is not a folder.";
    QTest::newRow("a missing folder with a lone continuation byte")
        << QByteArray("mod\x80") << false
        << "quorvik: cannot use \"@/mod\\x80\" as the mod folder: it does not exist.";
    // The newline is written as \x0A, which keeps the refusal on one line.
    QTest::newRow("a missing folder with a newline, on one line")
        << QByteArray("two\nlines") << false
        << "quorvik: cannot use \"@/two\\x0Alines\" as the mod folder: it does not exist.";
    // Split on the space into "mod" and the Latin-1 name; mod/ exists, so the second argument is
    // refused by its bytes, with \xFC written out.
    QTest::newRow("a second folder named by its bytes")
        << QByteArray("mod Waffen_f\xfcr") << false
        << "quorvik: cannot use \"Waffen_f\\xFCr\": give only one mod folder.";
}

void TestCommandLine::refusalShowsTheBytes()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, made);
    QFETCH(QString, reason);

    // Beside a file, its lookalike is a folder: the checks must be of the file.
    const QByteArray path = QFile::encodeName(m_root) + '/' + name;
    const QByteArray lookalike = QFile::encodeName(m_root) + '/' + QString::fromUtf8(name).toUtf8();
    // With a file at the exact bytes and a folder at the lookalike, a check made on decoded text
    // would find the folder and accept it; only a check on the bytes gives "it is not a folder".
    if (made) {
        QCOMPARE(::close(::creat(path.constData(), 0600)), 0);
        QCOMPARE(::mkdir(lookalike.constData(), 0700), 0);
    }
    // The space stands for an argument boundary; row names without one give a single argument.
    QList<QByteArray> given = name.split(' ');
    // The pointers point into the byte arrays in given, which lives until the end of the function,
    // after the call.
    std::vector<const char *> argv{"quorvik"};
    for (const QByteArray &argument : given)
        argv.push_back(argument.constData());
    argv.push_back(nullptr);

    // The count leaves out the closing null pointer, as argc does.
    const app::StartRequest request = app::readCommandLine(app::decodeArguments(int(argv.size()) - 1, argv.data()));
    // Removed before the comparisons, since a failing QCOMPARE returns at once and would leave the
    // file and folder behind.
    if (made) {
        ::unlink(path.constData());
        ::rmdir(lookalike.constData());
    }

    QCOMPARE(request.action, app::StartRequest::Action::Refuse);
    QCOMPARE(request.message, place(reason) + QStringLiteral(" Try \"quorvik --help\".\n"));
}

// Runs the cases under a QCoreApplication; none of them needs a display.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
