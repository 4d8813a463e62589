// The command line through the real program, on the X display and in a text
// console without one: what each command line prints, its exit status, and
// which weapon_good.ini the first answer of a "New Weapon" run lands in. The
// program is a copy in a folder of its own, beside a mod folder that already
// holds a weapon_good.ini.
#include "../lib/ByteNames.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Anchored regular expression handed to xdotool's --name search, so it matches the main window's
// whole title and no window whose title merely contains it.
const QString mainTitle = QStringLiteral("^\\.::Quorvik::\\. Written by Tavlen \\(Brisdane\\)$");
const QByteArray existingRecord = "[Good]\r\nnickname=li_existing\r\n";
// Holds "@", so place() must turn it into the test's folder before it is compared with the first
// line of --help output.
const QString usage = QStringLiteral("Usage: @/program/quorvik [options] [MOD_FOLDER]");

// Runs xdotool with the given arguments, waits up to ten seconds and returns its trimmed standard
// output; a failure or timeout only yields less text, often empty, so callers poll and do not rely
// on the exit status.
QString xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(10000);
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// The program's shown window whose title matches, or an empty text.
QString windowNamed(qint64 pid, const QString &title)
{
    // All of --onlyvisible, --pid and --name must hold; xdotool prints one window id per line, and
    // section keeps the first, which is empty when nothing matched yet.
    return xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                    QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"), title})
        .section(QLatin1Char('\n'), 0, 0);
}

// A file that is missing or unreadable reads as empty, so polling for a record simply keeps
// failing until the file appears.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestCommandLineProgram : public QObject {
    Q_OBJECT

private slots:
    // Fails the whole run without DISPLAY: even the text-console rows need the display-backed rows
    // beside them, and those rows remove DISPLAY only from the program's own environment.
    void initTestCase();
    void commandLine_data();
    void commandLine();
    void qtReceivesItsOwnOptionsOnly_data();
    void qtReceivesItsOwnOptionsOnly();
    void folderOfAnyBytes_data();
    void folderOfAnyBytes();

private:
    // "New Weapon" and the first prompt answered, on a program that is running.
    void answerFirstPrompt(qint64 pid, const QString &nickname);
};

void TestCommandLineProgram::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QFAIL("needs an X display; run it through scripts/test.sh");
}

