// What the program says when its browser program (quorvik-browser) is missing,
// cannot start, ends under way, replies that the web engine cannot start or
// does not answer in time, and that the next link click starts it again; and
// that a browser program that does not end or answer is killed. Stand-ins for
// the browser program are small shell scripts; the real one is the end-to-end
// tests' part.
#include "about/BrowserProgram.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <cstdio>
#include <memory>

using namespace std::chrono_literals;

namespace {

const QString page = QStringLiteral("http://brisdane.example/");
const QString gamePage = QStringLiteral("http://brisdane.example/brisdane.htm");

// Short, so that the tests do not wait the program's own 20 s, but long enough
// for a shell script on a busy machine.
constexpr std::chrono::milliseconds answerLimit = 3s;
constexpr int messageWaitMs = 30000;

// Accepts each message box as it appears, and keeps its title and text.
class MessageCatcher : public QObject {
public:
    MessageCatcher()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                titles.append(box->windowTitle());
                texts.append(box->text());
                box->accept();
            }
        });
        m_timer.start(10);
    }

    QStringList titles;
    QStringList texts;

private:
    QTimer m_timer;
};

// Answers every command as the real browser program does when all is well.
const QByteArray wellBehaved = "while read -r command name; do echo \"shown $name\"; done\n";

// The process whose id a stand-in wrote into FILE has ended and been reaped.
bool processGone(const QString &pidFile)
{
    QFile file(pidFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray pid = file.readAll().trimmed();
    return !pid.isEmpty() && !QFile::exists(QStringLiteral("/proc/") + QString::fromLatin1(pid));
}

} // namespace

class TestBrowserProgram : public QObject {
    Q_OBJECT

private slots:
    void failureIsReported_data();
    void failureIsReported();
    void everyLostPageIsNamed();
    void silentBrowserProgramIsKilled();
    void endKillsABrowserProgramThatStaysOn();

private:
    QString writeProgram(const QString &name, const QByteArray &body, bool executable = true);

    QTemporaryDir m_folder;
};

QString TestBrowserProgram::writeProgram(const QString &name, const QByteArray &body, bool executable)
{
    // A new file each time, renamed into place: a shell still running the old
    // one goes on reading the old one.
    const QString path = m_folder.filePath(name);
    QFile file(path + QStringLiteral(".new"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write("#!/bin/sh\n" + body) < 0)
        qFatal("cannot write %s", qPrintable(file.fileName()));
    file.close();
    file.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                   : QFile::ReadOwner | QFile::WriteOwner);
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        qFatal("cannot rename %s", qPrintable(file.fileName()));
    return path;
}

void TestBrowserProgram::failureIsReported_data()
{
    QTest::addColumn<QByteArray>("program"); // empty: no file at all
    QTest::addColumn<bool>("executable");
    QTest::addColumn<QString>("why");        // after "... the browser program PATH "

    QTest::newRow("browser program missing") << QByteArray() << true << "does not exist.";
    QTest::newRow("browser program not executable")
        << wellBehaved << false << "could not be started: execvp: Permission denied.";
    QTest::newRow("browser program ends at once with a status")
        << QByteArray("exit 3\n") << true << "ended with status 3.";
    QTest::newRow("browser program crashes on the command")
        << QByteArray("read -r command name\nkill -SEGV $$\n") << true
        << "crashed with signal 11 (Segmentation fault).";
    QTest::newRow("browser program killed on the command")
        << QByteArray("read -r command name\nkill -KILL $$\n") << true << "was killed by signal 9 (Killed).";
    QTest::newRow("browser program reads its commands and never answers")
        << QByteArray("while read -r command name; do :; done\n") << true
        << "did not answer within 3 seconds.";
    // An older browser program only told its error output about a command
    // it did not know.
    QTest::newRow("older browser program that does not know the command")
        << QByteArray("while read -r command name; do echo \"unknown command $command $name\" >&2; done\n")
        << true << "did not answer within 3 seconds.";
    // A refusal carries its own sentence, which the program shows as it is.
    QTest::newRow("web engine refused")
        << QByteArray("read -r command name\necho \"refused $name The engine cannot start.\"\n"
                      + wellBehaved)
        << true << QString();
}

