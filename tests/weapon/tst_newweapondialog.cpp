// "New Weapon" on the real main window, answered through the real modal
// dialogs, writing weapon_good.ini beside the test program.
#include "BinaryIniBuilder.h"
#include "FolderLockHolder.h"
#include "app/Form1.h"
#include "app/ModFolder.h"
#include "ini/FileNames.h"

#include "../lib/ByteNames.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// One entry per text prompt answered. The title, label and prefilled text are read before any key
// is sent, and the width is the dialog's width in pixels at that moment; the full run checks it
// against 560.
struct Shown {
    QString title;
    QString label;
    QString initialText;
    int width;
};

// One entry per list-of-files dialog, which is an input dialog with combo box items. It keeps the
// title, the label and the entries in the order shown.
struct Choice {
    QString title;
    QString label;
    QStringList items;
};

// Answers each modal dialog as it appears: the next answer for a prompt
// (nullopt: Cancel), and records what every dialog showed.
class DialogAnswerer : public QObject {
public:
    // Answers are matched to text prompts by position, and list dialogs and message boxes do not
    // count. If a run shows more prompts than there are answers, QList::value gives an empty
    // optional, so every extra prompt is cancelled with Escape.
    explicit DialogAnswerer(QList<std::optional<QString>> answers)
        : m_answers(std::move(answers))
    {
        // A zero-interval timer fires whenever any event loop runs, including the nested loop of
        // each modal dialog. That lets poll reach every dialog while the click that opened it has
        // not yet returned. The timer stops only when the answerer is destroyed.
        connect(&m_timer, &QTimer::timeout, this, &DialogAnswerer::poll);
        m_timer.start(0);
    }

    QList<Shown> prompts;
    QStringList messages;
    QStringList messageTitles;
    QList<QMessageBox::StandardButton> defaultButtons;
    QMessageBox::StandardButton messageAnswer = QMessageBox::NoButton; // a button to press, if the box has it
    QList<Choice> choices;
    int choiceDowns = 0; // arrow-down presses before Return in a list of files; -1: Escape
    bool choiceStuck = false; // a list of files that its keys did not close

private:
    // The list test must come before the plain input dialog branch, because a file list is also a
    // QInputDialog and would otherwise be answered as a text prompt.
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *dialog = qobject_cast<QInputDialog *>(modal); dialog && !dialog->comboBoxItems().isEmpty()) {
            // A modal widget that is not yet visible is left for a later tick, so keys are only
            // sent to a dialog that is on screen.
            if (!dialog->isVisible())
                return;
            // Still open after its keys: they did nothing, as they would
            // do nothing for a person.
            if (dialog == m_answeredChoice) {
                choiceStuck = true;
                dialog->reject();
                return;
            }
            // The QPointer becomes null once this dialog is destroyed, so a later list dialog is
            // never mistaken for this one.
            m_answeredChoice = dialog;
            choices.push_back({dialog->windowTitle(), dialog->labelText(), dialog->comboBoxItems()});
            // As a person would: the keyboard on the list that has the focus.
            QWidget *list = dialog->focusWidget();
            // With no focused widget there is nothing to type into. The dialog is rejected so the
            // test cannot hang, and choiceStuck makes the test fail.
            if (!list) {
                choiceStuck = true;
                dialog->reject();
                return;
            }
            // Escape is sent without checking its effect. If it does not close the list, the next
            // tick finds the same dialog and marks it stuck.
            if (choiceDowns < 0) {
                QTest::keyClick(list, Qt::Key_Escape);
                return;
            }
            // For example, with choiceDowns 1, Down moves from the first entry to the second and
            // Return accepts that entry.
            for (int i = 0; i < choiceDowns; ++i)
                QTest::keyClick(list, Qt::Key_Down);
            QTest::keyClick(list, Qt::Key_Return);
        } else if (auto *dialog = qobject_cast<QInputDialog *>(modal)) {
            if (!dialog->isVisible())
                return;
            // The prompt is recorded before typing, so initialText is what the dialog showed on
            // its own.
            prompts.push_back({dialog->windowTitle(), dialog->labelText(), dialog->textValue(), dialog->width()});
            // prompts.size() - 1 is this prompt's zero-based position, so the first prompt takes
            // m_answers[0].
            const std::optional<QString> answer = m_answers.value(prompts.size() - 1);
            // The answer is typed into the dialog's line edit with real key events, as a person
            // would type it.
            auto *field = dialog->findChild<QLineEdit *>();
            if (answer) {
                QTest::keyClicks(field, *answer);
                QTest::keyClick(field, Qt::Key_Return);
            } else {
                // Escape cancels the prompt, which the sequence reads as no answer for that step.
                QTest::keyClick(field, Qt::Key_Escape);
            }
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            if (!box->isVisible())
                return;
            messages.push_back(box->text());
            messageTitles.push_back(box->windowTitle());
            // This records the button that Return would press. The tests use it to check that a
            // question defaults to No.
            defaultButtons.push_back(box->standardButton(box->defaultButton()));
            // With the default messageAnswer of NoButton, button() finds nothing, so every box is
            // simply accepted. The same happens when the box lacks the requested button.
            if (QAbstractButton *button = box->button(messageAnswer))
                button->click();
            else
                box->accept();
        }
    }

    QList<std::optional<QString>> m_answers;
    // This is the list dialog that already received its keys, used to detect a list that stayed
    // open afterwards.
    QPointer<QInputDialog> m_answeredChoice;
    QTimer m_timer;
};