void TestCommandLineProgram::commandLine_data()
{
    // "@" stands for the test's folder, which holds program/quorvik, mod/ with
    // its weapon_good.ini, and is the current directory of the program.
    QTest::addColumn<QStringList>("arguments");
    // A status of -1 selects the other branch in commandLine: answer the first prompt, wait for
    // the record, then kill the program.
    QTest::addColumn<int>("status");         // -1: the program stays up
    QTest::addColumn<QString>("output");     // its standard output: first line
    QTest::addColumn<QStringList>("mentions"); // ... and what else it holds
    // The expected line gets " Try \"quorvik --help\"." appended in commandLine before it is
    // compared, so rows give only the reason.
    QTest::addColumn<QString>("error");      // standard error's one line, less where the usage is
    QTest::addColumn<QString>("writes");     // the weapon_good.ini a run writes
    QTest::addColumn<bool>("display");       // false: started in a text console
    // Entries ending in "/" become folders only; any other entry becomes a file holding
    // existingRecord, with its parent folders made first.
    QTest::addColumn<QStringList>("layout"); // more folders (ending in "/") and weapon_good.ini files

    // No weapon_good.ini is laid out beside the copy, so this run has to create one there.
    QTest::newRow("no argument: the program's own folder")
        << QStringList() << -1 << QString() << QStringList() << QString() << "@/program/weapon_good.ini"
        << true << QStringList();
    QTest::newRow("a mod folder")
        << QStringList{"@/mod"} << -1 << QString() << QStringList() << QString() << "@/mod/weapon_good.ini"
        << true << QStringList();
    // Resolved against the working directory, which commandLine sets to the test's folder, so
    // "mod" means "@/mod".
    QTest::newRow("a relative mod folder, taken from the current directory")
        << QStringList{"mod"} << -1 << QString() << QStringList() << QString() << "@/mod/weapon_good.ini"
        << true << QStringList();
    QTest::newRow("a mod folder after Qt's own -style option")
        << QStringList{"-style", "Fusion", "@/mod"} << -1 << QString() << QStringList() << QString()
        << "@/mod/weapon_good.ini" << true << QStringList();
    // The refusal names the folder in full: "missing" given relative comes back as "@/missing".
    QTest::newRow("a missing folder, named in full")
        << QStringList{"missing"} << 2 << QString() << QStringList()
        << "quorvik: cannot use \"@/missing\" as the mod folder: it does not exist." << QString()
        << true << QStringList();
    QTest::newRow("weapon_good.ini itself in place of its folder")
        << QStringList{"@/mod/weapon_good.ini"} << 2 << QString() << QStringList()
        << "quorvik: cannot use \"@/mod/weapon_good.ini\" as the mod folder: it is not a folder." << QString()
        << true << QStringList();
    QTest::newRow("an unknown option")
        << QStringList{"--frobnicate", "@/mod"} << 2 << QString() << QStringList()
        << "quorvik: Unknown option 'frobnicate'." << QString() << true << QStringList();
    // The second folder is the one named in the refusal; the first is accepted.
    QTest::newRow("two mod folders")
        << QStringList{"@/mod", "@/program"} << 2 << QString() << QStringList()
        << "quorvik: cannot use \"@/program\": give only one mod folder." << QString() << true << QStringList();
    QTest::newRow("a mod folder and --choose-folder")
        << QStringList{"--choose-folder", "@/mod"} << 2 << QString() << QStringList()
        << "quorvik: cannot use \"@/mod\" with --choose-folder: give a mod folder or --choose-folder, not both."
        << QString() << true << QStringList();
    // Each mention is a substring checked anywhere in standard output, beyond the usage line
    // compared as the first line.
    QTest::newRow("--help")
        << QStringList{"--help"} << 0 << usage
        << QStringList{"  --choose-folder ", "  -v, --version ", "  MOD_FOLDER "} << QString() << QString()
        << true << QStringList();
    // QUORVIK_VERSION is a string macro joined to the literal at compile time.
    QTest::newRow("--version")
        << QStringList{"--version"} << 0 << QStringLiteral("Quorvik " QUORVIK_VERSION) << QStringList()
        << QString() << QString() << true << QStringList();
    QTest::newRow("--help in a text console, without a display")
        << QStringList{"--help"} << 0 << usage << QStringList{"  --choose-folder "} << QString() << QString()
        << false << QStringList();
    QTest::newRow("--version in a text console, without a display")
        << QStringList{"--version"} << 0 << QStringLiteral("Quorvik " QUORVIK_VERSION) << QStringList()
        << QString() << QString() << false << QStringList();
    QTest::newRow("a missing folder in a text console, without a display")
        << QStringList{"/nonexistent"} << 2 << QString() << QStringList()
        << "quorvik: cannot use \"/nonexistent\" as the mod folder: it does not exist." << QString()
        << false << QStringList();
    // After "--", "-reverse" is a mod folder, resolved against the test's folder, where this row
    // lays out nothing.
    QTest::newRow("after --, a missing folder named like Qt's -reverse, without a display")
        << QStringList{"--", "-reverse"} << 2 << QString() << QStringList()
        << "quorvik: cannot use \"@/-reverse\" as the mod folder: it does not exist." << QString()
        << false << QStringList();
    QTest::newRow("Qt's -platform before a missing folder, without a display")
        << QStringList{"-platform", "xcb", "missing"} << 2 << QString() << QStringList()
        << "quorvik: cannot use \"@/missing\" as the mod folder: it does not exist." << QString()
        << false << QStringList();
    QTest::newRow("an unknown option, without a display")
        << QStringList{"--frobnicate"} << 2 << QString() << QStringList()
        << "quorvik: Unknown option 'frobnicate'." << QString() << false << QStringList();
    // The layout makes the "-reverse" folder but no file in it, so the run creates its
    // weapon_good.ini.
    QTest::newRow("after --, a folder named like Qt's -reverse")
        << QStringList{"--", "-reverse"} << -1 << QString() << QStringList() << QString()
        << "@/-reverse/weapon_good.ini" << true << QStringList{"-reverse/"};
    // The first "-reverse" is Qt's option and the one after "--" is the folder; the record must
    // land in the folder.
    QTest::newRow("Qt's -reverse before --, a folder of that name after it")
        << QStringList{"-reverse", "--", "-reverse"} << -1 << QString() << QStringList() << QString()
        << "@/-reverse/weapon_good.ini" << true << QStringList{"-reverse/"};
    // Only DATA/EQUIPMENT/weapon_good.ini is laid out, and commandLine checks that
    // game/weapon_good.ini never appears.
    QTest::newRow("the top folder of a game: DATA/EQUIPMENT/weapon_good.ini below it")
        << QStringList{"@/game"} << -1 << QString() << QStringList() << QString()
        << "@/game/DATA/EQUIPMENT/weapon_good.ini" << true << QStringList{"game/DATA/EQUIPMENT/weapon_good.ini"};
    // Given relative, and with the names laid out in mixed case, the record must land in that
    // existing file as spelled.
    QTest::newRow("the top folder of a mod, its names in other cases")
        << QStringList{"game"} << -1 << QString() << QStringList() << QString()
        << "@/game/data/Equipment/WEAPON_GOOD.INI" << true << QStringList{"game/data/Equipment/WEAPON_GOOD.INI"};
}

