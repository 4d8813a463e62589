/*
 * Runs a private PulseAudio server with a null sink inside a temporary folder, records that sink's
 * monitor into a raw file, and judges stretches of the recording, or of sound files, with sox.
 * start brings the server up, waits until pactl gets an answer, then starts a pacat stream of
 * silence and the parec recorder, in that order. recorded() turns the file's size into seconds.
 * listen, latest, hear and waitForSilence trim the raw file and parse sox's report into a
 * Listening. Clients find the server through XDG_RUNTIME_DIR and PULSE_SERVER, which are set for
 * child processes or for this process. stop ends everything, and hang and resume freeze and thaw
 * the server.
 */
#include "SoundRig.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <map>

namespace {

// The recorder asks for 16-bit mono at the sink's own rate.
constexpr int sampleRate = 44100;
// One 16-bit mono sample is 2 bytes, so a second takes 88200 bytes, and a recording of 176400
// bytes lasts 2.0 s.
constexpr double bytesPerSecond = sampleRate * 2.0;

// A raw file has no header, so sox is told the layout that parec writes: 16-bit signed samples,
// one channel, at sampleRate.
const QStringList rawInput = {
    QStringLiteral("-t"), QStringLiteral("raw"),
    QStringLiteral("-r"), QString::number(sampleRate),
    QStringLiteral("-e"), QStringLiteral("signed-integer"),
    QStringLiteral("-b"), QStringLiteral("16"),
    QStringLiteral("-c"), QStringLiteral("1"),
};

// Gives sox its trim positions with three decimals and clamps negative values to 0. For example,
// -0.25 becomes "0.000", so latest(0.5) on a recording of 0.2 s starts at its beginning.
QString seconds(double value)
{
    return QString::number(std::max(0.0, value), 'f', 3);
}

// Runs sox to its end; its report (stat writes to stderr) goes to output.
bool runSox(const QStringList &arguments, QString *output)
{
    QProcess sox;
    sox.start(QStringLiteral("sox"), arguments);
    // Both starting and finishing are bounded. If either times out, output is replaced by the
    // reason and sox is killed.
    const bool finished = sox.waitForStarted(10000) && sox.waitForFinished(30000);
    if (output)
        *output = QString::fromLocal8Bit(sox.readAllStandardError());
    if (!finished) {
        if (output)
            *output = QStringLiteral("sox did not run: ") + sox.errorString();
        sox.kill();
        sox.waitForFinished();
        return false;
    }
    // A crash or a non-zero exit returns false, even though output may still hold sox's stderr.
    return sox.exitStatus() == QProcess::NormalExit && sox.exitCode() == 0;
}

// Reads sox's "stat -freq" report: spectrum lines "frequency power", one
// block per 4096 samples, then the statistics as "name: value".
Listening parseStat(const QString &report)
{
    // Keyed by frequency, so the power of each block is summed and the spectrum comes out sorted
    // ascending. Blocks giving 1000 Hz powers of 3 and 5 leave 8.
    std::map<double, double> power;
    double maximum = 0;
    double minimum = 0;
    const auto lines = report.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const int colon = line.indexOf(QLatin1Char(':'));
        // Statistics lines have a colon and spectrum lines do not. Only the two amplitude
        // statistics are kept.
        if (colon >= 0) {
            const QString name = line.left(colon).simplified();
            const double value = line.mid(colon + 1).trimmed().toDouble();
            if (name == QLatin1String("Maximum amplitude"))
                maximum = value;
            else if (name == QLatin1String("Minimum amplitude"))
                minimum = value;
            continue;
        }
        const auto fields = line.simplified().split(QLatin1Char(' '));
        bool frequencyOk = false;
        bool powerOk = false;
        // Skips any line that is not exactly two fields, and any line whose two fields are not
        // both numbers.
        if (fields.size() != 2)
            continue;
        const double frequency = fields[0].toDouble(&frequencyOk);
        const double value = fields[1].toDouble(&powerOk);
        if (frequencyOk && powerOk)
            power[frequency] += value;
    }
    Listening listening;
    // The peak is the larger magnitude of the two amplitudes: a maximum of 0.4 and a minimum of
    // -0.6 give 0.6. An empty report gives a peak of 0 and no spectrum.
    listening.peak = std::max(std::abs(maximum), std::abs(minimum));
    for (const auto &[frequency, value] : power)
        listening.spectrum.append({frequency, value});
    return listening;
}

} // namespace

// The fraction of all power lying within 100 Hz of hz. A total of 10 with 9.5 in the band gives
// 0.95. An empty or silent spectrum gives 0.
double Listening::share(double hz) const
{
    double total = 0;
    double band = 0;
    for (const auto &[frequency, power] : spectrum) {
        total += power;
        if (std::abs(frequency - hz) <= 100)
            band += power;
    }
    return total > 0 ? band / total : 0;
}

// The frequency holding the most power, taking the first one on a tie, or 0 when the spectrum is
// empty.
double Listening::dominant() const
{
    const auto loudest = std::max_element(spectrum.cbegin(), spectrum.cend(),
                                          [](const auto &a, const auto &b) { return a.second < b.second; });
    return loudest == spectrum.cend() ? 0 : loudest->first;
}

