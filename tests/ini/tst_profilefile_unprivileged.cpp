// Permission failures of the profile file. Root ignores file modes, so CTest
// runs this program as an unprivileged user, in a folder of that user's own.
#include "FileTools.h"
#include "ProfileOps.h"
#include "ini/ProfileFile.h"

#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace filetools;
using namespace profileops;

namespace {

// How the file and its folder are prepared.
enum class Setup {
    ReadOnlyFile,       // 0444 file in a writable folder
    ReadOnlyFolder,     // writable file in a 0555 folder
    // No file is written for this case, so m_existed ends up false and the content and inode
    // checks in both tests are skipped.
    ReadOnlyFolderNoFile,
    UnreadableFile,     // 0200 file
    ClosedFolder,       // the file's folder is 0000
    LinkToReadOnlyFile, // writable folder, link to a 0444 file
    // The link sits in a 0555 folder but resolves to a file in a writable one, so a writer that
    // works beside the resolved file can still succeed.
    LinkFromReadOnlyFolder, // link in a 0555 folder to a file in a writable one
};

// The key a removal takes out of kInitial.
constexpr QStringView kRemovedKey(u"nickname");

// The result is true only when chmod succeeds. Callers ignore it, so a failed change goes
// unnoticed. QFile::encodeName converts the path to the local 8-bit form that chmod expects.
bool setMode(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

} // namespace

// Registering these types lets them serve as QTest data columns and be read back with QFETCH.
Q_DECLARE_METATYPE(Op)
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(std::optional<QString>)

class tst_ProfileFileUnprivileged : public QObject {
    Q_OBJECT

private slots:
    // Runs once before any row. If its check fails, no test function runs.
    void initTestCase();
    void failures_data();
    void failures();
    void successes_data();
    void successes();

private:
    // Lays out `setup` in a fresh folder and returns the path handed to the
    // writer. m_real is the file itself; m_existed and m_before describe it
    // before the modes were taken away.
    QString prepare(Setup setup);
    // Gives back the permissions so the checks can read the file and QTemporaryDir can delete its
    // tree. Both tests call it right after the operation and before any QVERIFY or QCOMPARE,
    // because those return early on failure.
    void restoreModes();

    // Held in an optional so that each prepare call can emplace a fresh folder. Emplacing destroys
    // the previous one, which needs the modes restored first.
    std::optional<QTemporaryDir> m_dir;
    QString m_folder; // the folder that holds the real file
    QString m_real;
    bool m_existed = false;
    // Its st_ino is compared afterwards. An equal inode shows the file was not replaced by another
    // one.
    struct stat m_before {};
};

void tst_ProfileFileUnprivileged::initTestCase()
{
    // Uses the effective user id, the one the kernel checks against file modes.
    QVERIFY2(::geteuid() != 0, "run this test as an unprivileged user: root ignores file modes");
}

QString tst_ProfileFileUnprivileged::prepare(Setup setup)
{
    m_dir.emplace();
    const QString top = m_dir->path();
    m_folder = top + QStringLiteral("/mod");
    QDir().mkdir(m_folder);
    m_real = m_folder + QStringLiteral("/weapon_good.ini");
    if (setup != Setup::ReadOnlyFolderNoFile)
        writeBytes(m_real, kInitial);
    // Taken from disk rather than from setup, so it is false only for ReadOnlyFolderNoFile.
    m_existed = QFile::exists(m_real);
    m_before = statOf(m_real);

    QString target = m_real;
    if (setup == Setup::LinkToReadOnlyFile) {
        target = top + QStringLiteral("/weapon_good.ini");
        // A relative link resolves from its own folder, top, so it reaches m_real. The writer is
        // handed the link path.
        makeLink("mod/weapon_good.ini", target);
    } else if (setup == Setup::LinkFromReadOnlyFolder) {
        const QString linkFolder = top + QStringLiteral("/bin");
        QDir().mkdir(linkFolder);
        target = linkFolder + QStringLiteral("/weapon_good.ini");
        makeLink("../mod/weapon_good.ini", target);
        // Made read-only only after the link is created, since creating an entry needs write
        // permission on the folder.
        setMode(linkFolder, 0555);
    }

    switch (setup) {
    case Setup::ReadOnlyFile:
    case Setup::LinkToReadOnlyFile:
        setMode(m_real, 0444);
        break;
    case Setup::ReadOnlyFolder:
    case Setup::ReadOnlyFolderNoFile:
        // 0555 still allows listing and entering the folder, but not creating, renaming or
        // removing entries in it.
        setMode(m_folder, 0555);
        break;
    case Setup::UnreadableFile:
        setMode(m_real, 0200);
        break;
    case Setup::ClosedFolder:
        // Mode 0 denies search as well, so no path through this folder can be resolved.
        setMode(m_folder, 0);
        break;
    case Setup::LinkFromReadOnlyFolder:
        break;
    }
    return target;
}

void tst_ProfileFileUnprivileged::restoreModes()
{
    // The folder goes first. Under a 0000 folder, the chmod on the file could not reach it.
    setMode(m_folder, 0755);
    if (m_existed)
        setMode(m_real, 0644);
    // bin exists only for LinkFromReadOnlyFolder. In every other case this chmod fails and the
    // failure is ignored.
    setMode(m_dir->path() + QStringLiteral("/bin"), 0755);
}

void tst_ProfileFileUnprivileged::failures_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<Op>("op");
    QTest::addColumn<QString>("reason");

