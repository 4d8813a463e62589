// What the next read or write does with a write of a file with several
// names that was cut short: it mends the file only where the journal proves
// what it mends, through whichever name of the file it comes; anything else
// leaves the file as it is, keeps the journal under a visible name and says
// so. And the locks that keep recovery from running beside a live writer.
#include "CutShort.h"
#include "FileTools.h"
#include "FolderLockHolder.h"
#include "ini/Journal.h"
#include "ini/ProfileFile.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace filetools;

namespace {

const QByteArray kInitial("; game copy\r\n[Good]\r\nnickname = li_gun01\r\nprice = 600\r\n");
const QByteArray kCut = kInitial + "\r\n[Good]\r\nnickname=li_cut\r\n"; // what the cut-short write was writing
const QByteArray kNextRecord("\r\n[Good]\r\nnickname=li_next\r\n");   // what the next run adds
const QByteArray kEdited("[Good]\r\nnickname = li_editor\r\n");
const QString kJournal = QStringLiteral(".weapon_good.ini.quorvik-journal");
const QString kKeptJournal = QStringLiteral("weapon_good.ini.journal-not-applied");

// What happens between the write that was cut short and the next run.
enum class Then {
    Nothing,          // the kill came partway through the record
    NewWhole,         // the kill came after the edit, before the journal went
    OldUntouched,     // the kill came before the edit's first byte
    EditorSaved,      // an editor saved the file under the mod's name (a new file renamed over it)
    BackupJournal,    // the file was mended and written since; the journal came back from a backup
    EmptyJournal,     // no write was cut short; an empty file has the journal's name
    DamagedJournal,   // one byte of the journal changed
    OldFormatJournal, // a journal of an older version: the old bytes, nothing else
    StrangersJournal, // the journal belongs to a user who may not write the file
    BothNamesDeleted, // the file is gone under both its names
    StaleMark,        // no journal, but the file carries a mark that points to one
};

struct Paths {
    QString mod;   // mod/weapon_good.ini
    QString game;  // game/weapon_good.ini: the same file
    QString modFolder;
};

// The mod's file, kInitial, and its second name in the game's folder; when
// they cannot be made, the running test fails.
Paths twoNames(const QTemporaryDir &dir)
{
    QDir(dir.path()).mkpath(QStringLiteral("mod"));
    QDir(dir.path()).mkpath(QStringLiteral("game"));
    const Paths p{dir.filePath(QStringLiteral("mod/weapon_good.ini")),
                  dir.filePath(QStringLiteral("game/weapon_good.ini")), dir.filePath(QStringLiteral("mod"))};
    if (!writeBytes(p.mod, kInitial))
        QTest::qFail(qPrintable(QStringLiteral("cannot write %1").arg(p.mod)), __FILE__, __LINE__);
    else
        makeHardLink(p.mod, p.game);
    return p;
}

QString cutShortAppend(const QString &through, qsizetype progress)
{
    return cutShortWrite(
        through, [&] { ini::ProfileFile(through).appendRecord(u"Good", u"nickname", QStringLiteral("li_cut")); },
        kInitial, kCut, progress);
}

} // namespace

Q_DECLARE_METATYPE(Then)

class tst_Recovery : public QObject {
    Q_OBJECT

private slots:
    void nextRunAfterACut_data();
    void nextRunAfterACut();
    void twoNamesInTwoFolders();
    void noRecoveryWhileALockIsHeld_data();
    void noRecoveryWhileALockIsHeld();
    void journalOfDecode_data();
    void journalOfDecode();
};

