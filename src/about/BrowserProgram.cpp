#include "about/BrowserProgram.h"

#include "about/PageMessage.h"

#include <QApplication>
#include <QEventLoopLocker>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QWidget>

#include <csignal>
#include <cstring>
#include <utility>

namespace about {

namespace {

// At this program's end, how long the browser program may take to end on its
// own once it has read the end of its commands (it needs well under 100 ms)
// before it is killed: its windows stay on screen meanwhile.
constexpr int endGraceMs = 500;

// How the browser program ended, for the end of "... because the browser
// program PATH ...".
QString howItEnded(const QProcess &process)
{
    if (process.exitStatus() == QProcess::NormalExit)
        return QStringLiteral("ended with status %1").arg(process.exitCode());
    // For a process ended by a signal, Qt on Unix keeps the signal's number as
    // its exit code (from the wait status). Qt documents the exit code for
    // normal exits only, so a number that is no signal is not trusted.
    const int signal = process.exitCode();
    if (signal <= 0 || signal >= NSIG)
        return QStringLiteral("ended abnormally");
    const QString name = QString::fromLocal8Bit(::strsignal(signal));
    switch (signal) {
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
    case SIGFPE:
    case SIGABRT:
    case SIGTRAP:
    case SIGSYS:
        return QStringLiteral("crashed with signal %1 (%2)").arg(signal).arg(name);
    default:
        return QStringLiteral("was killed by signal %1 (%2)").arg(signal).arg(name);
    }
}

} // namespace

BrowserProgram::BrowserProgram(const QString &program, std::chrono::milliseconds answerLimit,
                               QObject *parent)
    : QObject(parent)
    , m_program(program)
    , m_answerLimit(answerLimit)
{
    m_answerTimer.setSingleShot(true);
    m_answerTimer.setInterval(m_answerLimit);
    connect(&m_answerTimer, &QTimer::timeout, this, &BrowserProgram::answerLate);
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        // "Quit" or the last window: this program's windows go at once, before
        // the browser program is waited for.
        if (!m_process)
            return;
        for (QWidget *window : QApplication::topLevelWidgets())
            window->hide();
        QGuiApplication::sync();
        stop();
    });
}

BrowserProgram::~BrowserProgram()
{
    stop();
}

void BrowserProgram::show(const QString &name, const QString &page)
{
    if (!m_process && !start(page))
        return;
    Window &window = m_windows[name];
    window.page = page;
    ++window.asked;
    keepRunningFor(window);
    m_process->write("show " + name.toUtf8() + '\n');
    if (!m_answerTimer.isActive())
        m_answerTimer.start();
}

bool BrowserProgram::start(const QString &page)
{
    const QString program = QStringLiteral("the browser program %1 ").arg(m_program);
    if (!QFileInfo::exists(m_program)) {
        report(pageCannotBeShown(page, program + QStringLiteral("does not exist")));
        return false;
    }
    auto *process = new QProcess(this);
    // Its messages are this program's messages.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setProgram(m_program);
    process->start();
    if (!process->waitForStarted(int(m_answerLimit.count()))) {
        report(pageCannotBeShown(
            page, program + QStringLiteral("could not be started: %1").arg(process->errorString())));
        delete process;
        return false;
    }
    connect(process, &QProcess::readyReadStandardOutput, this, &BrowserProgram::readReplies);
    connect(process, &QProcess::finished, this, &BrowserProgram::ended);
    m_process = process;
    return true;
}

