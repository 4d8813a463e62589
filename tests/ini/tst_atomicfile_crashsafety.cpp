// The writer's file-system layer, AtomicFile, driven through ProfileFile.
// A writer killed at any moment leaves the old file or the new one, never a
// truncated or mixed one, and its leftover temporary file is cleaned up by the
// next write. A file with two names is written in place behind a journal: a
// kill may leave it half written, but the next reader or writer rolls the
// journal back, and then both names hold the old or the new file. A helper process rewrites a file of more than 20 MB again and
// again, or appends one record after another to it, and is killed (SIGKILL)
// at random moments, hundreds of times.
#include "BinaryIniBuilder.h"
#include "FileTools.h"
#include "ini/Journal.h"
#include "ini/ProfileFile.h"

#include <QDeadlineTimer>
#include <functional>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace filetools;

namespace {

constexpr int kShortLength = 10;
constexpr int kLongLength = 300000;
constexpr int kRewriteKills = 200;
constexpr int kHardLinkKills = 80;
constexpr int kAppendKills = 60;
constexpr int kCalibrationWrites = 6;
constexpr int kConversionKills = 60;
const QByteArray kAppended("\r\n[Good]\r\nnickname=li_kill\r\n");

// About 22 MB of records after the first one, the size of a big mod's file, so
// every write moves megabytes and a half-written file could not pass for a
// whole one.
QByteArray otherRecords()
{
    QByteArray body;
    body.reserve(23 * 1024 * 1024);
    for (int i = 0; i < 300000; ++i) {
        body += "\r\n[Good]\r\nnickname = li_gun01_mark" + QByteArray::number(i)
              + "\r\nprice = " + QByteArray::number(i * 7) + "\r\n; made by hand\r\n";
    }
    return body;
}

QByteArray withNickname(char fill, int length, const QByteArray &rest)
{
    return "[Good]\r\nnickname=" + QByteArray(length, fill) + "\r\n" + rest;
}

enum class Probe { Locked, Gone, Unlocked };

// Whether a running writer holds the lock of its temporary file, which is what
// keeps another writer's cleanup away from it. Taking the lock ourselves is
// not yet proof of a fault: the writer may be between creating and locking the
// file (it then waits for us), or may have renamed it already.
Probe probeLock(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    QDeadlineTimer deadline(2000);
    for (;;) {
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return Probe::Gone;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return Probe::Locked;
        }
        struct stat opened {};
        struct stat named {};
        const bool same = ::fstat(fd, &opened) == 0 && ::lstat(name.constData(), &named) == 0
            && opened.st_ino == named.st_ino && opened.st_dev == named.st_dev;
        ::close(fd);
        if (!same)
            return Probe::Gone;
        if (deadline.hasExpired())
            return Probe::Unlocked;
        // Let the writer that waited for our lock take it before we look again.
        QThread::yieldCurrentThread();
    }
}

// The seed of the kill moments: QUORVIK_CRASH_SEED when it is set, to replay a
// failed run, else a fresh one; nullopt when the variable is not a seed.
std::optional<quint32> killSeed()
{
    const QByteArray given = qgetenv("QUORVIK_CRASH_SEED");
    if (given.isEmpty())
        return QRandomGenerator::global()->generate();
    bool ok = false;
    const quint32 seed = given.toUInt(&ok);
    return ok ? std::optional<quint32>(seed) : std::nullopt;
}

// Failure output names the seed and how to run the same kills again. A kill
// moment is the same fraction of the measured span in the replay, so that a
// slower or faster machine still kills at the same point of the writes.
QString replayHint(quint32 seed)
{
    return QStringLiteral("seed %1 (QUORVIK_CRASH_SEED=%1 ctest -R tst_ini_crashsafety replays it)").arg(seed);
}

int killMoment(QRandomGenerator &random, int span)
{
    return int(random.generateDouble() * (span + 1));
}

const char kBadSeed[] = "QUORVIK_CRASH_SEED is not a seed: it must be a whole number from 0 to 4294967295";

} // namespace

// What a killed writer must have left: returns an empty string when the file
// is whole, else what is wrong with it. Gets the file and how many writes the
// helper reported finished before it was killed.
using Verdict = std::function<QString(const QByteArray &file, qsizetype writesDone)>;

// What runs after a kill before the verdict, as the next start of the program
// would: returns an empty string, else what is wrong.
using Mend = std::function<QString()>;

class tst_CrashSafety : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void killedWriterLeavesOldOrNewFile_data();
    void killedWriterLeavesOldOrNewFile();
    void killedAppenderLeavesWholeRecords();
    void killedConversionKeepsTheBinaryBytes();

