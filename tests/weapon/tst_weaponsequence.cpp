// The new-weapon sequence against real files in a temporary folder, driven by a
// scripted prompt that gives answers, empty answers and cancels.
#include "weapon/WeaponSequence.h"

#include "app/GameFolder.h"
#include "app/ModFolder.h"
#include "weapon/TargetFile.h"

#include "BinaryIniBuilder.h"
#include "FolderLockHolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <deque>
#include <functional>

#include <cerrno>

#include <unistd.h>

namespace {

using Answers = QList<std::optional<QString>>;

// One entry per prompt shown: its label, its title, and a snapshot of the target file at that
// moment.
struct Asked {
    QString text;
    QString title;
    QByteArray fileAtPrompt; // the file as it stood when the prompt appeared
};

class ScriptedPrompt : public weapon::Prompt {
public:
    ScriptedPrompt(Answers answers, QString file)
        : m_answers(answers.begin(), answers.end())
        , m_file(std::move(file))
    {
    }

    // whileAsking runs before the snapshot, so fileAtPrompt already includes what the other
    // program did. It receives the zero-based number of the prompt being shown.
    std::optional<QString> getText(const QString &text, const QString &title) override
    {
        if (whileAsking)
            whileAsking(asked.size());
        QFile file(m_file);
        // The snapshot is empty when the file is missing or unreadable.
        asked.push_back({text, title, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray()});
        // Once the script runs out, the prompt answers with a visible text instead of cancelling.
        // An extra prompt therefore shows up in the file and in asked, rather than passing
        // unnoticed.
        if (m_answers.empty())
            return QStringLiteral("unexpected prompt");
        auto answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }

    QList<Asked> asked;
    std::function<void(qsizetype prompt)> whileAsking; // another program at work meanwhile

private:
    std::deque<std::optional<QString>> m_answers;
    QString m_file;
};

// Answers every question with the same Yes or No and keeps what was asked.
class ScriptedQuestion : public weapon::Question {
public:
    // The question is recorded before whileAsking runs, so asked.size() already counts it.
    // keptNameTakenWhileAsked relies on this to act only during the first question.
    bool ask(Kind kind, const QString &text) override
    {
        asked.push_back({kind, text});
        if (whileAsking)
            whileAsking();
        return answer;
    }

    // The default answer is No.
    bool answer = false;
    QList<QPair<Kind, QString>> asked;
    std::function<void()> whileAsking; // another program at work meanwhile
};

// Chooses the same file each time (nullopt: none) and keeps what it was offered.
class ScriptedChoice : public weapon::FileChoice {
public:
    // The same answer is returned on every call. An empty optional means no file was chosen.
    std::optional<qsizetype> choose(const QStringList &paths) override
    {
        offered.push_back(paths);
        return answer;
    }

    std::optional<qsizetype> answer;
    QList<QStringList> offered;
};

// Every file and folder below `folder`, relative to it, in name order.
QStringList everythingIn(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(QDir(folder).relativeFilePath(it.next()));
    found.sort();
    return found;
}

// These are the ten answers in prompt order. Tests copy the list and change single entries: index
// 0 is the nickname, 2 the price, 3 the icon and 4 combinable.
const Answers kFullRun = {
    QStringLiteral("li_torpedo_10"), QStringLiteral("li_torpedo_10"), QStringLiteral("5400"),
    QStringLiteral("equipment\\models\\commodities\\nn_icons\\EQUIPICON_missilelauncher.3db"),
    QStringLiteral("True"), QStringLiteral("li_torpedo_10_ammo, 5"), QStringLiteral("251689"),
    QStringLiteral("251690"), QStringLiteral("equipment\\models\\weapons\\li_torpedo.cmp"),
    QStringLiteral("equipment\\models\\weapons\\li_weapons.mat"),
};

// These are the eleven lines that kFullRun produces. category=equipment has no prompt and comes
// right after equipment.
const QByteArray kFullRecord = "[Good]\r\n"
                               "nickname=li_torpedo_10\r\n"
                               "equipment=li_torpedo_10\r\n"
                               "category=equipment\r\n"
                               "price=5400\r\n"
                               "item_icon=equipment\\models\\commodities\\nn_icons\\EQUIPICON_missilelauncher.3db\r\n"
                               "combinable=True\r\n"
                               "free_ammo=li_torpedo_10_ammo, 5\r\n"
                               "ids_name=251689\r\n"
                               "ids_info=251690\r\n"
                               "shop_archetype=equipment\\models\\weapons\\li_torpedo.cmp\r\n"
                               "material_library=equipment\\models\\weapons\\li_weapons.mat\r\n";

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// When a QVERIFY or QCOMPARE fails here, the test is marked failed and this helper returns, but
// the calling test goes on.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class TestWeaponSequence : public QObject {
    Q_OBJECT

private slots:
    void init();