// What "New Weapon" showed, pressed once on a new main window with `answers`
// for the prompts and `messageAnswer` for each message box.
struct Seen {
    // These are copies of the answerer's lists, taken before the answerer goes out of scope.
    QList<Shown> prompts;
    QStringList messages;
    QStringList messageTitles;
    QList<QMessageBox::StandardButton> defaultButtons;
};

// The lists are read as soon as the click returns, so every dialog of the run must have appeared
// and been answered inside that click.
Seen pressNewWeapon(QList<std::optional<QString>> answers,
                    QMessageBox::StandardButton messageAnswer = QMessageBox::NoButton)
{
    // The form and the answerer are both locals, so each call starts with a new window and a fresh
    // script, and the timer stops on return.
    Form1 form;
    form.show();
    DialogAnswerer answerer(std::move(answers));
    answerer.messageAnswer = messageAnswer;
    // Command1 is the button that starts the new-weapon run.
    QTest::mouseClick(form.Command1, Qt::LeftButton);
    return {answerer.prompts, answerer.messages, answerer.messageTitles, answerer.defaultButtons};
}

// A file that cannot be opened reads as an empty array, so a missing file compares equal to an
// empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// This returns true only if the file opened and every byte was written. An existing file is
// truncated first.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestNewWeaponDialog : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fullRunThroughTheRealDialogs();
    void failedWriteIsShownAndEndsTheRun();
    void nicknameTheFileAlreadyHas_data();
    void nicknameTheFileAlreadyHas();
    void binaryFileIsOfferedForConversion_data();
    void binaryFileIsOfferedForConversion();
    void lockHeldByAnotherProgramShowsTheWaitAndCancelEndsTheRun();
    void twoSpellingsAskWhichFileInAList_data();
    void twoSpellingsAskWhichFileInAList();
    void twoSpellingsInALatin1FolderShowItsByte();

private:
    // This is the weapon_good.ini path that app::modFile gives. It is set again in each init.
    QString m_file;
};

// cleanup runs first as well, so files left by an interrupted earlier run cannot change this
// test's result.
void TestNewWeaponDialog::init()
{
    m_file = app::modFile(QStringLiteral("weapon_good.ini"));
    cleanup();
}

// This removes every name a test may create: the upper-case spelling, the file itself, the copy
// kept by conversion, and the folder that failedWriteIsShownAndEndsTheRun makes in the file's
// place. Each removal quietly fails when there is nothing to remove, and rmdir removes only an
// empty folder.
void TestNewWeaponDialog::cleanup()
{
    QFile::remove(QFileInfo(m_file).dir().filePath(QStringLiteral("WEAPON_GOOD.INI")));
    QFile::remove(m_file);
    QFile::remove(m_file + QStringLiteral(".bini"));
    QDir().rmdir(m_file);
}

