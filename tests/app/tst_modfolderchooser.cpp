// --choose-folder before the window opens: where the chooser starts, what is
// kept for next time, and that Cancel keeps nothing. The chooser is a stub
// that records where it was opened and answers as a row says. The user's home
// is a folder of the test, where a row may lay out a Wine prefix.
#include "app/ModFolderChooser.h"

#include "../lib/ByteNames.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Gives its answers in turn, then cancels.
class StubChooser : public app::FolderChooser {
public:
    explicit StubChooser(QStringList answers) : m_answers(std::move(answers)) {}

    // Records each call, so the test can check how often and where it was asked. Once the answers
    // run out, it returns an empty string, which stands for Cancel.
    QString chooseFolder(const QString &title, const QString &startFolder) override
    {
        titles << title;
        startFolders << startFolder;
        return m_answers.isEmpty() ? QString() : m_answers.takeFirst();
    }

    void tell(const QString &message) override { told << message; }

    QStringList titles;
    QStringList startFolders;
    QStringList told;

private:
    QStringList m_answers;
};

} // namespace

class TestModFolderChooser : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void choose_data();
    void choose();
    void nameItCannotKeep_data();
    void nameItCannotKeep();

private:
    // HOME and WINEPREFIX as found at start, restored when the test case ends.
    QByteArray m_home;
    QByteArray m_winePrefix;
};

void TestModFolderChooser::initTestCase()
{
    // The rows overwrite HOME and WINEPREFIX for the whole process, so the original values are
    // kept here.
    m_home = qgetenv("HOME");
    m_winePrefix = qgetenv("WINEPREFIX");
}

void TestModFolderChooser::cleanupTestCase()
{
    qputenv("HOME", m_home);
    // qgetenv gives a null array when the variable is not set. Only then is it unset again, so a
    // variable that was set but empty is restored as set.
    if (m_winePrefix.isNull())
        qunsetenv("WINEPREFIX");
    else
        qputenv("WINEPREFIX", m_winePrefix);
}

void TestModFolderChooser::choose_data()
{
    // "@" stands for the test's folder, which holds mod/, other/ and the
    // user's home, home/.
    QTest::addColumn<QString>("kept");   // the folder kept from last time, if any
    QTest::addColumn<QString>("answer"); // the chooser's answer, empty: Cancel
    QTest::addColumn<QString>("start");  // where the chooser opens; "~": home
    QTest::addColumn<QString>("result"); // the mod folder, empty: none
    QTest::addColumn<QStringList>("wine"); // folders (ending in "/") and files laid out first
    QTest::addColumn<QString>("winePrefix"); // WINEPREFIX; empty: not set

    QTest::newRow("first time: opens at home, keeps the answer")
        << QString() << "@/mod" << "~" << "@/mod" << QStringList() << QString();
    QTest::newRow("opens at the folder chosen last time")
        << "@/mod" << "@/other" << "@/mod" << "@/other" << QStringList() << QString();
    // A kept folder that no longer exists is passed over, and the chooser opens at home.
    QTest::newRow("a kept folder that is gone: opens at home")
        << "@/gone" << "@/mod" << "~" << "@/mod" << QStringList() << QString();
    // The trailing separator is stripped both in what is returned and in what is kept.
    QTest::newRow("an answer with a trailing separator is kept without it")
        << QString() << "@/mod/" << "~" << "@/mod" << QStringList() << QString();
    // Cancel with nothing kept must leave no settings file at all, which the check below tests.
    QTest::newRow("Cancel the first time: nothing kept")
        << QString() << QString() << "~" << QString() << QStringList() << QString();
    QTest::newRow("Cancel later: the last folder stays kept")
        << "@/mod" << QString() << "@/mod" << QString() << QStringList() << QString();

    // The game folder's path under the default Wine prefix in the test's home.
    const QString freelancer = QStringLiteral("@/home/.wine/drive_c/Program Files/Microsoft Games/Freelancer");
    QTest::newRow("first time, Freelancer in ~/.wine: opens at it")
        << QString() << "@/mod" << freelancer << "@/mod" << QStringList{freelancer + "/"} << QString();
    QTest::newRow("first time, Freelancer in Program Files (x86): opens at it")
        << QString() << "@/mod" << "@/home/.wine/drive_c/Program Files (x86)/Microsoft Games/Freelancer" << "@/mod"
        << QStringList{"@/home/.wine/drive_c/Program Files (x86)/Microsoft Games/Freelancer/"} << QString();
    // The Wine folder names are matched ignoring case, and the chooser opens at the spelling found
    // on disk.
    QTest::newRow("the Wine names spelt in other cases: opens at the folder as spelt on disk")
        << QString() << "@/mod" << "@/home/.wine/drive_c/program files/Microsoft games/FREELANCER" << "@/mod"
        << QStringList{"@/home/.wine/drive_c/program files/Microsoft games/FREELANCER/"} << QString();
    // Both prefixes hold the game folder. The one under WINEPREFIX must be used.
    QTest::newRow("WINEPREFIX names the Wine prefix")
        << QString() << "@/mod" << "@/wine/drive_c/Program Files/Microsoft Games/Freelancer" << "@/mod"
        << QStringList{freelancer + "/", "@/wine/drive_c/Program Files/Microsoft Games/Freelancer/"} << "@/wine";
    // With WINEPREFIX set, ~/.wine is not looked in, even though it holds the game folder.
    QTest::newRow("WINEPREFIX without Freelancer: home, not ~/.wine")
        << QString() << "@/mod" << "~" << "@/mod" << QStringList{freelancer + "/", "@/wine/drive_c/"} << "@/wine";
    QTest::newRow("a Wine prefix without Freelancer: home")
        << QString() << "@/mod" << "~" << "@/mod"
        << QStringList{"@/home/.wine/drive_c/Program Files/Microsoft Games/Age of Empires/"} << QString();
    // A file in place of the game folder does not count, so the chooser opens at home.
    QTest::newRow("a file named Freelancer in the Wine prefix: home")
        << QString() << "@/mod" << "~" << "@/mod"
        << QStringList{"@/home/.wine/drive_c/Program Files/Microsoft Games/Freelancer"} << QString();
    QTest::newRow("the folder chosen last time comes before Freelancer")
        << "@/mod" << "@/other" << "@/mod" << "@/other" << QStringList{freelancer + "/"} << QString();
    QTest::newRow("a kept folder that is gone: opens at Freelancer")
        << "@/gone" << "@/mod" << freelancer << "@/mod" << QStringList{freelancer + "/"} << QString();
}