private:
    // Starts the helper with `arguments` (plus a write count, -1: endless) and
    // kills it `kills` times at a random moment within the time that start-up
    // and a few writes take; checks the file with `verdict` after each kill,
    // and the temporary files it leaves behind.
    void killRepeatedly(const QString &folder, const QString &name, const QStringList &arguments, int kills,
                        const Verdict &verdict, const Mend &mend = {});

    QString m_helper = QStringLiteral(INI_REWRITE_HELPER);
    QByteArray m_rest;
};

void tst_CrashSafety::initTestCase()
{
    m_rest = otherRecords();
    QVERIFY(m_rest.size() > 20 * 1000 * 1000);
}

void tst_CrashSafety::killRepeatedly(const QString &folder, const QString &name, const QStringList &arguments,
                                     int kills, const Verdict &verdict, const Mend &mend)
{
    const auto withWrites = [&](int writes) {
        QStringList list = arguments;
        if (writes >= 0)
            list << QString::number(writes);
        return list;
    };

    // How long start-up and a few writes take here: the kills are spread over it.
    QElapsedTimer clock;
    clock.start();
    {
        QProcess helper;
        helper.start(m_helper, withWrites(kCalibrationWrites));
        QVERIFY(helper.waitForFinished(120000));
        QVERIFY2(helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0,
                 helper.readAllStandardError().constData());
        const QString wrong = verdict(readBytes(QDir(folder).filePath(name)), kCalibrationWrites);
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("after the calibration writes: ") + wrong));
    }
    const int span = int(qMax<qint64>(clock.elapsed(), 5));
    const std::optional<quint32> seed = killSeed();
    QVERIFY2(seed, kBadSeed);
    qInfo("kill moments spread over %d ms, %s", span, qPrintable(replayHint(*seed)));
    QRandomGenerator random(*seed);

    int killsMidWrite = 0;
    int liveLocked = 0;
    QStringList leftBefore;
    for (int kill = 0; kill < kills; ++kill) {
        QProcess helper;
        helper.start(m_helper, withWrites(-1));
        QVERIFY(helper.waitForStarted());
        // The helper never ends on its own: this waits until the random moment,
        // or returns at once with its reason if it failed.
        QVERIFY2(!helper.waitForFinished(killMoment(random, span)),
                 helper.readAllStandardError().constData());
        for (const QString &temporary : temporaries(folder, name)) {
            if (leftBefore.contains(temporary))
                continue;
            const Probe probe = probeLock(QDir(folder).filePath(temporary));
            QVERIFY2(probe != Probe::Unlocked,
                     qPrintable(QStringLiteral("a running writer does not hold the lock of ") + temporary));
            liveLocked += probe == Probe::Locked ? 1 : 0;
        }
        helper.kill();
        QVERIFY(helper.waitForFinished(10000));
        const qsizetype writesDone = helper.readAllStandardOutput().count("written\n");

        const QString where = QStringLiteral("kill %1 after %2 finished writes, %3")
                                  .arg(QString::number(kill), QString::number(writesDone), replayHint(*seed));
        const bool leftSomething = !temporaries(folder, name).isEmpty();
        if (mend) {
            const QString unmended = mend();
            QVERIFY2(unmended.isEmpty(), qPrintable(where + QStringLiteral(": ") + unmended));
        }
        // The file itself, never a temporary file, holds the content.
        const QString wrong = verdict(readBytes(QDir(folder).filePath(name)), writesDone);
        QVERIFY2(wrong.isEmpty(), qPrintable(where + QStringLiteral(": ") + wrong));

        const QStringList left = temporaries(folder, name);
        QVERIFY2(left.size() <= 1, qPrintable(where + QStringLiteral(": ") + left.join(u' ')));
        if (writesDone > 0) {
            for (const QString &stale : leftBefore)
                QVERIFY2(!left.contains(stale), qPrintable(where + QStringLiteral(": stale ") + stale + QStringLiteral(" kept")));
        }
        killsMidWrite += leftSomething ? 1 : 0;
        leftBefore = left;
    }
    qInfo("%d kills survived, %d of them in the middle of a write; %d running writers were seen holding their lock",
          kills, killsMidWrite, liveLocked);
    QVERIFY2(liveLocked > 0, "no running writer was caught with its temporary file");
    QVERIFY2(killsMidWrite > 0, "no kill landed in the middle of a write");
}

void tst_CrashSafety::killedWriterLeavesOldOrNewFile_data()
{
    QTest::addColumn<bool>("hardLinked"); // a second name, game_copy.ini
    QTest::addColumn<int>("kills");

    QTest::newRow("file with one name: old or new") << false << kRewriteKills;
    // Both names are checked once a read has rolled back what a killed
    // in-place write left; before that, a half-written file is allowed only
    // beside a whole journal.
    QTest::newRow("file with two names: both old or both new once the journal is rolled back")
        << true << kHardLinkKills;
}