    void promptsInOrderWithTheirTitles();
    void freshFile_data();
    void freshFile();
    void eachValueIsWrittenBeforeTheNextPrompt();
    void realModFileGetsOneNewRecordAtItsEnd();
    void hardLinkedFileGetsTheRecordUnderEveryName_data();
    void hardLinkedFileGetsTheRecordUnderEveryName();
    void secondRunAddsASecondRecord();
    void cancelsNeverTouchEarlierRecords();
    void failedWriteEndsTheRunAndKeepsTheFile_data();
    void failedWriteEndsTheRunAndKeepsTheFile();
    void fileEditedDuringTheRun_data();
    void fileEditedDuringTheRun();
    void nicknameTheFileAlreadyHas_data();
    void nicknameTheFileAlreadyHas();
    void binaryFileIsConvertedFirst_data();
    void binaryFileIsConvertedFirst();
    void malformedBinaryFileIsReported();
    void binaryFileNicknameIsCheckedOnTheText();
    void keptNameTakenWhileAsked();
    void failedWriteNamesTheUnfinishedRecord_data();
    void failedWriteNamesTheUnfinishedRecord();
    void readThatCannotBeMadeEndsTheRun();
    void severalSpellingsAskWhichFile_data();
    void severalSpellingsAskWhichFile();
    void eachRunAsksAgain();

private:
    weapon::RunResult run(const Answers &answers, ScriptedPrompt **promptOut = nullptr,
                          std::function<void(qsizetype)> whileAsking = {}, ini::LockWait lockWait = {},
                          std::function<std::optional<QString>()> targetFile = {});

    // A new temporary folder is made per test, so each test starts with no weapon_good.ini.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_file;
    // The prompt is kept as a member so the pointer that run hands out stays valid after run
    // returns, until the next call to run.
    std::unique_ptr<ScriptedPrompt> m_prompt;
    // This object is shared by all runs in one test, so its asked list adds up across them.
    ScriptedQuestion m_question;
};

void TestWeaponSequence::init()
{
    // Replacing the unique_ptr deletes the previous test's folder.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_file = m_dir->filePath(QStringLiteral("weapon_good.ini"));
    // The question is reset to a fresh one, with answer No and nothing asked.
    m_question = ScriptedQuestion();
}

// Each call builds a new prompt and a new sequence on the same file. A prompt pointer from an
// earlier call is invalid after the next call.
weapon::RunResult TestWeaponSequence::run(const Answers &answers, ScriptedPrompt **promptOut,
                                         std::function<void(qsizetype)> whileAsking, ini::LockWait lockWait,
                                         std::function<std::optional<QString>()> targetFile)
{
    m_prompt = std::make_unique<ScriptedPrompt>(answers, m_file);
    m_prompt->whileAsking = std::move(whileAsking);
    // The default target is always m_file, so no file choice is involved.
    if (!targetFile)
        targetFile = [this] { return m_file; };
    weapon::WeaponSequence sequence(*m_prompt, m_question, std::move(targetFile), std::move(lockWait));
    // "Form1" is passed as the title of the first prompt, as promptsInOrderWithTheirTitles shows.
    weapon::RunResult result = sequence.run(QStringLiteral("Form1"));
    if (promptOut)
        *promptOut = m_prompt.get();
    return result;
}

void TestWeaponSequence::promptsInOrderWithTheirTitles()
{
    ScriptedPrompt *prompt = nullptr;
    QVERIFY(!run(kFullRun, &prompt).error);

    // The prompt labels are compared exactly as the sequence shows them, spelling included.
    const QList<QPair<QString, QString>> expected = {
        {"Enter a name for your Weapon (example: li_torpedo_10)", "Form1"},
        {"Enter a name for the Equipment (It's better if you use the same name as the weapon name!)", ""},
        {"Enter a price", ""},
        {"Dir for the icon?(example: equipment\\models\\commodities\\nn_icons\\EQUIPICON_missilelauncher.3db)", "Weapon Icon"},
        {"Cominable? Enter True or False.", "Combinable"},
        {"I don't know, what 'free_ammo' do. Enter the same name of your weapon and add a '_ammo' and a number (max. 50). Example: li_torpedo_10_ammo, 5", "free_ammo"},
        {"Enter a valid ids_name key with six numbers (example: 251689).", ""},
        {"Enter a valid ids_info key with six numbers (It's better, if you use the same key from 'ids_name').", ""},
        {"Dir for the '.cmp' file?", ".cmp file"},
        {"Dir for the .mat Datei file?.", "Material Library"},
    };
    QCOMPARE(prompt->asked.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QCOMPARE(prompt->asked[i].text, expected[i].first);
        QCOMPARE(prompt->asked[i].title, expected[i].second);
    }
}

void TestWeaponSequence::freshFile_data()
{
    QTest::addColumn<Answers>("answers");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("every prompt confirmed: eleven lines in table order") << kFullRun << kFullRecord;

    Answers empty = kFullRun;
    // Index 2 is the price prompt. OK on an empty field keeps the key with nothing after "=".
    empty[2] = QString();
    QByteArray emptyPrice = kFullRecord;
    emptyPrice.replace("price=5400\r\n", "price=\r\n");
    QTest::newRow("OK on an empty field writes key=") << empty << emptyPrice;

    Answers cancelFirst = kFullRun;
    cancelFirst[0] = std::nullopt;
    QByteArray noNickname = kFullRecord;
    noNickname.replace("nickname=li_torpedo_10\r\n", "");
    QTest::newRow("cancelling the name leaves it out, the run goes on") << cancelFirst << noNickname;

    Answers cancelMiddle = kFullRun;
    cancelMiddle[4] = std::nullopt;
    QByteArray noCombinable = kFullRecord;
    noCombinable.replace("combinable=True\r\n", "");
    QTest::newRow("cancelling a later step leaves its key out") << cancelMiddle << noCombinable;

    Answers pasted = kFullRun;
    // Each of \r\n, \n and \r becomes one space, so "54\r\n00\n[Good]\rx" is written as "54 00
    // [Good] x" on one line. A pasted "[Good]" cannot start a new record this way.
    pasted[2] = QStringLiteral("54\r\n00\n[Good]\rx");
    QByteArray flattened = kFullRecord;
    flattened.replace("price=5400\r\n", "price=54 00 [Good] x\r\n");
    QTest::newRow("pasted line breaks become spaces, not new lines") << pasted << flattened;

    Answers foreign = kFullRun;
    // A character with no Windows-1252 byte is written as "?".
    foreign[0] = QStringLiteral("Kanone \u00c4\u00df\u20ac \u4e2d");
    QByteArray cp1252 = kFullRecord;
    cp1252.replace("nickname=li_torpedo_10\r\n", "nickname=Kanone \xc4\xdf\x80 ?\r\n");
    QTest::newRow("answers are written in Windows-1252") << foreign << cp1252;
}

