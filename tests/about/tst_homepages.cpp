// The two browser windows of the browser program, as its commands show them,
// loading their pages from a stand-in for the maker's site on 127.0.0.1: what
// they reply, how they come and go, and what a command does when the web
// engine fails. How they work together with the program's own windows across
// the two processes is the end-to-end tests' part (browser_process_e2e.sh).
#include "TestHttpServer.h"

#include "about/BrowserWindows.h"
#include "about/WebEngine.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QByteArray siteHost = "brisdane.example";

QWidget *visibleWindow(const QString &name)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == name && widget->isVisible())
            return widget;
    }
    return nullptr;
}

QWebEngineView *browserOf(QWidget *window)
{
    return window ? window->findChild<QWebEngineView *>(QStringLiteral("WB1")) : nullptr;
}

struct Message {
    QString title;
    QString text;
};

// Accepts each message box as it appears, and keeps its title and text.
class MessageCatcher : public QObject {
public:
    MessageCatcher()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                messages.append({box->windowTitle(), box->text()});
                box->accept();
            }
        });
        m_timer.start(10);
    }

    QList<Message> messages;

private:
    QTimer m_timer;
};

// Sets an environment variable for one test and takes it away again.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char *name, const QByteArray &value)
        : m_name(name)
    {
        qputenv(m_name, value);
    }
    ~EnvironmentVariable() { qunsetenv(m_name); }

private:
    const char *m_name;
};

} // namespace

class TestHomePages : public QObject {
    Q_OBJECT

public:
    explicit TestHomePages(TestHttpServer *server)
        : m_server(server)
    {
    }

private slots:
    void init();
    void cleanup();
    void linkOpensItsWindow_data();
    void linkOpensItsWindow();
    void secondClickKeepsTheOpenPage_data();
    void secondClickKeepsTheOpenPage();
    void closedWindowLoadsAfresh_data();
    void closedWindowLoadsAfresh();
    void windowsCloseOneByOne();
    void endOfCommandsClosesBothAtOnce();
    void missingHelperRefusesTheLink_data();
    void missingHelperRefusesTheLink();
    void lostPageProcessClosesItsWindow_data();
    void lostPageProcessClosesItsWindow();
    void unknownCommandIsRefused_data();
    void unknownCommandIsRefused();

private:
    void addLinkRows();
    QWidget *clickLink(const QString &label, const QString &window);

    TestHttpServer *m_server;
    std::unique_ptr<about::BrowserWindows> m_windows;
    QList<QByteArray> m_replies;
    // The web engine keeps the helper it started with until the program
    // ends, so a helper that a test hands it stays for the whole run.
    QTemporaryDir m_helperFolder;
};

void TestHomePages::init()
{
    m_server->clear();
    m_replies.clear();
    m_windows = std::make_unique<about::BrowserWindows>();
    connect(m_windows.get(), &about::BrowserWindows::reply, this,
            [this](const QByteArray &line) { m_replies.append(line); });
}

void TestHomePages::cleanup()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        widget->close();
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
    m_windows.reset();
    m_server->hold(false);
}

// What the program sends when the About window's link is clicked; the label
// names the link, as the program's rows do.
QWidget *TestHomePages::clickLink(const QString &label, const QString &window)
{
    Q_UNUSED(label);
    m_windows->command("show " + window.toLatin1());
    return visibleWindow(window);
}

void TestHomePages::addLinkRows()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QByteArray>("path");

    QTest::newRow("Label4, DAravuzi, the site's root page") << "Label4" << "DAravuzi" << QByteArray("/");
    QTest::newRow("Label6, HPBrisdane, the Freelancer page")
        << "Label6" << "HPBrisdane" << QByteArray("/brisdane.htm");
}

void TestHomePages::linkOpensItsWindow_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QSize>("clientSize");
    QTest::addColumn<QSize>("browserSize");
    QTest::addColumn<bool>("centred");

    QTest::newRow("Label4 opens DAravuzi on the site's root page")
        << "Label4" << "DAravuzi" << QByteArray("/") << QSize(595, 411) << QSize(1137, 833) << false;
    QTest::newRow("Label6 opens HPBrisdane centred, on the Freelancer page")
        << "Label6" << "HPBrisdane" << QByteArray("/brisdane.htm") << QSize(594, 427)
        << QSize(1145, 833) << true;
}

