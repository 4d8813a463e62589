// The profile file on disk: exact bytes after real writes in a temporary
// folder, refusals that leave the file alone, and the all-or-nothing write's
// promises (mode, owner, symbolic links, stale temporary files, a full disk).
// Cases that need an unprivileged user are in tst_profilefile_unprivileged.
#include "BinaryIniBuilder.h"
#include "FileTools.h"
#include "ini/ProfileFile.h"

#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace filetools;

namespace {

// The UTF-8 byte order mark. In the rows below, a file that starts with it takes new text as UTF-8
// and keeps the mark; a file without it takes new text as Windows-1252, even when its bytes look
// like UTF-8.
const QByteArray kBom("\xEF\xBB\xBF");

// A real-style record file: comments, spacing around '=', several records.
const QByteArray kRecords(
    ";------------- weapons\r\n"
    "[Good]\r\n"
    "nickname = li_gun01_mark01\r\n"
    "equipment = li_gun01_mark01\r\n"
    "category = equipment\r\n"
    "price = 600\r\n"
    "\r\n"
    "[Good]\r\n"
    "nickname = li_gun01_mark02\r\n"
    "price = 1500\r\n"
    "; end of weapons\r\n");

// The three edits a data row can ask for. It is registered as a metatype below so that it can be a
// QTest data column.
enum class Op { Set, Remove, Append };

// Turns an Op into the matching ProfileFile call. A removal is setKey with no value at all
// (std::nullopt), which is not the same as Set with an empty QString: that writes "key=". Append
// ignores occurrence, and Remove ignores value.
ini::ProfileResult apply(const ini::ProfileFile &file, Op op, const QString &section, const QString &key,
                         const QString &value, int occurrence)
{
    switch (op) {
    case Op::Set:
        return file.setKey(section, key, value, occurrence);
    case Op::Remove:
        return file.setKey(section, key, std::nullopt, occurrence);
    case Op::Append:
        return file.appendRecord(section, key, value);
    }
    // Reached only if op holds a value outside the three enumerators. It gives a
    // default-constructed ProfileResult.
    return {};
}

// Backdates the access and modification times to one fixed instant. A rewrite in the same second
// as the file's creation would otherwise leave st_mtim.tv_sec unchanged and go unnoticed.
// AT_SYMLINK_NOFOLLOW stamps a link itself rather than its target.
void setOldTimes(const QString &path)
{
    // The first entry is the access time and the second is the modification time. The conversion
    // test checks the kept copy's time against this same number of seconds.
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

} // namespace

// Both registrations are needed before Op and ProfileError can be QTest columns or QFETCH targets.
Q_DECLARE_METATYPE(Op)
Q_DECLARE_METATYPE(ini::ProfileError)

class tst_ProfileFile : public QObject {
    Q_OBJECT

private slots:
    // QTest runs each *_data slot first, then runs its test slot once per row. The slots without
    // _data, such as refusesFolder, symbolicLinkLoop, removesStaleTemporaries and fullDisk, run
    // once.
    void writes_data();
    void writes();
    void noOpLeavesFileUntouched_data();
    void noOpLeavesFileUntouched();
    void refusesArguments_data();
    void refusesArguments();
    void refusesFile_data();
    void refusesFile();
    void refusesFolder();
    void keepsModeAndOwner_data();
    void keepsModeAndOwner();
    void newFileFollowsUmask_data();
    void newFileFollowsUmask();
    void symbolicLinks_data();
    void symbolicLinks();
    void symbolicLinkLoop();
    void removesStaleTemporaries();
    void fullDisk();
    void message_data();
    void message();
    void messageOfAConversionAndAnUnfinishedRecord_data();
    void messageOfAConversionAndAnUnfinishedRecord();
    void lineOfValue_data();
    void lineOfValue();
    void conversion_data();
    void conversion();
};

void tst_ProfileFile::writes_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("initial");
    QTest::addColumn<Op>("op");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<bool>("existsAfter");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("changed");
    // The index of the record the edit reached: 0 is the first [section] match. -1 means no record
    // was reached.
    QTest::addColumn<int>("wentTo");

    const QString good = QStringLiteral("Good");
    const QString nickname = QStringLiteral("nickname");
    const QString abc = QStringLiteral("abc");