void tst_Recovery::nextRunAfterACut_data()
{
    QTest::addColumn<Then>("then");
    QTest::addColumn<bool>("throughGame");  // the next run writes through the game's name
    QTest::addColumn<QByteArray>("before"); // the file before the next run adds its record
    QTest::addColumn<bool>("setAside");     // the journal is kept under a visible name, and the user told

    const qsizetype partway = kInitial.size() + 9;
    const QByteArray halfWritten = kCut.left(partway);
    QTest::newRow("partway through: rolled back") << Then::Nothing << false << kInitial << false;
    QTest::newRow("partway through, next run through the other folder's name: rolled back")
        << Then::Nothing << true << kInitial << false;
    QTest::newRow("new bytes already whole: the journal goes, the write stays") << Then::NewWhole << false << kCut
                                                                                << false;
    QTest::newRow("old bytes untouched: the journal goes") << Then::OldUntouched << false << kInitial << false;
    QTest::newRow("file saved by an editor since: the editor's file kept") << Then::EditorSaved << false << kEdited
                                                                           << true;
    QTest::newRow("a backup's journal beside a newer file: the newer file kept")
        << Then::BackupJournal << false << kInitial + "\r\n[Good]\r\nnickname=li_later\r\n" << true;
    QTest::newRow("empty journal: the file kept") << Then::EmptyJournal << false << kInitial << true;
    QTest::newRow("damaged journal: the file kept") << Then::DamagedJournal << false << kInitial << true;
    QTest::newRow("journal of an older version: the file kept") << Then::OldFormatJournal << false << kInitial
                                                                << true;
    QTest::newRow("a stranger's journal: the file kept") << Then::StrangersJournal << false << halfWritten << true;
    QTest::newRow("file deleted under both names: the old content comes back")
        << Then::BothNamesDeleted << false << kInitial << false;
    QTest::newRow("a stale mark: removed, the file kept") << Then::StaleMark << false << kInitial << false;
}

