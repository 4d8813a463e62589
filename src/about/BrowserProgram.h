#pragma once

#include <QObject>
#include <QString>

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
// own. When the browser program is missing, or it or its engine fails, a
// message box says so; the next click starts it again.
namespace about {

class BrowserProgram : public QObject {
    Q_OBJECT

public:
    explicit BrowserProgram(const QString &program, QObject *parent = nullptr);
    ~BrowserProgram() override;

    // Shows the window `name` ("DAravuzi", "HPBrisdane"), which starts on
    // `page` (for the messages).
    void show(const QString &name, const QString &page);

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
    void stop();
    void keepRunningFor(Window &window);
    void report(const QString &message);

    QString m_program;
    QProcess *m_process = nullptr;
    QByteArray m_replies;
    std::map<QString, Window> m_windows;
};

} // namespace about