    // With no file, CRLF line ends are used, and the header and the key are written with no spaces
    // around '='.
    QTest::newRow("missing file: one write gives the exact new file")
        << false << QByteArray() << Op::Set << good << nickname << abc << 0
        << true << QByteArray("[Good]\r\nnickname=abc\r\n") << true << 0;
    QTest::newRow("missing file: a new record gives the same bytes")
        << false << QByteArray() << Op::Append << good << nickname << abc << 0
        << true << QByteArray("[Good]\r\nnickname=abc\r\n") << true << 0;
    // A removal from a file that does not exist succeeds with changed false and occurrence -1, and
    // creates no file.
    QTest::newRow("missing file: a removal creates nothing")
        << false << QByteArray() << Op::Remove << good << nickname << QString() << 0
        << false << QByteArray() << false << -1;
    // Occurrence 1 asks for a second [Good] record. A missing file has none, so nothing is created
    // and wentTo is -1 rather than an error.
    QTest::newRow("missing file: a value for the second record creates nothing")
        << false << QByteArray() << Op::Set << good << nickname << abc << 1
        << false << QByteArray() << false << -1;
    QTest::newRow("empty file: exact new bytes")
        << true << QByteArray() << Op::Set << good << nickname << abc << 0
        << true << QByteArray("[Good]\r\nnickname=abc\r\n") << true << 0;
    // kRecords has two [Good] records, at indices 0 and 1, so the appended one is index 2. It
    // follows one empty CRLF line after the closing comment.
    QTest::newRow("record file: a new record at the end, nothing else changes")
        << true << kRecords << Op::Append << good << nickname << abc << 0
        << true << QByteArray(kRecords + "\r\n[Good]\r\nnickname=abc\r\n") << true << 2;
    // "PRICE" matches "price" regardless of case, and occurrence 1 picks the second record. The
    // rewritten line loses its spaces around '=', while the first record's "price = 600" stays as
    // it is.
    QTest::newRow("record file: key replaced in the second record only")
        << true << kRecords << Op::Set << good << QStringLiteral("PRICE") << QStringLiteral("99") << 1
        << true << QByteArray(kRecords).replace("price = 1500", "price=99") << true << 1;
    // The new key goes right after "price = 1500", the last key line of the second record. It goes
    // before "; end of weapons", so that comment stays at the end of the file.
    QTest::newRow("record file: key added after the second record's last key")
        << true << kRecords << Op::Set << good << QStringLiteral("ids_name") << QStringLiteral("251689") << 1
        << true << QByteArray(kRecords).replace("price = 1500\r\n", "price = 1500\r\nids_name=251689\r\n")
        << true << 1;
    // The whole line is removed, with its CRLF, and only from record 0. The second record has no
    // nickname=li_gun01_mark01 line to touch.
    QTest::newRow("record file: key removed from the first record only")
        << true << kRecords << Op::Remove << good << nickname << QString() << 0
        << true << QByteArray(kRecords).replace("nickname = li_gun01_mark01\r\n", "") << true << 0;
    // The line-end style is taken from the file: an LF-only file gets LF on the added line.
    QTest::newRow("LF file: added lines use LF")
        << true << QByteArray("[Good]\nprice=1\n") << Op::Set << good << nickname << abc << 0
        << true << QByteArray("[Good]\nprice=1\nnickname=abc\n") << true << 0;
    // " Good\t" and "\tnickname " are trimmed before matching and writing. [Other] is not Good, so
    // a new record is appended after one blank line.
    QTest::newRow("section and key with spaces around them match and are written without")
        << true << QByteArray("[Other]\r\n") << Op::Set << QStringLiteral(" Good\t") << QStringLiteral("\tnickname ")
        << abc << 0 << true << QByteArray("[Other]\r\n\r\n[Good]\r\nnickname=abc\r\n") << true << 0;
    // An empty value keeps the key as "nickname=" instead of removing the line.
    QTest::newRow("empty value writes key=")
        << true << QByteArray("[Good]\r\nnickname=old\r\n") << Op::Set << good << nickname << QString() << 0
        << true << QByteArray("[Good]\r\nnickname=\r\n") << true << 0;

    // Encoding.
    QTest::newRow("Windows-1252: accented letters and the euro sign are single bytes")
        << false << QByteArray() << Op::Set << good << nickname << QStringLiteral("Waffe für 5€") << 0
        << true << QByteArray("[Good]\r\nnickname=Waffe f\xFCr 5\x80\r\n") << true << 0;
    QTest::newRow("Windows-1252: characters it cannot hold become ?")
        << false << QByteArray() << Op::Set << good << nickname << QStringLiteral("Жук🚀!") << 0
        << true << QByteArray("[Good]\r\nnickname=????" "!\r\n") << true << 0;
    // Bytes already in the file are copied untouched. Only the new value, é, is encoded, as the
    // single byte 0xE9.
    QTest::newRow("Windows-1252 file: existing bytes are not re-encoded")
        << true << QByteArray("[Good]\r\nname=f\xFCr \x80\r\n") << Op::Set << good << nickname << QStringLiteral("é") << 0
        << true << QByteArray("[Good]\r\nname=f\xFCr \x80\r\nnickname=\xE9\r\n") << true << 0;
    // The expected bytes come from this source file's own UTF-8 text, so "für" and the new value
    // are UTF-8 in the file, after the kept mark.
    QTest::newRow("UTF-8 file (BOM): new text is UTF-8, BOM kept")
        << true << QByteArray(kBom + "[Good]\r\nname=für\r\n") << Op::Set << good << nickname
        << QStringLiteral("é€Жук🚀") << 0
        << true << QByteArray(kBom + "[Good]\r\nname=für\r\nnickname=é€Жук🚀\r\n") << true << 0;
    // A file holding only the mark counts as empty: the header comes right after the mark, with no
    // blank line before it, and the record index is 0.
    QTest::newRow("UTF-8 file (BOM): new record after the BOM's header")
        << true << kBom << Op::Append << good << nickname << QStringLiteral("ü") << 0
        << true << QByteArray(kBom + "[Good]\r\nnickname=ü\r\n") << true << 0;
    // 0xC3 0xBC is left as two Windows-1252 bytes, and the new ü is written as the single byte
    // 0xFC.
    QTest::newRow("a text that looks like UTF-8 without BOM stays Windows-1252")
        << true << QByteArray("[Good]\r\nname=f\xC3\xBCr\r\n") << Op::Set << good << nickname << QStringLiteral("ü") << 0
        << true << QByteArray("[Good]\r\nname=f\xC3\xBCr\r\nnickname=\xFC\r\n") << true << 0;
    // Section and key names go through the same conversion as values, so ü becomes 0xFC in both.
    QTest::newRow("non-ASCII section and key names are converted too")
        << false << QByteArray() << Op::Set << QStringLiteral("Güt") << QStringLiteral("schlüssel") << abc << 0
        << true << QByteArray("[G\xFCt]\r\nschl\xFCssel=abc\r\n") << true << 0;
}