void TestBrowserProgram::failureIsReported()
{
    QFETCH(QByteArray, program);
    QFETCH(bool, executable);
    QFETCH(QString, why);

    const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
    const QString path = program.isEmpty() ? m_folder.filePath(name) : writeProgram(name, program, executable);
    about::BrowserProgram browser(path, answerLimit);
    MessageCatcher catcher;
    browser.show(QStringLiteral("DAravuzi"), page);
    QTRY_COMPARE_WITH_TIMEOUT(catcher.texts.size(), 1, messageWaitMs);
    QCOMPARE(catcher.titles.first(), QStringLiteral("Quorvik"));
    QCOMPARE(catcher.texts.first(),
             why.isEmpty() ? QStringLiteral("The engine cannot start.")
                           : QStringLiteral("The page ") + page
                                 + QStringLiteral(" cannot be shown, because the browser program ") + path
                                 + u' ' + why);

    // The next click tries again, and with the fault mended, works: one new
    // browser program answers both windows.
    writeProgram(name, "echo started >>\"$0.log\"\n" + wellBehaved);
    QSignalSpy shown(&browser, &about::BrowserProgram::windowShown);
    browser.show(QStringLiteral("DAravuzi"), page);
    browser.show(QStringLiteral("HPBrisdane"), gamePage);
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 2, messageWaitMs);
    QCOMPARE(shown.at(0).at(0).toString(), QStringLiteral("DAravuzi"));
    QCOMPARE(shown.at(1).at(0).toString(), QStringLiteral("HPBrisdane"));
    QFile log(path + QStringLiteral(".log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll(), QByteArray("started\n"));
    QCOMPARE(catcher.texts.size(), 1);
}

// Both windows are open when the browser program crashes: the message names
// both pages.
void TestBrowserProgram::everyLostPageIsNamed()
{
    const QString path = writeProgram(
        QStringLiteral("crashes-with-two-windows"),
        "read -r command name\necho \"shown $name\"\nread -r command name\necho \"shown $name\"\n"
        "read -r command\nkill -SEGV $$\n");
    about::BrowserProgram browser(path, answerLimit);
    MessageCatcher catcher;
    QSignalSpy shown(&browser, &about::BrowserProgram::windowShown);
    browser.show(QStringLiteral("HPBrisdane"), gamePage);
    browser.show(QStringLiteral("DAravuzi"), page);
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 2, messageWaitMs);
    browser.show(QStringLiteral("DAravuzi"), page);
    QTRY_COMPARE_WITH_TIMEOUT(catcher.texts.size(), 1, messageWaitMs);
    QCOMPARE(catcher.texts.first(),
             QStringLiteral("The pages http://brisdane.example/ and http://brisdane.example/brisdane.htm "
                            "cannot be shown, because the browser program ")
                 + path + QStringLiteral(" crashed with signal 11 (Segmentation fault)."));
}

// A browser program that does not answer in time is ended, not left behind.
void TestBrowserProgram::silentBrowserProgramIsKilled()
{
    const QString path = writeProgram(QStringLiteral("silent"),
                                      "echo $$ >\"$0.pid\"\ntrap '' HUP TERM\n"
                                      "while read -r command name; do :; done\nexec sleep 600\n");
    about::BrowserProgram browser(path, answerLimit);
    MessageCatcher catcher;
    browser.show(QStringLiteral("DAravuzi"), page);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path + QStringLiteral(".pid")), messageWaitMs);
    QVERIFY(!processGone(path + QStringLiteral(".pid")));
    QTRY_COMPARE_WITH_TIMEOUT(catcher.texts.size(), 1, messageWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(processGone(path + QStringLiteral(".pid")), messageWaitMs);
}

// At the program's end the browser program reads the end of its commands;
// one that goes on regardless is killed, and nothing waits on it after.
void TestBrowserProgram::endKillsABrowserProgramThatStaysOn()
{
    const QString path = writeProgram(QStringLiteral("stays-on"),
                                      "echo $$ >\"$0.pid\"\ntrap '' HUP TERM\n" + wellBehaved
                                          + "exec sleep 600\n");
    auto browser = std::make_unique<about::BrowserProgram>(path, answerLimit);
    QSignalSpy shown(browser.get(), &about::BrowserProgram::windowShown);
    browser->show(QStringLiteral("DAravuzi"), page);
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, messageWaitMs);
    QVERIFY(!processGone(path + QStringLiteral(".pid")));
    browser.reset();
    QVERIFY(processGone(path + QStringLiteral(".pid")));
}

QTEST_MAIN(TestBrowserProgram)
#include "tst_browserprogram.moc"