void tst_CrashSafety::killedWriterLeavesOldOrNewFile()
{
    QFETCH(bool, hardLinked);
    QFETCH(int, kills);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = QStringLiteral("weapon_good.ini");
    const QString path = dir.filePath(name);
    const QString other = dir.filePath(QStringLiteral("game_copy.ini"));
    const QString journal = dir.filePath(QStringLiteral(".weapon_good.ini.quorvik-journal"));
    const QByteArray shortFile = withNickname('s', kShortLength, m_rest);
    const QByteArray longFile = withNickname('L', kLongLength, m_rest);
    QVERIFY(writeBytes(path, shortFile));
    if (hardLinked)
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);

    int sawShort = 0;
    int sawLong = 0;
    int journals = 0;
    const Mend rollBack = [&] {
        if (!QFile::exists(journal))
            return QString();
        ++journals;
        // A journal has its name only once it is whole.
        const ini::journal::Decoded saved = ini::journal::decode(readBytes(journal));
        if (!saved.journal)
            return QStringLiteral("the journal under its name is not whole: %1").arg(saved.problem);
        if (saved.journal->oldContent != shortFile && saved.journal->oldContent != longFile)
            return QStringLiteral("the journal's old content is neither the old nor the new file (%1 bytes)")
                .arg(saved.journal->oldContent.size());
        const ini::Lookup<qsizetype> read = ini::ProfileFile(path).lineOfValue(u"Good", u"nickname", u"x");
        if (!read.notices.isEmpty())
            return QStringLiteral("a read did not trust the journal: %1").arg(read.notices.join(u' '));
        return QFile::exists(journal) ? QStringLiteral("a read left the journal in place") : QString();
    };
    const Verdict oldOrNew = [&](const QByteArray &now, qsizetype) {
        const QByteArray otherNow = hardLinked ? readBytes(other) : now;
        if (otherNow != now)
            return QStringLiteral("the two names differ (%1 and %2 bytes)").arg(now.size()).arg(otherNow.size());
        if (now == shortFile)
            ++sawShort;
        else if (now == longFile)
            ++sawLong;
        else
            return QStringLiteral("the file is neither the old nor the new one (%1 bytes)").arg(now.size());
        return QString();
    };
    killRepeatedly(dir.path(), name, {path, QString::number(kShortLength), QString::number(kLongLength)},
                   kills, oldOrNew, hardLinked ? rollBack : Mend());
    if (QTest::currentTestFailed())
        return;
    qInfo("the file was the short one %d times, the long one %d times; %d kills left a journal", sawShort, sawLong,
          journals);
    QVERIFY(sawShort > 0 && sawLong > 0);
    if (hardLinked)
        QVERIFY2(journals > 0, "no kill landed in the middle of an in-place write");

    // Writes that run to their end remove what the killed ones left. Two, as
    // one of them may find the value already there and write nothing.
    QProcess helper;
    helper.start(m_helper, {path, QString::number(kShortLength), QString::number(kLongLength), QStringLiteral("2")});
    QVERIFY(helper.waitForFinished(60000));
    QCOMPARE(helper.exitCode(), 0);
    QCOMPARE(readBytes(path), shortFile);
    if (hardLinked) {
        QCOMPARE(readBytes(other), shortFile);
        QCOMPARE(statOf(path).st_nlink, nlink_t(2));
    }
    QCOMPARE(temporaries(dir.path(), name), QStringList());
}

// Each finished append adds one whole record: after a kill the file holds
// the records of every reported append, and at most one more that finished
// just before the kill, never part of one.
void tst_CrashSafety::killedAppenderLeavesWholeRecords()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = QStringLiteral("weapon_good.ini");
    const QString path = dir.filePath(name);
    const QByteArray base = withNickname('s', kShortLength, m_rest);
    QVERIFY(writeBytes(path, base));

    qsizetype records = 0;
    const Verdict wholeRecords = [&](const QByteArray &now, qsizetype writesDone) {
        const qsizetype added = now.size() - base.size();
        const qsizetype count = added / kAppended.size();
        if (added < 0 || added % kAppended.size() != 0 || !now.startsWith(base))
            return QStringLiteral("the file is not the old one plus whole records (%1 bytes)").arg(now.size());
        for (qsizetype i = 0; i < count; ++i) {
            if (QByteArrayView(now).sliced(base.size() + i * kAppended.size(), kAppended.size()) != kAppended)
                return QStringLiteral("appended record %1 is not whole").arg(i);
        }
        if (count != records + writesDone && count != records + writesDone + 1)
            return QStringLiteral("%1 records after %2 reported appends").arg(count).arg(records + writesDone);
        records = count;
        return QString();
    };
    killRepeatedly(dir.path(), name, {QStringLiteral("--append"), path}, kAppendKills, wholeRecords);
    if (QTest::currentTestFailed())
        return;

    QProcess helper;
    helper.start(m_helper, {QStringLiteral("--append"), path, QStringLiteral("1")});
    QVERIFY(helper.waitForFinished(60000));
    QCOMPARE(helper.exitCode(), 0);
    QCOMPARE(wholeRecords(readBytes(path), 1), QString());
    QCOMPARE(temporaries(dir.path(), name), QStringList());
}

