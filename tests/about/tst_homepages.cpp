// The two browser windows behind the About window's links, loading their
// pages from a stand-in for the maker's site on 127.0.0.1, the way the
// program's windows come and go together, and what a link does when the web
// engine fails.
#include "TestHttpServer.h"

#include "about/HomePages.h"
#include "about/frmInfo.h"
#include "app/Form1.h"

#include <QApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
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
    void programEndsWithItsLastWindow();
    void quitWithAllFourWindowsOpen();
    void missingHelperRefusesTheLink_data();
    void missingHelperRefusesTheLink();
    void lostPageProcessClosesItsWindow_data();
    void lostPageProcessClosesItsWindow();

private:
    void addLinkRows();
    frmInfo *openAbout();
    QWidget *clickLink(const QString &label, const QString &window);

    TestHttpServer *m_server;
    QPointer<Form1> m_form;
    // The web engine keeps the helper it started with until the program
    // ends, so a helper that a test hands it stays for the whole run.
    QTemporaryDir m_helperFolder;
};

void TestHomePages::init()
{
    m_server->clear();
    m_form = new Form1;
    m_form->setAttribute(Qt::WA_DeleteOnClose);
    m_form->show();
}

void TestHomePages::cleanup()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        widget->close();
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

frmInfo *TestHomePages::openAbout()
{
    m_form->Command3->click();
    return qobject_cast<frmInfo *>(visibleWindow(QStringLiteral("frmInfo")));
}

QWidget *TestHomePages::clickLink(const QString &label, const QString &window)
{
    frmInfo *info = openAbout();
    if (!info)
        return nullptr;
    QTest::mouseClick(info->findChild<QLabel *>(label), Qt::LeftButton);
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
    QVERIFY(visibleWindow(QStringLiteral("frmInfo")));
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
    QVERIFY(visibleWindow(QStringLiteral("frmInfo")));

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
    QPointer<QWidget> info = visibleWindow(QStringLiteral("frmInfo"));
    QVERIFY(site && section && info);
    QVERIFY(site != section);

    info->close();
    QTRY_VERIFY(!info);
    QVERIFY(site->isVisible() && section->isVisible() && m_form->isVisible());

    site->close();
    QTRY_VERIFY(!site);
    QVERIFY(section->isVisible() && m_form->isVisible());

    m_form->close();
    QTRY_VERIFY(QApplication::topLevelWidgets().size() == 1);
    QVERIFY(section->isVisible());
}

// Run in the application's own event loop, as the program runs: each window
// closes in a turn of the loop of its own, and exec() returns only when the
// program would end.
void TestHomePages::programEndsWithItsLastWindow()
{
    QVERIFY(QApplication::quitOnLastWindowClosed());
    clickLink(QStringLiteral("Label4"), QStringLiteral("DAravuzi"));
    clickLink(QStringLiteral("Label6"), QStringLiteral("HPBrisdane"));

    const QStringList order{QStringLiteral("Form1"), QStringLiteral("frmInfo"),
                            QStringLiteral("DAravuzi"), QStringLiteral("HPBrisdane")};
    QStringList closed;
    QObject steps; // ends the steps still queued when the test returns
    std::function<void()> closeNext = [&] {
        QWidget *window = visibleWindow(order.value(closed.size()));
        if (!window)
            return QApplication::exit(2);
        closed.append(window->objectName());
        window->close();
        if (closed.size() < order.size())
            QTimer::singleShot(0, &steps, closeNext);
    };
    QTimer::singleShot(0, &steps, closeNext);
    // Only for a program that does not end at all.
    QTimer::singleShot(120000, &steps, [] { QApplication::exit(3); });

    QCOMPARE(QApplication::exec(), 0);
    QCOMPARE(closed, order);
}

// Counts the close requests that reach the program's windows.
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

void TestHomePages::quitWithAllFourWindowsOpen()
{
    QPointer<QWidget> site = clickLink(QStringLiteral("Label4"), QStringLiteral("DAravuzi"));
    QPointer<QWidget> section = clickLink(QStringLiteral("Label6"), QStringLiteral("HPBrisdane"));
    QPointer<QWidget> info = visibleWindow(QStringLiteral("frmInfo"));
    QVERIFY(site && section && info && m_form->isVisible());
    QSignalSpy loaded(browserOf(section), &QWebEngineView::loadFinished);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 60000);

    CloseCounter closes;
    qApp->installEventFilter(&closes);
    QObject steps;
    QTimer::singleShot(0, m_form->Command4, &QPushButton::click);
    QTimer::singleShot(120000, &steps, [] { QApplication::exit(3); });

    QCOMPARE(QApplication::exec(), 0);
    qApp->removeEventFilter(&closes);
    // No window was asked to close: they all end with the program, and the
    // browser windows, which the web engine wants gone before it shuts down,
    // are gone with the event loop.
    QCOMPARE(closes.closeEvents, 0);
    QVERIFY(!site && !section);
    QVERIFY(info && m_form);
}

void TestHomePages::missingHelperRefusesTheLink_data()
{
    addLinkRows();
}

// The web engine ends the whole program when its helper program is missing,
// so the link checks first; once the helper is there, the link works.
void TestHomePages::missingHelperRefusesTheLink()
{
    QFETCH(QString, label);
    QFETCH(QString, window);
    QFETCH(QByteArray, path);

    const QString helper = m_helperFolder.filePath(label + QStringLiteral("/QtWebEngineProcess"));
    EnvironmentVariable helperPath("QTWEBENGINEPROCESS_PATH", QFile::encodeName(helper));
    MessageCatcher catcher;
    QVERIFY(!clickLink(label, window));
    QTRY_COMPARE(catcher.messages.size(), 1);
    QCOMPARE(catcher.messages.first().title, QStringLiteral("Quorvik"));
    QCOMPARE(catcher.messages.first().text,
             QStringLiteral("The page http://brisdane.example") + QString::fromLatin1(path)
                 + QStringLiteral(" cannot be shown, because the web engine's helper program ")
                 + helper + QStringLiteral(" does not exist."));
    QVERIFY(m_form->isVisible());
    QVERIFY(visibleWindow(QStringLiteral("frmInfo")));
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
    QCOMPARE(catcher.messages.size(), 1);
}

void TestHomePages::lostPageProcessClosesItsWindow_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("crashAddress"); // empty: the process is killed instead
    QTest::addColumn<QString>("how");

    QTest::newRow("DAravuzi's page process killed")
        << "Label4" << "DAravuzi" << QByteArray("/") << QString() << "was killed";
    // Chromium's own address for a page process that crashes; the page shown
    // stays.
    QTest::newRow("HPBrisdane's page process crashed")
        << "Label6" << "HPBrisdane" << QByteArray("/brisdane.htm") << "chrome://crash" << "crashed";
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

    QPointer<QWidget> first = clickLink(label, window);
    QVERIFY(first);
    QWebEngineView *WB1 = browserOf(first);
    QSignalSpy loaded(WB1, &QWebEngineView::loadFinished);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 60000);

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
    QVERIFY(m_form->isVisible());
    QVERIFY(visibleWindow(QStringLiteral("frmInfo")));

    QWidget *second = clickLink(label, window);
    QVERIFY(second);
    QSignalSpy loadedAgain(browserOf(second), &QWebEngineView::loadFinished);
    QTRY_COMPARE_WITH_TIMEOUT(loadedAgain.size(), 1, 60000);
    QCOMPARE(loadedAgain.first().first().toBool(), true);
    QCOMPARE(m_server->count(path, siteHost), 2);
    QCOMPARE(catcher.messages.size(), 1);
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