void TestHomePages::linkOpensItsWindow()
{
    QFETCH(QString, label);
    QFETCH(QString, window);
    QFETCH(QByteArray, path);
    QFETCH(QSize, clientSize);
    QFETCH(QSize, browserSize);
    QFETCH(bool, centred);

    QWidget *browserWindow = clickLink(label, window);
    QVERIFY(browserWindow);
    QWebEngineView *WB1 = browserOf(browserWindow);
    QVERIFY(WB1);
    QSignalSpy loaded(WB1, &QWebEngineView::loadFinished);

    QVERIFY(browserWindow->windowTitle().trimmed().isEmpty());
    QCOMPARE(browserWindow->windowIcon().availableSizes().value(0), QSize(32, 32));
    QCOMPARE(browserWindow->size(), clientSize);
    QVERIFY(browserWindow->minimumSize() != browserWindow->maximumSize());
    QCOMPARE(WB1->geometry(), QRect(QPoint(0, 0), browserSize));
    QCOMPARE(browserWindow->findChildren<QWebEngineView *>().size(), 1);
    if (centred) {
        // The window's own size sits in the middle of the screen; the frame
        // around it, if any, is the windowing system's.
        const QRect screen = browserWindow->screen()->availableGeometry();
        QCOMPARE(browserWindow->pos(),
                 screen.topLeft() + QPoint((screen.width() - clientSize.width()) / 2,
                                           (screen.height() - clientSize.height()) / 2));
    }

    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 60000);
    QCOMPARE(loaded.first().first().toBool(), true);
    QCOMPARE(WB1->url(), QUrl(QStringLiteral("http://brisdane.example") + QString::fromLatin1(path)));
    QCOMPARE(m_server->count(path, siteHost), 1);
    QCOMPARE(WB1->title(), QString::fromLatin1(path));
    QCOMPARE(m_replies, QList<QByteArray>({"shown " + window.toLatin1()}));
}

void TestHomePages::secondClickKeepsTheOpenPage_data()
{
    addLinkRows();
}

// The modder has moved on to another page; clicking the link again brings
// the window forward as it is.
void TestHomePages::secondClickKeepsTheOpenPage()
{
    QFETCH(QString, label);
    QFETCH(QString, window);
    QFETCH(QByteArray, path);

    QPointer<QWidget> browserWindow = clickLink(label, window);
    QVERIFY(browserWindow);
    QWebEngineView *WB1 = browserOf(browserWindow);
    QSignalSpy loaded(WB1, &QWebEngineView::loadFinished);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 60000);
    const QUrl elsewhere(QStringLiteral("http://brisdane.example/elsewhere.htm"));
    WB1->load(elsewhere);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 2, 60000);
    const int historyBefore = WB1->history()->count();

    QSignalSpy started(WB1, &QWebEngineView::loadStarted);
    QCOMPARE(clickLink(label, window), browserWindow.data());
    // A request made after the click, through the same page: once the server
    // has it, a reload started by the click would have arrived too.
    WB1->page()->runJavaScript(QStringLiteral("fetch('/after-second-click')"));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->count("/after-second-click", siteHost), 1, 60000);

    QCOMPARE(started.size(), 0);
    QCOMPARE(m_server->count(path, siteHost), 1);
    QCOMPARE(WB1->url(), elsewhere);
    QCOMPARE(WB1->history()->count(), historyBefore);
    QCOMPARE(browserOf(browserWindow), WB1);
    QCOMPARE(m_replies, QList<QByteArray>(2, "shown " + window.toLatin1()));
}

void TestHomePages::closedWindowLoadsAfresh_data()
{
    addLinkRows();
}

void TestHomePages::closedWindowLoadsAfresh()
{
    QFETCH(QString, label);
    QFETCH(QString, window);
    QFETCH(QByteArray, path);

    QPointer<QWidget> first = clickLink(label, window);
    QVERIFY(first);
    QSignalSpy firstLoaded(browserOf(first), &QWebEngineView::loadFinished);
    QTRY_COMPARE_WITH_TIMEOUT(firstLoaded.size(), 1, 60000);
    browserOf(first)->load(QUrl(QStringLiteral("http://brisdane.example/elsewhere.htm")));
    QTRY_COMPARE_WITH_TIMEOUT(firstLoaded.size(), 2, 60000);

    first->close();
    QTRY_VERIFY(!first);
    QVERIFY(!visibleWindow(window));
    QCOMPARE(m_replies.last(), "closed " + window.toLatin1());

    QWidget *second = clickLink(label, window);
    QVERIFY(second);
    QSignalSpy secondLoaded(browserOf(second), &QWebEngineView::loadFinished);
    QTRY_COMPARE_WITH_TIMEOUT(secondLoaded.size(), 1, 60000);
    QCOMPARE(secondLoaded.first().first().toBool(), true);
    QCOMPARE(m_server->count(path, siteHost), 2);
    QCOMPARE(browserOf(second)->url().path(), QString::fromLatin1(path));
}

