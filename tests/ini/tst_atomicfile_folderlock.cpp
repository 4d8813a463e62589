// The folder lock while another program holds it: a write waits, telling its
// caller as it goes, and fails with the folder's name when the wait runs out
// or is given up, leaving the file untouched; a holder that lets go in time
// lets the write through.
#include "BinaryIniBuilder.h"
#include "FileTools.h"
#include "FolderLockHolder.h"
#include "ini/ProfileFile.h"

#include <QTemporaryDir>
#include <QTest>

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

} // namespace

Q_DECLARE_METATYPE(Op)
Q_DECLARE_METATYPE(Holder)

class tst_FolderLock : public QObject {
    Q_OBJECT

private slots:
    void heldByAnotherProgram_data();
    void heldByAnotherProgram();
    void freeLockIsTakenWithoutWaiting();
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

QTEST_GUILESS_MAIN(tst_FolderLock)
#include "tst_atomicfile_folderlock.moc"