void TestModFolderChooser::choose()
{
    QFETCH(QString, kept);
    QFETCH(QString, answer);
    QFETCH(QString, start);
    QFETCH(QString, result);
    QFETCH(QStringList, wine);
    QFETCH(QString, winePrefix);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("mod")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("other")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("home")));
    // QDir::homePath() reads HOME when called. Since place() is called only after HOME is set
    // below, "~" means the test's home folder.
    const auto place = [&dir](QString text) {
        if (text == QLatin1String("~"))
            return QDir::homePath();
        return text.replace(QLatin1Char('@'), dir.path());
    };
    // HOME is pointed at the test's home folder, so the fallback to home and any ~/.wine lookup
    // stay inside the temporary folder.
    qputenv("HOME", QFile::encodeName(dir.filePath(QStringLiteral("home"))));
    if (winePrefix.isEmpty())
        qunsetenv("WINEPREFIX");
    else
        qputenv("WINEPREFIX", QFile::encodeName(place(winePrefix)));
    for (const QString &path : wine) {
        if (path.endsWith(QLatin1Char('/'))) {
            QVERIFY(QDir().mkpath(place(path)));
        } else {
            QVERIFY(QDir().mkpath(QFileInfo(place(path)).path()));
            QFile file(place(path));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }

    const QString settingsFile = dir.filePath(QStringLiteral("quorvik.conf"));
    // The kept folder is written through its own QSettings, which is destroyed when this block
    // ends and so writes it out before the QSettings under test opens the file.
    if (!kept.isEmpty()) {
        QSettings before(settingsFile, QSettings::IniFormat);
        before.setValue(QStringLiteral("lastModFolder"), place(kept));
    }
    QSettings settings(settingsFile, QSettings::IniFormat);
    // One answer, then Cancel. Every row here expects exactly one question.
    StubChooser chooser({place(answer)});

    const std::optional<QString> chosen = app::chooseModFolder(chooser, settings);

    QCOMPARE(chooser.titles, QStringList{QStringLiteral("Choose the mod folder that holds weapon_good.ini")});
    QCOMPARE(chooser.startFolders, QStringList{place(start)});
    QCOMPARE(chosen.value_or(QString()), place(result));
    // On Cancel, nothing is returned. The settings file exists only if a row wrote one beforehand,
    // so Cancel itself writes nothing.
    if (result.isEmpty()) {
        QCOMPARE(chosen.has_value(), false);
        QCOMPARE(QFile::exists(settingsFile), !kept.isEmpty());
    }
    // A fresh QSettings reads back what is now kept. That is the new folder, or on Cancel whatever
    // was kept before.
    const QString keptNow = QSettings(settingsFile, QSettings::IniFormat).value(QStringLiteral("lastModFolder")).toString();
    QCOMPARE(keptNow, result.isEmpty() ? (kept.isEmpty() ? QString() : place(kept)) : place(result));
    QCOMPARE(chooser.told, QStringList());
}