// Each row gets a fresh temporary folder, so rows cannot see each other's files.
void tst_ProfileFile::writes()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, initial);
    QFETCH(Op, op);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(int, occurrence);
    QFETCH(bool, existsAfter);
    QFETCH(QByteArray, expected);
    QFETCH(bool, changed);
    QFETCH(int, wentTo);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("weapon_good.ini"));
    if (exists)
        QVERIFY(writeBytes(path, initial));

    const ini::ProfileFile file(path);
    const ini::ProfileResult result = apply(file, op, section, key, value, occurrence);
    // The result converts to true on success. On failure, its error message is printed with the
    // failed check.
    QVERIFY2(result, qPrintable(result.error ? result.error->message() : QString()));
    QCOMPARE(result.changed, changed);
    QCOMPARE(result.occurrence, wentTo);
    // existsAfter false covers the rows that must not create the file. For those, the bytes are
    // not compared.
    QCOMPARE(QFile::exists(path), existsAfter);
    if (existsAfter)
        QCOMPARE(readBytes(path), expected);
    // Whatever temporaries() reports for weapon_good.ini must be empty, whether the write ran or
    // not.
    QCOMPARE(temporaries(dir.path(), QStringLiteral("weapon_good.ini")), QStringList());
}

// The file used has one [Good] record. Occurrence 5 therefore gives -1, and an absent key in
// record 0 still reports 0, because the record was found.
void tst_ProfileFile::noOpLeavesFileUntouched_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<int>("wentTo");

    QTest::newRow("same value") << Op::Set << QStringLiteral("price") << QStringLiteral("600") << 0 << 0;
    // "PRICE" finds price=600. The value is already the same, so nothing is written even though
    // the key's spelling differs.
    QTest::newRow("same value, key spelled otherwise") << Op::Set << QStringLiteral("PRICE") << QStringLiteral("600") << 0 << 0;
    QTest::newRow("removing an absent key") << Op::Remove << QStringLiteral("ids_info") << QString() << 0 << 0;
    QTest::newRow("removing from a missing record") << Op::Remove << QStringLiteral("price") << QString() << 5 << -1;
    QTest::newRow("value for a missing record") << Op::Set << QStringLiteral("price") << QStringLiteral("1") << 5 << -1;
}

void tst_ProfileFile::noOpLeavesFileUntouched()
{
    QFETCH(Op, op);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(int, occurrence);
    QFETCH(int, wentTo);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("weapon_good.ini"));
    const QByteArray initial("[Good]\r\nnickname=x\r\nprice=600\r\n");
    QVERIFY(writeBytes(path, initial));
    // The file is backdated before the stat, so an unexpected rewrite would move st_mtim away from
    // the old instant.
    setOldTimes(path);
    const struct stat before = statOf(path);

    const ini::ProfileResult result = apply(ini::ProfileFile(path), op, QStringLiteral("Good"), key, value, occurrence);
    QVERIFY(result);
    QVERIFY(!result.changed);
    QCOMPARE(result.occurrence, wentTo);

    const struct stat after = statOf(path);
    // An unchanged inode shows that no new file was renamed into place.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    // utimensat cannot set ctime. Any later write, chmod, chown or link change on this inode would
    // move ctime, so comparing its seconds and nanoseconds catches even metadata-only changes.
    QCOMPARE(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
    QCOMPARE(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
    QCOMPARE(readBytes(path), initial);
}

// Each row names the exact reason expected for an argument the file format could not hold.
void tst_ProfileFile::refusesArguments_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("reason");

    const QString good = QStringLiteral("Good");
    const QString nickname = QStringLiteral("nickname");
    const QString abc = QStringLiteral("abc");

    QTest::newRow("value with LF") << Op::Set << good << nickname << QStringLiteral("a\n[Good]")
                                   << QStringLiteral("the value holds a line break");
    QTest::newRow("value with CR") << Op::Set << good << nickname << QStringLiteral("a\rb")
                                   << QStringLiteral("the value holds a line break");
    QTest::newRow("value with CRLF, new record") << Op::Append << good << nickname << QStringLiteral("a\r\nb")
                                                 << QStringLiteral("the value holds a line break");
    // The explicit length keeps the embedded NUL. Built from the bare literal, the string would
    // stop at the NUL.
    QTest::newRow("value with NUL") << Op::Set << good << nickname << QStringView(u"a\0b", 3).toString()
                                    << QStringLiteral("the value holds a NUL character");
    // A removal writes no value, but a bad key is still refused.
    QTest::newRow("key with LF, removal") << Op::Remove << good << QStringLiteral("nick\nname") << QString()
                                          << QStringLiteral("the key holds a line break");
    QTest::newRow("key with NUL") << Op::Set << good << QStringView(u"nick\0", 5).toString() << abc
                                  << QStringLiteral("the key holds a NUL character");
    QTest::newRow("empty key") << Op::Set << good << QString() << abc << QStringLiteral("the key is empty");
    // " \t " trims to nothing, so it counts as an empty key.
    QTest::newRow("key of spaces only") << Op::Append << good << QStringLiteral(" \t ") << abc
                                        << QStringLiteral("the key is empty");
    QTest::newRow("key with =") << Op::Set << good << QStringLiteral("a=b") << abc << QStringLiteral("the key holds '='");
    QTest::newRow("key starting with [") << Op::Set << good << QStringLiteral("[Good]") << abc
                                         << QStringLiteral("the key starts with '['");
    // The leading space is trimmed first, so the key is seen to start with ';'.
    QTest::newRow("key starting with ;") << Op::Set << good << QStringLiteral(" ;x") << abc
                                         << QStringLiteral("the key starts with ';'");
    QTest::newRow("section with CR") << Op::Set << QStringLiteral("Go\rod") << nickname << abc
                                     << QStringLiteral("the section name holds a line break");
    QTest::newRow("section with NUL") << Op::Append << QStringView(u"G\0", 2).toString() << nickname << abc
                                      << QStringLiteral("the section name holds a NUL character");
    QTest::newRow("empty section") << Op::Set << QString() << nickname << abc << QStringLiteral("the section name is empty");
    QTest::newRow("section with ]") << Op::Set << QStringLiteral("Go]od") << nickname << abc
                                    << QStringLiteral("the section name holds ']'");
}

