// Path faults of the profile file, as an unprivileged user (root would pass
// every permission check): weapon_good.ini as a folder or a FIFO, dangling
// symbolic links, and links into another folder. Each gives a clear error or
// the right result, and nothing that was there is lost. The read-only file
// and folder cases are in tst_profilefile_unprivileged.
#include "FileTools.h"
#include "ProfileOps.h"
#include "ini/ProfileFile.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace filetools;
using namespace profileops;

namespace {

// What stands at <top>/bin/weapon_good.ini, the path handed to the writer.
enum class Layout {
    Folder,                 // a folder
    Fifo,                   // a named pipe
    NotAFolder,             // the path's folder "bin" is a file
    DanglingIntoWritable,   // link to data/new.ini, which does not exist
    DanglingIntoReadOnly,   // the same, data/ is 0555
    DanglingIntoMissing,    // link to missing/new.ini
    LinkIntoWritable,       // link to data/real.ini, a file
    LinkIntoReadOnly,       // the same, data/ is 0555 (the file itself is writable)
    LinkToFolder,           // link to data/
};

// The key a removal takes out of kInitial.
constexpr QStringView kRemovedKey(u"price");

QByteArray name(const QString &path)
{
    return QFile::encodeName(path);
}

// Everything below a folder, with each file's bytes and each link's target,
// so a test can tell that nothing changed.
QStringList snapshot(const QString &top)
{
    QStringList out;
    QDirIterator it(top, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const struct stat st = statOf(path);
        QString entry = QDir(top).relativeFilePath(path) + QStringLiteral(" mode ") + QString::number(st.st_mode, 8);
        if (S_ISLNK(st.st_mode))
            entry += QStringLiteral(" -> ") + linkText(path);
        else if (S_ISREG(st.st_mode))
            entry += QStringLiteral(" inode ") + QString::number(st.st_ino) + QStringLiteral(" bytes ")
                   + QString::fromLatin1(readBytes(path).toHex());
        out << entry;
    }
    out.sort();
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Op)
Q_DECLARE_METATYPE(Layout)

class tst_PathFaultsUnprivileged : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void refused_data();
    void refused();
    void followed_data();
    void followed();

private:
    QString prepare(Layout layout);
    void restoreModes();

    std::optional<QTemporaryDir> m_dir;
    QString m_top;
};

void tst_PathFaultsUnprivileged::initTestCase()
{
    QVERIFY2(::geteuid() != 0, "run this test as an unprivileged user: root ignores file modes");
}

QString tst_PathFaultsUnprivileged::prepare(Layout layout)
{
    m_dir.emplace();
    m_top = m_dir->path();
    QDir top(m_top);
    top.mkdir(QStringLiteral("data"));
    writeBytes(top.filePath(QStringLiteral("data/real.ini")), kInitial);
    const QString path = top.filePath(QStringLiteral("bin/weapon_good.ini"));
    if (layout == Layout::NotAFolder) {
        writeBytes(top.filePath(QStringLiteral("bin")), kInitial);
        return path;
    }
    top.mkdir(QStringLiteral("bin"));
    const auto link = [&](const char *target) { makeLink(target, path); };
    switch (layout) {
    case Layout::Folder:
        top.mkdir(QStringLiteral("bin/weapon_good.ini"));
        break;
    case Layout::Fifo:
        ::mkfifo(name(path).constData(), 0644);
        break;
    case Layout::DanglingIntoWritable:
    case Layout::DanglingIntoReadOnly:
        link("../data/new.ini");
        break;
    case Layout::DanglingIntoMissing:
        link("../missing/new.ini");
        break;
    case Layout::LinkIntoWritable:
    case Layout::LinkIntoReadOnly:
        link("../data/real.ini");
        break;
    case Layout::LinkToFolder:
        link("../data");
        break;
    case Layout::NotAFolder:
        break;
    }
    if (layout == Layout::DanglingIntoReadOnly || layout == Layout::LinkIntoReadOnly)
        ::chmod(name(top.filePath(QStringLiteral("data"))).constData(), 0555);
    return path;
}

