#pragma once

#include <QList>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// What sox hears in one stretch of a recording: its loudest sample and its
// power spectrum.
struct Listening {
    double peak = 0; // 0 is digital silence, 1 full scale
    QList<QPair<double, double>> spectrum; // frequency in Hz, power

    // Anything louder than the faintest tone the tests play.
    bool heard() const { return peak > 0.02; }
    // Share of the whole power within 100 Hz of hz, from 0 to 1.
    double share(double hz) const;
    // The frequency with the most power.
    double dominant() const;
    // A sine at hz and (almost) nothing else: no second sound mixed in.
    bool isTone(double hz) const { return heard() && share(hz) >= 0.9; }
    // Strongest where reference is strongest, within a tenth.
    bool soundsLike(const Listening &reference) const;
    // One line for a failure message.
    QString describe() const;
};

// Spans of a tone file: one sine at hz for so many seconds, one after another.
struct ToneSpan {
    double hz;
    double seconds;
};

// A private PulseAudio server with one null sink whose monitor is recorded
// from start() until the end, so a test can tell from the recording what the
// program played. Every test program starts its own: sounds of other tests
// and of other users never reach its recording. Each process it starts is
// stopped by its own process id.
class SoundRig {
public:
    SoundRig();
    ~SoundRig();
    SoundRig(const SoundRig &) = delete;
    SoundRig &operator=(const SoundRig &) = delete;

    // Starts the server, a silent stream that keeps the sink running and the
    // recorder, and returns once the recording receives audio. On failure
    // returns false and error() says why. After stop() it starts a new server
    // on the same socket, as the desktop does after a crash or an update, and
    // a new recording: marks taken before do not apply to it.
    bool start();
    // Stops the server and its two streams; clients connected to it lose
    // their connection.
    void stop();
    QString error() const { return m_error; }
    // Stops the server's process (SIGSTOP) as a hung server: its clients'
    // connections stay open and nothing answers them until resume().
    void hang();
    void resume();

    // base with what a sound client needs to reach this server.
    QProcessEnvironment clientEnvironment(QProcessEnvironment base) const;
    // Points the sound clients of this process at the server. Call it before
    // the process plays its first sound.
    void useInThisProcess() const;

    // Seconds of audio recorded so far.
    double recorded() const;
    // The recording from from to to (seconds from its start).
    Listening listen(double from, double to) const;
    // The last seconds of the recording.
    Listening latest(double seconds) const;
    // Waits until the last half second of the recording is silent; false when
    // the deadline passes first.
    bool waitForSilence(int timeoutMs) const;
    // Waits until the recording reaches the given length.
    bool waitForRecorded(double seconds, int timeoutMs) const;
    // Listens to the recording from from on, again and again as it grows,
    // until check accepts it or the deadline passes. last gets what was heard
    // the last time.
    bool hear(double from, const std::function<bool(const Listening &)> &check, int timeoutMs,
              Listening *last) const;

    // A folder that lives as long as the rig.
    QString folder() const { return m_dir.path(); }

    // Writes a 16-bit mono wave file of the given spans with sox; a file name
    // that does not end in .wav is still written as a wave file.
    static bool makeTone(const QString &path, const QList<ToneSpan> &spans, QString *error);
    // What sox hears in a sound file (any format sox reads), mixed to mono.
    static Listening listenToFile(const QString &path);
    // The sound theme's alert, which plays in place of a missing file.
    static QString themeBell();

private:
    bool startProcess(QProcess &process, const QString &program, const QStringList &arguments);
    bool serverAnswers() const;

    QTemporaryDir m_dir;
    QString m_socket;
    QString m_recording;
    QString m_error;
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_keepAlive;
    std::unique_ptr<QProcess> m_recorder;
};