void TestCommandLineProgram::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, output);
    QFETCH(QStringList, mentions);
    QFETCH(QString, error);
    QFETCH(QString, writes);
    QFETCH(bool, display);
    QFETCH(QStringList, layout);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Canonical, so the text substituted for "@" matches the real path even when the temporary
    // folder sits behind a symbolic link.
    const QString root = QDir(dir.path()).canonicalPath();
    // Replaces every "@", e.g. "@/mod" becomes root + "/mod"; used on arguments and on expected
    // output alike.
    const auto place = [&root](QString text) { return text.replace(QLatin1Char('@'), root); };
    for (QString &argument : arguments)
        argument = place(argument);

    const QString program = root + QStringLiteral("/program/quorvik");
    const QString modIni = root + QStringLiteral("/mod/weapon_good.ini");
    const QString programIni = root + QStringLiteral("/program/weapon_good.ini");
    QVERIFY(QDir(root).mkpath(QStringLiteral("program")));
    QVERIFY(QDir(root).mkpath(QStringLiteral("mod")));
    // A copy in a folder of its own, so the no-argument row writes beside the copy and not beside
    // the build.
    QVERIFY(QFile::copy(QStringLiteral(QUORVIK_PROGRAM), program));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // mod/weapon_good.ini is laid out for every row, ahead of the row's own entries.
    for (const QString &path : QStringList{QStringLiteral("mod/weapon_good.ini")} + layout) {
        // For a folder entry the path itself is made; for a file entry, its parent folder.
        QVERIFY(QDir(root).mkpath(path.endsWith(QLatin1Char('/')) ? path : QFileInfo(path).path()));
        if (path.endsWith(QLatin1Char('/')))
            continue;
        QFile ini(root + QLatin1Char('/') + path);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // Each laid-out file starts with existingRecord, which the checks after the run compare
        // against.
        ini.write(existingRecord);
    }

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Display rows use the X display; the text-console rows then drop this and both display
    // variables, leaving Qt no display to reach.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    if (!display) {
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    }
    process.setProcessEnvironment(environment);
    // The working directory is the test's folder, which is what relative arguments such as "mod"
    // or "-reverse" resolve against.
    process.setWorkingDirectory(root);
    process.start(program, arguments);
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));

    // Rows with a status expect the program to end by itself within a minute.
    if (status >= 0) {
        QVERIFY2(process.waitForFinished(60000), "the program did not end by itself");
        const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
        // Split on newlines, so a message that ends in a newline leaves a trailing empty entry,
        // which the expected list below includes.
        const QStringList err = QString::fromLocal8Bit(process.readAllStandardError()).split(QLatin1Char('\n'));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), status);
        // An empty expected output means standard output must be empty, not merely unchecked.
        if (output.isEmpty())
            QCOMPARE(out, QString());
        else
            QCOMPARE(out.section(QLatin1Char('\n'), 0, 0), place(output));
        for (const QString &mention : mentions)
            QVERIFY2(out.contains(mention), qPrintable(mention));
        // Without an expected error, standard error may hold other messages, but none of the
        // program's "quorvik:" lines.
        if (error.isEmpty()) {
            QVERIFY2(!err.join(QLatin1Char('\n')).contains(QStringLiteral("quorvik:")), qPrintable(err.join(QLatin1Char('\n'))));
        } else {
            // The reason and where the usage is, on one line, and nothing
            // else: told before anything needs a display.
            QCOMPARE(err, (QStringList{place(error) + QStringLiteral(" Try \"quorvik --help\"."), QString()}));
        }
    } else {
        // The program stays up, so the test drives its window to make it write.
        answerFirstPrompt(process.processId(), QStringLiteral("li_cli"));
        // Polls for up to thirty seconds, since the record is written after the prompt is answered
        // in another process.
        QTRY_VERIFY_WITH_TIMEOUT(contents(place(writes)).contains("nickname=li_cli\r\n"), 30000);
        // Killed, because the program has no way to end on its own here.
        process.kill();
        process.waitForFinished();
    }

    // Nothing else was written: the mod's file is as it was unless the run
    // wrote there, and nothing appeared beside the program unless it did.
    if (place(writes) != modIni)
        QCOMPARE(contents(modIni), existingRecord);
    // Holds for refused runs too: a refusal must not leave a weapon_good.ini beside the program.
    if (place(writes) != programIni)
        QVERIFY(!QFile::exists(programIni));
    // A file that was there keeps its record before the run's, and the top
    // folder of a game gets no weapon_good.ini of its own.
    if (layout.contains(QString(writes).remove(QStringLiteral("@/"))))
        QVERIFY(contents(place(writes)).startsWith(existingRecord));
    // Checked for every row, as a file that only a wrong guess about a game's top folder could
    // make.
    QVERIFY(!QFile::exists(root + QStringLiteral("/game/weapon_good.ini")));
}

