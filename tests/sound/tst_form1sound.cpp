// Form1's sound: Timer1 and the two handlers that play snd.dat from the
// program folder, heard through a private sound server. The program folder is
// this test's own folder, so snd.dat is put beside the test. The server is
// restarted under the window, as the desktop's is after a crash or an update.
#include "SoundRig.h"

#include "app/Form1.h"
#include "app/ProgramFolder.h"

#include <QPointer>
#include <QTimer>
#include <QtTest>

// Each case runs against one SoundRig started once for the whole program, so init waits for the
// last case's sound to end and cleanup takes snd.dat away; otherwise one case could hear another's
// sound or find its snd.dat.
class Form1SoundTest : public QObject {
    Q_OBJECT

private slots:
    // The rig must be pointed at before any Form1 exists, because useInThisProcess has to come
    // before this process plays its first sound. The bell heard here is the reference for every
    // bell check, and the case list begins with snd.dat absent.
    void initTestCase();
    void init();
    void cleanup();
    void timerTicksEvery40Seconds();
    void timerEndsWithTheWindow();
    void playsAtCreationAndOnTick_data();
    void playsAtCreationAndOnTick();
    void tickPlaysAfterServerRestart_data();
    void tickPlaysAfterServerRestart();

private:
    // Puts the tone in place as snd.dat beside the program, or takes it away.
    bool placeSndDat(bool present);
    // Polls the recording from mark for up to 10 s. With bell it accepts anything strongest where
    // the bell is strongest; otherwise it needs a 1000 Hz tone holding at least 90% of the power.
    // heard keeps the last attempt for the failure message.
    bool hearSince(double mark, bool bell, Listening *heard) const;

    // Restarting the rig starts a new recording, so a mark taken before stop() cannot be used
    // after start().
    SoundRig m_rig;
    Listening m_bell;
    QString m_tone;
};

void Form1SoundTest::initTestCase()
{
    QVERIFY2(m_rig.start(), qPrintable(m_rig.error()));
    m_rig.useInThisProcess();

    m_bell = SoundRig::listenToFile(SoundRig::themeBell());
    QVERIFY2(m_bell.heard(), "the sound theme's bell is not there: is sound-theme-freedesktop installed?");

    m_tone = m_rig.folder() + QStringLiteral("/tone.wav");
    QString error;
    QVERIFY2(SoundRig::makeTone(m_tone, {{1000, 1}}, &error), qPrintable(error));
    QVERIFY(placeSndDat(false));
}

// Without half a second of silence first, the tail of the previous case's sound could pass for
// this case's sound.
void Form1SoundTest::init()
{
    QVERIFY2(m_rig.waitForSilence(15000), "the sound of the previous case does not end");
}

void Form1SoundTest::cleanup()
{
    // The result is ignored here, but the next case's placeSndDat still checks its own.
    placeSndDat(false);
}

// The old file is removed first because QFile::copy does not overwrite. When absent, success means
// removal left nothing behind.
bool Form1SoundTest::placeSndDat(bool present)
{
    const QString sndDat = app::programFile(QStringLiteral("snd.dat"));
    QFile::remove(sndDat);
    return present ? QFile::copy(m_tone, sndDat) : !QFile::exists(sndDat);
}

bool Form1SoundTest::hearSince(double mark, bool bell, Listening *heard) const
{
    if (bell)
        return m_rig.hear(mark, [this](const Listening &l) { return l.soundsLike(m_bell); }, 10000, heard);
    return m_rig.hear(mark, [](const Listening &l) { return l.isTone(1000); }, 10000, heard);
}

void Form1SoundTest::timerTicksEvery40Seconds()
{
    Form1 form;
    auto *timer = form.findChild<QTimer *>(QStringLiteral("Timer1"));
    QVERIFY(timer);
    QCOMPARE(form.Timer1, timer);
    QCOMPARE(timer->parent(), &form);
    QCOMPARE(timer->interval(), 40000);
    QVERIFY(!timer->isSingleShot());
    QVERIFY(timer->isActive());
}