void TestHomePages::windowsCloseOneByOne()
{
    QPointer<QWidget> site = clickLink(QStringLiteral("Label4"), QStringLiteral("DAravuzi"));
    QPointer<QWidget> section = clickLink(QStringLiteral("Label6"), QStringLiteral("HPBrisdane"));
    QVERIFY(site && section);
    QVERIFY(site != section);
    QCOMPARE(m_replies, QList<QByteArray>({"shown DAravuzi", "shown HPBrisdane"}));

    site->close();
    QTRY_VERIFY(!site);
    QVERIFY(section->isVisible());
    QCOMPARE(m_replies.last(), QByteArray("closed DAravuzi"));

    section->close();
    QTRY_VERIFY(!section);
    QCOMPARE(m_replies.last(), QByteArray("closed HPBrisdane"));
    QCOMPARE(m_replies.size(), 4);
}

// Counts the close requests that reach the windows.
class CloseCounter : public QObject {
public:
    int closeEvents = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->isWindow())
            ++closeEvents;
        return false;
    }
};

// The program has quit (the browser program read the end of its commands):
// both windows go at once, none is asked to close first, and nobody hears of
// them any more. The web engine wants its pages gone before it shuts down.
void TestHomePages::endOfCommandsClosesBothAtOnce()
{
    QPointer<QWidget> site = clickLink(QStringLiteral("Label4"), QStringLiteral("DAravuzi"));
    QPointer<QWidget> section = clickLink(QStringLiteral("Label6"), QStringLiteral("HPBrisdane"));
    QVERIFY(site && section);
    QSignalSpy loaded(browserOf(section), &QWebEngineView::loadFinished);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 60000);

    CloseCounter closes;
    qApp->installEventFilter(&closes);
    m_windows.reset();
    qApp->removeEventFilter(&closes);
    QCOMPARE(closes.closeEvents, 0);
    QVERIFY(!site && !section);
    QCOMPARE(m_replies, QList<QByteArray>({"shown DAravuzi", "shown HPBrisdane"}));
}

void TestHomePages::missingHelperRefusesTheLink_data()
{
    addLinkRows();
}

// The web engine ends the whole program when its helper program is missing,
// so the command checks first and replies why, for the program to say so;
// once the helper is there, the same command works.
void TestHomePages::missingHelperRefusesTheLink()
{
    QFETCH(QString, label);
    QFETCH(QString, window);
    QFETCH(QByteArray, path);

    const QString helper = m_helperFolder.filePath(label + QStringLiteral("/QtWebEngineProcess"));
    EnvironmentVariable helperPath("QTWEBENGINEPROCESS_PATH", QFile::encodeName(helper));
    QVERIFY(!clickLink(label, window));
    QCOMPARE(m_replies,
             QList<QByteArray>({"refused " + window.toLatin1() + " The page http://brisdane.example"
                                + path + " cannot be shown, because the web engine's helper program "
                                + QFile::encodeName(helper) + " does not exist."}));
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
    QCOMPARE(m_server->count(path, siteHost), 0);

    QVERIFY(QDir().mkpath(QFileInfo(helper).path()));
    QVERIFY(QFile::link(QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath)
                            + QStringLiteral("/QtWebEngineProcess"),
                        helper));
    QWidget *browserWindow = clickLink(label, window);
    QVERIFY(browserWindow);
    QSignalSpy loaded(browserOf(browserWindow), &QWebEngineView::loadFinished);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 60000);
    QCOMPARE(loaded.first().first().toBool(), true);
    QCOMPARE(m_server->count(path, siteHost), 1);
    QCOMPARE(m_replies.last(), "shown " + window.toLatin1());
}

