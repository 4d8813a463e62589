// quorvik-browser: the browser windows of Quorvik, in a process of their own,
// so that Quorvik loads the web engine only when a link is clicked. Quorvik
// starts it and talks to it through its standard input and output, one line
// per command or reply (see BrowserWindows.h). It ends with Quorvik: at the
// end of its input (Quorvik kills it when it does not end promptly then), or
// at once when Quorvik is killed.
#include "about/BrowserWindows.h"
#include "about/WebEngine.h"
#include "app/AppIcon.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A reply to a Quorvik that has gone must not end us in the middle.
    std::signal(SIGPIPE, SIG_IGN);
    // The commands and replies get descriptors of their own that the engine's
    // processes do not inherit: those keep the standard files, and whatever
    // they print goes to standard error, never into the replies.
    const int commands = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    const int replies = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (commands < 0 || replies < 0 || nothing < 0 || ::dup2(nothing, STDIN_FILENO) < 0
        || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::perror("quorvik-browser: cannot set up its pipes");
        return 1;
    }
    ::close(nothing);

    about::prepareWebEngine();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvik"));
    QApplication::setDesktopFileName(QStringLiteral("quorvik"));
    QApplication::setWindowIcon(app::appIcon());
    // Its windows come and go; Quorvik decides when it ends.
    QApplication::setQuitOnLastWindowClosed(false);

    about::BrowserWindows windows;
    QObject::connect(&windows, &about::BrowserWindows::reply, [replies](const QByteArray &line) {
        const QByteArray text = line + '\n';
        if (::write(replies, text.constData(), size_t(text.size())) < 0)
            std::perror("quorvik-browser: cannot reply");
    });

    QByteArray received;
    QSocketNotifier input(commands, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t size = ::read(commands, buffer, sizeof buffer);
        if (size < 0 && errno == EINTR)
            return;
        if (size <= 0) {
            input.setEnabled(false);
            QApplication::quit();
            return;
        }
        received.append(buffer, size);
        for (qsizetype end; (end = received.indexOf('\n')) >= 0;) {
            windows.command(received.left(end));
            received.remove(0, end + 1);
        }
    });
    return QApplication::exec();
}
