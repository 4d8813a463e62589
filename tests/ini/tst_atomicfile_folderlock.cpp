// The folder's lock and the file's while another program holds one: a write
// waits, telling its caller as it goes, and fails with the folder's name when
// the wait runs out or is given up, leaving the file untouched; a holder that
// lets go in time lets the write through. A read that cannot take the file's
// lock says so, rather than finding nothing. Every test here ends at a limit
// of its own, should a wait never end.
#include "BinaryIniBuilder.h"
#include "FileTools.h"
#include "FolderLockHolder.h"
#include "ini/ProfileFile.h"

#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include <unistd.h>

using namespace filetools;

namespace {

enum class Op { Set, Append, Convert };

// What the holder does when the write first says it waits.
enum class Holder { NeverLetsGo, LetsGo, Cancelled };

const QByteArray kInitial("[Good]\r\nnickname=x\r\n");

QByteArray binaryGoods()
{
    return *testbini::encode({{"Good", {{"nickname", {testbini::text("li_gun")}}}}});
}

// Ends the test program, failing, when a test is still running after
// `seconds`: a lock wait that never ends fails here, not at the test
// runner's limit minutes later.
class Watchdog {
public:
    explicit Watchdog(int seconds)
        : m_thread([this, seconds] {
            std::unique_lock lock(m_mutex);
            if (!m_done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_finished; })) {
                std::fprintf(stderr, "FAIL: a lock wait was still running after %d seconds\n", seconds);
                std::fflush(stderr);
                ::_exit(1);
            }
        })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_one();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

enum class Read { Value, Record, Binary };

} // namespace

Q_DECLARE_METATYPE(Op)
Q_DECLARE_METATYPE(Read)
Q_DECLARE_METATYPE(Holder)

class tst_FolderLock : public QObject {
    Q_OBJECT

private slots:
    void heldByAnotherProgram_data();
    void heldByAnotherProgram();
    void freeLockIsTakenWithoutWaiting();
    void readThatCannotTakeTheLockSaysSo_data();
    void readThatCannotTakeTheLockSaysSo();
    void sharedWaitsWaitOnceInAll();
    void writeGivesUpAtTheDefaultLimit();
};

void tst_FolderLock::heldByAnotherProgram_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<Holder>("holder");
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<QString>("error");        // FILE and FOLDER stand for the paths; empty: written
    QTest::addColumn<QByteArray>("expected");  // the file afterwards; empty: the file as it was

    const QString timedOut = QStringLiteral(
        "Could not write \"FILE\": another program held the lock on the folder \"FOLDER\" for 0.2 seconds.");
    const QString cancelled = QStringLiteral(
        "Could not write \"FILE\": the wait for another program's lock on the folder \"FOLDER\" was cancelled.");
    QTest::newRow("a value, the holder never lets go: fails when the limit runs out")
        << Op::Set << Holder::NeverLetsGo << 200 << timedOut << QByteArray();
    QTest::newRow("a new record, the holder never lets go: fails when the limit runs out")
        << Op::Append << Holder::NeverLetsGo << 200 << timedOut << QByteArray();
    QTest::newRow("a conversion, the holder never lets go: nothing kept, nothing converted")
        << Op::Convert << Holder::NeverLetsGo << 200 << timedOut << QByteArray();
    QTest::newRow("a value, Cancel gives up at once")
        << Op::Set << Holder::Cancelled << ini::LockWait::kLimitMs << cancelled << QByteArray();
    QTest::newRow("a conversion, Cancel gives up at once")
        << Op::Convert << Holder::Cancelled << ini::LockWait::kLimitMs << cancelled << QByteArray();
    QTest::newRow("a value, the holder lets go within the limit: written")
        << Op::Set << Holder::LetsGo << ini::LockWait::kLimitMs << QString()
        << QByteArray("[Good]\r\nnickname=abc\r\n");
    QTest::newRow("a conversion, the holder lets go within the limit: converted")
        << Op::Convert << Holder::LetsGo << ini::LockWait::kLimitMs << QString()
        << QByteArray("[Good]\r\nnickname = li_gun\r\n\r\n");
}

void tst_FolderLock::heldByAnotherProgram()
{
    QFETCH(Op, op);
    QFETCH(Holder, holder);
    QFETCH(int, limitMs);
    QFETCH(QString, error);
    QFETCH(QByteArray, expected);
    const Watchdog watchdog(30);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("weapon_good.ini"));
    const QByteArray initial = op == Op::Convert ? binaryGoods() : kInitial;
    QVERIFY(writeBytes(path, initial));
    FolderLockHolder other(dir.path());
    QTRY_VERIFY(other.holds());

    int calls = 0;
    int ends = 0;
    QString folderSeen;
    ini::LockWait wait;
    wait.limitMs = limitMs;
    wait.waiting = [&](const QString &folder, int waitedMs) {
        if (waitedMs < 0 || waitedMs >= limitMs)
            QTest::qFail("the time waited is outside the limit", __FILE__, __LINE__);
        folderSeen = folder;
        if (++calls == 1 && holder == Holder::LetsGo)
            other.release();
        return holder != Holder::Cancelled;
    };
    wait.ended = [&] { ++ends; };
    const ini::ProfileFile file(path, wait);
    ini::ProfileResult result;
    switch (op) {
    case Op::Set:
        result = file.setKey(u"Good", u"nickname", QStringLiteral("abc"));
        break;
    case Op::Append:
        result = file.appendRecord(u"Good", u"nickname", QStringLiteral("abc"));
        break;
    case Op::Convert:
        result = file.convertFromBinary(path + QStringLiteral(".bini"));
        break;
    }

    QCOMPARE(result ? QString() : result.error->message(),
             QString(error).replace(QStringLiteral("FILE"), path).replace(QStringLiteral("FOLDER"), dir.path()));
    QCOMPARE(readBytes(path), expected.isEmpty() ? initial : expected);
    QVERIFY(calls >= 1);
    if (holder == Holder::Cancelled)
        QCOMPARE(calls, 1);
    QCOMPARE(ends, 1);
    QCOMPARE(folderSeen, dir.path());
    QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QStringList expectedEntries{QStringLiteral("weapon_good.ini")};
    if (op == Op::Convert && error.isEmpty())
        expectedEntries.append(QStringLiteral("weapon_good.ini.bini"));
    QCOMPARE(left, expectedEntries);
}