void TestHomePages::lostPageProcessClosesItsWindow_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("crashAddress"); // empty: the process is killed instead
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("beforeCommit"); // the site never answers: the page is still on its way

    QTest::newRow("DAravuzi's page process killed")
        << "Label4" << "DAravuzi" << QByteArray("/") << QString() << "was killed" << false;
    // The message names the page asked for even though none was shown yet.
    QTest::newRow("HPBrisdane's page process killed before its page came")
        << "Label6" << "HPBrisdane" << QByteArray("/brisdane.htm") << QString() << "was killed" << true;
    // Chromium's own address for a page process that crashes; the page shown
    // stays.
    QTest::newRow("HPBrisdane's page process crashed")
        << "Label6" << "HPBrisdane" << QByteArray("/brisdane.htm") << "chrome://crash" << "crashed" << false;
}

// A window whose page process is gone shows nothing more; it says so and
// closes, and its link opens it afresh.
void TestHomePages::lostPageProcessClosesItsWindow()
{
    QFETCH(QString, label);
    QFETCH(QString, window);
    QFETCH(QByteArray, path);
    QFETCH(QString, crashAddress);
    QFETCH(QString, how);
    QFETCH(bool, beforeCommit);

    m_server->hold(beforeCommit);
    QPointer<QWidget> first = clickLink(label, window);
    QVERIFY(first);
    QWebEngineView *WB1 = browserOf(first);
    QSignalSpy loaded(WB1, &QWebEngineView::loadFinished);
    if (beforeCommit) {
        QTRY_COMPARE_WITH_TIMEOUT(m_server->count(path, siteHost), 1, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(WB1->page()->renderProcessPid() > 0, 60000);
        QCOMPARE(loaded.size(), 0);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 60000);
    }

    MessageCatcher catcher;
    if (crashAddress.isEmpty()) {
        const qint64 pageProcess = WB1->page()->renderProcessPid();
        QVERIFY(pageProcess > 0);
        QCOMPARE(::kill(pid_t(pageProcess), SIGKILL), 0);
    } else {
        WB1->load(QUrl(crashAddress));
    }
    QTRY_COMPARE_WITH_TIMEOUT(catcher.messages.size(), 1, 60000);
    QCOMPARE(catcher.messages.first().title, QStringLiteral("Quorvik"));
    QCOMPARE(catcher.messages.first().text,
             QStringLiteral("The page http://brisdane.example") + QString::fromLatin1(path)
                 + QStringLiteral(" cannot be shown, because the web engine's page process (")
                 + QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath)
                 + QStringLiteral("/QtWebEngineProcess) ") + how + QStringLiteral("."));
    QTRY_VERIFY(!first);
    QCOMPARE(m_replies.last(), "closed " + window.toLatin1());

    m_server->hold(false);
    QWidget *second = clickLink(label, window);
    QVERIFY(second);
    QSignalSpy loadedAgain(browserOf(second), &QWebEngineView::loadFinished);
    QTRY_COMPARE_WITH_TIMEOUT(loadedAgain.size(), 1, 60000);
    QCOMPARE(loadedAgain.first().first().toBool(), true);
    QCOMPARE(m_server->count(path, siteHost), 2);
    QCOMPARE(catcher.messages.size(), 1);
}

void TestHomePages::unknownCommandIsRefused_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("name");

    QTest::newRow("a window it does not have") << QByteArray("show Nowhere") << QByteArray("Nowhere");
    QTest::newRow("a command it does not have") << QByteArray("hide DAravuzi") << QByteArray("DAravuzi");
}

// A Quorvik newer than its browser program hears at once that a command is
// unknown, instead of waiting for an answer.
void TestHomePages::unknownCommandIsRefused()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, name);

    m_windows->command(command);
    QCOMPARE(m_replies,
             QList<QByteArray>({"refused " + name + " The browser program "
                                + QFile::encodeName(QCoreApplication::applicationFilePath())
                                + " does not know the command \"" + command + "\"."}));
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

int main(int argc, char *argv[])
{
    // The web engine reads its flags once, when it starts, so the stand-in
    // site's port must be known before anything else: take a listening socket
    // now and hand it to the server once the application exists.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(listener, 16) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        qFatal("cannot listen on 127.0.0.1: %s", strerror(errno));
    }
    const QByteArray port = QByteArray::number(ntohs(address.sin_port));
    // As the program does, whoever runs the test.
    about::prepareWebEngine();
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            "--disable-gpu --host-resolver-rules=\"MAP brisdane.example 127.0.0.1:" + port + "\"");

    QApplication application(argc, argv);
    TestHttpServer server;
    if (!server.listenOn(listener))
        qFatal("the test server cannot take over its socket");
    TestHomePages test(&server);
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_homepages.moc"