void TestNewWeaponDialog::fullRunThroughTheRealDialogs()
{
    Form1 form;
    form.show();
    // The test waits until the window is exposed, so the click lands on a button that is on
    // screen.
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // There are ten answers, one per prompt. An empty string for the equipment prompt writes
    // "equipment=" with no value, and std::nullopt cancels the fourth prompt, so item_icon is left
    // out of the record below.
    DialogAnswerer answerer({QStringLiteral("li_gun"), QString(), QStringLiteral("100"), std::nullopt,
                             QStringLiteral("True"), QStringLiteral("li_gun_ammo, 5"), QStringLiteral("251689"),
                             QStringLiteral("251690"), QStringLiteral("gun.cmp"), QStringLiteral("gun.mat")});
    QTest::mouseClick(form.Command1, Qt::LeftButton);

    QCOMPARE(answerer.prompts.size(), 10);
    // An empty string marks a prompt shown without a title.
    const QStringList titles = {"Form1", "", "", "Weapon Icon", "Combinable", "free_ammo", "", "", ".cmp file",
                                "Material Library"};
    for (qsizetype i = 0; i < titles.size(); ++i) {
        QCOMPARE(answerer.prompts[i].title, titles[i]);
        // Every prompt opens empty and offers no default value.
        QCOMPARE(answerer.prompts[i].initialText, QString());
        // Long prompts wrap instead of stretching the dialog across the screen.
        QVERIFY2(answerer.prompts[i].width <= 560, qPrintable(QString::number(answerer.prompts[i].width)));
    }
    QCOMPARE(answerer.prompts[0].label, QStringLiteral("Enter a name for your Weapon (example: li_torpedo_10)"));
    QCOMPARE(answerer.prompts[9].label, QStringLiteral("Dir for the .mat Datei file?."));
    // A successful run shows no message box at all.
    QVERIFY(answerer.messages.isEmpty());

    // The run writes CRLF line endings. The empty equipment value is kept, while the cancelled
    // icon line is absent.
    QCOMPARE(readAll(m_file), QByteArray("[Good]\r\n"
                                         "nickname=li_gun\r\n"
                                         "equipment=\r\n"
                                         "category=equipment\r\n"
                                         "price=100\r\n"
                                         "combinable=True\r\n"
                                         "free_ammo=li_gun_ammo, 5\r\n"
                                         "ids_name=251689\r\n"
                                         "ids_info=251690\r\n"
                                         "shop_archetype=gun.cmp\r\n"
                                         "material_library=gun.mat\r\n"));
}

void TestNewWeaponDialog::failedWriteIsShownAndEndsTheRun()
{
    // A folder in place of the file makes the first write fail.
    QVERIFY(QDir().mkdir(m_file));
    // Only the nickname prompt appears: the run stops at the failed write, so the second answer is
    // never used.
    const Seen seen = pressNewWeapon({QStringLiteral("li_gun"), QStringLiteral("li_gun")});

    QCOMPARE(seen.prompts.size(), 1);
    QCOMPARE(seen.messages.size(), 1);
    // The error message names the path that could not be written.
    QVERIFY2(seen.messages[0].contains(m_file), qPrintable(seen.messages[0]));
    // The folder is still there, so the failed run did not replace it.
    QVERIFY(QFileInfo(m_file).isDir());
}

void TestNewWeaponDialog::nicknameTheFileAlreadyHas_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::newRow("No: the file stays as it was") << QMessageBox::No;
    QTest::newRow("Yes: the record is added") << QMessageBox::Yes;
}

void TestNewWeaponDialog::nicknameTheFileAlreadyHas()
{
    QFETCH(QMessageBox::StandardButton, answer);

    const QByteArray original = "[Good]\r\nnickname = li_gun\r\nprice = 1\r\n";
    QVERIFY(writeAll(m_file, original));
    // The answer LI_GUN differs only in case, yet it still counts as the same nickname. The
    // message quotes it as typed.
    const Seen seen = pressNewWeapon({QStringLiteral("LI_GUN"), QStringLiteral("li_gun")}, answer);

    QCOMPARE(seen.messages,
             QStringList{"LI_GUN is already the nickname of a good in weapon_good.ini (line 2). The game keeps one "
                         "good for each nickname. Add this record anyway?"});
    QCOMPARE(seen.messageTitles, QStringList{"Quorvik"});
    // No is the default button, so pressing Return declines.
    QCOMPARE(seen.defaultButtons, QList<QMessageBox::StandardButton>{QMessageBox::No});
    if (answer == QMessageBox::No) {
        // Declining ends the run after the first prompt and leaves the file byte for byte
        // unchanged.
        QCOMPARE(seen.prompts.size(), 1);
        QCOMPARE(readAll(m_file), original);
    } else {
        QCOMPARE(seen.prompts.size(), 10);
        // After Yes, the new record follows the old text after one blank line, and the equipment
        // prompt's answer li_gun is written.
        QVERIFY(readAll(m_file).startsWith(original + "\r\n[Good]\r\nnickname=LI_GUN\r\nequipment=li_gun\r\n"));
    }
}

