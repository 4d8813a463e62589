// The writer's file-system layer, AtomicFile, driven through ProfileFile.
// A disk that fills up during a write: the write reports the system's reason,
// the old file stays byte for byte, and no temporary file is left behind. A
// file with a second name, written in place behind a journal, gets its old
// content back at once, under both names, and the journal goes.
// Two ways to fill it: a small tmpfs of this test's own, in a private mount
// namespace (for a user other than root, inside a user namespace of its own),
// and a file size limit (RLIMIT_FSIZE) in a child process, which any user can
// set and which needs no mount.
#include "FileTools.h"
#include "ini/ProfileFile.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace filetools;

namespace {

enum class Op { Set, Remove, Append };

const QByteArray kRecord("[Good]\r\nnickname=li_gun01\r\nprice=600\r\n");

ini::ProfileResult apply(const QString &path, Op op, const QString &value)
{
    const ini::ProfileFile file(path);
    switch (op) {
    case Op::Set:
        return file.setKey(u"Good", u"nickname", value);
    case Op::Remove:
        return file.setKey(u"Good", u"price", std::nullopt);
    case Op::Append:
        return file.appendRecord(u"Good", u"nickname", value);
    }
    return {};
}

// Where a write lands after it went through: the same operations on bytes.
QByteArray expectedAfter(const QByteArray &initial, Op op, const QString &value)
{
    QByteArray after = initial;
    switch (op) {
    case Op::Set:
        return after.replace("nickname=li_gun01", "nickname=" + value.toLatin1());
    case Op::Remove:
        return after.replace("price=600\r\n", "");
    case Op::Append:
        return after + (after.isEmpty() ? "" : "\r\n") + "[Good]\r\nnickname=" + value.toLatin1() + "\r\n";
    }
    return after;
}

bool writeProcFile(const char *path, const QByteArray &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return written;
}

// Mounts made from here on stay in this process and go away with it. Root
// needs only a mount namespace of its own; any other user makes it inside a
// user namespace in which it is root, as `unshare --user --map-root-user
// --mount` does. Returns why that failed, empty if it worked. Must run before
// any thread starts: the kernel lets no process with threads into a new user
// namespace.
QString enterPrivateMountNamespace()
{
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNS) != 0)
            return QStringLiteral("unshare(CLONE_NEWNS) failed: %1").arg(qt_error_string(errno));
    } else {
        const QByteArray uid = QByteArray::number(::geteuid());
        const QByteArray gid = QByteArray::number(::getegid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return QStringLiteral("the kernel gives user %1 no user namespace: %2").arg(QString::fromLatin1(uid), qt_error_string(errno));
        if (!writeProcFile("/proc/self/setgroups", "deny") || !writeProcFile("/proc/self/uid_map", "0 " + uid + " 1")
            || !writeProcFile("/proc/self/gid_map", "0 " + gid + " 1"))
            return QStringLiteral("cannot map user %1 to root in its user namespace: %2").arg(QString::fromLatin1(uid), qt_error_string(errno));
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return QStringLiteral("cannot make the mounts private: %1").arg(qt_error_string(errno));
    return QString();
}

} // namespace

Q_DECLARE_METATYPE(Op)

class tst_FullDisk : public QObject {
    Q_OBJECT

public:
    explicit tst_FullDisk(QString mountError) : m_mountError(std::move(mountError)) {}

private slots:
    void smallFileSystem_data();
    void smallFileSystem();
    void fileSizeLimit_data();
    void fileSizeLimit();

private:
    void addRows();
    QString m_mountError; // why no tmpfs could be mounted, empty if it could
};

// Every size leaves the old file in place but no room for the whole new one.
void tst_FullDisk::addRows()
{
    QTest::addColumn<int>("fileBytes");   // padding in the old file, past its record
    QTest::addColumn<int>("fillerBytes"); // space taken by another file
    QTest::addColumn<Op>("op");
    QTest::addColumn<int>("valueBytes");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("fitsOnceFreed"); // without the filler, old and new file fit side by side
    QTest::addColumn<bool>("hardLinked");    // the file has a second name, game_copy.ini

    QTest::newRow("a long value: the new file does not fit beside the old one")
        << 20 * 1024 << 0 << Op::Set << 40 * 1024 << true << false << false;
    QTest::newRow("no room even for a copy of the old file")
        << 40 * 1024 << 0 << Op::Set << 3 << true << false << false;
    QTest::newRow("a removal, which makes the file smaller, still needs room for the copy")
        << 40 * 1024 << 0 << Op::Remove << 0 << true << false << false;
    QTest::newRow("a new record at the end of a file that fills the disk")
        << 40 * 1024 << 0 << Op::Append << 100 << true << false << false;
    QTest::newRow("the disk fills up part of the way through the copy")
        << 16 * 1024 << 24 * 1024 << Op::Append << 10 * 1024 << true << true << false;
    QTest::newRow("a new file on a full disk is not created")
        << 0 << 64 * 1024 << Op::Append << 100 << false << true << false;
    // The journal, a copy of the old file, fits; the file grown in place does not.
    QTest::newRow("a file with two names: a long value does not fit in place beside its journal")
        << 20 * 1024 << 0 << Op::Set << 40 * 1024 << true << false << true;
}