void TestWeaponSequence::freshFile()
{
    QFETCH(Answers, answers);
    QFETCH(QByteArray, expected);

    const weapon::RunResult result = run(answers);
    QVERIFY(!result.error);
    // recordOccurrence counts the [Good] records that come before the new one. It is 0 in a file
    // that starts empty.
    QCOMPARE(result.recordOccurrence, 0);
    QCOMPARE(readAll(m_file), expected);
}

void TestWeaponSequence::eachValueIsWrittenBeforeTheNextPrompt()
{
    ScriptedPrompt *prompt = nullptr;
    QVERIFY(!run(kFullRun, &prompt).error);

    // What a run killed at each prompt would leave behind.
    QCOMPARE(prompt->asked[0].fileAtPrompt, QByteArray());
    // After the first answer, the file holds the header line and the nickname.
    QCOMPARE(prompt->asked[1].fileAtPrompt, "[Good]\r\nnickname=li_torpedo_10\r\n");
    // The equipment answer and category are written together, because category has no prompt of
    // its own.
    QVERIFY(prompt->asked[2].fileAtPrompt.endsWith("equipment=li_torpedo_10\r\ncategory=equipment\r\n"));
    QVERIFY(prompt->asked[9].fileAtPrompt.endsWith("shop_archetype=equipment\\models\\weapons\\li_torpedo.cmp\r\n"));
    // At the last prompt the file is the full record minus material_library. A run killed there
    // loses only that line.
    QVERIFY(kFullRecord.startsWith(prompt->asked[9].fileAtPrompt));
}

void TestWeaponSequence::realModFileGetsOneNewRecordAtItsEnd()
{
    const QByteArray original = readAll(QFINDTESTDATA("data/weapon_good.ini"));
    QVERIFY(original.size() > 500);
    writeAll(m_file, original);

    const weapon::RunResult result = run(kFullRun);
    QVERIFY(!result.error);
    // The data file has 35 lines; its last line is followed by a blank line and then the new
    // record.
    QCOMPARE(result.recordOccurrence, 3); // the file already held three [Good] records
    QCOMPARE(readAll(m_file), original + "\r\n" + kFullRecord);
}

// A mod deployed into the game by hard links: the game's name for the file
// sees the whole record too.
void TestWeaponSequence::hardLinkedFileGetsTheRecordUnderEveryName_data()
{
    QTest::addColumn<QString>("otherName"); // relative to the mod folder

    QTest::newRow("second name in the game's folder") << QStringLiteral("game/DATA/EQUIPMENT/weapon_good.ini");
    QTest::newRow("second name beside it") << QStringLiteral("weapon_good.ini.deployed");
}

void TestWeaponSequence::hardLinkedFileGetsTheRecordUnderEveryName()
{
    QFETCH(QString, otherName);

    const QByteArray original = readAll(QFINDTESTDATA("data/weapon_good.ini"));
    QVERIFY(original.size() > 500);
    writeAll(m_file, original);
    const QString other = m_dir->filePath(otherName);
    QVERIFY(QDir().mkpath(QFileInfo(other).path()));
    // A second name for the same file. The check below only holds if the record is written into
    // the existing file; replacing the file under m_file would leave the other name with the old
    // text.
    QVERIFY2(::link(QFile::encodeName(m_file).constData(), QFile::encodeName(other).constData()) == 0,
             qPrintable(QStringLiteral("cannot link %1 to %2: %3").arg(other, m_file, qt_error_string(errno))));

    const weapon::RunResult result = run(kFullRun);
    QVERIFY(!result.error);
    QCOMPARE(readAll(m_file), original + "\r\n" + kFullRecord);
    QCOMPARE(readAll(other), original + "\r\n" + kFullRecord);
}

void TestWeaponSequence::secondRunAddsASecondRecord()
{
    QVERIFY(!run(kFullRun).error);
    Answers second = kFullRun;
    // A second nickname, with the icon cancelled, so the second record lacks item_icon.
    second[0] = QStringLiteral("li_torpedo_11");
    second[3] = std::nullopt;
    const weapon::RunResult result = run(second);
    QVERIFY(!result.error);
    // One record was already in the file, so the new one has occurrence 1.
    QCOMPARE(result.recordOccurrence, 1);

    QByteArray secondRecord = kFullRecord;
    secondRecord.replace("nickname=li_torpedo_10", "nickname=li_torpedo_11");
    secondRecord.replace("item_icon=equipment\\models\\commodities\\nn_icons\\EQUIPICON_missilelauncher.3db\r\n", "");
    QCOMPARE(readAll(m_file), kFullRecord + "\r\n" + secondRecord);
}