void Form1SoundTest::timerEndsWithTheWindow()
{
    // The QPointer turns null once the QTimer is destroyed, so this shows Timer1 goes with the
    // window instead of ticking on.
    auto *form = new Form1;
    QPointer<QTimer> timer = form->Timer1;
    delete form;
    QVERIFY(timer.isNull());
}

void Form1SoundTest::playsAtCreationAndOnTick_data()
{
    QTest::addColumn<bool>("sndDatAtCreation");
    QTest::addColumn<bool>("tick");
    QTest::addColumn<bool>("sndDatAtTick");

    // Columns: snd.dat at creation, tick or not, snd.dat at the tick. For example, true, true,
    // false hears the tone at creation and then the bell on the tick, so the file is looked up
    // again for each play.
    QTest::newRow("creation plays snd.dat") << true << false << false;
    QTest::newRow("creation without snd.dat plays the bell") << false << false << false;
    QTest::newRow("tick plays snd.dat added since creation") << false << true << true;
    QTest::newRow("tick plays the bell once snd.dat is gone") << true << true << false;
    QTest::newRow("tick plays snd.dat again") << true << true << true;
}

void Form1SoundTest::playsAtCreationAndOnTick()
{
    QFETCH(bool, sndDatAtCreation);
    QFETCH(bool, tick);
    QFETCH(bool, sndDatAtTick);

    QVERIFY(placeSndDat(sndDatAtCreation));
    Listening heard;
    // The mark comes before the constructor because the creation sound starts while the form is
    // being built.
    double mark = m_rig.recorded();
    Form1 form;
    QVERIFY2(hearSince(mark, !sndDatAtCreation, &heard),
             qPrintable(QStringLiteral("at creation: ") + heard.describe()));
    if (!tick)
        return;

    // Silence first, so the rest of the creation sound is not taken for the tick's sound.
    QVERIFY2(m_rig.waitForSilence(15000), "the sound played at creation does not end");
    QVERIFY(placeSndDat(sndDatAtTick));
    mark = m_rig.recorded();
    // The tick itself, without waiting 40 seconds for it.
    QVERIFY(QMetaObject::invokeMethod(form.Timer1, "timeout"));
    QVERIFY2(hearSince(mark, !sndDatAtTick, &heard), qPrintable(QStringLiteral("on the tick: ") + heard.describe()));
}

void Form1SoundTest::tickPlaysAfterServerRestart_data()
{
    QTest::addColumn<bool>("tickWithoutServer");

    QTest::newRow("server back before the next tick") << false;
    QTest::newRow("tick while no server answers, then the server back") << true;
}

void Form1SoundTest::tickPlaysAfterServerRestart()
{
    QFETCH(bool, tickWithoutServer);

    QVERIFY(placeSndDat(true));
    Listening heard;
    double mark = m_rig.recorded();
    Form1 form;
    QVERIFY2(hearSince(mark, false, &heard), qPrintable(QStringLiteral("at creation: ") + heard.describe()));

    // The window's connection to the server dies with the server.
    m_rig.stop();
    // The second row ticks while no server runs; that failed play must not keep a later tick from
    // sounding.
    if (tickWithoutServer)
        QVERIFY(QMetaObject::invokeMethod(form.Timer1, "timeout"));
    QVERIFY2(m_rig.start(), qPrintable(QStringLiteral("the new server: ") + m_rig.error()));

    // A fresh mark, because start() began a new recording.
    mark = m_rig.recorded();
    QVERIFY(QMetaObject::invokeMethod(form.Timer1, "timeout"));
    QVERIFY2(hearSince(mark, false, &heard),
             qPrintable(QStringLiteral("on the tick after the restart: ") + heard.describe()));
}

// QTEST_MAIN rather than the GUI-less form, since each case builds a Form1 window.
QTEST_MAIN(Form1SoundTest)
#include "tst_form1sound.moc"