void TestModFolderChooser::nameItCannotKeep_data()
{
    // "@" stands for the test's folder; the chooser gives a folder whose
    // bytes are not UTF-8 with U+FFFD in their place, as Qt does.
    QTest::addColumn<QList<QByteArray>>("folders"); // laid out first, as bytes
    QTest::addColumn<QStringList>("answers");       // the chooser's, in turn; then Cancel
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<QString>("result");            // the mod folder, empty: none

    // The path shows the bad byte as an upper-case hex escape. The "@" in it is replaced with the
    // test folder before comparing.
    const QString told = QStringLiteral(
        "The name \"@/Waffen_f\\xFCr\" is not valid text in the system's encoding (UTF-8), so the folder chooser "
        "cannot give it exactly and it cannot be remembered. Give the folder on the command line: quorvik FOLDER, "
        "or rename it.");
    // The chooser hands back U+FFFD where the bad byte stood. The user is told once, asked again,
    // and the stub then cancels.
    QTest::newRow("Latin-1 Waffen_f\\xFCr: told, asked again, cancelled")
        << QList<QByteArray>{"Waffen_f\xfcr"} << QStringList{QStringLiteral("@/Waffen_f\ufffdr")}
        << QStringList{told} << QString();
    QTest::newRow("told, then another folder chosen")
        << QList<QByteArray>{"Waffen_f\xfcr"} << QStringList{QStringLiteral("@/Waffen_f\ufffdr"), "@/mod"}
        << QStringList{told} << "@/mod";
    // A real folder whose name holds U+FFFD exists beside the bad-byte folder. The answer matches
    // it as text, yet the rows require the message and no folder.
    QTest::newRow("its lookalike, a real U+FFFD, beside it: neither used")
        << QList<QByteArray>{"Waffen_f\xfcr", "Waffen_f\xef\xbf\xbdr"}
        << QStringList{QStringLiteral("@/Waffen_f\ufffdr")}
        << QStringList{told} << QString();
    // The bad byte sits in a parent folder rather than the last name. The answer is still refused
    // and the user is told.
    QTest::newRow("a folder below such a folder")
        << QList<QByteArray>{"Waffen_f\xfcr", "Waffen_f\xfcr/DATA"}
        << QStringList{QStringLiteral("@/Waffen_f\ufffdr/DATA")}
        << QStringList{told} << QString();
    // With no bad-byte name present, a folder that really holds U+FFFD is accepted, kept and
    // returned.
    QTest::newRow("a real U+FFFD alone is a name like any other")
        << QList<QByteArray>{"Waffen_f\xef\xbf\xbdr"} << QStringList{QStringLiteral("@/Waffen_f\ufffdr")}
        << QStringList() << QStringLiteral("@/Waffen_f\ufffdr");
}

void TestModFolderChooser::nameItCannotKeep()
{
    QFETCH(QList<QByteArray>, folders);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, told);
    QFETCH(QString, result);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const bytenames::RemovedTree removed(dir.path());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("mod")));
    qputenv("HOME", QFile::encodeName(dir.path()));
    qunsetenv("WINEPREFIX");
    // Folders are made with raw bytes, so names that are not valid UTF-8 reach the file system
    // exactly.
    for (const QByteArray &folder : folders)
        QCOMPARE(::mkdir((QFile::encodeName(dir.path()) + '/' + folder).constData(), 0700), 0);
    const auto place = [&dir](QString text) { return text.replace(QLatin1Char('@'), dir.path()); };
    QStringList placed;
    for (const QString &answer : answers)
        placed << place(answer);
    for (QString &message : told)
        message = place(message);

    const QString settingsFile = dir.filePath(QStringLiteral("quorvik.conf"));
    QSettings settings(settingsFile, QSettings::IniFormat);
    StubChooser chooser(placed);

    const std::optional<QString> chosen = app::chooseModFolder(chooser, settings);

    QCOMPARE(chooser.told, told);
    // The chooser is asked once per answer, plus once more when no folder results, the ask the
    // stub cancels. For example, row "told, then another folder chosen" gives two asks, and the
    // first row gives two.
    QCOMPARE(chooser.titles.size(), answers.size() + (result.isEmpty() ? 1 : 0));
    QCOMPARE(chosen.value_or(QString()), place(result));
    const QSettings keptSettings(settingsFile, QSettings::IniFormat);
    // The settings start empty in these rows, so the kept folder must equal the result, and stay
    // empty when none was chosen.
    QCOMPARE(keptSettings.value(QStringLiteral("lastModFolder")).toString(), place(result));
}

QTEST_GUILESS_MAIN(TestModFolderChooser)
#include "tst_modfolderchooser.moc"