void TestWeaponSequence::cancelsNeverTouchEarlierRecords()
{
    // Cancels before the record exists change nothing; `category` has no
    // prompt, so it starts the record of a run that cancels everything.
    QVERIFY(!run(kFullRun).error);
    ScriptedPrompt *prompt = nullptr;
    // Ten cancels: the first write is category, which appends a header and that one line after a
    // blank line.
    const weapon::RunResult result = run(Answers(10, std::nullopt), &prompt);
    QVERIFY(!result.error);
    QCOMPARE(result.recordOccurrence, 1);
    // The first cancel wrote nothing, so the file is still exactly the first run's record.
    QCOMPARE(prompt->asked[1].fileAtPrompt, kFullRecord);
    QCOMPARE(readAll(m_file), kFullRecord + "\r\n[Good]\r\ncategory=equipment\r\n");
}

void TestWeaponSequence::failedWriteEndsTheRunAndKeepsTheFile_data()
{
    QTest::addColumn<QByteArray>("binaryFile"); // empty: weapon_good.ini is a folder
    QTest::addColumn<QString>("reasonPart");

    QTest::newRow("weapon_good.ini is a folder") << QByteArray() << "directory";
    // A short file in binary form, written as bytes.
    QTest::newRow("the game's binary INI format")
        << QByteArray("BINI\x01\x00\x00\x00\x10\x00\x00\x00Good\x00nickname\x00", 26) << "binary";
}

void TestWeaponSequence::failedWriteEndsTheRunAndKeepsTheFile()
{
    QFETCH(QByteArray, binaryFile);
    QFETCH(QString, reasonPart);

    if (binaryFile.isEmpty())
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("weapon_good.ini")));
    else
        writeAll(m_file, binaryFile);

    ScriptedPrompt *prompt = nullptr;
    const weapon::RunResult result = run(kFullRun, &prompt);
    // The first write fails and ends the run with an error that names the file and gives the
    // reason.
    QVERIFY(result.error);
    QCOMPARE(result.error->path, m_file);
    QVERIFY2(result.error->reason.contains(reasonPart, Qt::CaseInsensitive), qPrintable(result.error->reason));
    QVERIFY(result.error->message().contains(m_file));
    QCOMPARE(prompt->asked.size(), 1); // no prompt after the failed write
    // -1 means no record was written.
    QCOMPARE(result.recordOccurrence, -1);
    if (!binaryFile.isEmpty())
        QCOMPARE(readAll(m_file), binaryFile);
    // The folder holds only the original entry: no copy, temporary file or second spelling was
    // left.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("weapon_good.ini")});
}

// A text editor saves the file while a prompt is open.
void TestWeaponSequence::fileEditedDuringTheRun_data()
{
    QTest::addColumn<int>("atPrompt");
    QTest::addColumn<bool>("deleted"); // else a record is inserted at the top
    QTest::addColumn<QString>("reason"); // empty: the run completes its record

    QTest::newRow("record inserted at the top after the first answer") << 1 << false << QString();
    QTest::newRow("record inserted at the top near the end") << 9 << false << QString();
    QTest::newRow("file deleted in the middle")
        << 4 << true << QStringLiteral("it was deleted during the run, and the new record with it");
}

void TestWeaponSequence::fileEditedDuringTheRun()
{
    QFETCH(int, atPrompt);
    QFETCH(bool, deleted);
    QFETCH(QString, reason);

    const QByteArray original = readAll(QFINDTESTDATA("data/weapon_good.ini"));
    writeAll(m_file, original);
    const QByteArray inserted = "[Good]\r\nnickname = li_inserted\r\nprice = 1\r\n\r\n";
    ScriptedPrompt *prompt = nullptr;
    // The callback runs only while prompt atPrompt is open. Prompt 1 comes after the first write,
    // so the edit lands in a file that already holds part of the record.
    const weapon::RunResult result = run(kFullRun, &prompt, [&](qsizetype index) {
        if (index != atPrompt)
            return;
        if (deleted) {
            QVERIFY(QFile::remove(m_file));
            return;
        }
        // Saved the way editors do: a new file renamed over the old one.
        writeAll(m_file + QStringLiteral(".new"), inserted + readAll(m_file));
        QVERIFY(QFile::remove(m_file));
        QVERIFY(QFile::rename(m_file + QStringLiteral(".new"), m_file));
    });

    if (reason.isEmpty()) {
        QVERIFY2(!result.error, result.error ? qPrintable(result.error->message()) : "");
        // 4 counts the data file's three records plus the inserted one now ahead of the new
        // record.
        QCOMPARE(result.recordOccurrence, 4);
        // The record is still whole and at the end, after the edit.
        QCOMPARE(readAll(m_file), inserted + original + "\r\n" + kFullRecord);
        return;
    }
    QVERIFY(result.error);
    QCOMPARE(result.error->reason, reason);
    // The run stops at the first write after the deletion.
    QCOMPARE(prompt->asked.size(), atPrompt + 1); // the run stopped at that answer
    // The file is not created again, so no new file starts with half a record.
    QVERIFY(!QFile::exists(m_file));              // no new file with half a record
}