void TestCommandLineProgram::qtReceivesItsOwnOptionsOnly_data()
{
    // "@" stands for the test's folder, as above.
    QTest::addColumn<QStringList>("arguments");
    // One argument per line as the preloaded spy wrote them, without the program's own name.
    QTest::addColumn<QStringList>("qtReceives"); // what QApplication is given after the program's name
    QTest::addColumn<QString>("resourceName");   // the main window's X resource name; empty: no main window

    // The mod folder after Qt's options is not handed to Qt, and "-name" sets the window's
    // resource name.
    QTest::newRow("Qt's options and a mod folder: the folder stays the program's")
        << QStringList{"-name", "qvk_probe", "-reverse", "@/mod"} << QStringList{"-name", "qvk_probe", "-reverse"}
        << "qvk_probe";
    QTest::newRow("Qt's -reverse before --, a folder of that name after it")
        << QStringList{"-reverse", "--", "-reverse"} << QStringList{"-reverse"} << "quorvik";
    // No resource name, so no main window is looked for in this row.
    QTest::newRow("the program's own option beside Qt's")
        << QStringList{"--choose-folder", "-style", "Fusion"} << QStringList{"-style", "Fusion"} << QString();
    // Qt's options given with two dashes reach QApplication with one.
    QTest::newRow("Qt's options with two dashes")
        << QStringList{"--style", "Fusion", "--name", "qvk_dashes", "@/mod"}
        << QStringList{"-style", "Fusion", "-name", "qvk_dashes"} << "qvk_dashes";
}

