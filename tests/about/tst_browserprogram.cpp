// What the program says when its browser program (quorvik-browser) is missing,
// cannot start, ends under way or replies that the web engine cannot start,
// and that the next link click starts it again. Stand-ins for the browser
// program are small shell scripts; the real one is the end-to-end tests' part.
#include "about/BrowserProgram.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

const QString page = QStringLiteral("http://brisdane.example/");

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

} // namespace

class TestBrowserProgram : public QObject {
    Q_OBJECT

private slots:
    void failureIsReported_data();
    void failureIsReported();

private:
    QString writeProgram(const QString &name, const QByteArray &body, bool executable = true);

    QTemporaryDir m_folder;
};

QString TestBrowserProgram::writeProgram(const QString &name, const QByteArray &body, bool executable)
{
    const QString path = m_folder.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write("#!/bin/sh\n" + body) < 0)
        qFatal("cannot write %s", qPrintable(path));
    file.close();
    file.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                   : QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

void TestBrowserProgram::failureIsReported_data()
{
    QTest::addColumn<QByteArray>("program"); // empty: no file at all
    QTest::addColumn<bool>("executable");
    QTest::addColumn<QString>("why");        // after "... the browser program PATH "
    QTest::addColumn<bool>("runsOn");        // the browser program itself takes the next click

    QTest::newRow("browser program missing") << QByteArray() << true << "does not exist." << false;
    QTest::newRow("browser program not executable")
        << wellBehaved << false << "could not be started: execvp: Permission denied." << false;
    QTest::newRow("browser program ends at once with a status")
        << QByteArray("exit 3\n") << true << "ended with status 3." << false;
    QTest::newRow("browser program crashes on the command")
        << QByteArray("read -r command name\nkill -SEGV $$\n") << true << "crashed." << false;
    // A refusal carries its own sentence, which the program shows as it is;
    // the browser program runs on and tries again at the next command.
    QTest::newRow("web engine refused")
        << QByteArray("read -r command name\necho \"refused $name The engine cannot start.\"\n"
                      "echo started >>\"$0.log\"\n" + wellBehaved)
        << true << QString() << true;
}

void TestBrowserProgram::failureIsReported()
{
    QFETCH(QByteArray, program);
    QFETCH(bool, executable);
    QFETCH(QString, why);
    QFETCH(bool, runsOn);

    const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
    const QString path = program.isEmpty() ? m_folder.filePath(name) : writeProgram(name, program, executable);
    about::BrowserProgram browser(path);
    MessageCatcher catcher;
    browser.show(QStringLiteral("DAravuzi"), page);
    QTRY_COMPARE(catcher.texts.size(), 1);
    QCOMPARE(catcher.titles.first(), QStringLiteral("Quorvik"));
    QCOMPARE(catcher.texts.first(),
             why.isEmpty() ? QStringLiteral("The engine cannot start.")
                           : QStringLiteral("The page ") + page
                                 + QStringLiteral(" cannot be shown, because the browser program ") + path
                                 + u' ' + why);

    // The next click tries again, and with the fault mended, works.
    if (!runsOn)
        writeProgram(name, "echo started >>\"$0.log\"\n" + wellBehaved);
    browser.show(QStringLiteral("DAravuzi"), page);
    QTRY_VERIFY(QFile::exists(path + QStringLiteral(".log")));
    browser.show(QStringLiteral("HPBrisdane"), page);
    QTest::qWait(0);
    QCOMPARE(catcher.texts.size(), 1);
}

QTEST_MAIN(TestBrowserProgram)
#include "tst_browserprogram.moc"