void TestWeaponSequence::nicknameTheFileAlreadyHas_data()
{
    QTest::addColumn<QByteArray>("goods"); // added to the file's end, from its line 36
    QTest::addColumn<std::optional<QString>>("nickname");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("question"); // empty: none is asked

    const QString asked = QStringLiteral(
        "%1 is already the nickname of a good in weapon_good.ini (line 5). The game keeps one good for "
        "each nickname. Add this record anyway?");
    QTest::newRow("No: the run ends, nothing written")
        << QByteArray() << std::optional(QStringLiteral("mk1_laser_gun")) << false << asked.arg("mk1_laser_gun");
    QTest::newRow("Yes: the record is added as always")
        << QByteArray() << std::optional(QStringLiteral("mk1_laser_gun")) << true << asked.arg("mk1_laser_gun");
    // Surrounding spaces are ignored and ASCII case does not matter. The message quotes the answer
    // as typed, spaces included.
    QTest::newRow("other case and spaces around it are the same nickname")
        << QByteArray() << std::optional(QStringLiteral(" MK1_Laser_Gun ")) << false << asked.arg(" MK1_Laser_Gun ");
    QTest::newRow("a new nickname: no question")
        << QByteArray() << std::optional(QStringLiteral("mk1_laser_gun_new")) << false << QString();
    QTest::newRow("an empty answer: no question") << QByteArray() << std::optional(QString()) << false << QString();
    QTest::newRow("Cancel: no question") << QByteArray() << std::optional<QString>() << false << QString();

    const QByteArray kanone = "\r\n[Good]\r\nnickname = kanone_\xE4\r\n"; // Windows-1252 ä
    QTest::newRow("other ASCII case, the same ä: the same nickname")
        << kanone << std::optional(QStringLiteral("KANONE_\u00E4")) << false
        << QStringLiteral("KANONE_\u00E4 is already the nickname of a good in weapon_good.ini (line 38). The game "
                          "keeps one good for each nickname. Add this record anyway?");
    QTest::newRow("Ä and ä differ beyond ASCII case: a new nickname")
        << kanone << std::optional(QStringLiteral("kanone_\u00C4")) << false << QString();
    // "%1" typed in the answer is shown literally, not replaced by anything.
    QTest::newRow("%1 in the nickname is shown as it is")
        << QByteArray("\r\n[Good]\r\nnickname = gun%1\r\n") << std::optional(QStringLiteral("gun%1")) << false
        << QStringLiteral("gun%1 is already the nickname of a good in weapon_good.ini (line 38). The game keeps one "
                          "good for each nickname. Add this record anyway?");
}

void TestWeaponSequence::nicknameTheFileAlreadyHas()
{
    QFETCH(QByteArray, goods);
    QFETCH(std::optional<QString>, nickname);
    QFETCH(bool, yes);
    QFETCH(QString, question);

    // The appended goods, if any, follow the data file directly.
    const QByteArray original = readAll(QFINDTESTDATA("data/weapon_good.ini")) + goods;
    writeAll(m_file, original);
    m_question.answer = yes;
    Answers answers = kFullRun;
    // Only the nickname answer changes; the other nine answers stay as in kFullRun.
    answers[0] = nickname;
    ScriptedPrompt *prompt = nullptr;
    const weapon::RunResult result = run(answers, &prompt);
    QVERIFY(!result.error);

    if (question.isEmpty()) {
        QCOMPARE(m_question.asked.size(), 0);
    } else {
        QCOMPARE(m_question.asked.size(), 1);
        QCOMPARE(m_question.asked[0].first, weapon::Question::Kind::Warning);
        QCOMPARE(m_question.asked[0].second, question);
    }
    // A declined question ends the run without an error. Only the nickname prompt was shown and
    // the file is unchanged.
    if (!question.isEmpty() && !yes) {
        QVERIFY(result.declined);
        QCOMPARE(prompt->asked.size(), 1);
        QCOMPARE(readAll(m_file), original);
        return;
    }
    QVERIFY(!result.declined);
    QCOMPARE(prompt->asked.size(), 10);
    QByteArray record = kFullRecord;
    // An empty answer still writes "nickname="; only a cancel removes the line. toLatin1 gives the
    // same byte as Windows-1252 for the characters used here.
    record.replace("nickname=li_torpedo_10\r\n",
                   nickname ? "nickname=" + nickname->toLatin1() + "\r\n" : QByteArray());
    QCOMPARE(readAll(m_file), original + "\r\n" + record);
}

namespace {

// The game's binary form of a goods file with one weapon.
QByteArray binaryGoods()
{
    using namespace testbini;
    // One [Good] with a text, an integer and two real values, in the game's binary form.
    return *encode({{"Good", {{"nickname", {text("li_gun01_mark01")}},
                              {"price", {integer(600)}},
                              {"lod_ranges", {real(0.f), real(91.5f)}}}}});
}

// The text that conversion writes: "key = value", the two reals separated by a comma, and a
// closing blank line.
const QByteArray kConvertedGoods = "[Good]\r\nnickname = li_gun01_mark01\r\nprice = 600\r\n"
                                   "lod_ranges = 0, 91.5\r\n\r\n";

} // namespace

void TestWeaponSequence::binaryFileIsConvertedFirst_data()
{
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QStringList>("keptBefore"); // names already taken
    QTest::addColumn<QString>("keptAs");
    QTest::addColumn<Answers>("answers");

    QTest::newRow("Yes: original kept, record added to the text")
        << true << QStringList() << "weapon_good.ini.bini" << kFullRun;
    QTest::newRow("No: the run ends, nothing touched") << false << QStringList() << "weapon_good.ini.bini" << kFullRun;
    QTest::newRow("a kept copy exists: the next free name")
        << true << QStringList{"weapon_good.ini.bini", "weapon_good.ini.bini.1"} << "weapon_good.ini.bini.2"
        << kFullRun;
    Answers cancelFirst = kFullRun;
    cancelFirst[0] = std::nullopt;
    // With the nickname cancelled, the first write is equipment, and conversion is asked just
    // before it.
    QTest::newRow("first answer cancelled: asked at the first write")
        << true << QStringList() << "weapon_good.ini.bini" << cancelFirst;
}