// What the program hands to QApplication, seen from inside the real program,
// and one of those options at work on the X display.
void TestCommandLineProgram::qtReceivesItsOwnOptionsOnly()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, qtReceives);
    QFETCH(QString, resourceName);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = QDir(dir.path()).canonicalPath();
    for (QString &argument : arguments)
        argument.replace(QLatin1Char('@'), root);
    QVERIFY(QDir(root).mkpath(QStringLiteral("mod")));
    // The folder exists so the row whose argument after "--" is "-reverse" starts with a valid mod
    // folder.
    QVERIFY(QDir(root).mkpath(QStringLiteral("-reverse")));
    const QString received = root + QStringLiteral("/qt-arguments");

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Preloads the spy, which records the arguments the program hands to QApplication.
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QT_ARGUMENTS_SPY));
    environment.insert(QStringLiteral("QUORVIK_QT_ARGUMENTS_FILE"), received);
    // Under AddressSanitizer, the spy comes before the sanitizer's runtime.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(root);
    // The build's program itself, not a copy: only what it hands to Qt is checked here.
    process.start(QStringLiteral(QUORVIK_PROGRAM), arguments);
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
    // Kills and reaps the program on every exit from this function, including a failed check that
    // returns early.
    const auto stop = qScopeGuard([&process] {
        process.kill();
        process.waitForFinished();
    });

    // The spy renames its ".part" file into place only after closing it, so the name's existence
    // means the list is whole.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(received), 30000);
    // SkipEmptyParts drops the empty entry after the last newline.
    QCOMPARE(QString::fromLocal8Bit(contents(received)).split(QLatin1Char('\n'), Qt::SkipEmptyParts), qtReceives);
    if (!resourceName.isEmpty()) {
        QString main;
        // The assignment inside the polled condition leaves the found window's id in main.
        QTRY_VERIFY_WITH_TIMEOUT(!(main = windowNamed(process.processId(), mainTitle)).isEmpty(), 30000);
        QProcess xprop;
        // xprop prints WM_CLASS as the resource name followed by the class name.
        xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), main, QStringLiteral("WM_CLASS")});
        QVERIFY(xprop.waitForFinished(10000));
        QCOMPARE(QString::fromLocal8Bit(xprop.readAllStandardOutput()).trimmed(),
                 QStringLiteral("WM_CLASS(STRING) = \"%1\", \"Quorvik\"").arg(resourceName));
    }
}