void tst_Recovery::nextRunAfterACut()
{
    QFETCH(Then, then);
    QFETCH(bool, throughGame);
    QFETCH(QByteArray, before);
    QFETCH(bool, setAside);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Paths p = twoNames(dir);
    if (QTest::currentTestFailed())
        return;
    const QString journal = p.modFolder + u'/' + kJournal;

    const qsizetype partway = kInitial.size() + 9;
    switch (then) {
    case Then::Nothing:
        QCOMPARE(cutShortAppend(p.mod, partway), QString());
        break;
    case Then::NewWhole:
        QCOMPARE(cutShortAppend(p.mod, kCut.size()), QString());
        break;
    case Then::OldUntouched:
        QCOMPARE(cutShortAppend(p.mod, 0), QString());
        break;
    case Then::EditorSaved: {
        QCOMPARE(cutShortAppend(p.mod, partway), QString());
        const QString saved = p.modFolder + QStringLiteral("/weapon_good.ini~new");
        QVERIFY(writeBytes(saved, kEdited));
        QVERIFY(::rename(QFile::encodeName(saved).constData(), QFile::encodeName(p.mod).constData()) == 0);
        break;
    }
    case Then::BackupJournal: {
        QCOMPARE(cutShortAppend(p.mod, partway), QString());
        const QByteArray backup = readBytes(journal);
        QVERIFY(ini::ProfileFile(p.mod).appendRecord(u"Good", u"nickname", QStringLiteral("li_later")));
        QVERIFY(!QFile::exists(journal));
        QVERIFY(writeBytes(journal, backup));
        break;
    }
    case Then::EmptyJournal:
        QVERIFY(writeBytes(journal, QByteArray()));
        break;
    case Then::DamagedJournal: {
        QCOMPARE(cutShortAppend(p.mod, 0), QString());
        QByteArray bytes = readBytes(journal);
        bytes[ini::journal::kHeaderSize + 3] = 'X';
        QVERIFY(writeBytes(journal, bytes));
        break;
    }
    case Then::OldFormatJournal:
        QVERIFY(writeBytes(journal, "[Good]\r\nnickname=li_old\r\n"));
        break;
    case Then::StrangersJournal: {
        if (::geteuid() != 0)
            QSKIP("a journal of another user needs root to make");
        const passwd *nobody = ::getpwnam("nobody");
        QVERIFY(nobody);
        QCOMPARE(cutShortAppend(p.mod, partway), QString());
        QCOMPARE(::chown(QFile::encodeName(journal).constData(), nobody->pw_uid, gid_t(-1)), 0);
        break;
    }
    case Then::BothNamesDeleted:
        QCOMPARE(cutShortAppend(p.mod, partway), QString());
        QVERIFY(QFile::remove(p.mod) && QFile::remove(p.game));
        break;
    case Then::StaleMark: {
        const QByteArray mark = ini::journal::encodeMark(
            {QByteArray(ini::journal::kTokenSize, 'T'), QFile::encodeName(journal)});
        if (::setxattr(QFile::encodeName(p.mod).constData(), ini::journal::kMarkAttribute, mark.constData(),
                       size_t(mark.size()), 0) != 0) {
            QSKIP("the file system refuses user attributes");
        }
        break;
    }
    }
    const QByteArray journalBefore = setAside ? readBytes(journal) : QByteArray();

    const QString through = throughGame ? p.game : p.mod;
    const ini::ProfileResult result =
        ini::ProfileFile(through).appendRecord(u"Good", u"nickname", QStringLiteral("li_next"));
    QVERIFY2(result, qPrintable(result.error ? result.error->message() : QString()));

    const QByteArray now = readBytes(through);
    QVERIFY2(now.startsWith(before) && now.endsWith(kNextRecord) && now.size() <= before.size() + kNextRecord.size() + 2,
             qPrintable(QStringLiteral("the file is now: %1").arg(QString::fromLatin1(now))));
    QCOMPARE(!result.notices.isEmpty(), setAside);
    if (setAside) {
        QVERIFY2(result.notices.front().contains(kKeptJournal), qPrintable(result.notices.front()));
        QVERIFY2(result.notices.front().contains(QStringLiteral("left as it is")), qPrintable(result.notices.front()));
        QCOMPARE(readBytes(p.modFolder + u'/' + kKeptJournal), journalBefore);
    } else {
        QVERIFY(!QFile::exists(p.modFolder + u'/' + kKeptJournal));
    }
    QVERIFY2(!QFile::exists(journal), "the journal is still there");
    QCOMPARE(attribute(through, ini::journal::kMarkAttribute), QByteArray("<none: No data available>"));
    if (then != Then::EditorSaved && then != Then::BothNamesDeleted) {
        QCOMPARE(statOf(p.mod).st_ino, statOf(p.game).st_ino);
        QCOMPARE(readBytes(p.game), now);
    }
    QCOMPARE(temporaries(p.modFolder, QStringLiteral("weapon_good.ini")), QStringList());
}

// A mod manager's layout: the mod's file is hard-linked into the game's
// folder. A write through one name is cut short; a run through the other
// name must mend it first, and a run through the first name must not undo
// that run's record.
void tst_Recovery::twoNamesInTwoFolders()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Paths p = twoNames(dir);
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(cutShortAppend(p.mod, kInitial.size() + 9), QString());
    ini::ProfileResult result = ini::ProfileFile(p.game).appendRecord(u"Good", u"nickname", QStringLiteral("li_game"));
    QVERIFY2(result, qPrintable(result.error ? result.error->message() : QString()));
    result = ini::ProfileFile(p.mod).appendRecord(u"Good", u"nickname", QStringLiteral("li_mod"));
    QVERIFY2(result, qPrintable(result.error ? result.error->message() : QString()));

    const QByteArray expected = kInitial + "\r\n[Good]\r\nnickname=li_game\r\n\r\n[Good]\r\nnickname=li_mod\r\n";
    QCOMPARE(readBytes(p.mod), expected);
    QCOMPARE(readBytes(p.game), expected);
    QCOMPARE(statOf(p.mod).st_ino, statOf(p.game).st_ino);
    QCOMPARE(statOf(p.mod).st_nlink, nlink_t(2));
    QVERIFY(result.notices.isEmpty());
}

