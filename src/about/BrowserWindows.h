#pragma once

#include <QByteArray>
#include <QObject>

// The two browser windows, DAravuzi and HPBrisdane, as the browser program
// (quorvik-browser) keeps them for Quorvik. Quorvik sends one command line per
// link click, and hears back about each window in reply lines:
//   "show DAravuzi", "show HPBrisdane"  a window, created and its page loaded
//                                        when it is not open, else brought
//                                        forward as it is;
//   "shown NAME"                         the window is open (one per show);
//   "refused NAME SENTENCE"              the window cannot come, and why: the
//                                        engine cannot start now, or the
//                                        command is one this program does not
//                                        know (one per command, instead of
//                                        "shown"; NAME is the command's second
//                                        word);
//   "closed NAME"                        the user closed the window.
namespace about {

class BrowserWindows : public QObject {
    Q_OBJECT

public:
    BrowserWindows();
    ~BrowserWindows() override;

    void command(const QByteArray &line);

signals:
    void reply(const QByteArray &line);
};

} // namespace about