void tst_FullDisk::smallFileSystem_data()
{
    addRows();
}

void tst_FullDisk::smallFileSystem()
{
    QFETCH(int, fileBytes);
    QFETCH(int, fillerBytes);
    QFETCH(Op, op);
    QFETCH(int, valueBytes);
    QFETCH(bool, exists);
    QFETCH(bool, fitsOnceFreed);
    QFETCH(bool, hardLinked);

    if (!m_mountError.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no private mount namespace here (%1); fileSizeLimit covers a full disk").arg(m_mountError)));
    QTemporaryDir dir;
    const QString mountPoint = dir.filePath(QStringLiteral("small"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("small")));
    const QByteArray mountPath = QFile::encodeName(mountPoint);
    if (::mount("tmpfs", mountPath.constData(), "tmpfs", 0, "size=64k") != 0)
        QSKIP(qPrintable(QStringLiteral("cannot mount a small tmpfs here: %1").arg(qt_error_string(errno))));
    const auto unmount = qScopeGuard([&] { ::umount2(mountPath.constData(), MNT_DETACH); });

    const QString path = mountPoint + QStringLiteral("/weapon_good.ini");
    const QByteArray initial = kRecord + QByteArray(fileBytes, ';') + "\r\n";
    if (exists)
        QVERIFY(writeBytes(path, initial));
    const QString second = mountPoint + QStringLiteral("/game_copy.ini");
    if (hardLinked)
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(second).constData()), 0);
    // The filler may not fit whole: it is there to take what room is left.
    const QString filler = mountPoint + QStringLiteral("/other.ini");
    QFile fill(filler);
    QVERIFY(fill.open(QIODevice::WriteOnly));
    fill.write(QByteArray(fillerBytes, 'x'));
    fill.close();
    const QString value(valueBytes, u'y');

    const ini::ProfileResult result = apply(path, op, value);
    QVERIFY2(!result, "the write reported success on a full disk");
    QCOMPARE(result.error->message(), QStringLiteral("Could not write \"%1\": No space left on device.").arg(path));
    QVERIFY(!result.changed);
    QCOMPARE(QFile::exists(path), exists);
    if (exists)
        QCOMPARE(readBytes(path), initial);
    if (hardLinked)
        QCOMPARE(readBytes(second), initial);
    QCOMPARE(temporaries(mountPoint, QStringLiteral("weapon_good.ini")), QStringList());

    // Once there is room again, the same write goes through: nothing the
    // failed one left behind is in its way.
    if (fitsOnceFreed) {
        QVERIFY(QFile::remove(filler));
        const ini::ProfileResult retried = apply(path, op, value);
        QVERIFY2(retried, qPrintable(retried.error ? retried.error->message() : QString()));
        QCOMPARE(readBytes(path), expectedAfter(exists ? initial : QByteArray(), op, value));
    }
}

void tst_FullDisk::fileSizeLimit_data()
{
    addRows();
}

// The limit is the size of the old file plus fillerBytes (the room that is
// left), less one byte, so no whole new file fits. The write's failing
// write() comes back as "File too large", since SIGXFSZ is ignored.
void tst_FullDisk::fileSizeLimit()
{
    QFETCH(int, fileBytes);
    QFETCH(int, fillerBytes);
    QFETCH(Op, op);
    QFETCH(int, valueBytes);
    QFETCH(bool, exists);
    QFETCH(bool, fitsOnceFreed);
    Q_UNUSED(fitsOnceFreed);
    QFETCH(bool, hardLinked);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("weapon_good.ini"));
    const QByteArray initial = kRecord + QByteArray(fileBytes, ';') + "\r\n";
    if (exists)
        QVERIFY(writeBytes(path, initial));
    const QString second = dir.filePath(QStringLiteral("game_copy.ini"));
    if (hardLinked)
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(second).constData()), 0);
    const QString value(valueBytes, u'y');
    const qsizetype newSize = expectedAfter(exists ? initial : QByteArray(), op, value).size();
    const rlim_t limit = rlim_t(qMax<qsizetype>(1, qMin<qsizetype>(newSize - 1, (exists ? initial.size() : 0) + fillerBytes)));

    const QByteArray report = reportFromChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit size{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &size);
        const ini::ProfileResult result = apply(path, op, value);
        return result ? QByteArray("success") : result.error->message().toUtf8();
    });

    QCOMPARE(QString::fromUtf8(report), QStringLiteral("Could not write \"%1\": File too large.").arg(path));
    QCOMPARE(QFile::exists(path), exists);
    if (exists)
        QCOMPARE(readBytes(path), initial);
    if (hardLinked)
        QCOMPARE(readBytes(second), initial);
    QCOMPARE(temporaries(dir.path(), QStringLiteral("weapon_good.ini")), QStringList());
}

int main(int argc, char *argv[])
{
    QString mountError = enterPrivateMountNamespace();
    QCoreApplication app(argc, argv);
    tst_FullDisk test(std::move(mountError));
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_atomicfile_fulldisk.moc"