// Each row is tried on an existing file and on a missing one. Both must give the same error, with
// the path exactly as it was passed.
void tst_ProfileFile::refusesArguments()
{
    QFETCH(Op, op);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("weapon_good.ini"));
    const QString missing = dir.filePath(QStringLiteral("other.ini"));
    const QByteArray initial("[Good]\r\nnickname=x\r\n");
    QVERIFY(writeBytes(existing, initial));
    setOldTimes(existing);
    const struct stat before = statOf(existing);

    // Every argument error must happen before the file is touched. The checks after the loop
    // confirm that other.ini was never created and weapon_good.ini kept its bytes, time and inode.
    for (const QString &path : {existing, missing}) {
        const ini::ProfileResult result = apply(ini::ProfileFile(path), op, section, key, value, 0);
        QVERIFY(!result);
        QCOMPARE(result.error->path, path);
        QCOMPARE(result.error->reason, reason);
        QCOMPARE(result.error->message(), QStringLiteral("Could not write \"%1\": %2.").arg(path, reason));
        QVERIFY(!result.changed);
    }
    QVERIFY(!QFile::exists(missing));
    QCOMPARE(readBytes(existing), initial);
    QCOMPARE(statOf(existing).st_mtim.tv_sec, before.st_mtim.tv_sec);
    QCOMPARE(statOf(existing).st_ino, before.st_ino);
    // The folder must list only weapon_good.ini, so no temporary file or other.ini was left
    // behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("weapon_good.ini")});
}

// mode is the permission set with chmod after the initial bytes are written.
void tst_ProfileFile::refusesFile_data()
{
    QTest::addColumn<QByteArray>("initial");
    QTest::addColumn<Op>("op");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("mode");

    const QString binary = QStringLiteral(
        "it is in the game's binary INI format and must be converted to a text INI file first");
    const QString utf16 = QStringLiteral(
        "it is UTF-16 text and must be converted to ANSI (Windows-1252) text first");
    // The explicit length of 26 keeps the zero bytes inside the sample. Without it, the QByteArray
    // would end at the first zero.
    const QByteArray bini("BINI\x01\x00\x00\x00\x10\x00\x00\x00Good\x00nickname\x00", 26);

    QTest::newRow("binary INI, new record") << bini << Op::Append << binary << 0644;
    QTest::newRow("binary INI, value") << bini << Op::Set << binary << 0644;
    QTest::newRow("binary INI, removal") << bini << Op::Remove << binary << 0644;
    QTest::newRow("binary INI header alone") << QByteArray("BINI") << Op::Append << binary << 0644;
    // UTF-16 samples carry their zero bytes, so their length of 18 is given explicitly too.
    QTest::newRow("UTF-16 little-endian")
        << QByteArray("\xFF\xFE[\0G\0o\0o\0d\0]\0\r\0\n\0", 18) << Op::Append << utf16 << 0644;
    QTest::newRow("UTF-16 big-endian")
        << QByteArray("\xFE\xFF\0[\0G\0o\0o\0d\0]\0\r\0\n", 18) << Op::Set << utf16 << 0644;
    // Root passes every access check; a file that nobody may write is still
    // somebody's way of protecting it.
    const QString denied = QStringLiteral("Permission denied");
    // Root's open would succeed on these files. These rows can therefore pass under root only if
    // the refusal rests on the mode bits themselves.
    QTest::newRow("read-only file (0444), new record, whoever runs it")
        << QByteArray("[Good]\r\nnickname=a\r\n") << Op::Append << denied << 0444;
    QTest::newRow("read-only file (0400), value, whoever runs it")
        << QByteArray("[Good]\r\nnickname=a\r\n") << Op::Set << denied << 0400;
    QTest::newRow("read-only file (0555), removal, whoever runs it")
        << QByteArray("[Good]\r\nnickname=a\r\n") << Op::Remove << denied << 0555;
}

// A refusal must leave the file's bytes, inode and backdated time as they were, and leave no
// temporaries beside it.
void tst_ProfileFile::refusesFile()
{
    QFETCH(QByteArray, initial);
    QFETCH(Op, op);
    QFETCH(QString, reason);
    QFETCH(int, mode);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("weapon_good.ini"));
    QVERIFY(writeBytes(path, initial));
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
    setOldTimes(path);
    const struct stat before = statOf(path);

    const ini::ProfileResult result = apply(ini::ProfileFile(path), op, QStringLiteral("Good"),
                                            QStringLiteral("nickname"), QStringLiteral("abc"), 0);
    QVERIFY(!result);
    QCOMPARE(result.error->message(), QStringLiteral("Could not write \"%1\": %2.").arg(path, reason));
    QCOMPARE(readBytes(path), initial);
    QCOMPARE(statOf(path).st_ino, before.st_ino);
    QCOMPARE(statOf(path).st_mtim.tv_sec, before.st_mtim.tv_sec);
    QCOMPARE(temporaries(dir.path(), QStringLiteral("weapon_good.ini")), QStringList());
}

// A folder at the path is refused by all three edits. Unlike a missing file, a removal here is an
// error too.
void tst_ProfileFile::refusesFolder()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("weapon_good.ini"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("weapon_good.ini")));

    for (Op op : {Op::Set, Op::Remove, Op::Append}) {
        const ini::ProfileResult result = apply(ini::ProfileFile(path), op, QStringLiteral("Good"),
                                                QStringLiteral("nickname"), QStringLiteral("abc"), 0);
        QVERIFY(!result);
        QCOMPARE(result.error->message(), QStringLiteral("Could not write \"%1\": Is a directory.").arg(path));
    }
    QVERIFY(QFileInfo(path).isDir());
    // The folder must still be empty, so no temporary file was made inside it.
    QCOMPARE(QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// The mode column is set on the existing file, and the written file must have it back exactly.
void tst_ProfileFile::keepsModeAndOwner_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("giveAway");

    QTest::newRow("0600") << 0600 << false;
    QTest::newRow("0640") << 0640 << false;
    // A mode that the process umask would strip from a new file still survives the rewrite.
    QTest::newRow("0666 despite the umask") << 0666 << false;
    QTest::newRow("0751, odd but kept") << 0751 << false;
    QTest::newRow("another user's file keeps its owner and group") << 0644 << true;
}