// Besides heard(), the dominant frequency must lie within a tenth of the reference's: a reference
// at 1000 Hz accepts 900 to 1100 Hz. A reference with an empty spectrum never matches.
bool Listening::soundsLike(const Listening &reference) const
{
    const double expected = reference.dominant();
    return heard() && expected > 0 && std::abs(dominant() - expected) <= expected / 10;
}

QString Listening::describe() const
{
    return QStringLiteral("peak %1, strongest at %2 Hz, 1000 Hz share %3, 2000 Hz share %4")
        .arg(peak, 0, 'f', 3)
        .arg(dominant(), 0, 'f', 0)
        .arg(share(1000), 0, 'f', 3)
        .arg(share(2000), 0, 'f', 3);
}

// QTemporaryDir fills in the XXXXXX. The socket sits inside that folder, next to the recording.
SoundRig::SoundRig()
    : m_dir(QDir::tempPath() + QStringLiteral("/quorvik-sound-XXXXXX"))
{
    m_socket = m_dir.filePath(QStringLiteral("pulse/native"));
    m_recording = m_dir.filePath(QStringLiteral("monitor.raw"));
}

SoundRig::~SoundRig()
{
    stop();
}

// SIGSTOP freezes the server without ending it, so clients find it alive but silent until resume
// sends SIGCONT.
void SoundRig::hang()
{
    if (m_server && m_server->state() != QProcess::NotRunning)
        ::kill(pid_t(m_server->processId()), SIGSTOP);
}

void SoundRig::resume()
{
    if (m_server && m_server->state() != QProcess::NotRunning)
        ::kill(pid_t(m_server->processId()), SIGCONT);
}

void SoundRig::stop()
{
    // The server is thawed first so it can act on terminate, instead of running out the 5 s wait
    // and being killed.
    resume();
    // The recorder and the keep-alive stream first, so the server never sees
    // its clients vanish mid-way through its own shutdown.
    for (QProcess *process : {m_recorder.get(), m_keepAlive.get(), m_server.get()}) {
        // Processes that were never made, or that have already ended, are skipped, so a second
        // call from the destructor does nothing.
        if (!process || process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
}

bool SoundRig::startProcess(QProcess &process, const QString &program, const QStringList &arguments)
{
    process.start(program, arguments);
    if (process.waitForStarted(10000))
        return true;
    // m_error keeps the program and the reason, and the caller stops its start-up there.
    m_error = program + QStringLiteral(" did not start: ") + process.errorString();
    return false;
}

// base is taken by value, so the caller's environment is left as it was.
QProcessEnvironment SoundRig::clientEnvironment(QProcessEnvironment base) const
{
    base.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    base.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + m_socket);
    return base;
}

void SoundRig::useInThisProcess() const
{
    // Sets the variables in this process's own environment, for code that runs inside the test
    // rather than as a child process.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
    qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(m_socket));
}

bool SoundRig::serverAnswers() const
{
    QProcess pactl;
    pactl.setProcessEnvironment(clientEnvironment(QProcessEnvironment::systemEnvironment()));
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("info")});
    // The server counts as up only once pactl info exits normally with code 0 within 5 s.
    return pactl.waitForFinished(5000) && pactl.exitStatus() == QProcess::NormalExit && pactl.exitCode() == 0;
}