void BrowserProgram::readReplies()
{
    m_replies += m_process->readAllStandardOutput();
    bool answered = false;
    for (qsizetype end; (end = m_replies.indexOf('\n')) >= 0;) {
        const QByteArray line = m_replies.left(end);
        m_replies.remove(0, end + 1);
        const QList<QByteArray> words = line.split(' ');
        const QString name = QString::fromUtf8(words.value(1));
        const auto found = m_windows.find(name);
        if (found == m_windows.end())
            continue;
        Window &window = found->second;
        if (words.first() == "shown" && window.asked > 0) {
            --window.asked;
            window.open = true;
            answered = true;
            emit windowShown(name);
        } else if (words.first() == "refused" && window.asked > 0) {
            --window.asked;
            answered = true;
            report(QString::fromUtf8(line.mid(words.first().size() + words.value(1).size() + 2)));
        } else if (words.first() == "closed") {
            window.open = false;
        }
        keepRunningFor(window);
    }
    // The browser program answers in turn: each answer gives the next
    // command its own time.
    bool waiting = false;
    for (const auto &[name, window] : m_windows)
        waiting = waiting || window.asked > 0;
    if (!waiting)
        m_answerTimer.stop();
    else if (answered)
        m_answerTimer.start();
    retireWhenIdle();
}

void BrowserProgram::retireWhenIdle()
{
    for (const auto &[name, window] : m_windows) {
        if (window.asked > 0 || window.open)
            return;
    }
    // No browser window left: the web engine would sit in memory for nothing.
    // The browser program ends at the end of its commands, and the next
    // click starts a new one; none of its commands can be lost on the way.
    letGo(false);
}

void BrowserProgram::ended()
{
    const QStringList pages = lostPages();
    const QString how = howItEnded(*m_process);
    // The message keeps the program running until it is read.
    if (!pages.isEmpty())
        report(pageCannotBeShown(pages, QStringLiteral("the browser program %1 %2").arg(m_program, how)));
    detach()->deleteLater();
}

void BrowserProgram::answerLate()
{
    if (!m_process)
        return;
    const QString limit = QString::number(double(m_answerLimit.count()) / 1000);
    report(pageCannotBeShown(
        lostPages(), QStringLiteral("the browser program %1 did not answer within %2 seconds")
                         .arg(m_program, limit)));
    // A browser program that does not answer is of no more use; its windows
    // go with it, and the next click starts a new one.
    letGo(true);
}

void BrowserProgram::stop()
{
    if (!m_process)
        return;
    // The browser program ends with its windows when it reads the end of its
    // commands; one that does not end promptly is killed.
    QProcess *process = detach();
    process->closeWriteChannel();
    if (!process->waitForFinished(endGraceMs)) {
        process->kill();
        process->waitForFinished(endGraceMs);
    }
    delete process;
}

QStringList BrowserProgram::lostPages() const
{
    QStringList pages;
    for (const auto &[name, window] : m_windows) {
        if (window.asked > 0 || window.open)
            pages.append(window.page);
    }
    return pages;
}

QProcess *BrowserProgram::detach()
{
    QProcess *process = std::exchange(m_process, nullptr);
    disconnect(process, nullptr, this, nullptr);
    m_replies.clear();
    m_windows.clear();
    m_answerTimer.stop();
    return process;
}

void BrowserProgram::letGo(bool kill)
{
    QProcess *process = detach();
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->closeWriteChannel();
    // Nothing waits for it here, so it gets as long to end as to answer.
    if (kill)
        process->kill();
    else
        QTimer::singleShot(m_answerLimit, process, &QProcess::kill);
}

void BrowserProgram::keepRunningFor(Window &window)
{
    if (window.asked > 0 || window.open) {
        if (!window.keepsProgramRunning)
            window.keepsProgramRunning = std::make_shared<QEventLoopLocker>();
    } else {
        window.keepsProgramRunning.reset();
    }
}

void BrowserProgram::report(const QString &message)
{
    // The windows that were open or asked for keep the program running until
    // the message has been read, even when no other window is left. Not from
    // inside the process's own signals: the box runs an event loop of its own.
    std::vector<std::shared_ptr<QEventLoopLocker>> keep;
    for (const auto &[name, window] : m_windows) {
        if (window.keepsProgramRunning)
            keep.push_back(window.keepsProgramRunning);
    }
    keep.push_back(std::make_shared<QEventLoopLocker>());
    QTimer::singleShot(0, this, [message, keep] {
        QMessageBox::critical(nullptr, QStringLiteral("Quorvik"), message);
    });
}

} // namespace about
