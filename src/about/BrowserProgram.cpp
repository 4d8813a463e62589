#include "about/BrowserProgram.h"

#include <QCoreApplication>
#include <QEventLoopLocker>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>

namespace about {

BrowserProgram::BrowserProgram(const QString &program, QObject *parent)
    : QObject(parent)
    , m_program(program)
{
    connect(qApp, &QCoreApplication::aboutToQuit, this, &BrowserProgram::stop);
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
}

bool BrowserProgram::start(const QString &page)
{
    const QString cannot =
        QStringLiteral("The page %1 cannot be shown, because the browser program %2 ").arg(page, m_program);
    if (!QFileInfo::exists(m_program)) {
        report(cannot + QStringLiteral("does not exist."));
        return false;
    }
    auto *process = new QProcess(this);
    // Its messages are this program's messages.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setProgram(m_program);
    process->start();
    if (!process->waitForStarted()) {
        report(cannot + QStringLiteral("could not be started: %1.").arg(process->errorString()));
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
    for (qsizetype end; (end = m_replies.indexOf('\n')) >= 0;) {
        const QByteArray line = m_replies.left(end);
        m_replies.remove(0, end + 1);
        const QList<QByteArray> words = line.split(' ');
        const auto found = m_windows.find(QString::fromUtf8(words.value(1)));
        if (found == m_windows.end())
            continue;
        Window &window = found->second;
        if (words.first() == "shown") {
            --window.asked;
            window.open = true;
        } else if (words.first() == "refused") {
            --window.asked;
            report(QString::fromUtf8(line.mid(words.first().size() + words.value(1).size() + 2)));
        } else if (words.first() == "closed") {
            window.open = false;
        }
        keepRunningFor(window);
    }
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
    QProcess *process = m_process;
    disconnect(process, nullptr, this, nullptr);
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->closeWriteChannel();
    m_process = nullptr;
    m_replies.clear();
    m_windows.clear();
}

void BrowserProgram::ended()
{
    QString page;
    for (auto &[name, window] : m_windows) {
        if (window.asked > 0 || window.open)
            page = window.page;
    }
    const QString how = m_process->exitStatus() == QProcess::CrashExit
        ? QStringLiteral("crashed")
        : QStringLiteral("ended with status %1").arg(m_process->exitCode());
    m_process->deleteLater();
    m_process = nullptr;
    m_replies.clear();
    // The message keeps the program running until it is read.
    if (!page.isEmpty()) {
        report(QStringLiteral("The page %1 cannot be shown, because the browser program %2 %3.")
                   .arg(page, m_program, how));
    }
    m_windows.clear();
}

void BrowserProgram::stop()
{
    if (!m_process)
        return;
    // "Quit" or the last window: the browser program ends with its windows
    // when it reads the end of its commands.
    disconnect(m_process, nullptr, this, nullptr);
    m_process->closeWriteChannel();
    if (!m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished();
    }
    delete m_process;
    m_process = nullptr;
    m_windows.clear();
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
