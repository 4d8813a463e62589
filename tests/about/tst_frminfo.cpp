// The About window as the modder sees it: one window however often "INFO" is
// pressed, black, fixed in size, its seven labels with their texts, colours
// and places, and the two links underlined with a pointing hand.
#include "about/frmInfo.h"
#include "app/Form1.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {

// Collects the visible frmInfo top-level windows, so a closed window that is hidden but not yet
// deleted is left out.
QList<frmInfo *> aboutWindows()
{
    QList<frmInfo *> windows;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<frmInfo *>(widget); window && window->isVisible())
            windows.append(window);
    }
    return windows;
}

} // namespace

// Each slot makes its own windows, and cleanup() runs after each one so that no About window
// carries over to the next.
class TestFrmInfo : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void infoTwiceShowsOneAboutWindow();
    void closingTheMainWindowStopsTheTicks();
    void closedAboutWindowComesBackAfresh();
    void window();
    void labels_data();
    void labels();
    void label1Font();
    void otherLabelsUseTheWindowFont();
    void links_data();
    void links();
    void windowIsBlackBehindTheLabels();
    void linksFromTheKeyboard_data();
    void linksFromTheKeyboard();
    void linksForScreenReaders_data();
    void linksForScreenReaders();
    void windowsAreFramesToScreenReaders();
};

// An About window opened through the main window can outlive it, so every top-level window is
// closed here.
void TestFrmInfo::cleanup()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        widget->close();
    // The About windows go through the event loop, so the check retries until they are gone.
    QTRY_VERIFY(aboutWindows().isEmpty());
}

void TestFrmInfo::infoTwiceShowsOneAboutWindow()
{
    Form1 form;
    form.show();
    // In these tests, Command3's click is what opens the About window.
    form.Command3->click();
    QCOMPARE(aboutWindows().size(), 1);
    // The QPointer turns null if this window is deleted, so a new window at a reused address
    // cannot pass as the same one.
    QPointer<frmInfo> first = aboutWindows().first();

    form.Command3->click();
    QCOMPARE(aboutWindows().size(), 1);
    QCOMPARE(aboutWindows().first(), first.data());
}

// The main window closed while the About window stays: its Timer1 ticks no
// more (the main window is made as the program makes it), and the About
// window stays open.
void TestFrmInfo::closingTheMainWindowStopsTheTicks()
{
    auto *form = new Form1;
    // With this attribute close() deletes the form, as it does in the program, instead of only
    // hiding it.
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->show();
    form->Command3->click();
    QCOMPARE(aboutWindows().size(), 1);
    // Through the QPointer the check below accepts either outcome: the timer deleted with its
    // form, or kept but stopped.
    QPointer<QTimer> ticks = form->Timer1;
    QVERIFY(ticks->isActive());

    QVERIFY(form->close());
    // Deletion is deferred to the event loop, hence the retry.
    QTRY_VERIFY(!ticks || !ticks->isActive());
    QCOMPARE(aboutWindows().size(), 1);
}

void TestFrmInfo::closedAboutWindowComesBackAfresh()
{
    Form1 form;
    // The form is not shown here, yet the click still opens a visible About window.
    form.Command3->click();
    QPointer<frmInfo> first = aboutWindows().value(0);
    QVERIFY(first);
    first->close();
    // The pointer going null shows that a closed About window is deleted rather than kept hidden
    // for reuse.
    QTRY_VERIFY(!first);

    form.Command3->click();
    QCOMPARE(aboutWindows().size(), 1);
    // The new window's link is underlined at once, without any mouse movement over it.
    QVERIFY(aboutWindows().first()->Label4->font().underline());
}