void tst_PathFaultsUnprivileged::restoreModes()
{
    ::chmod(name(m_top + QStringLiteral("/data")).constData(), 0755);
}

void tst_PathFaultsUnprivileged::refused_data()
{
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<QString>("reason");

    const QString denied = QStringLiteral("Permission denied");
    QTest::newRow("weapon_good.ini is a folder") << Layout::Folder << QStringLiteral("Is a directory");
    QTest::newRow("weapon_good.ini is a named pipe: refused, not waited on")
        << Layout::Fifo << QStringLiteral("it is not a regular file");
    QTest::newRow("the program folder is a file") << Layout::NotAFolder << QStringLiteral("Not a directory");
    QTest::newRow("dangling link into a read-only folder") << Layout::DanglingIntoReadOnly << denied;
    QTest::newRow("dangling link into a missing folder")
        << Layout::DanglingIntoMissing << QStringLiteral("No such file or directory");
    QTest::newRow("link to a writable file in another, read-only folder") << Layout::LinkIntoReadOnly << denied;
    QTest::newRow("link to a folder") << Layout::LinkToFolder << QStringLiteral("Is a directory");
}

// Every operation is refused with the path as given and the reason, and
// nothing under the test folder changes.
void tst_PathFaultsUnprivileged::refused()
{
    QFETCH(Layout, layout);
    QFETCH(QString, reason);

    for (Op op : {Op::Set, Op::Remove, Op::Append}) {
        const QString path = prepare(layout);
        const QStringList before = snapshot(m_top);
        const ini::ProfileResult result = apply(ini::ProfileFile(path), op, kRemovedKey);
        const QStringList after = snapshot(m_top);
        restoreModes();

        if (op == Op::Remove && (layout == Layout::DanglingIntoReadOnly || layout == Layout::DanglingIntoMissing)) {
            // Removing from a file that is not there changes nothing and is no error.
            QVERIFY(result);
            QVERIFY(!result.changed);
        } else {
            QVERIFY2(!result, qPrintable(QStringLiteral("operation %1 went through").arg(int(op))));
            QCOMPARE(result.error->message(), QStringLiteral("Could not write \"%1\": %2.").arg(path, reason));
        }
        QCOMPARE(after, before);
    }
}

void tst_PathFaultsUnprivileged::followed_data()
{
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<QString>("real");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("dangling link into a writable folder: its target is created")
        << Layout::DanglingIntoWritable << QStringLiteral("data/new.ini") << QByteArray("[Good]\r\nnickname=abc\r\n");
    QTest::newRow("link into another, writable folder: the target is written")
        << Layout::LinkIntoWritable << QStringLiteral("data/real.ini")
        << QByteArray("[Good]\r\nnickname=x\r\nprice=1\r\n\r\n[Good]\r\nnickname=abc\r\n");
}

// The write lands in the link's target, beside it; the link stays a link.
void tst_PathFaultsUnprivileged::followed()
{
    QFETCH(Layout, layout);
    QFETCH(QString, real);
    QFETCH(QByteArray, expected);

    const QString path = prepare(layout);
    const QString link = linkText(path);
    const ini::ProfileResult result = apply(ini::ProfileFile(path), Op::Append, kRemovedKey);
    restoreModes();

    QVERIFY2(result, qPrintable(result.error ? result.error->message() : QString()));
    QVERIFY(S_ISLNK(statOf(path).st_mode));
    QCOMPARE(linkText(path), link);
    QCOMPARE(readBytes(QDir(m_top).filePath(real)), expected);
    QCOMPARE(QDir(m_top).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("bin"), QStringLiteral("data")}));
    QCOMPARE(QDir(m_top + QStringLiteral("/bin")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("weapon_good.ini")});
    QCOMPARE(temporaries(m_top + QStringLiteral("/data"), QFileInfo(real).fileName()), QStringList());
}

QTEST_GUILESS_MAIN(tst_PathFaultsUnprivileged)
#include "tst_pathfaults_unprivileged.moc"