void TestCommandLineProgram::folderOfAnyBytes_data()
{
    // Names as bytes below the test's folder, each laid out with
    // existingRecord in every file; the lookalike of a name (what decoding it
    // as UTF-8 makes of it) is laid out too, and must stay as it is.
    QTest::addColumn<QByteArray>("argument"); // the mod folder, relative to the test's folder; empty: none
    // Byte paths below the test's folder; entries ending in "/" are folders, others are files
    // holding existingRecord.
    QTest::addColumn<QList<QByteArray>>("layout");
    QTest::addColumn<QByteArray>("programFolder"); // where the program is copied; made unless laid out
    // The path is relative to the test's folder; when it is empty the program must refuse and exit
    // with status 2.
    QTest::addColumn<QByteArray>("writes");   // the file the run writes; empty: refused
    QTest::addColumn<QString>("error");       // standard error's one line, less where the usage is

    // The lookalike folder and file are laid out too and checked unchanged at the end, so a record
    // that reached the lookalike fails.
    QTest::newRow("a mod folder named Waffen_f\\xFCr: the record lands in its weapon_good.ini")
        << QByteArray("Waffen_f\xfcr")
        << QList<QByteArray>{"Waffen_f\xfcr/", "Waffen_f\xfcr/weapon_good.ini", "Waffen_f\xef\xbf\xbdr/",
                             "Waffen_f\xef\xbf\xbdr/weapon_good.ini"}
        << QByteArray("program") << QByteArray("Waffen_f\xfcr/weapon_good.ini") << QString();
    QTest::newRow("the game's top folder named Waffen_f\\xFCr: DATA/EQUIPMENT below it")
        << QByteArray("Waffen_f\xfcr")
        << QList<QByteArray>{"Waffen_f\xfcr/", "Waffen_f\xfcr/DATA/", "Waffen_f\xfcr/DATA/EQUIPMENT/",
                             "Waffen_f\xfcr/DATA/EQUIPMENT/weapon_good.ini"}
        << QByteArray("program") << QByteArray("Waffen_f\xfcr/DATA/EQUIPMENT/weapon_good.ini") << QString();
    // The refusal writes the byte as an escape with uppercase hex digits, as the expected text
    // shows.
    QTest::newRow("Waffen_f\\xFCr is a file: the refusal shows its byte")
        << QByteArray("Waffen_f\xfcr") << QList<QByteArray>{"Waffen_f\xfcr"} << QByteArray("program") << QByteArray()
        << "quorvik: cannot use \"@/Waffen_f\\xFCr\" as the mod folder: it is not a folder.";
    QTest::newRow("a missing folder with a lone continuation byte: the refusal shows it")
        << QByteArray("mod\x80") << QList<QByteArray>() << QByteArray("program") << QByteArray()
        << "quorvik: cannot use \"@/mod\\x80\" as the mod folder: it does not exist.";
    // An empty argument passes no mod folder at all, so the record lands beside the program inside
    // the byte-named folder.
    QTest::newRow("the program in a folder named Waffen_f\\xFCr, no mod folder: the record lands beside it")
        << QByteArray()
        << QList<QByteArray>{"Waffen_f\xfcr/", "Waffen_f\xfcr/weapon_good.ini", "Waffen_f\xef\xbf\xbdr/",
                             "Waffen_f\xef\xbf\xbdr/weapon_good.ini"}
        << QByteArray("Waffen_f\xfcr") << QByteArray("Waffen_f\xfcr/weapon_good.ini") << QString();
}

