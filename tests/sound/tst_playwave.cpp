// PlayWave, heard through a private sound server: what plays, the alert in
// place of a file that cannot play, and a second call cutting off the first.
#include "SoundRig.h"

#include "sound/Module1.h"

#include <QDir>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class PlayWaveTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void playsTheFileOrTheBell_data();
    void playsTheFileOrTheBell();
    void secondCallRestarts_data();
    void secondCallRestarts();
    void returnsWhileTheSoundPlays();
    void returnsWhileTheServerHangs();

private:
    QString path(const QString &name) const { return m_rig.folder() + QLatin1Char('/') + name; }

    SoundRig m_rig;
    Listening m_bell;
};

void PlayWaveTest::initTestCase()
{
    QVERIFY2(m_rig.start(), qPrintable(m_rig.error()));
    m_rig.useInThisProcess();

    m_bell = SoundRig::listenToFile(SoundRig::themeBell());
    QVERIFY2(m_bell.heard(), "the sound theme's bell is not there: is sound-theme-freedesktop installed?");

    QString error;
    QVERIFY2(SoundRig::makeTone(path("snd.dat"), {{1000, 1}}, &error), qPrintable(error));
    QVERIFY2(SoundRig::makeTone(path("tone1000.wav"), {{1000, 3}}, &error), qPrintable(error));
    QVERIFY2(SoundRig::makeTone(path("tone2000.wav"), {{2000, 3}}, &error), qPrintable(error));
    // Long enough at 2000 Hz that, were it not stopped, it would still sound
    // through the whole 1000 Hz opening of the next play.
    QVERIFY2(SoundRig::makeTone(path("twopart.dat"), {{1000, 1.5}, {2000, 2.5}}, &error), qPrintable(error));

    QFile text(path("notes.dat"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("[Good]\r\nnickname=not a sound\r\n");
    text.close();
    QVERIFY(QDir(m_rig.folder()).mkdir("folder.dat"));
}

void PlayWaveTest::init()
{
    QVERIFY2(m_rig.waitForSilence(15000), "the sound of the previous case does not end");
}

void PlayWaveTest::playsTheFileOrTheBell_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("bell");

    QTest::newRow("wave file named snd.dat plays as itself") << "snd.dat" << false;
    QTest::newRow("missing file plays the bell") << "missing.dat" << true;
    QTest::newRow("file that is not a sound plays the bell") << "notes.dat" << true;
    QTest::newRow("folder in place of the file plays the bell") << "folder.dat" << true;
}

void PlayWaveTest::playsTheFileOrTheBell()
{
    QFETCH(QString, file);
    QFETCH(bool, bell);

    const double mark = m_rig.recorded();
    Module1::PlayWave(path(file));

    Listening heard;
    if (bell)
        QVERIFY2(m_rig.hear(mark, [this](const Listening &l) { return l.soundsLike(m_bell); }, 10000, &heard),
                 qPrintable(QStringLiteral("no bell: ") + heard.describe()));
    else
        QVERIFY2(m_rig.hear(mark, [](const Listening &l) { return l.isTone(1000); }, 10000, &heard),
                 qPrintable(QStringLiteral("no 1000 Hz tone: ") + heard.describe()));
}

void PlayWaveTest::secondCallRestarts_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<double>("playingHz"); // what the first call plays when the second comes
    QTest::addColumn<QString>("second");
    QTest::addColumn<double>("startHz"); // how the second one starts

    QTest::newRow("same file again starts over from its beginning") << "twopart.dat" << 2000.0 << "twopart.dat"
                                                                     << 1000.0;
    QTest::newRow("another file cuts off the one still playing") << "tone1000.wav" << 1000.0 << "tone2000.wav"
                                                                  << 2000.0;
}

void PlayWaveTest::secondCallRestarts()
{
    QFETCH(QString, first);
    QFETCH(double, playingHz);
    QFETCH(QString, second);
    QFETCH(double, startHz);

    Listening heard;
    Module1::PlayWave(path(first));
    QTRY_VERIFY2_WITH_TIMEOUT((heard = m_rig.latest(0.2)).isTone(playingHz), qPrintable(heard.describe()), 10000);

    const double switched = m_rig.recorded();
    Module1::PlayWave(path(second));
    QTRY_VERIFY2_WITH_TIMEOUT((heard = m_rig.latest(0.2)).isTone(startHz), qPrintable(heard.describe()), 10000);

    // Give the first sound's last buffered moments time to pass; from then on
    // only the second may sound.
    heard = m_rig.listen(switched + 0.2, m_rig.recorded());
    QVERIFY2(heard.isTone(startHz), qPrintable(QStringLiteral("after the second call: ") + heard.describe()));
    QVERIFY2(heard.share(playingHz) < 0.02,
             qPrintable(QStringLiteral("the first sound goes on: ") + heard.describe()));
}

void PlayWaveTest::returnsWhileTheSoundPlays()
{
    Module1::PlayWave(path("tone1000.wav"));
    const double returned = m_rig.recorded();

    // The three-second tone still sounds well after the call came back.
    Listening heard;
    QVERIFY(m_rig.waitForRecorded(returned + 0.5, 5000));
    QVERIFY2(m_rig.hear(returned + 0.5, [](const Listening &l) { return l.isTone(1000); }, 10000, &heard),
             qPrintable(heard.describe()));
}

// A server that hangs holds up no caller: the call comes back while the
// server still hangs, and the sound plays once it goes on. A watchdog lets
// the server go on after 20 s, so a call that waits for it comes back too,
// and the test fails rather than hangs.
void PlayWaveTest::returnsWhileTheServerHangs()
{
    std::mutex mutex;
    std::condition_variable done;
    bool returned = false;
    bool resumedByWatchdog = false;
    m_rig.hang();
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!done.wait_for(lock, std::chrono::seconds(20), [&] { return returned; })) {
            resumedByWatchdog = true;
            m_rig.resume();
        }
    });

    const double called = m_rig.recorded();
    Module1::PlayWave(path("tone1000.wav"));
    {
        const std::lock_guard lock(mutex);
        returned = true;
    }
    done.notify_one();
    watchdog.join();
    m_rig.resume();
    QVERIFY2(!resumedByWatchdog, "PlayWave waited for the hung sound server");

    Listening heard;
    QVERIFY2(m_rig.hear(called, [](const Listening &l) { return l.isTone(1000); }, 15000, &heard),
             qPrintable(heard.describe()));
}

QTEST_GUILESS_MAIN(PlayWaveTest)
#include "tst_playwave.moc"