void TestNewWeaponDialog::binaryFileIsOfferedForConversion_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::newRow("No: the binary file stays as it was") << QMessageBox::No;
    QTest::newRow("Yes: converted, original kept, record added") << QMessageBox::Yes;
}

void TestNewWeaponDialog::binaryFileIsOfferedForConversion()
{
    QFETCH(QMessageBox::StandardButton, answer);

    // This is a binary goods file with one [Good] whose nickname is li_old.
    const QByteArray binary = *testbini::encode({{"Good", {{"nickname", {testbini::text("li_old")}}}}});
    QVERIFY(writeAll(m_file, binary));
    const Seen seen = pressNewWeapon({QStringLiteral("li_gun"), QStringLiteral("li_gun")}, answer);

    QCOMPARE(seen.messages, QStringList{"weapon_good.ini is in the game's binary format. Convert it to text? "
                                            "The original is kept as weapon_good.ini.bini."});
    QCOMPARE(seen.messageTitles, QStringList{"Quorvik"});
    // Conversion is offered with No as the default button.
    QCOMPARE(seen.defaultButtons, QList<QMessageBox::StandardButton>{QMessageBox::No});
    if (answer == QMessageBox::No) {
        // Declining converts nothing and creates no kept copy.
        QCOMPARE(seen.prompts.size(), 1);
        QCOMPARE(readAll(m_file), binary);
        QVERIFY(!QFile::exists(m_file + QStringLiteral(".bini")));
    } else {
        QCOMPARE(seen.prompts.size(), 10);
        // After Yes, the original bytes survive unchanged under the .bini name.
        QCOMPARE(readAll(m_file + QStringLiteral(".bini")), binary);
        // The converted text writes "key = value" with spaces and ends with a blank line, and the
        // new record follows it directly.
        QVERIFY(readAll(m_file).startsWith("[Good]\r\nnickname = li_old\r\n\r\n[Good]\r\nnickname=li_gun\r\n"));
    }
}

void TestNewWeaponDialog::lockHeldByAnotherProgramShowsTheWaitAndCancelEndsTheRun()
{
    const QByteArray original = "[Good]\r\nnickname = li_old\r\n";
    QVERIFY(writeAll(m_file, original));
    const QString folder = QFileInfo(m_file).absolutePath();
    // The holder takes the folder's lock in the way another program would. QTRY_VERIFY waits until
    // it has really taken it.
    filetools::FolderLockHolder holder(folder);
    QTRY_VERIFY(holder.holds());

    // Cancel is pressed on any box that has that button, and any other box is accepted.
    const Seen seen = pressNewWeapon({QStringLiteral("li_gun"), QStringLiteral("li_gun")}, QMessageBox::Cancel);

    QCOMPARE(seen.prompts.size(), 1);
    // The first box shows the wait; cancelling it produces the second box, which reports the
    // failed write.
    QCOMPARE(seen.messages,
             (QStringList{QStringLiteral("Waiting for another program to finish writing in the folder \"%1\".")
                              .arg(folder),
                          QStringLiteral("Could not write \"%1\": the wait for another program's lock on the folder "
                                         "\"%2\" was cancelled.")
                              .arg(m_file, folder)}));
    QCOMPARE(seen.messageTitles, (QStringList{"Quorvik", "Quorvik"}));
    // The file is unchanged: the only write of the run was the one given up.
    QCOMPARE(readAll(m_file), original);
    // No dialog is left open after the run.
    QVERIFY(!QApplication::activeModalWidget());
}

void TestNewWeaponDialog::twoSpellingsAskWhichFileInAList_data()
{
    QTest::addColumn<int>("downs"); // -1: Escape
    QTest::addColumn<QString>("written"); // empty: none

    QTest::newRow("Return: the first, spelt as asked") << 0 << "weapon_good.ini";
    QTest::newRow("Down and Return: the second") << 1 << "WEAPON_GOOD.INI";
    QTest::newRow("Escape: no file, nothing written") << -1 << QString();
}