void TestWeaponSequence::binaryFileIsConvertedFirst()
{
    QFETCH(bool, yes);
    QFETCH(QStringList, keptBefore);
    QFETCH(QString, keptAs);
    QFETCH(Answers, answers);

    const QByteArray binary = binaryGoods();
    writeAll(m_file, binary);
    for (const QString &name : keptBefore)
        writeAll(m_dir->filePath(name), "somebody's " + name.toLatin1());
    m_question.answer = yes;
    ScriptedPrompt *prompt = nullptr;
    const weapon::RunResult result = run(answers, &prompt);

    QCOMPARE(m_question.asked.size(), 1);
    QCOMPARE(m_question.asked[0].first, weapon::Question::Kind::Confirmation);
    QCOMPARE(m_question.asked[0].second,
             QStringLiteral("weapon_good.ini is in the game's binary format. Convert it to text? "
                            "The original is kept as %1.").arg(keptAs));
    for (const QString &name : keptBefore)
        QCOMPARE(readAll(m_dir->filePath(name)), "somebody's " + name.toLatin1());
    QVERIFY(!result.error);
    if (!yes) {
        QVERIFY(result.declined);
        QCOMPARE(readAll(m_file), binary);
        QVERIFY(!QFile::exists(m_dir->filePath(keptAs)));
        return;
    }
    QVERIFY(!result.declined);
    QCOMPARE(prompt->asked.size(), 10);
    QCOMPARE(readAll(m_dir->filePath(keptAs)), binary);
    QByteArray record = kFullRecord;
    if (!answers[0])
        record.replace("nickname=li_torpedo_10\r\n", "");
    // The converted text already ends with a blank line, so the record follows it with no extra
    // line break.
    QCOMPARE(readAll(m_file), kConvertedGoods + record);
}

void TestWeaponSequence::binaryFileNicknameIsCheckedOnTheText()
{
    writeAll(m_file, binaryGoods());
    m_question.answer = true;
    Answers answers = kFullRun;
    answers[0] = QStringLiteral("li_gun01_mark01");
    QVERIFY(!run(answers).error);
    QCOMPARE(m_question.asked.size(), 2);
    QCOMPARE(m_question.asked[1].first, weapon::Question::Kind::Warning);
    QVERIFY2(m_question.asked[1].second.startsWith(QStringLiteral(
                 "li_gun01_mark01 is already the nickname of a good in weapon_good.ini (line 2).")),
             qPrintable(m_question.asked[1].second));
}

void TestWeaponSequence::malformedBinaryFileIsReported()
{
    QByteArray broken = binaryGoods();
    broken.chop(1); // the last string loses its NUL
    writeAll(m_file, broken);
    ScriptedPrompt *prompt = nullptr;
    const weapon::RunResult result = run(kFullRun, &prompt);
    QVERIFY(result.error);
    QCOMPARE(result.error->path, m_file);
    // The file is reported as malformed before any question is asked.
    QCOMPARE(result.error->reason, QStringLiteral("its binary INI data is malformed: a string runs to the end of the "
                                                  "file without its closing NUL"));
    QCOMPARE(result.error->message(),
             QStringLiteral("Could not convert \"%1\": its binary INI data is malformed: a string runs to the end of "
                            "the file without its closing NUL.").arg(m_file));
    QCOMPARE(m_question.asked.size(), 0);
    // Only the nickname prompt appeared; the run stopped at its first write.
    QCOMPARE(prompt->asked.size(), 1);
    QCOMPARE(readAll(m_file), broken);
    // No copy was kept and nothing else was created.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("weapon_good.ini")});
}

// Another program takes the name that the question named while the user
// reads it: the original goes to the next free name, and the user is told.
void TestWeaponSequence::keptNameTakenWhileAsked()
{
    const QByteArray binary = binaryGoods();
    writeAll(m_file, binary);
    m_question.answer = true;
    // While the conversion question is open, another file takes the .bini name.
    m_question.whileAsking = [&] {
        if (m_question.asked.size() == 1)
            writeAll(m_file + QStringLiteral(".bini"), "somebody's");
    };
    ScriptedPrompt *prompt = nullptr;
    const weapon::RunResult result = run(kFullRun, &prompt);

    QVERIFY2(!result.error, result.error ? qPrintable(result.error->message()) : "");
    QCOMPARE(m_question.asked.size(), 2);
    QCOMPARE(m_question.asked[0].second,
             QStringLiteral("weapon_good.ini is in the game's binary format. Convert it to text? "
                            "The original is kept as weapon_good.ini.bini."));
    // A Notice only tells the user what happened; it does not ask anything.
    QCOMPARE(m_question.asked[1].first, weapon::Question::Kind::Notice);
    QCOMPARE(m_question.asked[1].second,
             QStringLiteral("Another program took the name weapon_good.ini.bini meanwhile, so the original is kept "
                            "as weapon_good.ini.bini.1."));
    QCOMPARE(prompt->asked.size(), 10);
    // The other program's file is left as it was.
    QCOMPARE(readAll(m_file + QStringLiteral(".bini")), QByteArray("somebody's"));
    QCOMPARE(readAll(m_file + QStringLiteral(".bini.1")), binary);
    QCOMPARE(readAll(m_file), kConvertedGoods + kFullRecord);
}

