#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <map>
#include <memory>

class QEventLoopLocker;
class QProcess;

// The browser program, quorvik-browser, as this program drives it. The web
// engine is heavy: it is loaded only in that process, which starts on a link
// click, keeps the browser windows, and ends when its last window closes, or
// with this program, whether "Quit" ends it or the last window closes (the
// browser program ends at the end of its commands). While one of its windows
// is open, or asked for, this program keeps running with no window of its
// own. When the browser program is missing, ends, refuses a window or does not
// answer within the answer limit, a message box says so and names every page
// that is lost; a browser program that does not answer is killed, and the next
// click starts a new one. Nothing here waits on it without a limit.
namespace about {

class BrowserProgram : public QObject {
    Q_OBJECT

public:
    // How long the browser program may take to answer a command; the program
    // uses this one.
    static constexpr std::chrono::milliseconds defaultAnswerLimit = std::chrono::seconds(20);

    explicit BrowserProgram(const QString &program,
                            std::chrono::milliseconds answerLimit = defaultAnswerLimit,
                            QObject *parent = nullptr);
    ~BrowserProgram() override;

    // Shows the window `name` ("DAravuzi", "HPBrisdane"), which starts on
    // `page` (for the messages).
    void show(const QString &name, const QString &page);

signals:
    // The browser program's answer to a show: the window is open.
    void windowShown(const QString &name);

private:
    struct Window {
        QString page;
        int asked = 0; // shows sent and not yet answered
        bool open = false;
        std::shared_ptr<QEventLoopLocker> keepsProgramRunning;
    };

    bool start(const QString &page);
    void readReplies();
    void retireWhenIdle();
    void ended();
    void answerLate();
    void stop();
    QStringList lostPages() const;
    QProcess *detach();
    void letGo(bool kill);
    void keepRunningFor(Window &window);
    void report(const QString &message);

    QString m_program;
    std::chrono::milliseconds m_answerLimit;
    QTimer m_answerTimer;
    QProcess *m_process = nullptr;
    QByteArray m_replies;
    std::map<QString, Window> m_windows;
};

} // namespace about