    // The standard text for EACCES. Every row expects it.
    const QString denied = QStringLiteral("Permission denied");
    QTest::newRow("read-only file, value") << Setup::ReadOnlyFile << Op::Set << denied;
    QTest::newRow("read-only file, removal") << Setup::ReadOnlyFile << Op::Remove << denied;
    QTest::newRow("read-only file, new record") << Setup::ReadOnlyFile << Op::Append << denied;
    QTest::newRow("read-only folder, value") << Setup::ReadOnlyFolder << Op::Set << denied;
    QTest::newRow("read-only folder, new record") << Setup::ReadOnlyFolder << Op::Append << denied;
    QTest::newRow("read-only folder without the file") << Setup::ReadOnlyFolderNoFile << Op::Append << denied;
    QTest::newRow("unreadable file") << Setup::UnreadableFile << Op::Append << denied;
    QTest::newRow("folder that cannot be entered") << Setup::ClosedFolder << Op::Set << denied;
    QTest::newRow("link to a read-only file") << Setup::LinkToReadOnlyFile << Op::Append << denied;
}

void tst_ProfileFileUnprivileged::failures()
{
    QFETCH(Setup, setup);
    QFETCH(Op, op);
    QFETCH(QString, reason);

    const QString target = prepare(setup);
    // kRemovedKey is passed along as the key the removal takes out.
    const ini::ProfileResult result = apply(ini::ProfileFile(target), op, kRemovedKey);
    restoreModes();

    QVERIFY(!result);
    QVERIFY(!result.changed);
    // The message names the path handed to the writer, not the resolved file. For the link row
    // that is top/weapon_good.ini.
    QCOMPARE(result.error->message(), QStringLiteral("Could not write \"%1\": %2.").arg(target, reason));
    QCOMPARE(QFile::exists(m_real), m_existed);
    if (m_existed) {
        // Unchanged bytes together with an unchanged inode show the original was neither rewritten
        // nor replaced.
        QCOMPARE(readBytes(m_real), kInitial);
        QCOMPARE(statOf(m_real).st_ino, m_before.st_ino);
    }
    // No temporary file may be left beside the real file after a failure.
    QCOMPARE(temporaries(m_folder, QStringLiteral("weapon_good.ini")), QStringList());
}

void tst_ProfileFileUnprivileged::successes_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("key");
    QTest::addColumn<std::optional<QString>>("value");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QByteArray>("expected");

    // Rewriting a value that is already present leaves nothing to write, so the read-only mode is
    // never hit.
    QTest::newRow("read-only file: the same value again is no error")
        << Setup::ReadOnlyFile << QStringLiteral("price") << std::optional<QString>(QStringLiteral("1"))
        << false << kInitial;
    QTest::newRow("read-only file: removing an absent key is no error")
        << Setup::ReadOnlyFile << QStringLiteral("ids_info") << std::optional<QString>() << false << kInitial;
    // The expected bytes go unused here, because m_existed is false. The check instead is that no
    // file appears.
    QTest::newRow("read-only folder: a removal from a missing file is no error")
        << Setup::ReadOnlyFolderNoFile << QStringLiteral("nickname") << std::optional<QString>() << false
        << QByteArray();
    QTest::newRow("link in a read-only folder: the write goes beside the target")
        << Setup::LinkFromReadOnlyFolder << QStringLiteral("nickname") << std::optional<QString>(QStringLiteral("abc"))
        << true << QByteArray("[Good]\r\nnickname=abc\r\nprice=1\r\n");
}

void tst_ProfileFileUnprivileged::successes()
{
    QFETCH(Setup, setup);
    QFETCH(QString, key);
    QFETCH(std::optional<QString>, value);
    QFETCH(bool, changed);
    QFETCH(QByteArray, expected);

    const QString target = prepare(setup);
    // Every row works on the section "Good". An empty optional asks for the key's removal.
    const ini::ProfileResult result = ini::ProfileFile(target).setKey(u"Good", key, value);
    restoreModes();

    // Prints the error message only when the call fails.
    QVERIFY2(result, qPrintable(result.error ? result.error->message() : QString()));
    QCOMPARE(result.changed, changed);
    QCOMPARE(QFile::exists(m_real), m_existed);
    if (m_existed)
        QCOMPARE(readBytes(m_real), expected);
    // The inode is checked only when nothing changed, since a changed write may replace the file.
    if (!changed && m_existed)
        QCOMPARE(statOf(m_real).st_ino, m_before.st_ino);
    QCOMPARE(temporaries(m_folder, QStringLiteral("weapon_good.ini")), QStringList());
}

// QTEST_GUILESS_MAIN supplies main with a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(tst_ProfileFileUnprivileged)
#include "tst_profilefile_unprivileged.moc"
