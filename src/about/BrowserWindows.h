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
//   "refused NAME SENTENCE"              the engine cannot start now, and why
//                                        (one per show, instead of "shown");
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