// The name goes to the program as bytes, through a shell: QProcess would
// encode the arguments as UTF-8 text. The locale is UTF-8, as on a desktop.
void TestCommandLineProgram::folderOfAnyBytes()
{
    QFETCH(QByteArray, argument);
    QFETCH(QList<QByteArray>, layout);
    QFETCH(QByteArray, programFolder);
    QFETCH(QByteArray, writes);
    QFETCH(QString, error);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Declared after dir, so it is destroyed before dir's own cleanup runs.
    const bytenames::RemovedTree removed(dir.path());
    const QString root = QDir(dir.path()).canonicalPath();
    // Byte form of the root, to which the byte names are joined.
    const QByteArray rootBytes = QFile::encodeName(root);
    for (const QByteArray &path : layout)
        QVERIFY2(bytenames::makeAt(rootBytes + '/' + path, existingRecord), path.constData());
    // The program's folder is made unless the layout already lays it out, as in the last row.
    if (!layout.contains(programFolder + '/'))
        QVERIFY(bytenames::makeAt(rootBytes + '/' + programFolder + '/'));
    const QByteArray program = rootBytes + '/' + programFolder + "/quorvik";
    // The program's bytes go in through bytenames as well, since its folder's name may be one that
    // no UTF-8 text holds.
    QVERIFY(bytenames::makeAt(program, bytenames::readAt(QUORVIK_PROGRAM)));
    // Owner read, write and execute, as the copy in commandLine gets.
    QCOMPARE(::chmod(program.constData(), 0700), 0);

    // Escapes every byte, ASCII included, as \xNN in lowercase hex, e.g. byte 0x80 becomes "\x80",
    // so the shell receives only ASCII text.
    const auto hex = [](const QByteArray &bytes) {
        QString escaped;
        for (const char byte : bytes)
            escaped += QStringLiteral("\\x%1").arg(uint(uchar(byte)), 2, 16, QLatin1Char('0'));
        return escaped;
    };
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Both set so the program decodes names as UTF-8 whatever the machine's locale is.
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(root);
    // printf '%b' turns the escapes in $0 and $1 back into bytes; ${1:+...} drops the argument
    // when $1 is empty, so an empty name passes no argument rather than an empty one.
    const QString script = QStringLiteral("exec \"$(printf '%b' \"$0\")\" ${1:+\"$(printf '%b' \"$1\")\"}");
    process.start(QStringLiteral("bash"), {QStringLiteral("-c"), script, hex(program), hex(argument)});
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));

    if (writes.isEmpty()) {
        QVERIFY2(process.waitForFinished(60000), "the program did not end by itself");
        // Refusals exit with status 2, as in commandLine's rows.
        QCOMPARE(process.exitCode(), 2);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        // The whole of standard error must be this one line, with "@" replaced and its escapes
        // kept as text.
        QCOMPARE(err, QString(error).replace(QLatin1Char('@'), root) + QStringLiteral(" Try \"quorvik --help\".\n"));
    } else {
        answerFirstPrompt(process.processId(), QStringLiteral("li_bytes"));
        QTRY_VERIFY_WITH_TIMEOUT(bytenames::readAt(rootBytes + '/' + writes).contains("nickname=li_bytes\r\n"), 30000);
        process.kill();
        process.waitForFinished();
        // The file keeps its record, then one empty line, then the run's: existingRecord ends in
        // "\r\n" and another "\r\n" follows it.
        QCOMPARE(bytenames::readAt(rootBytes + '/' + writes), existingRecord + "\r\n[Good]\r\nnickname=li_bytes\r\n");
    }
    // Nothing else was written, nor made.
    for (const QByteArray &path : layout) {
        // Every other laid-out file, the lookalike's included, still holds only existingRecord.
        if (path != writes && !path.endsWith('/'))
            QCOMPARE(bytenames::readAt(rootBytes + '/' + path), existingRecord);
    }
    // Top-level names expected in the test's folder: the program's folder when it was made here,
    // and each layout entry without a "/" inside it.
    QList<QByteArray> top;
    if (!layout.contains(programFolder + '/'))
        top << programFolder;
    for (const QByteArray &path : layout) {
        // chopped(1) drops a folder's trailing "/", so "Waffen_f\xfcr/" counts as top level while
        // "Waffen_f\xfcr/weapon_good.ini" does not.
        if (!path.chopped(1).contains('/'))
            top << (path.endsWith('/') ? path.chopped(1) : path);
    }
    // Sorted before comparing with the entries bytenames finds under the root, so any extra file
    // or folder fails the check.
    std::sort(top.begin(), top.end());
    QCOMPARE(bytenames::entriesAt(rootBytes), top);
}

void TestCommandLineProgram::answerFirstPrompt(qint64 pid, const QString &nickname)
{
    QString main;
    QTRY_VERIFY_WITH_TIMEOUT(!(main = windowNamed(pid, mainTitle)).isEmpty(), 30000);
    // Raised first so the click at window-relative coordinates lands on this window and not on one
    // above it.
    xdotool({QStringLiteral("windowraise"), main});
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), main, QStringLiteral("196"),
             QStringLiteral("12"), QStringLiteral("click"), QStringLiteral("1")}); // "New Weapon"

    QString prompt;
    // The prompt is found by its own title and must belong to the same process.
    QTRY_VERIFY_WITH_TIMEOUT(!(prompt = windowNamed(pid, QStringLiteral("^Form1$"))).isEmpty(), 30000);
    xdotool({QStringLiteral("windowfocus"), prompt});
    // Typing starts only once the X focus is on the prompt, polled for up to thirty seconds.
    QTRY_COMPARE_WITH_TIMEOUT(xdotool({QStringLiteral("getwindowfocus")}), prompt, 30000);
    // Typed twice over a select-all: keys that reach the prompt before its
    // field has the focus are not lost for the answer.
    const QStringList type{QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), nickname};
    // The first typing may partly land before the field has focus; select-all and the second
    // typing replace whatever it left, and Return submits the answer.
    xdotool(type);
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
    xdotool(type);
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
}

// The test runs without a GUI of its own; every window it drives belongs to the program it starts.
QTEST_GUILESS_MAIN(TestCommandLineProgram)
#include "tst_commandline_program.moc"