// The failed write leaves the file as it was; what the run wrote before stays,
// and the message says where.
void TestWeaponSequence::failedWriteNamesTheUnfinishedRecord_data()
{
    QTest::addColumn<bool>("modFile");      // else a new file
    QTest::addColumn<int>("atPrompt");      // while this prompt is open, the file is made read-only
    QTest::addColumn<bool>("editedBefore"); // an editor added a record at the top first
    QTest::addColumn<bool>("lockHeld");     // else another program holds the folder's lock
    QTest::addColumn<QString>("message");   // FILE and FOLDER stand for the paths

    const QString readOnly = QStringLiteral("Could not write \"FILE\": Permission denied. The answers given so far "
                                            "are in the file as an unfinished record [Good] at line %1.");
    QTest::newRow("a new file, read-only at the third prompt: the record at line 1")
        << false << 2 << false << false << readOnly.arg(1);
    QTest::newRow("a mod file, read-only at the second prompt: the record after its 35 lines")
        << true << 1 << false << false << readOnly.arg(37);
    QTest::newRow("a record added at the top by an editor, then read-only: the record found where it went")
        << true << 5 << true << false << readOnly.arg(41);
    QTest::newRow("the folder's lock held by another program at the fourth prompt")
        << true << 3 << false << true
        << QStringLiteral("Could not write \"FILE\": another program held the lock on the folder \"FOLDER\" for 0.2 "
                          "seconds. The answers given so far are in the file as an unfinished record [Good] at "
                          "line 37.");
    // At prompt 0 nothing has been written yet, so the message does not mention an unfinished
    // record.
    QTest::newRow("read-only before the first write: no record, nothing more said")
        << false << 0 << false << false << QStringLiteral("Could not write \"FILE\": Permission denied.");
}

