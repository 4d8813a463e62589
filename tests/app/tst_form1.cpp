// The main window as the modder sees it: its name, caption, fixed size, the
// three buttons where they belong, their tab order, the folder in use in its
// tooltip, and "Quit".
#include "app/Form1.h"
#include "app/ModFolder.h"
#include "ini/FileNames.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

class TestForm1 : public QObject {
    Q_OBJECT

private slots:
    void nameCaptionAndSize();
    void buttons_data();
    void buttons();
    void tabOrder();
    void toolTipShowsTheFolderInUse_data();
    void toolTipShowsTheFolderInUse();
    void quitEndsTheEventLoopWithoutClosingWindows();
};

// Equal size, minimum and maximum pin the window at 407 by 26, so it cannot be resized. The icon
// must list a 32 by 32 size first, and the flags must drop the minimize and maximize hints but
// keep the close hint.
void TestForm1::nameCaptionAndSize()
{
    Form1 form;
    QCOMPARE(form.objectName(), QStringLiteral("Form1"));
    QCOMPARE(form.windowTitle(), QStringLiteral(".::Quorvik::. Written by Tavlen (Brisdane)"));
    QCOMPARE(form.size(), QSize(407, 26));
    QCOMPARE(form.minimumSize(), QSize(407, 26));
    QCOMPARE(form.maximumSize(), QSize(407, 26));
    QVERIFY(!form.windowIcon().isNull());
    QCOMPARE(form.windowIcon().availableSizes().value(0), QSize(32, 32));
    QVERIFY(!(form.windowFlags() & (Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint)));
    QVERIFY(form.windowFlags() & Qt::WindowCloseButtonHint);
}

void TestForm1::buttons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("geometry");

    // Geometries are in the form's coordinates. Quit's right edge, 344 + 33 - 1 = 376, is INFO's
    // left edge.
    QTest::newRow("New Weapon, left of the middle") << "Command1" << "New Weapon" << QRect(152, 0, 89, 25);
    QTest::newRow("INFO at the right end") << "Command3" << "INFO" << QRect(376, 8, 33, 13);
    QTest::newRow("Quit just left of INFO") << "Command4" << "Quit" << QRect(344, 8, 33, 13);
}

void TestForm1::buttons()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QRect, geometry);

    Form1 form;
    // findChild matches on objectName, so each row's name must be the objectName set on the
    // button, not only the member's name.
    auto *button = form.findChild<QPushButton *>(name);
    QVERIFY(button);
    QCOMPARE(button->text(), caption);
    QCOMPARE(button->geometry(), geometry);
    // isVisibleTo checks the button against the form without showing anything on screen.
    QVERIFY(button->isVisibleTo(&form));
}

void TestForm1::tabOrder()
{
    Form1 form;
    // The focus chain must run Command1, Command3, Command4. The count of three push buttons rules
    // out any other button slipping into that order.
    QCOMPARE(form.Command1->nextInFocusChain(), form.Command3);
    QCOMPARE(form.Command3->nextInFocusChain(), form.Command4);
    QCOMPARE(form.findChildren<QPushButton *>().size(), 3);
}

void TestForm1::toolTipShowsTheFolderInUse_data()
{
    QTest::addColumn<QString>("modFolder");
    QTest::addColumn<QString>("shown");

    // An empty folder means none is set, and the tooltip then shows the folder the test binary
    // runs from.
    QTest::newRow("no mod folder: the program's own")
        << QString() << QCoreApplication::applicationDirPath();
    QTest::newRow("the mod folder given") << "/home/modder/mymod" << "/home/modder/mymod";
    // The name goes through ini::fileNameText. The byte that is not UTF-8 must come out in the
    // tooltip as a backslash escape with upper-case hex.
    QTest::newRow("a Latin-1 byte in its name as \\xFC")
        << ini::fileNameText("/home/modder/Waffen_f\xfcr") << "/home/modder/Waffen_f\\xFCr";
}

void TestForm1::toolTipShowsTheFolderInUse()
{
    QFETCH(QString, modFolder);
    QFETCH(QString, shown);

    // Form1 reads the mod folder while it is built. It is set just before and cleared just after,
    // so no later row or test inherits it, and the tooltip must keep the value read at
    // construction.
    app::setModFolder(modFolder);
    Form1 form;
    app::setModFolder(QString());
    QCOMPARE(form.toolTip(), QStringLiteral("Mod folder: ") + shown);
}

// A window that counts close requests: "Quit" must not send any.
class CloseCounter : public QWidget {
public:
    int closeEvents = 0;

protected:
    // Counts the request, then lets QWidget handle it as usual.
    void closeEvent(QCloseEvent *event) override
    {
        ++closeEvents;
        QWidget::closeEvent(event);
    }
};

void TestForm1::quitEndsTheEventLoopWithoutClosingWindows()
{
    Form1 form;
    form.show();
    CloseCounter other;
    other.show();

    // A zero timer queues the click to run inside the loop that exec() starts below. A click made
    // before exec() would have no loop to end.
    QTimer::singleShot(0, &form, [&form] { QTest::mouseClick(form.Command4, Qt::LeftButton); });
    // If Quit fails to end the loop, exec() returns 99 after five seconds, and the comparison
    // below fails instead of the test hanging.
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(99); }); // guard only
    // exec() returns 0 only if Quit ended the loop with exit code 0.
    QCOMPARE(QApplication::exec(), 0);
    // Ending the loop must not send close events, so the other window counts none and the form
    // stays visible.
    QCOMPARE(other.closeEvents, 0);
    QVERIFY(form.isVisible());
}

QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