// A conversion of a binary file killed at any moment: the file is the binary
// one or the whole text, and the binary bytes are always somewhere, complete:
// in the file, or in its kept copy once the text has replaced it.
void tst_CrashSafety::killedConversionKeepsTheBinaryBytes()
{
    QList<testbini::Section> sections;
    for (int i = 0; i < 60000; ++i) {
        const QByteArray n = QByteArray::number(i);
        sections.append({"Good", {{"nickname", {testbini::text("li_gun01_mark" + n)}},
                                  {"price", {testbini::integer(i * 7)}},
                                  {"ids_info", {testbini::text("equipment\\models\\weapons\\li_gun" + n + ".cmp")}},
                                  {"lod_ranges", {testbini::real(0), testbini::real(91.5f)}}}});
    }
    const QByteArray binary = *testbini::encode(sections);
    const ini::BinaryIniText converted = ini::binaryIniToText(binary);
    QVERIFY(converted);
    const QByteArray &text = converted.text;
    const QString name = QStringLiteral("weapon_good.ini");
    const QString kept = name + QStringLiteral(".bini");

    const auto convertIn = [&](const QString &folder, int waitMs, QProcess &helper) {
        QVERIFY(writeBytes(QDir(folder).filePath(name), binary));
        helper.start(m_helper, {QStringLiteral("--convert"), QDir(folder).filePath(name)});
        QVERIFY(helper.waitForStarted());
        if (waitMs < 0) {
            QVERIFY(helper.waitForFinished(120000));
            QVERIFY2(helper.exitCode() == 0, helper.readAllStandardError().constData());
            return;
        }
        if (helper.waitForFinished(waitMs)) {
            QVERIFY2(helper.exitCode() == 0, helper.readAllStandardError().constData());
            return;
        }
        helper.kill();
        QVERIFY(helper.waitForFinished(10000));
    };

    QElapsedTimer clock;
    clock.start();
    {
        QTemporaryDir dir;
        QProcess helper;
        convertIn(dir.path(), -1, helper);
        QCOMPARE(readBytes(dir.filePath(name)), text);
        QCOMPARE(readBytes(dir.filePath(kept)), binary);
    }
    const int span = int(qMax<qint64>(clock.elapsed(), 5));
    const std::optional<quint32> seed = killSeed();
    QVERIFY2(seed, kBadSeed);
    qInfo("kill moments spread over %d ms, %s", span, qPrintable(replayHint(*seed)));
    QRandomGenerator random(*seed);

    int stillBinary = 0;
    int keptButNotConverted = 0;
    int convertedAlready = 0;
    for (int kill = 0; kill < kConversionKills; ++kill) {
        QTemporaryDir dir;
        QProcess helper;
        convertIn(dir.path(), killMoment(random, span), helper);
        if (QTest::currentTestFailed())
            return;
        const QString where = QStringLiteral("kill %1, %2").arg(QString::number(kill), replayHint(*seed));
        const QByteArray now = readBytes(dir.filePath(name));
        const bool keptExists = QFile::exists(dir.filePath(kept));
        if (keptExists)
            QVERIFY2(readBytes(dir.filePath(kept)) == binary, qPrintable(where + QStringLiteral(": a partial kept copy")));
        if (now == text) {
            QVERIFY2(keptExists, qPrintable(where + QStringLiteral(": text in place, binary bytes gone")));
            ++convertedAlready;
        } else {
            QVERIFY2(now == binary, qPrintable(where + QStringLiteral(": the file is neither the binary one nor the text")));
            ++(keptExists ? keptButNotConverted : stillBinary);
        }
        // Nothing else but the one temporary file a killed writer may leave.
        const QStringList left = temporaries(dir.path(), name);
        const QStringList all = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        QVERIFY2(left.size() <= 1 && all.size() == 1 + (keptExists ? 1 : 0) + left.size(),
                 qPrintable(where + QStringLiteral(": ") + all.join(u' ')));
    }
    qInfo("%d kills during conversions over %d ms (seed %u): %d left the binary file, %d the binary file and its "
          "kept copy, %d the text and the kept copy", kConversionKills, span, *seed, stillBinary, keptButNotConverted,
          convertedAlready);
    QVERIFY2(stillBinary + keptButNotConverted > 0, "no kill landed before the text was in place");
}

QTEST_GUILESS_MAIN(tst_CrashSafety)
#include "tst_atomicfile_crashsafety.moc"
