// The real program, copied into a folder of its own and started on the X
// display: what it plays at start, heard through a private sound server, and
// that it starts and quits normally with no sound server at all.
#include "SoundRig.h"

#include <QtTest>

namespace {

// Runs xdotool on the display the program uses; its output lines.
QStringList xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(10000))
        return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList visibleWindows(qint64 pid)
{
    return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                    QString::number(pid)});
}

} // namespace

class ProgramSoundTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void playsAtStartAndQuits_data();
    void playsAtStartAndQuits();

private:
    SoundRig m_rig;
    Listening m_bell;
};

void ProgramSoundTest::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "needs an X display: run it through scripts/with-xvfb.sh");
    QVERIFY2(m_rig.start(), qPrintable(m_rig.error()));
    m_bell = SoundRig::listenToFile(SoundRig::themeBell());
    QVERIFY2(m_bell.heard(), "the sound theme's bell is not there: is sound-theme-freedesktop installed?");
}

void ProgramSoundTest::init()
{
    QVERIFY2(m_rig.waitForSilence(15000), "the sound of the previous case does not end");
}

void ProgramSoundTest::playsAtStartAndQuits_data()
{
    QTest::addColumn<bool>("sndDat");
    QTest::addColumn<bool>("server");

    QTest::newRow("snd.dat beside the program plays at start") << true << true;
    QTest::newRow("no snd.dat beside the program: the bell plays at start") << false << true;
    QTest::newRow("no sound server: the program still starts and quits normally") << true << false;
}

void ProgramSoundTest::playsAtStartAndQuits()
{
    QFETCH(bool, sndDat);
    QFETCH(bool, server);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString program = folder.filePath(QStringLiteral("quorvik"));
    QVERIFY(QFile::copy(QStringLiteral(QUORVIK_PROGRAM), program));
    QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner));
    QString error;
    if (sndDat)
        QVERIFY2(SoundRig::makeTone(folder.filePath(QStringLiteral("snd.dat")), {{1000, 1}}, &error),
                 qPrintable(error));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM")); // the real display
    QTemporaryDir nowhere; // a runtime folder with no sound server in it
    if (server) {
        environment = m_rig.clientEnvironment(environment);
    } else {
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), nowhere.path());
        environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + nowhere.filePath("pulse/native"));
    }

    QProcess quorvik;
    quorvik.setProcessEnvironment(environment);
    quorvik.setWorkingDirectory(folder.path());
    const QString errorFile = folder.filePath(QStringLiteral("stderr.txt"));
    quorvik.setStandardErrorFile(errorFile);
    const auto errors = [&errorFile] {
        QFile file(errorFile);
        file.open(QIODevice::ReadOnly);
        return QString::fromLocal8Bit(file.readAll());
    };
    const auto state = [&quorvik, &errors] {
        return (quorvik.state() == QProcess::NotRunning ? QStringLiteral("ended (%1), ").arg(quorvik.exitCode())
                                                         : QStringLiteral("running, "))
            + QStringLiteral("stderr: ") + errors();
    };
    const double mark = m_rig.recorded();
    quorvik.start(program, QStringList());
    QVERIFY2(quorvik.waitForStarted(10000), qPrintable(quorvik.errorString()));
    const auto stopProgram = qScopeGuard([&quorvik] {
        if (quorvik.state() != QProcess::NotRunning) {
            quorvik.kill();
            quorvik.waitForFinished(5000);
        }
    });

    QStringList windows;
    QTRY_VERIFY2_WITH_TIMEOUT(!(windows = visibleWindows(quorvik.processId())).isEmpty(),
                              qPrintable(QStringLiteral("no window; the program is ") + state()), 15000);

    if (server) {
        Listening heard;
        if (sndDat)
            QVERIFY2(m_rig.hear(mark, [](const Listening &l) { return l.isTone(1000); }, 10000, &heard),
                     qPrintable(QStringLiteral("no 1000 Hz tone: ") + heard.describe()));
        else
            QVERIFY2(m_rig.hear(mark, [this](const Listening &l) { return l.soundsLike(m_bell); }, 10000, &heard),
                     qPrintable(QStringLiteral("no bell: ") + heard.describe()));
    }

    // The main window alone: no message box came up beside it.
    windows = visibleWindows(quorvik.processId());
    QVERIFY2(windows.size() == 1,
             qPrintable(QStringLiteral("%1 windows; the program is ").arg(windows.size()) + state()));

    // "Quit" sits at 344,8 and is 33 by 13 pixels.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), windows.first(), QStringLiteral("360"),
             QStringLiteral("14"), QStringLiteral("click"), QStringLiteral("1")});
    QVERIFY2(quorvik.waitForFinished(15000),
             qPrintable(QStringLiteral("no end on Quit; the program is ") + state()));
    QCOMPARE(quorvik.exitStatus(), QProcess::NormalExit);
    QCOMPARE(quorvik.exitCode(), 0);

    // Sound or none, the program has at most one line to say about it.
    QVERIFY2(errors().split(QLatin1Char('\n'), Qt::SkipEmptyParts).size() <= 1, qPrintable(errors()));
}

// A GUI application: its own connection keeps the X server from resetting,
// which it does whenever its last client leaves and during which a program
// that starts cannot connect.
QTEST_MAIN(ProgramSoundTest)
#include "tst_programsound.moc"