bool SoundRig::start()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder: ") + m_dir.errorString();
        return false;
    }
    const QProcessEnvironment clients = clientEnvironment(QProcessEnvironment::systemEnvironment());

    m_server = std::make_unique<QProcess>();
    QProcessEnvironment server = clients;
    // The server has no use for D-Bus and must not launch a bus of its own.
    server.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                  QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("no-bus")));
    m_server->setProcessEnvironment(server);
    // stdout and stderr share one log; stderr appends so neither overwrites the other. The log is
    // quoted back if the server never answers.
    m_server->setStandardOutputFile(m_dir.filePath(QStringLiteral("pulseaudio.log")));
    m_server->setStandardErrorFile(m_dir.filePath(QStringLiteral("pulseaudio.log")), QIODevice::Append);
    // -n skips the default configuration. Only the socket protocol, with anonymous access, and the
    // null sink named nullsink are loaded.
    if (!startProcess(*m_server, QStringLiteral("pulseaudio"),
                      {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                       QStringLiteral("--use-pid-file=no"), QStringLiteral("--exit-idle-time=-1"),
                       QStringLiteral("--disallow-exit"), QStringLiteral("--realtime=no"),
                       QStringLiteral("--high-priority=no"), QStringLiteral("--log-target=stderr"),
                       QStringLiteral("-L"),
                       QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + m_socket,
                       QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=nullsink")}))
        return false;

    QDeadlineTimer deadline(10000);
    // Polls every 50 ms for up to 10 s, and gives up early if the server has already exited.
    while (!serverAnswers()) {
        if (m_server->state() == QProcess::NotRunning || deadline.hasExpired()) {
            QFile log(m_dir.filePath(QStringLiteral("pulseaudio.log")));
            log.open(QIODevice::ReadOnly);
            m_error = QStringLiteral("pulseaudio did not answer: ") + QString::fromLocal8Bit(log.readAll()).trimmed();
            return false;
        }
        QTest::qWait(50);
    }

    // An idle sink starts the first sound about a second late; a stream of
    // silence keeps it running.
    m_keepAlive = std::make_unique<QProcess>();
    m_keepAlive->setProcessEnvironment(clients);
    // /dev/zero gives endless zero samples, that is, silence.
    m_keepAlive->setStandardInputFile(QStringLiteral("/dev/zero"));
    if (!startProcess(*m_keepAlive, QStringLiteral("pacat"),
                      {QStringLiteral("--playback"), QStringLiteral("--raw"), QStringLiteral("--latency-msec=50")}))
        return false;

    // An old recording is removed so that recorded() counts only this run.
    QFile::remove(m_recording);
    m_recorder = std::make_unique<QProcess>();
    m_recorder->setProcessEnvironment(clients);
    if (!startProcess(*m_recorder, QStringLiteral("parec"),
                      {QStringLiteral("-d"), QStringLiteral("nullsink.monitor"),
                       QStringLiteral("--latency-msec=20"), QStringLiteral("--raw"),
                       QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(sampleRate),
                       QStringLiteral("--channels=1"), m_recording}))
        return false;

    // A fresh server's monitor takes a moment to deliver its first audio.
    if (!waitForRecorded(0.2, 15000)) {
        // At 0.2 s, which is 17640 bytes, the monitor has shown it delivers audio.
        m_error = QStringLiteral("the monitor of the null sink delivered no audio: ")
            + QString::fromLocal8Bit(m_recorder->readAllStandardError()).trimmed();
        return false;
    }
    return true;
}

double SoundRig::recorded() const
{
    // File size over 88200 bytes per second.
    return QFileInfo(m_recording).size() / bytesPerSecond;
}

Listening SoundRig::listen(double from, double to) const
{
    QString report;
    // The '=' makes the end an absolute position, not a length. The result of runSox is ignored: a
    // failed run yields an empty report, and so a Listening with peak 0 and no spectrum.
    runSox(rawInput + QStringList{m_recording, QStringLiteral("-n"), QStringLiteral("trim"), seconds(from),
                                  QLatin1Char('=') + seconds(to), QStringLiteral("stat"), QStringLiteral("-freq")},
           &report);
    return parseStat(report);
}

Listening SoundRig::latest(double length) const
{
    // The start may be negative for a short recording; seconds() clamps it to 0.
    const double end = recorded();
    return listen(end - length, end);
}

bool SoundRig::waitForSilence(int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    // Waits until the last half second peaks at 0.001 or less, rechecking every 50 ms.
    while (latest(0.5).peak > 0.001) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

bool SoundRig::waitForRecorded(double length, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (recorded() < length) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

bool SoundRig::hear(double from, const std::function<bool(const Listening &)> &check, int timeoutMs,
                    Listening *last) const
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Listens again from `from` to the current end on each pass, so the stretch grows as the
        // recording does.
        const Listening heard = listen(from, recorded());
        if (last)
            *last = heard;
        // check runs at least once, even with a timeout of 0. last keeps the final attempt for a
        // failure message.
        if (check(heard))
            return true;
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
}

bool SoundRig::makeTone(const QString &path, const QList<ToneSpan> &spans, QString *error)
{
    QTemporaryDir parts;
    QStringList concatenation;
    for (const ToneSpan &span : spans) {
        // Parts are numbered 0.wav, 1.wav and so on, by how many came before. They vanish with the
        // temporary folder when the function returns.
        const QString part = parts.filePath(QStringLiteral("%1.wav").arg(concatenation.size()));
        // Half of full scale: loud enough to hear, no clipping when mixed.
        if (!runSox({QStringLiteral("-n"), QStringLiteral("-r"), QString::number(sampleRate), QStringLiteral("-c"),
                     QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), part, QStringLiteral("synth"),
                     QString::number(span.seconds), QStringLiteral("sine"), QString::number(span.hz),
                     QStringLiteral("vol"), QStringLiteral("0.5")},
                    error))
            return false;
        concatenation.append(part);
    }
    // Given several inputs, sox plays them one after another into a single WAV file.
    return runSox(concatenation + QStringList{QStringLiteral("-t"), QStringLiteral("wav"), path}, error);
}

Listening SoundRig::listenToFile(const QString &path)
{
    QString report;
    // Mixed and resampled by effects: stat would read the channels of a
    // stereo file as one stream, at half its frequencies.
    runSox({path, QStringLiteral("-n"), QStringLiteral("channels"), QStringLiteral("1"), QStringLiteral("rate"),
            QString::number(sampleRate), QStringLiteral("stat"), QStringLiteral("-freq")},
           &report);
    return parseStat(report);
}

QString SoundRig::themeBell()
{
    // Returns an empty string when no data folder holds the bell.
    return QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                  QStringLiteral("sounds/freedesktop/stereo/bell.oga"));
}