// The write goes through a new file, checked by the changed inode, yet the mode, owner and group
// must all match the old file.
void tst_ProfileFile::keepsModeAndOwner()
{
    QFETCH(int, mode);
    QFETCH(bool, giveAway);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("weapon_good.ini"));
    const QByteArray encoded = QFile::encodeName(path);
    QVERIFY(writeBytes(path, "[Good]\r\nnickname=x\r\n"));
    QCOMPARE(::chmod(encoded.constData(), mode_t(mode)), 0);
    uid_t owner = ::geteuid();
    gid_t ownerGroup = ::getegid();
    if (giveAway) {
        // chown to another user needs root. Without it the row is skipped rather than failed.
        if (::geteuid() != 0)
            QSKIP("giving a file away needs root");
        // The nobody user and the nogroup group must exist on the system running the test.
        // Otherwise the QVERIFY below fails.
        const passwd *nobody = ::getpwnam("nobody");
        const struct group *nogroup = ::getgrnam("nogroup");
        QVERIFY(nobody && nogroup);
        owner = nobody->pw_uid;
        ownerGroup = nogroup->gr_gid;
        QCOMPARE(::chown(encoded.constData(), owner, ownerGroup), 0);
    }
    const struct stat before = statOf(path);

    const ini::ProfileResult result = ini::ProfileFile(path).setKey(u"Good", u"nickname", QStringLiteral("abc"));
    QVERIFY2(result, qPrintable(result.error ? result.error->message() : QString()));
    QVERIFY(result.changed);

    const struct stat after = statOf(path);
    QVERIFY2(after.st_ino != before.st_ino, "the write did not go through a new file");
    QCOMPARE(after.st_mode & 07777, mode_t(mode));
    QCOMPARE(after.st_uid, owner);
    QCOMPARE(after.st_gid, ownerGroup);
    QCOMPARE(readBytes(path), QByteArray("[Good]\r\nnickname=abc\r\n"));
}

// The expected mode is 0644 with the umask bits cleared: 022 gives 0644, 027 gives 0640 and 077
// gives 0600. 002 also gives 0644, because 0644 has no group write bit to start with.
void tst_ProfileFile::newFileFollowsUmask_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("mode");

    QTest::newRow("umask 022") << 022 << 0644;
    QTest::newRow("umask 027") << 027 << 0640;
    QTest::newRow("umask 077") << 077 << 0600;
    QTest::newRow("umask 002 gives no group write") << 002 << 0644;
}

void tst_ProfileFile::newFileFollowsUmask()
{
    QFETCH(int, mask);
    QFETCH(int, mode);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("weapon_good.ini"));
    // umask is process-wide. It is set only around the call and restored before any QVERIFY,
    // because a failing QVERIFY returns at once and would leave it changed for later tests.
    const mode_t old = ::umask(mode_t(mask));
    const ini::ProfileResult result = ini::ProfileFile(path).appendRecord(u"Good", u"nickname", QStringLiteral("abc"));
    ::umask(old);
    QVERIFY(result);
    QCOMPARE(statOf(path).st_mode & 07777, mode_t(mode));
}

// "<abs>" stands in for the temporary folder's path, which is not known until the test runs, and
// is replaced there.
void tst_ProfileFile::symbolicLinks_data()
{
    QTest::addColumn<QString>("linkTarget"); // as stored in the link, relative to the link's folder
    QTest::addColumn<QString>("realFile");   // relative to the test folder
    QTest::addColumn<bool>("targetExists");

    QTest::newRow("relative link into a sub-folder") << QStringLiteral("data/real.ini") << QStringLiteral("data/real.ini") << true;
    QTest::newRow("absolute link") << QStringLiteral("<abs>/data/real.ini") << QStringLiteral("data/real.ini") << true;
    // The chain is weapon_good.ini to data/hop.ini, and from there to real.ini, resolved inside
    // data/.
    QTest::newRow("chain of two links") << QStringLiteral("data/hop.ini") << QStringLiteral("data/real.ini") << true;
    QTest::newRow("dangling link: its target is created") << QStringLiteral("data/real.ini")
                                                          << QStringLiteral("data/real.ini") << false;
}

// The write must follow the links to a regular file and leave each link as it was.
void tst_ProfileFile::symbolicLinks()
{
    QFETCH(QString, linkTarget);
    QFETCH(QString, realFile);
    QFETCH(bool, targetExists);

    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("data")));
    linkTarget.replace(QLatin1String("<abs>"), dir.path());
    const QString link = dir.filePath(QStringLiteral("weapon_good.ini"));
    const QString real = dir.filePath(realFile);
    const QByteArray initial("[Good]\r\nnickname=x\r\n");
    if (targetExists)
        QVERIFY(writeBytes(real, initial));
    // Only the chain row's target ends in hop.ini. Its link text "real.ini" is relative to data/,
    // where hop.ini lives.
    if (linkTarget.endsWith(QLatin1String("hop.ini")))
        QCOMPARE(::symlink("real.ini", QFile::encodeName(dir.filePath(QStringLiteral("data/hop.ini"))).constData()), 0);
    QCOMPARE(::symlink(QFile::encodeName(linkTarget).constData(), QFile::encodeName(link).constData()), 0);

    const ini::ProfileResult result = ini::ProfileFile(link).setKey(u"Good", u"nickname", QStringLiteral("abc"));
    QVERIFY2(result, qPrintable(result.error ? result.error->message() : QString()));
    QVERIFY(result.changed);

    QVERIFY(S_ISLNK(statOf(link).st_mode));
    QCOMPARE(linkText(link), linkTarget);
    QVERIFY(S_ISREG(statOf(real).st_mode));
    QCOMPARE(readBytes(real), QByteArray("[Good]\r\nnickname=abc\r\n"));
    // Any temporary file would sit beside the real target, so data/ is checked for leftovers.
    QCOMPARE(temporaries(dir.filePath(QStringLiteral("data")), QStringLiteral("real.ini")), QStringList());
    // The top folder must still hold only data and the link, so nothing was written or left beside
    // the link.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("data"), QStringLiteral("weapon_good.ini")}));
}