void TestFrmInfo::window()
{
    frmInfo info;
    QCOMPARE(info.objectName(), QStringLiteral("frmInfo"));
    QCOMPARE(info.windowTitle(), QStringLiteral("..::About::.. (Brisdane)"));
    // Equal minimum and maximum sizes fix the window at 281 by 251.
    QCOMPARE(info.size(), QSize(281, 251));
    QCOMPARE(info.minimumSize(), QSize(281, 251));
    QCOMPARE(info.maximumSize(), QSize(281, 251));
    QVERIFY(!(info.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(info.windowIcon().availableSizes().value(0), QSize(32, 32));
    // autoFillBackground paints the black Window colour over the whole window, and the labels draw
    // nothing behind their text.
    QVERIFY(info.autoFillBackground());
    QCOMPARE(info.palette().color(QPalette::Window), QColor(0, 0, 0));
    // findChildren also finds nested labels, so the window holds exactly seven QLabels in all.
    QCOMPARE(info.findChildren<QLabel *>().size(), 7);
}

void TestFrmInfo::labels_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QRect>("geometry");

    const QColor green(0, 255, 0);
    const QColor blue(0, 0, 255);
    const QColor grey(192, 192, 192);

    QTest::newRow("program name in green at the top")
        << "Label1" << "Quorvik" << green << QRect(56, 0, 161, 33);
    QTest::newRow("a word about the program with the mail address")
        << "Label2"
        << "Quorvik adds new weapons to the weapon_good.ini of your mod. Questions? Mail to "
           "tavlen@brisdane.example"
        << grey << QRect(0, 40, 281, 41);
    QTest::newRow("invitation to the homepage")
        << "Label3" << "Do you want to be a 'Brisdane'? Visit my Homepage" << grey
        << QRect(0, 88, 273, 41);
    QTest::newRow("link to the site in blue")
        << "Label4" << "brisdane.example" << blue << QRect(64, 136, 137, 17);
    QTest::newRow("way to the Freelancer section")
        << "Label5" << "Or go direct to the Freelancer-Section:" << grey << QRect(0, 160, 265, 17);
    QTest::newRow("link to the Freelancer page, with a backslash")
        << "Label6" << "brisdane.example\\brisdane.htm" << blue << QRect(32, 184, 233, 17);
    // The rectangle ends at y = 208 + 57 = 265, past the window's 251 pixels, and the test keeps
    // that overflow.
    QTest::newRow("plea for translators, running past the bottom edge")
        << "Label7"
        << "I was trying to translate the program in english. I hope you unterstand what the "
           "program mean. If you want to help me, write an Email : tavlen@brisdane.example"
        << grey << QRect(0, 208, 265, 57);
}

void TestFrmInfo::labels()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QColor, colour);
    QFETCH(QRect, geometry);

    frmInfo info;
    auto *label = info.findChild<QLabel *>(name);
    QVERIFY(label);
    QCOMPARE(label->text(), text);
    QCOMPARE(label->palette().color(QPalette::WindowText), colour);
    QCOMPARE(label->geometry(), geometry);
    QVERIFY(!label->autoFillBackground());
    QVERIFY(label->wordWrap());
    // Every label wraps and is aligned top-left, so text wider than the label goes on to the lines
    // below.
    QCOMPARE(label->alignment(), Qt::AlignLeft | Qt::AlignTop);
    // isVisibleTo checks that the label would show with the window, without showing the window.
    QVERIFY(label->isVisibleTo(&info));
}

void TestFrmInfo::label1Font()
{
    frmInfo info;
    const QFont font = info.Label1->font();
    // QFont::family() gives the family as asked for, not the one the system substitutes, so this
    // passes without that font installed.
    QCOMPARE(font.family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(font.pointSize(), 24);
    QCOMPARE(font.weight(), QFont::Normal);
    QVERIFY(!font.italic());
    QVERIFY(!font.underline());
}

void TestFrmInfo::otherLabelsUseTheWindowFont()
{
    frmInfo info;
    for (QLabel *label : {info.Label2, info.Label3, info.Label4, info.Label5, info.Label6, info.Label7}) {
        // Only family and size are compared, so labels may differ from the window in style: Label4
        // and Label6 are underlined.
        QCOMPARE(label->font().family(), info.font().family());
        QCOMPARE(label->font().pointSizeF(), info.font().pointSizeF());
    }
}

void TestFrmInfo::links_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("link");

    QTest::newRow("program name is plain") << "Label1" << false;
    QTest::newRow("word about the program is plain") << "Label2" << false;
    QTest::newRow("invitation is plain") << "Label3" << false;
    QTest::newRow("site address is a link") << "Label4" << true;
    QTest::newRow("way to the section is plain") << "Label5" << false;
    QTest::newRow("Freelancer page address is a link") << "Label6" << true;
    QTest::newRow("plea for translators is plain") << "Label7" << false;
}