void TestWeaponSequence::failedWriteNamesTheUnfinishedRecord()
{
    QFETCH(bool, modFile);
    QFETCH(int, atPrompt);
    QFETCH(bool, editedBefore);
    QFETCH(bool, lockHeld);
    QFETCH(QString, message);

    // This is an empty file in the new-file case.
    const QByteArray original = modFile ? readAll(QFINDTESTDATA("data/weapon_good.ini")) : QByteArray("");
    writeAll(m_file, original);
    const QByteArray inserted = "[Good]\r\nnickname = li_inserted\r\nprice = 1\r\n\r\n";
    // The holder lives outside the callback so it keeps the lock until the test ends.
    std::unique_ptr<filetools::FolderLockHolder> holder;
    QByteArray atFailure;
    ini::LockWait lockWait;
    // A 200 ms limit on the wait, shown in the message as 0.2 seconds.
    lockWait.limitMs = 200;
    ScriptedPrompt *prompt = nullptr;
    const weapon::RunResult result = run(kFullRun, &prompt, [&](qsizetype index) {
        if (index != atPrompt)
            return;
        if (editedBefore) {
            writeAll(m_file + QStringLiteral(".new"), inserted + readAll(m_file));
            QVERIFY(QFile::remove(m_file));
            QVERIFY(QFile::rename(m_file + QStringLiteral(".new"), m_file));
        }
        if (lockHeld) {
            holder = std::make_unique<filetools::FolderLockHolder>(m_dir->path());
            QTRY_VERIFY(holder->holds());
        } else {
            // The file is made read-only for everyone, so the next write is refused.
            QVERIFY(QFile::setPermissions(m_file, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        }
        // This is the file as it stood when the failure was set up. The failed write must leave
        // exactly these bytes.
        atFailure = readAll(m_file);
    }, lockWait);

    QVERIFY(result.error);
    QCOMPARE(result.error->message(),
             QString(message).replace(QStringLiteral("FILE"), m_file).replace(QStringLiteral("FOLDER"), m_dir->path()));
    // The run ends at the write after that prompt, with no further prompt.
    QCOMPARE(prompt->asked.size(), atPrompt + 1);
    QCOMPARE(readAll(m_file), atFailure);
}

// Another program holds the file's lock while the first answer is given: the
// checks before the first write cannot read the file, so the run ends there,
// with one message, nothing written and no question asked.
void TestWeaponSequence::readThatCannotBeMadeEndsTheRun()
{
    const QByteArray original = readAll(QFINDTESTDATA("data/weapon_good.ini"));
    writeAll(m_file, original);
    std::optional<filetools::FileLockHolder> holder;
    ini::LockWait lockWait;
    lockWait.limitMs = 200;
    ScriptedPrompt *prompt = nullptr;
    const weapon::RunResult result = run(kFullRun, &prompt, [&](qsizetype index) {
        if (index != 0)
            return;
        // The holder is kept outside the callback, so the lock on the file lasts for the whole
        // run.
        holder.emplace(m_file);
        QVERIFY(holder->holds());
    }, lockWait);

    QVERIFY(result.error);
    QCOMPARE(result.error->message(), QStringLiteral("Could not read \"%1\" before writing it, so nothing was "
                                                     "written: another program held the lock on it for 0.2 seconds.")
                                          .arg(m_file));
    QCOMPARE(prompt->asked.size(), 1);
    // Reading fails before any question, including the nickname check.
    QCOMPARE(m_question.asked.size(), 0);
    QCOMPARE(readAll(m_file), original);
}

// A game folder holding the file under several spellings: the user picks one
// before the run's first write, the program's own choice of the file given
// at start-up (app/ModFolder) offering the files.
void TestWeaponSequence::severalSpellingsAskWhichFile_data()
{
    QTest::addColumn<QStringList>("files");   // in the folder given at start-up
    QTest::addColumn<int>("answer");          // the index chosen; -1: none
    QTest::addColumn<QStringList>("offered"); // empty: no question
    QTest::addColumn<QString>("written");     // the file that gets the record; empty: none

    const QStringList twice = {"weapon_good.ini", "WEAPON_GOOD.INI"};
    QTest::newRow("one spelling: no question") << QStringList{"weapon_good.ini"} << 0 << QStringList()
                                               << "weapon_good.ini";
    QTest::newRow("one other spelling: no question") << QStringList{"WEAPON_GOOD.INI"} << 0 << QStringList()
                                                     << "WEAPON_GOOD.INI";
    QTest::newRow("two spellings, the first chosen") << twice << 0 << twice << "weapon_good.ini";
    QTest::newRow("two spellings, the second chosen") << twice << 1 << twice << "WEAPON_GOOD.INI";
    QTest::newRow("two spellings, none chosen: nothing written anywhere") << twice << -1 << twice << QString();
    // Two folders whose names differ only in case, each holding the file.
    const QStringList game = {"DATA/EQUIPMENT/weapon_good.ini", "Data/EQUIPMENT/weapon_good.ini"};
    QTest::newRow("DATA and Data, the second chosen") << game << 1 << game << "Data/EQUIPMENT/weapon_good.ini";
    QTest::newRow("DATA and Data, none chosen") << game << -1 << game << QString();
}

void TestWeaponSequence::severalSpellingsAskWhichFile()
{
    QFETCH(QStringList, files);
    QFETCH(int, answer);
    QFETCH(QStringList, offered);
    QFETCH(QString, written);

    // The canonical path resolves any links in the temporary path, so the offered paths compare
    // equal to root plus the name.
    const QString root = QDir(m_dir->path()).canonicalPath();
    QList<QByteArray> originals;
    for (const QString &name : files) {
        // Each original holds a different price, 0, 1 and so on, so the test can tell which file
        // changed.
        originals.append("[Good]\r\nnickname = li_old\r\nprice = " + QByteArray::number(originals.size()) + "\r\n");
        QVERIFY(QDir().mkpath(QFileInfo(root + QLatin1Char('/') + name).path()));
        writeAll(root + QLatin1Char('/') + name, originals.last());
    }
    const QStringList before = everythingIn(root);
    app::setModFolderFrom(root);
    const auto reset = qScopeGuard([] { app::setModFolderFrom(QString()); });
    ScriptedChoice choice;
    if (answer >= 0)
        choice.answer = answer;
    const QString name = QStringLiteral("weapon_good.ini");
    // The TargetFile chooses among the spellings that app::modFileSpellings reports, and otherwise
    // uses app::modFile's path.
    weapon::TargetFile target(choice, [&name] { return app::modFileSpellings(name); },
                              [&name] { return app::modFile(name); });

    ScriptedPrompt *prompt = nullptr;
    // std::ref passes this object itself rather than a copy, so the run uses the TargetFile built
    // here and its ScriptedChoice.
    const weapon::RunResult result = run(kFullRun, &prompt, {}, {}, std::ref(target));

    QVERIFY(!result.error);
    QCOMPARE(result.declined, written.isEmpty());
    // With no file chosen, the run ends after the nickname prompt with declined set and no error.
    QCOMPARE(prompt->asked.size(), written.isEmpty() ? 1 : 10);
    QList<QStringList> expectedOffers;
    if (!offered.isEmpty()) {
        for (QString &path : offered)
            path.prepend(root + QLatin1Char('/'));
        expectedOffers.append(offered);
    }
    // The list is offered only when there are two spellings, and at most once per run.
    QCOMPARE(choice.offered, expectedOffers);
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QByteArray expected = files[i] == written ? originals[i] + "\r\n" + kFullRecord : originals[i];
        QVERIFY2(readAll(root + QLatin1Char('/') + files[i]) == expected, qPrintable(files[i]));
    }
    // The run created and removed nothing in the folder.
    QCOMPARE(everythingIn(root), before);
}

// The files may have changed between two runs: each run looks, and asks, anew.
void TestWeaponSequence::eachRunAsksAgain()
{
    const QString other = m_dir->filePath(QStringLiteral("WEAPON_GOOD.INI"));
    writeAll(m_file, "[Good]\r\nnickname = li_old\r\n");
    writeAll(other, "[Good]\r\nnickname = li_old\r\n");
    ScriptedChoice choice;
    // Each run builds a new TargetFile on the same ScriptedChoice, so offered collects the lists
    // of both runs.
    const auto runChoosing = [&](qsizetype answer) {
        choice.answer = answer;
        weapon::TargetFile target(
            choice, [this] { return app::spellingsIgnoringCase(m_dir->path(), {"weapon_good.ini"}); },
            [this] { return m_file; });
        return run(kFullRun, nullptr, {}, {}, std::ref(target));
    };

    QVERIFY(!runChoosing(1).error);
    QVERIFY(!runChoosing(0).error);

    // Two lists means the second run asked again rather than reusing the first run's choice.
    QCOMPARE(choice.offered.size(), 2);
    QCOMPARE(readAll(m_file), "[Good]\r\nnickname = li_old\r\n\r\n" + kFullRecord);
    // Each run chose a different file, so each file got exactly one record.
    QCOMPARE(readAll(other), "[Good]\r\nnickname = li_old\r\n\r\n" + kFullRecord);
}

QTEST_GUILESS_MAIN(TestWeaponSequence)
#include "tst_weaponsequence.moc"