// The two links point at each other, so resolving either one never ends. The error must carry the
// system's text for that case, and the link must not be replaced by a regular file.
void tst_ProfileFile::symbolicLinkLoop()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("weapon_good.ini"));
    QCOMPARE(::symlink("loop.ini", QFile::encodeName(path).constData()), 0);
    QCOMPARE(::symlink("weapon_good.ini", QFile::encodeName(dir.filePath(QStringLiteral("loop.ini"))).constData()), 0);

    const ini::ProfileResult result = ini::ProfileFile(path).appendRecord(u"Good", u"nickname", QStringLiteral("abc"));
    QVERIFY(!result);
    QCOMPARE(result.error->message(),
             QStringLiteral("Could not write \"%1\": Too many levels of symbolic links.").arg(path));
    QVERIFY(S_ISLNK(statOf(path).st_mode));
}

// Only names of the form ".weapon_good.ini.quorvik-" plus six characters, whose lock nobody holds,
// may be removed by the next write.
void tst_ProfileFile::removesStaleTemporaries()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("weapon_good.ini"));
    QVERIFY(writeBytes(path, "[Good]\r\nnickname=x\r\n"));

    // Left by writers that were killed: nobody holds their lock.
    const QString stale1 = dir.filePath(QStringLiteral(".weapon_good.ini.quorvik-Ab12Cd"));
    // An empty stale file counts the same as a half-written one.
    const QString stale2 = dir.filePath(QStringLiteral(".weapon_good.ini.quorvik-zzzzzz"));
    QVERIFY(writeBytes(stale1, "[Good]\r\nnick"));
    QVERIFY(writeBytes(stale2, QByteArray()));
    // A writer at work holds its lock.
    const QString live = dir.filePath(QStringLiteral(".weapon_good.ini.quorvik-L1veOn"));
    QVERIFY(writeBytes(live, "[Good]\r\n"));
    // flock locks belong to an open file description. This separate open in the same process
    // therefore conflicts with any lock attempt the writer makes, standing in for another writer
    // still at work.
    const int liveFd = ::open(QFile::encodeName(live).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(liveFd >= 0);
    // LOCK_EX is taken without LOCK_NB, and the same process holds no other lock on this file at
    // this point, so the call does not block.
    QCOMPARE(::flock(liveFd, LOCK_EX), 0);
    // Another file's temporary file and a look-alike name are not ours.
    const QString otherFile = dir.filePath(QStringLiteral(".other.ini.quorvik-Ab12Cd"));
    // Without the leading dot, the name does not fit the pattern, so it must survive. So must the
    // temporary file of other.ini.
    const QString lookAlike = dir.filePath(QStringLiteral("weapon_good.ini.quorvik-Ab12Cd"));
    QVERIFY(writeBytes(otherFile, "x"));
    QVERIFY(writeBytes(lookAlike, "x"));

    const ini::ProfileResult result = ini::ProfileFile(path).setKey(u"Good", u"nickname", QStringLiteral("abc"));
    ::close(liveFd);
    QVERIFY(result);
    QCOMPARE(readBytes(path), QByteArray("[Good]\r\nnickname=abc\r\n"));
    QVERIFY(!QFile::exists(stale1));
    QVERIFY(!QFile::exists(stale2));
    QVERIFY(QFile::exists(live));
    QVERIFY(QFile::exists(otherFile));
    QVERIFY(QFile::exists(lookAlike));
}

// A real full disk: a tiny tmpfs in a mount namespace of this test's own.
void tst_ProfileFile::fullDisk()
{
    QTemporaryDir dir;
    const QString mountPoint = dir.filePath(QStringLiteral("small"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("small")));
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=64k") != 0) {
        QSKIP(qPrintable(QStringLiteral("cannot mount a small tmpfs here: %1").arg(qt_error_string(errno))));
    }
    const QString path = mountPoint + QStringLiteral("/weapon_good.ini");
    // About 20 KiB go in first. Writing 40 KiB into a new file beside them needs about 60 KiB
    // more, which the 64 KiB tmpfs cannot hold while the old file is still there.
    const QByteArray initial = "[Good]\r\nnickname=x\r\n" + QByteArray(20 * 1024, ';') + "\r\n";
    QVERIFY(writeBytes(path, initial));

    const ini::ProfileResult result =
        ini::ProfileFile(path).setKey(u"Good", u"nickname", QString(40 * 1024, u'y'));
    // The listing and the bytes are read before the unmount. After a detached unmount, the mount
    // point shows the empty folder underneath.
    const QStringList left = temporaries(mountPoint, QStringLiteral("weapon_good.ini"));
    const QByteArray after = readBytes(path);
    ::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH);

    QVERIFY(!result);
    QCOMPARE(result.error->message(), QStringLiteral("Could not write \"%1\": No space left on device.").arg(path));
    QCOMPARE(after, initial);
    QCOMPARE(left, QStringList());
}

// A reason that already ends with '.' gets no second full stop.
void tst_ProfileFile::message_data()
{
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("expected");

    QTest::newRow("system reason") << QStringLiteral("Permission denied")
                                   << QStringLiteral("Could not write \"/x/weapon_good.ini\": Permission denied.");
    QTest::newRow("reason that ends a sentence itself") << QStringLiteral("Disk quota exceeded.")
                                                        << QStringLiteral("Could not write \"/x/weapon_good.ini\": Disk quota exceeded.");
}