// Recovery writes: while another program holds the file's lock (through
// any name) or the folder's, it does not start, and the read says why.
void tst_Recovery::noRecoveryWhileALockIsHeld_data()
{
    QTest::addColumn<bool>("fileLock"); // else the folder's
    QTest::newRow("the file's lock, taken through the other name") << true;
    QTest::newRow("the folder's lock") << false;
}

void tst_Recovery::noRecoveryWhileALockIsHeld()
{
    QFETCH(bool, fileLock);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Paths p = twoNames(dir);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(cutShortAppend(p.mod, kInitial.size() + 9), QString());
    const QByteArray halfWritten = readBytes(p.mod);
    const QByteArray journal = readBytes(p.modFolder + u'/' + kJournal);

    std::optional<FolderLockHolder> folderHolder;
    std::optional<FileLockHolder> fileHolder;
    if (fileLock) {
        fileHolder.emplace(p.game);
        QVERIFY(fileHolder->holds());
    } else {
        folderHolder.emplace(p.modFolder);
        QTRY_VERIFY(folderHolder->holds());
    }

    ini::LockWait wait;
    wait.limitMs = 300;
    const ini::Lookup<qsizetype> lookup = ini::ProfileFile(p.mod, wait).lineOfValue(u"Good", u"nickname", u"li_gun01");

    QVERIFY2(lookup.error, "the read went ahead");
    QCOMPARE(lookup.error->action, ini::ProfileError::Action::Read);
    QVERIFY2(lookup.error->message().contains(QStringLiteral("0.3 seconds")), qPrintable(lookup.error->message()));
    QVERIFY(!lookup.found);
    QCOMPARE(readBytes(p.mod), halfWritten);
    QCOMPARE(readBytes(p.modFolder + u'/' + kJournal), journal);
}

// The journal's own checks, without a disk.
void tst_Recovery::journalOfDecode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("problem"); // empty: read back whole

    ini::journal::Journal journal;
    journal.header = {QByteArray(ini::journal::kTokenSize, 'k'), 1, 2, 3, 5, 7};
    journal.oldContent = "abcde";
    journal.newTail = "XYZW";
    const QByteArray whole = ini::journal::encode(journal);
    QTest::newRow("whole") << whole << QString();
    QTest::newRow("empty") << QByteArray() << QStringLiteral("the journal is empty");
    QTest::newRow("its last byte missing") << whole.chopped(1) << QStringLiteral("the journal is cut short or damaged");
    QTest::newRow("one byte more") << whole + 'x' << QStringLiteral("the journal is cut short or damaged");
    QByteArray flipped = whole;
    flipped[ini::journal::kHeaderSize + 1] = 'Q';
    QTest::newRow("a byte of its body changed") << flipped
                                                << QStringLiteral("the journal is damaged: its checksum does not match");
    QTest::newRow("withdrawn by its writer") << QByteArray(ini::journal::kWithdrawnMagic) + whole.mid(8)
                                             << QStringLiteral("the journal was withdrawn by its writer");
    QTest::newRow("an older version's journal") << QByteArray("[Good]\r\nnickname=x\r\n")
                                                << QStringLiteral("the journal is not in the format that this version "
                                                                  "of Quorvik writes");
}

void tst_Recovery::journalOfDecode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, problem);
    const ini::journal::Decoded decoded = ini::journal::decode(bytes);
    QCOMPARE(decoded.problem, problem);
    QCOMPARE(decoded.journal.has_value(), problem.isEmpty());
    if (decoded.journal) {
        QCOMPARE(decoded.journal->oldContent, QByteArray("abcde"));
        QCOMPARE(decoded.journal->newTail, QByteArray("XYZW"));
        QCOMPARE(decoded.journal->header.offset, 3);
    }
}

QTEST_GUILESS_MAIN(tst_Recovery)
#include "tst_atomicfile_recovery.moc"
