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

#include <cstdio>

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
        << QByteArray("read -r command name\nkill -SEGV $$\n") << true << "crashed.";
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
    writeProgram(name, "echo started >>\"$0.log\"\n" + wellBehaved);
    browser.show(QStringLiteral("DAravuzi"), page);
    QTRY_VERIFY(QFile::exists(path + QStringLiteral(".log")));
    browser.show(QStringLiteral("HPBrisdane"), page);
    QTest::qWait(0);
    QCOMPARE(catcher.texts.size(), 1);
}

QTEST_MAIN(TestBrowserProgram)
#include "tst_browserprogram.moc"