// ProfileError is built from path, reason, action, and optionally the section and line of an
// unfinished record. Convert gives "Could not convert". A section and line add a second sentence
// about the unfinished record.
void tst_ProfileFile::messageOfAConversionAndAnUnfinishedRecord_data()
{
    QTest::addColumn<ini::ProfileError>("error");
    QTest::addColumn<QString>("expected");

    const QString path = QStringLiteral("/x/weapon_good.ini");
    QTest::newRow("a file that cannot be converted")
        << ini::ProfileError{path, QStringLiteral("its binary INI data is malformed"), ini::ProfileError::Action::Convert}
        << QStringLiteral("Could not convert \"/x/weapon_good.ini\": its binary INI data is malformed.");
    QTest::newRow("a write that left a run's record unfinished")
        << ini::ProfileError{path, QStringLiteral("No space left on device"), ini::ProfileError::Action::Write,
                             QStringLiteral("Good"), 42}
        << QStringLiteral("Could not write \"/x/weapon_good.ini\": No space left on device. The answers given so "
                          "far are in the file as an unfinished record [Good] at line 42.");
    // The reason goes into the message word for word: a "%1" in it is not filled by a later
    // substitution.
    QTest::newRow("%1 in the reason is shown as it is")
        << ini::ProfileError{path, QStringLiteral("it holds %1"), ini::ProfileError::Action::Write,
                             QStringLiteral("Good"), 7}
        << QStringLiteral("Could not write \"/x/weapon_good.ini\": it holds %1. The answers given so far are in "
                          "the file as an unfinished record [Good] at line 7.");
}

void tst_ProfileFile::messageOfAConversionAndAnUnfinishedRecord()
{
    QFETCH(ini::ProfileError, error);
    QFETCH(QString, expected);

    QCOMPARE(error.message(), expected);
}

// With only path and reason given, the message starts "Could not write", as for Action::Write.
void tst_ProfileFile::message()
{
    QFETCH(QString, reason);
    QFETCH(QString, expected);

    QCOMPARE((ini::ProfileError{QStringLiteral("/x/weapon_good.ini"), reason}.message()), expected);
}

// Lines count from 1, so 0 can stand for "not found".
void tst_ProfileFile::lineOfValue_data()
{
    QTest::addColumn<QByteArray>("initial"); // empty: no file
    QTest::addColumn<QString>("value");
    QTest::addColumn<qsizetype>("line");     // 0: not found

    QTest::newRow("no file") << QByteArray() << QStringLiteral("li_gun01_mark01") << qsizetype(0);
    QTest::newRow("record file: the second record") << kRecords << QStringLiteral("LI_GUN01_MARK02") << qsizetype(9);
    // The case of "k" is ignored and the byte 0xC4 matches Ä, but the next rows show that Ä and ä
    // do not match each other. So only ASCII letters are compared regardless of case.
    QTest::newRow("Windows-1252 nickname")
        << QByteArray("[Good]\r\nnickname = Kanone \xc4\r\n") << QStringLiteral("kanone \u00c4") << qsizetype(2);
    QTest::newRow("UTF-8 file (BOM): the nickname in UTF-8")
        << kBom + "[Good]\r\nnickname = Kanone \xc3\x84\r\n" << QStringLiteral("Kanone \u00c4") << qsizetype(2);
    QTest::newRow("Windows-1252: Ä and ä are different nicknames")
        << QByteArray("[Good]\r\nnickname = Kanone \xe4\r\n") << QStringLiteral("Kanone \u00c4") << qsizetype(0);
    QTest::newRow("UTF-8 file (BOM): Ä and ä are different nicknames")
        << kBom + "[Good]\r\nnickname = Kanone \xc3\xa4\r\n" << QStringLiteral("Kanone \u00c4") << qsizetype(0);
    // A binary file is not searched even though it holds the word, so the result is 0.
    QTest::newRow("binary file: not read")
        << QByteArray("BINI\x01\x00\x00\x00\x0c\x00\x00\x00nickname\x00", 21) << QStringLiteral("nickname")
        << qsizetype(0);
}

void tst_ProfileFile::lineOfValue()
{
    QFETCH(QByteArray, initial);
    QFETCH(QString, value);
    QFETCH(qsizetype, line);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("weapon_good.ini"));
    if (!initial.isEmpty())
        QVERIFY(writeBytes(path, initial));
    // found is an optional line number. value_or(0) maps "not found" to 0, which no real line can
    // be.
    QCOMPARE(ini::ProfileFile(path).lineOfValue(u"Good", u"nickname", value).found.value_or(0), line);
}