void tst_FolderLock::freeLockIsTakenWithoutWaiting()
{
    const Watchdog watchdog(30);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("weapon_good.ini"));
    int calls = 0;
    int ends = 0;
    ini::LockWait wait;
    wait.waiting = [&](const QString &, int) { return ++calls, true; };
    wait.ended = [&] { ++ends; };
    const ini::ProfileResult result = ini::ProfileFile(path, wait).appendRecord(u"Good", u"nickname", u"abc"_qs);
    QVERIFY2(result, result ? "" : qPrintable(result.error->message()));
    QCOMPARE(readBytes(path), QByteArray("[Good]\r\nnickname=abc\r\n"));
    QCOMPARE(calls, 0);
    QCOMPARE(ends, 0);
}

// Each of the reads that come before a write: the duplicate check, the
// binary check, the unfinished record's line.
void tst_FolderLock::readThatCannotTakeTheLockSaysSo_data()
{
    QTest::addColumn<Read>("read");
    QTest::newRow("the nickname's line") << Read::Value;
    QTest::newRow("the unfinished record's line") << Read::Record;
    QTest::newRow("the binary check") << Read::Binary;
}

void tst_FolderLock::readThatCannotTakeTheLockSaysSo()
{
    QFETCH(Read, read);
    const Watchdog watchdog(30);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("weapon_good.ini"));
    QVERIFY(writeBytes(path, read == Read::Binary ? binaryGoods() : kInitial));
    ini::Record record;
    if (read == Read::Record)
        QVERIFY(ini::ProfileFile(path).appendRecord(u"Good", u"nickname", QStringLiteral("li_new"), &record));
    const QByteArray before = readBytes(path);
    FileLockHolder other(path);
    QVERIFY(other.holds());

    ini::LockWait wait;
    wait.limitMs = 200;
    const ini::ProfileFile file(path, wait);
    std::optional<ini::ProfileError> error;
    bool found = false;
    switch (read) {
    case Read::Value: {
        const ini::Lookup<qsizetype> lookup = file.lineOfValue(u"Good", u"nickname", u"x");
        error = lookup.error;
        found = lookup.found.has_value();
        break;
    }
    case Read::Record: {
        const ini::Lookup<qsizetype> lookup = file.lineOfRecord(u"Good", record);
        error = lookup.error;
        found = lookup.found.has_value();
        break;
    }
    case Read::Binary: {
        const ini::Lookup<ini::BinaryForm> lookup = file.binaryForm();
        error = lookup.error;
        found = lookup.found.has_value();
        break;
    }
    }
    QVERIFY2(error, "a read that could not take the lock counted as nothing found");
    QVERIFY(!found);
    QCOMPARE(error->message(), QStringLiteral("Could not read \"%1\" before writing it, so nothing was written: "
                                              "another program held the lock on it for 0.2 seconds.")
                                   .arg(path));
    QCOMPARE(readBytes(path), before);
}

// The reads and the write of one step share one limit: once it has run out,
// a second wait gives up at once, without waiting again.
void tst_FolderLock::sharedWaitsWaitOnceInAll()
{
    const Watchdog watchdog(30);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("weapon_good.ini"));
    QVERIFY(writeBytes(path, kInitial));
    FileLockHolder other(path);
    QVERIFY(other.holds());

    int calls = 0;
    ini::LockWait wait;
    wait.limitMs = 300;
    wait.waiting = [&](const QString &, int) { return ++calls, true; };
    const ini::ProfileFile file(path, wait.shared());
    QVERIFY(file.lineOfValue(u"Good", u"nickname", u"x").error);
    const int firstCalls = calls;
    QVERIFY(firstCalls >= 2);
    const ini::ProfileResult result = file.setKey(u"Good", u"nickname", QStringLiteral("abc"));
    QVERIFY(!result);
    QCOMPARE(calls, firstCalls);
    QCOMPARE(readBytes(path), kInitial);
}

// The limit that the program uses: a holder that lets go after 8 seconds
// is not waited for.
void tst_FolderLock::writeGivesUpAtTheDefaultLimit()
{
    const Watchdog watchdog(30);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("weapon_good.ini"));
    QVERIFY(writeBytes(path, kInitial));
    FileLockHolder other(path);
    QVERIFY(other.holds());
    std::thread lettingGo([&] {
        std::this_thread::sleep_for(std::chrono::seconds(8));
        other.release();
    });
    const ini::ProfileResult result = ini::ProfileFile(path).setKey(u"Good", u"nickname", QStringLiteral("abc"));
    lettingGo.join();
    QVERIFY2(!result, "the write waited past 5 seconds for the lock");
    QCOMPARE(result.error->message(),
             QStringLiteral("Could not write \"%1\": another program held the lock on it for 5 seconds.").arg(path));
    QCOMPARE(readBytes(path), kInitial);
}

QTEST_GUILESS_MAIN(tst_FolderLock)
#include "tst_atomicfile_folderlock.moc"