// Links are underlined from the moment the window shows, and the mouse turns
// into a pointing hand over them.
void TestFrmInfo::links()
{
    QFETCH(QString, name);
    QFETCH(bool, link);

    Form1 form;
    form.Command3->click();
    // value(0) gives null when no About window opened, and the QVERIFY catches that instead of a
    // crash.
    frmInfo *info = aboutWindows().value(0);
    QVERIFY(info);
    QVERIFY(QTest::qWaitForWindowExposed(info));
    auto *label = info->findChild<QLabel *>(name);
    QVERIFY(label);
    QCOMPARE(label->font().underline(), link);
    // Plain labels must keep the arrow, so a pointing hand set on the whole window would fail
    // these rows.
    QCOMPARE(label->cursor().shape(), link ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// The labels draw no background of their own (see labels()): apart from their
// letters the window is black all over.
void TestFrmInfo::windowIsBlackBehindTheLabels()
{
    frmInfo info;
    info.show();
    QVERIFY(QTest::qWaitForWindowExposed(&info));
    // grab() renders at the screen's device pixel ratio, so the size is divided by it before it is
    // compared with 281 by 251.
    const QImage image = info.grab().toImage();
    QCOMPARE(image.size() / image.devicePixelRatio(), QSize(281, 251));

    // Only exactly black pixels count, and the letters make up the rest.
    qsizetype black = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            black += image.pixelColor(x, y) == QColor(Qt::black);
    }
    const double share = double(black) / (qsizetype(image.width()) * image.height());
    // A share of three quarters leaves room for the letters but fails if any label area is filled
    // with another colour.
    QVERIFY2(share > 0.75, qPrintable(QStringLiteral("only %1 of the window is black").arg(share)));
}

void TestFrmInfo::linksFromTheKeyboard_data()
{
    QTest::addColumn<int>("tabs"); // how often Tab is pressed to reach the link
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("key");

    QTest::newRow("Tab, then Return opens the site") << 1 << "Label4" << int(Qt::Key_Return);
    QTest::newRow("Tab, then Space opens the site") << 1 << "Label4" << int(Qt::Key_Space);
    // Return and keypad Enter are each tried on one of the two links, and Space on both.
    QTest::newRow("Tab twice, then Enter opens the Freelancer page") << 2 << "Label6" << int(Qt::Key_Enter);
    QTest::newRow("Tab twice, then Space opens the Freelancer page") << 2 << "Label6" << int(Qt::Key_Space);
}

// Tab reaches each link in turn and shows where the focus is; Enter or Space
// opens its page as a click does. A click leaves the focus (and the look)
// alone.
void TestFrmInfo::linksFromTheKeyboard()
{
    QFETCH(int, tabs);
    QFETCH(QString, name);
    QFETCH(int, key);

    frmInfo info;
    info.show();
    QVERIFY(QTest::qWaitForWindowExposed(&info));
    // Key events reach the focus widget only in the active window, so the window is made active
    // instead of waiting for the window manager.
    QApplication::setActiveWindow(&info);
    auto *label = info.findChild<QLabel *>(name);
    QVERIFY(label);
    // The click itself, without the browser program behind it.
    QVERIFY(QObject::disconnect(label, SIGNAL(clicked()), &info, nullptr));
    QSignalSpy clicked(label, SIGNAL(clicked()));
    // The look without focus is taken first and compared after the click and after Tab.
    const QImage unfocused = label->grab().toImage();

    // The point (5, 5) lies inside each link label, which is 17 pixels high.
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(clicked.size(), 1);
    QVERIFY(!label->hasFocus());
    QCOMPARE(label->grab().toImage(), unfocused);

    // Tab goes to the focus widget, or to the window while none has the focus, so the first press
    // starts the focus chain.
    for (int i = 0; i < tabs; ++i)
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &info, Qt::Key_Tab);
    // Focus moves through events, hence the retry.
    QTRY_COMPARE(QApplication::focusWidget(), label);
    QVERIFY2(label->grab().toImage() != unfocused, "the link with the focus looks as it does without");
    QTest::keyClick(label, Qt::Key(key));
    // One click from the mouse and one from the key make two.
    QCOMPARE(clicked.size(), 2);
}

void TestFrmInfo::linksForScreenReaders_data()
{
    // Same rows as links(): Label4 and Label6 are the links and the others are plain.
    links_data();
}

// To a screen reader the two links are links named by their text, with an
// action that opens their page; the other labels are text.
void TestFrmInfo::linksForScreenReaders()
{
    QFETCH(QString, name);
    QFETCH(bool, link);

    frmInfo info;
    info.show();
    QVERIFY(QTest::qWaitForWindowExposed(&info));
    auto *label = info.findChild<QLabel *>(name);
    QVERIFY(label);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(label);
    QVERIFY(accessible);
    // A screen reader uses the role, the name and the press action to announce a link and follow
    // it.
    QCOMPARE(accessible->role(), link ? QAccessible::Link : QAccessible::StaticText);
    QCOMPARE(accessible->text(QAccessible::Name), label->text());
    const QStringList actions =
        accessible->actionInterface() ? accessible->actionInterface()->actionNames() : QStringList();
    // A label without an action interface counts as having no press action.
    QCOMPARE(actions.contains(QAccessibleActionInterface::pressAction()), link);
    if (!link)
        return;
    QVERIFY(QObject::disconnect(label, SIGNAL(clicked()), &info, nullptr));
    QSignalSpy clicked(label, SIGNAL(clicked()));
    // The press action must emit clicked() just as a mouse click does.
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(clicked.size(), 1);
}

// The main window and the About window are windows (frames, to AT-SPI), not
// fillers.
void TestFrmInfo::windowsAreFramesToScreenReaders()
{
    Form1 form;
    form.show();
    form.Command3->click();
    frmInfo *info = aboutWindows().value(0);
    QVERIFY(info);
    // Both are cast to QWidget so that the initializer list has a single element type.
    for (QWidget *window : {static_cast<QWidget *>(&form), static_cast<QWidget *>(info)}) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(window);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::Window);
        QCOMPARE(accessible->text(QAccessible::Name), window->windowTitle());
    }
}

// QTEST_MAIN makes the QApplication that the widgets and accessibility need, and the moc include
// supplies the Q_OBJECT code of the test class in this file.
QTEST_MAIN(TestFrmInfo)
#include "tst_frminfo.moc"