// The test needs a file system where the two spellings are two separate files.
void TestNewWeaponDialog::twoSpellingsAskWhichFileInAList()
{
    QFETCH(int, downs);
    QFETCH(QString, written);

    const QDir folder = QFileInfo(m_file).dir();
    const QString other = folder.filePath(QStringLiteral("WEAPON_GOOD.INI"));
    const QByteArray original = "[Good]\r\nnickname = li_old\r\n";
    QVERIFY(writeAll(m_file, original));
    QVERIFY(writeAll(other, original));

    Form1 form;
    form.show();
    // Only two answers are scripted. The later prompts are cancelled, so the record holds only
    // nickname, equipment and category.
    DialogAnswerer answerer({QStringLiteral("li_gun"), QStringLiteral("li_gun")});
    answerer.choiceDowns = downs;
    QTest::mouseClick(form.Command1, Qt::LeftButton);

    QVERIFY(!answerer.choiceStuck);
    QCOMPARE(answerer.choices.size(), 1);
    QCOMPARE(answerer.choices[0].title, QStringLiteral("Quorvik"));
    QCOMPARE(answerer.choices[0].label,
             QStringLiteral("weapon_good.ini is on disk under more than one spelling, and the game reads only one "
                            "of them. Which file should the new weapon go into?"));
    // The list offers m_file first, then the upper-case spelling, both in native separators.
    QCOMPARE(answerer.choices[0].items,
             (QStringList{QDir::toNativeSeparators(m_file), QDir::toNativeSeparators(other)}));
    // Without a chosen file the run ends after the nickname prompt. The choice comes before the
    // first write.
    QCOMPARE(answerer.prompts.size(), written.isEmpty() ? 1 : 10);
    QVERIFY(answerer.messages.isEmpty());
    // category has no prompt, so it is written even though every later prompt was cancelled.
    const QByteArray record = "\r\n[Good]\r\nnickname=li_gun\r\nequipment=li_gun\r\ncategory=equipment\r\n";
    QCOMPARE(readAll(m_file), written == QStringLiteral("weapon_good.ini") ? original + record : original);
    QCOMPARE(readAll(other), written == QStringLiteral("WEAPON_GOOD.INI") ? original + record : original);
}

// The list names each file readably, the folder's byte that is not UTF-8 as
// \xFC, and the record lands in the file chosen, in that folder.
void TestNewWeaponDialog::twoSpellingsInALatin1FolderShowItsByte()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const bytenames::RemovedTree removed(dir.path());
    // The folder name is built from raw bytes and is not valid UTF-8, so it is made through the
    // bytenames helpers rather than QString paths.
    const QByteArray folder = QFile::encodeName(dir.path()) + "/Waffen_f\xfcr";
    const QByteArray original = "[Good]\r\nnickname = li_old\r\n";
    QVERIFY(bytenames::makeAt(folder + '/'));
    QVERIFY(bytenames::makeAt(folder + "/weapon_good.ini", original));
    QVERIFY(bytenames::makeAt(folder + "/WEAPON_GOOD.INI", original));
    app::setModFolderFrom(ini::fileNameText(folder));
    // The guard resets the mod folder on every way out of the test, including a failed QVERIFY, so
    // later tests do not use this folder.
    const auto ownFolder = qScopeGuard([] { app::setModFolderFrom(QString()); });

    Form1 form;
    form.show();
    DialogAnswerer answerer({QStringLiteral("li_gun"), QStringLiteral("li_gun")});
    // One Down picks the second entry, the upper-case file.
    answerer.choiceDowns = 1;
    QTest::mouseClick(form.Command1, Qt::LeftButton);

    QVERIFY(!answerer.choiceStuck);
    QCOMPARE(answerer.choices.size(), 1);
    // The escaped backslash in the literal means the list shows the four characters \xFC in place
    // of the raw byte.
    QCOMPARE(answerer.choices[0].items, (QStringList{dir.path() + QStringLiteral("/Waffen_f\\xFCr/weapon_good.ini"),
                                                     dir.path() + QStringLiteral("/Waffen_f\\xFCr/WEAPON_GOOD.INI")}));
    QVERIFY(answerer.messages.isEmpty());
    const QByteArray record = "\r\n[Good]\r\nnickname=li_gun\r\nequipment=li_gun\r\ncategory=equipment\r\n";
    QCOMPARE(bytenames::readAt(folder + "/weapon_good.ini"), original);
    // Only the chosen upper-case file gains the record; the lower-case one keeps its bytes.
    QCOMPARE(bytenames::readAt(folder + "/WEAPON_GOOD.INI"), original + record);
}

QTEST_MAIN(TestNewWeaponDialog)
#include "tst_newweapondialog.moc"