// keptAs is the name the original binary file has afterwards. error and keptAs may use FILE and
// KEPT, which the test replaces with real paths.
void tst_ProfileFile::conversion_data()
{
    QTest::addColumn<QByteArray>("initial");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("taken");    // names another program holds already
    QTest::addColumn<bool>("replaceFails");     // the text's write fails after the copy is kept
    QTest::addColumn<bool>("copyReplaced");     // meanwhile another program put its file under the copy's name
    QTest::addColumn<QString>("error");         // empty: converted, or left alone when already text
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("keptAs");        // where the original is afterwards; empty: nowhere

    // One [Good] record whose nickname is li_gun. encode's result is dereferenced, so it must hold
    // a value.
    const QByteArray binary = *testbini::encode({{"Good", {{"nickname", {testbini::text("li_gun")}}}}});
    const QByteArray text = "[Good]\r\nnickname = li_gun\r\n\r\n";
    QByteArray damaged = binary;
    // Dropping the last byte leaves the final string without its end marker, which the reader must
    // reject as malformed.
    damaged.chop(1); // the last string loses its NUL
    QTest::newRow("binary: text in place, original kept with its mode and time")
        << binary << 0640 << QStringList() << false << false << QString() << text << "weapon_good.ini.bini";
    QTest::newRow("already text: left alone")
        << text << 0644 << QStringList() << false << false << QString() << text << QString();
    // The mode check comes before any copy is made, so no .bini file appears.
    QTest::newRow("read-only binary file: refused before anything is kept")
        << binary << 0444 << QStringList() << false << false
        << QStringLiteral("Could not write \"FILE\": Permission denied.")
        << binary << QString();
    // A taken name is never written over. The suffixes .1, .2 and so on are tried in order until a
    // free one is found.
    QTest::newRow("the kept name was taken meanwhile: never overwritten, the next free name")
        << binary << 0644 << QStringList{"weapon_good.ini.bini"} << false << false << QString() << text
        << "weapon_good.ini.bini.1";
    QTest::newRow("the kept name and the next were taken meanwhile: the first free one")
        << binary << 0644 << QStringList{"weapon_good.ini.bini", "weapon_good.ini.bini.1"} << false << false
        << QString() << text << "weapon_good.ini.bini.2";
    QTest::newRow("damaged binary file: not converted, nothing written")
        << damaged << 0644 << QStringList() << false << false
        << QStringLiteral("Could not convert \"FILE\": its binary INI data is malformed: a string runs to the end "
                          "of the file without its closing NUL.")
        << damaged << QString();
    // Here the copy has been made, but the final rename fails. The copy made must be removed, and
    // the binary file stays as it was.
    QTest::newRow("the text's write fails: the copy made is removed, the binary file stays")
        << binary << 0644 << QStringList() << true << false
        << QStringLiteral("Could not write \"FILE\": No such file or directory.") << binary << QString();
    // The cleanup must spare a file that another program renamed over the copy's name meanwhile.
    // Its name therefore appears in keptAs.
    QTest::newRow("the text's write fails: a file another program put under the copy's name stays")
        << binary << 0644 << QStringList() << true << true
        << QStringLiteral("Could not write \"FILE\": No such file or directory.") << binary
        << "weapon_good.ini.bini";
    // The converter's own copy went to weapon_good.ini.bini.1, and that copy is removed. The file
    // already at weapon_good.ini.bini belongs to someone else and stays, so keptAs is empty.
    QTest::newRow("the text's write fails: another program's file under the first name stays")
        << binary << 0644 << QStringList{"weapon_good.ini.bini"} << true << false
        << QStringLiteral("Could not write \"FILE\": No such file or directory.") << binary << QString();
}

void tst_ProfileFile::conversion()
{
    QFETCH(QByteArray, initial);
    QFETCH(int, mode);
    QFETCH(QStringList, taken);
    QFETCH(bool, replaceFails);
    QFETCH(bool, copyReplaced);
    QFETCH(QString, error);
    QFETCH(QByteArray, expected);
    QFETCH(QString, keptAs);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("weapon_good.ini"));
    const QString kept = path + QStringLiteral(".bini");
    QVERIFY(writeBytes(path, initial));
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
    setOldTimes(path);
    for (const QString &name : taken)
        QVERIFY(writeBytes(dir.filePath(name), "somebody's"));
    if (replaceFails) {
        // The new text's temporary file vanishes before its rename: the
        // rename fails and the binary file stays in place, whole.
        ini::setBeforeReplaceForTesting([&](const QString &) {
            for (const QString &name : temporaries(dir.path(), QStringLiteral("weapon_good.ini")))
                QVERIFY(QFile::remove(dir.filePath(name)));
            if (copyReplaced) {
                // Writing first and then renaming over kept puts a different file under the copy's
                // name, as another program would.
                QVERIFY(writeBytes(kept + QStringLiteral(".new"), "somebody's"));
                QVERIFY(::rename(QFile::encodeName(kept + QStringLiteral(".new")).constData(),
                                 QFile::encodeName(kept).constData()) == 0);
            }
        });
    }

    QString usedName;
    const ini::ProfileResult result = ini::ProfileFile(path).convertFromBinary(kept, &usedName);
    // The hook is cleared right after the call, so no later test inherits it.
    ini::setBeforeReplaceForTesting({});
    // An empty error column means success. The placeholders in the expected message are then
    // filled with real paths.
    QCOMPARE(result ? QString() : result.error->message(),
             QString(error).replace(QStringLiteral("FILE"), path).replace(QStringLiteral("KEPT"), kept));
    QCOMPARE(readBytes(path), expected);
    QCOMPARE(temporaries(dir.path(), QStringLiteral("weapon_good.ini")), QStringList());
    for (const QString &name : taken)
        QCOMPARE(readBytes(dir.filePath(name)), QByteArray("somebody's"));
    // The expected folder contents are every taken name, the file itself, and the kept copy if one
    // is expected.
    QStringList entries = taken;
    entries.append(QStringLiteral("weapon_good.ini"));
    if (!keptAs.isEmpty())
        entries.append(keptAs);
    entries.sort();
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name), entries);
    // In this case kept holds the other program's bytes. usedName and the conversion checks do not
    // apply, so the test ends here.
    if (copyReplaced) {
        QCOMPARE(readBytes(kept), QByteArray("somebody's"));
        return;
    }
    // usedName is the full path of the copy actually kept, or empty when nothing was kept.
    QCOMPARE(usedName, keptAs.isEmpty() ? QString() : dir.filePath(keptAs));
    const bool converted = result.changed;
    // changed is true exactly when a copy was kept. Text already in place and any refusal report
    // no change.
    QCOMPARE(converted, !keptAs.isEmpty());
    if (converted) {
        // The kept copy holds the original bytes with its mode and its backdated time, and the new
        // text file has the same mode.
        QCOMPARE(readBytes(dir.filePath(keptAs)), initial);
        QCOMPARE(int(statOf(dir.filePath(keptAs)).st_mode & 07777), mode);
        QCOMPARE(statOf(dir.filePath(keptAs)).st_mtim.tv_sec, time_t(1000000000));
        QCOMPARE(int(statOf(path).st_mode & 07777), mode);
    }
}

// QTEST_GUILESS_MAIN gives the test a QCoreApplication with no GUI.
QTEST_GUILESS_MAIN(tst_ProfileFile)
#include "tst_profilefile.moc"
