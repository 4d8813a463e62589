// A writer killed at any moment leaves the old file or the new one, never a
// truncated or mixed one, and its leftover temporary file is cleaned up by the
// next write. A helper process rewrites a multi-megabyte file again and again
// and is killed (SIGKILL) at random moments.
#include "FileTools.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace filetools;

namespace {

constexpr int kShortLength = 10;
constexpr int kLongLength = 300000;
constexpr int kKills = 150;
constexpr int kCalibrationWrites = 6;

// About 4 MB of records after the first one, so every write moves megabytes
// and a half-written file could not pass for a whole one.
QByteArray otherRecords()
{
    QByteArray body;
    body.reserve(4 * 1024 * 1024);
    for (int i = 0; i < 50000; ++i) {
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

} // namespace

class tst_CrashSafety : public QObject {
    Q_OBJECT

private slots:
    void killedWriterLeavesOldOrNewFile();
};

void tst_CrashSafety::killedWriterLeavesOldOrNewFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = QStringLiteral("weapon_good.ini");
    const QString path = dir.filePath(name);
    const QByteArray rest = otherRecords();
    const QByteArray shortFile = withNickname('s', kShortLength, rest);
    const QByteArray longFile = withNickname('L', kLongLength, rest);
    QVERIFY(writeBytes(path, shortFile));

    const QString helperPath = QStringLiteral(INI_REWRITE_HELPER);
    const auto helperArguments = [&](int writes) {
        QStringList arguments{path, QString::number(kShortLength), QString::number(kLongLength)};
        if (writes >= 0)
            arguments << QString::number(writes);
        return arguments;
    };

    // How long start-up and a few writes take here: the kills are spread over it.
    QElapsedTimer clock;
    clock.start();
    {
        QProcess helper;
        helper.start(helperPath, helperArguments(kCalibrationWrites));
        QVERIFY(helper.waitForFinished(60000));
        QVERIFY2(helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0,
                 helper.readAllStandardError().constData());
    }
    const int span = int(qMax<qint64>(clock.elapsed(), 5));
    QCOMPARE(readBytes(path), shortFile); // an even number of writes ends on the short value

    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("kill moments spread over %d ms, seed %u", span, seed);
    QRandomGenerator random(seed);

    int killsMidWrite = 0;
    int liveLocked = 0;
    int sawShort = 0;
    int sawLong = 0;
    QStringList leftBefore;
    for (int kill = 0; kill < kKills; ++kill) {
        QProcess helper;
        helper.start(helperPath, helperArguments(-1));
        QVERIFY(helper.waitForStarted());
        // The helper never ends on its own: this waits until the random moment,
        // or returns at once with its reason if it failed.
        QVERIFY2(!helper.waitForFinished(int(random.bounded(quint32(span) + 1))),
                 helper.readAllStandardError().constData());
        for (const QString &temporary : temporaries(dir.path(), name)) {
            if (leftBefore.contains(temporary))
                continue;
            const Probe probe = probeLock(dir.filePath(temporary));
            QVERIFY2(probe != Probe::Unlocked,
                     qPrintable(QStringLiteral("a running writer does not hold the lock of ") + temporary));
            liveLocked += probe == Probe::Locked ? 1 : 0;
        }
        helper.kill();
        QVERIFY(helper.waitForFinished(10000));
        const qsizetype writesDone = helper.readAllStandardOutput().count("written\n");

        const QByteArray now = readBytes(path);
        const QString where = QStringLiteral("kill %1 after %2 finished writes, seed %3").arg(kill).arg(writesDone).arg(seed);
        QVERIFY2(now == shortFile || now == longFile,
                 qPrintable(QStringLiteral("%1: the file is neither the old nor the new one (%2 bytes)").arg(where).arg(now.size())));
        (now == shortFile ? sawShort : sawLong) += 1;

        const QStringList left = temporaries(dir.path(), name);
        QVERIFY2(left.size() <= 1, qPrintable(where + QStringLiteral(": ") + left.join(u' ')));
        if (writesDone > 0) {
            for (const QString &stale : leftBefore)
                QVERIFY2(!left.contains(stale), qPrintable(where + QStringLiteral(": stale ") + stale + QStringLiteral(" kept")));
        }
        killsMidWrite += left.isEmpty() ? 0 : 1;
        leftBefore = left;
    }
    qInfo("%d of %d kills interrupted a write; the file was the short one %d times, the long one %d times;"
          " %d running writers were seen holding their lock",
          killsMidWrite, kKills, sawShort, sawLong, liveLocked);
    QVERIFY2(liveLocked > 0, "no running writer was caught with its temporary file");
    QVERIFY2(killsMidWrite > 0, "no kill landed in the middle of a write");
    QVERIFY(sawShort > 0 && sawLong > 0);

    // Writes that run to their end remove what the killed ones left. Two, as
    // one of them may find the value already there and write nothing.
    QProcess helper;
    helper.start(helperPath, helperArguments(2));
    QVERIFY(helper.waitForFinished(60000));
    QCOMPARE(helper.exitCode(), 0);
    QCOMPARE(readBytes(path), shortFile);
    QCOMPARE(temporaries(dir.path(), name), QStringList());
}

QTEST_GUILESS_MAIN(tst_CrashSafety)
#include "tst_crashsafety.moc"
