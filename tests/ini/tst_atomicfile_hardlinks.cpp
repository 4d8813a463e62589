// The writer's file-system layer, AtomicFile, driven through ProfileFile:
// what belongs to the file rather than to its bytes survives a write. A file
// with several names (hard links) keeps them all on the new content, written
// in place behind a journal; a journal left by a write cut short is rolled
// back before the file is read or written again; a file replaced by a new one
// keeps its extended attributes and ACLs. Runs in a folder on the real disk,
// as a small tmpfs may refuse user attributes.
#include "FileTools.h"
#include "ini/ProfileFile.h"

#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

#include <grp.h>
#include <pwd.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace filetools;

namespace {

const QString kName = QStringLiteral("weapon_good.ini");
const QString kJournal = QStringLiteral(".weapon_good.ini.quorvik-journal");
const QByteArray kInitial("; game copy\r\n[Good]\r\nnickname = li_gun01\r\nprice = 600\r\n");

enum class Op { Set, Remove, Append, RecordKeys };

// Set writes price=700 into the first [Good], Remove removes its price,
// Append adds a record holding nickname=li_new, RecordKeys does that and then
// sets the record's price as a New Weapon run does.
ini::ProfileResult apply(const ini::ProfileFile &file, Op op)
{
    switch (op) {
    case Op::Set:
        return file.setKey(u"Good", u"price", QStringLiteral("700"));
    case Op::Remove:
        return file.setKey(u"Good", u"price", std::nullopt);
    case Op::Append:
        return file.appendRecord(u"Good", u"nickname", QStringLiteral("li_new"));
    case Op::RecordKeys: {
        ini::Record record;
        const ini::ProfileResult appended = file.appendRecord(u"Good", u"nickname", QStringLiteral("li_new"), &record);
        return appended ? file.setRecordKey(u"Good", record, u"price", QStringLiteral("900")) : appended;
    }
    }
    return {};
}

QString errorOf(const ini::ProfileResult &result)
{
    return result.error ? result.error->message() : QString();
}

// A second name for `path`; when it cannot be made, the running test fails.
void makeHardLink(const QString &path, const QString &other)
{
    if (::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()) != 0)
        QTest::qFail(qPrintable(QStringLiteral("cannot link %1 to %2: %3").arg(other, path, qt_error_string(errno))),
                     __FILE__, __LINE__);
}

QByteArray attribute(const QString &path, const char *name)
{
    QByteArray value(4096, Qt::Uninitialized);
    const ssize_t n = ::getxattr(QFile::encodeName(path).constData(), name, value.data(), size_t(value.size()));
    return n < 0 ? QByteArray("<none: ") + qt_error_string(errno).toUtf8() + '>' : value.left(n);
}

// An access ACL as the kernel keeps it (version 2, then tag, permissions and
// id of each entry, little-endian): the owner rw-, user 4242 r--, the group
// r--, the mask r--, others ---.
QByteArray accessAcl()
{
    QByteArray acl;
    const auto u16 = [&](quint16 v) { acl.append(char(v & 0xff)).append(char(v >> 8)); };
    const auto u32 = [&](quint32 v) { u16(quint16(v & 0xffff)); u16(quint16(v >> 16)); };
    const auto entry = [&](quint16 tag, quint16 permissions, quint32 id) { u16(tag); u16(permissions); u32(id); };
    u32(2);
    entry(0x01, 6, 0xffffffff);
    entry(0x02, 4, 4242);
    entry(0x04, 4, 0xffffffff);
    entry(0x10, 4, 0xffffffff);
    entry(0x20, 0, 0xffffffff);
    return acl;
}

} // namespace

Q_DECLARE_METATYPE(Op)

class tst_HardLinks : public QObject {
    Q_OBJECT

private slots:
    void everyNameGetsTheNewContent_data();
    void everyNameGetsTheNewContent();
    void journalIsRolledBack_data();
    void journalIsRolledBack();
    void keepsExtendedAttributes_data();
    void keepsExtendedAttributes();
    void attributeTheUserCannotSetIsLeftOut();
};

void tst_HardLinks::everyNameGetsTheNewContent_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<int>("names");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("key set in a file with two names")
        << Op::Set << 2 << QByteArray("; game copy\r\n[Good]\r\nnickname = li_gun01\r\nprice=700\r\n");
    QTest::newRow("key removed from a file with two names")
        << Op::Remove << 2 << QByteArray("; game copy\r\n[Good]\r\nnickname = li_gun01\r\n");
    QTest::newRow("record appended to a file with two names")
        << Op::Append << 2
        << QByteArray("; game copy\r\n[Good]\r\nnickname = li_gun01\r\nprice = 600\r\n\r\n[Good]\r\nnickname=li_new\r\n");
    QTest::newRow("record appended and its key set in a file with three names")
        << Op::RecordKeys << 3
        << QByteArray("; game copy\r\n[Good]\r\nnickname = li_gun01\r\nprice = 600\r\n\r\n[Good]\r\nnickname=li_new\r\n"
                      "price=900\r\n");
}

void tst_HardLinks::everyNameGetsTheNewContent()
{
    QFETCH(Op, op);
    QFETCH(int, names);
    QFETCH(QByteArray, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(kName);
    QVERIFY(writeBytes(path, kInitial));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("game")));
    QStringList others;
    for (int n = 1; n < names; ++n) {
        others << dir.filePath(QStringLiteral("game/weapon_good_%1.ini").arg(n));
        makeHardLink(path, others.back());
    }
    const struct stat before = statOf(path);

    const ini::ProfileResult result = apply(ini::ProfileFile(path), op);
    QVERIFY2(result, qPrintable(errorOf(result)));
    QVERIFY(result.changed);

    QCOMPARE(readBytes(path), expected);
    for (const QString &other : std::as_const(others))
        QCOMPARE(readBytes(other), expected);
    const struct stat after = statOf(path);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_nlink, nlink_t(names));
    QCOMPARE(temporaries(dir.path(), kName), QStringList());
}

void tst_HardLinks::journalIsRolledBack_data()
{
    QTest::addColumn<QByteArray>("halfWritten"); // the file as a killed in-place write left it
    QTest::addColumn<bool>("write");             // a key set; else only read (lineOfValue)
    QTest::addColumn<QByteArray>("expected");

    const QByteArray cutShort("; game copy\r\n[Good]\r\nnickname = li_gun01\r\nprice = 7");
    const QByteArray notTruncated("; game copy\r\n[Good]\r\nnickname = li_gun01\r\n\r\n\r\nprice = 600\r\n");
    const QByteArray priceSet("; game copy\r\n[Good]\r\nnickname = li_gun01\r\nprice=1200\r\n");
    QTest::newRow("file cut short, rolled back by the next write") << cutShort << true << priceSet;
    QTest::newRow("file written but not truncated, rolled back by the next write") << notTruncated << true << priceSet;
    QTest::newRow("file cut short, rolled back by a read") << cutShort << false << kInitial;
    QTest::newRow("file written but not truncated, rolled back by a read") << notTruncated << false << kInitial;
}

void tst_HardLinks::journalIsRolledBack()
{
    QFETCH(QByteArray, halfWritten);
    QFETCH(bool, write);
    QFETCH(QByteArray, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(kName);
    const QString other = dir.filePath(QStringLiteral("game_copy.ini"));
    QVERIFY(writeBytes(path, halfWritten));
    makeHardLink(path, other);
    QVERIFY(writeBytes(dir.filePath(kJournal), kInitial));

    const ini::ProfileFile file(path);
    if (write) {
        const ini::ProfileResult result = file.setKey(u"Good", u"price", QStringLiteral("1200"));
        QVERIFY2(result, qPrintable(errorOf(result)));
    } else {
        // The price line of the old content, not of the half-written one.
        QCOMPARE(file.lineOfValue(u"Good", u"price", u"600"), std::optional<qsizetype>(4));
    }
    QCOMPARE(readBytes(path), expected);
    QCOMPARE(readBytes(other), expected);
    QVERIFY2(!QFile::exists(dir.filePath(kJournal)), "the journal is still there");
    QCOMPARE(temporaries(dir.path(), kName), QStringList());
}

void tst_HardLinks::keepsExtendedAttributes_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");

    QTest::newRow("user attribute") << QByteArray("user.mod.origin") << QByteArray("deployed by the mod manager");
    QTest::newRow("user attribute holding binary bytes") << QByteArray("user.checksum") << QByteArray("\x00\xff\x10", 3);
    QTest::newRow("access ACL") << QByteArray("system.posix_acl_access") << accessAcl();
}

void tst_HardLinks::keepsExtendedAttributes()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(kName);
    QVERIFY(writeBytes(path, kInitial));
    const QByteArray encoded = QFile::encodeName(path);
    if (::setxattr(encoded.constData(), name.constData(), value.constData(), size_t(value.size()), 0) != 0) {
        if (errno == ENOTSUP)
            QSKIP(qPrintable(QStringLiteral("the file system of %1 refuses %2 attributes").arg(dir.path(),
                                                                                              QString::fromUtf8(name))));
        QFAIL(qPrintable(QStringLiteral("cannot set %1 on %2: %3").arg(QString::fromUtf8(name), path,
                                                                      qt_error_string(errno))));
    }
    // A second attribute, so that more than one is carried over.
    QCOMPARE(::setxattr(encoded.constData(), "user.second", "2", 1, 0), 0);
    const QByteArray set = attribute(path, name.constData());
    const struct stat before = statOf(path);

    const ini::ProfileResult result = ini::ProfileFile(path).setKey(u"Good", u"price", QStringLiteral("700"));
    QVERIFY2(result, qPrintable(errorOf(result)));

    QVERIFY2(statOf(path).st_ino != before.st_ino, "the write did not go through a new file");
    QCOMPARE(readBytes(path), QByteArray("; game copy\r\n[Good]\r\nnickname = li_gun01\r\nprice=700\r\n"));
    QCOMPARE(attribute(path, name.constData()), set);
    QCOMPARE(attribute(path, "user.second"), QByteArray("2"));
    QCOMPARE(statOf(path).st_mode, before.st_mode);
}

// A security.* attribute, which root set, cannot be set by the file's owner:
// the owner's write still goes through, without it, and keeps the rest.
void tst_HardLinks::attributeTheUserCannotSetIsLeftOut()
{
    if (::geteuid() != 0)
        QSKIP("setting a security.* attribute that its owner cannot set needs root");
    const passwd *nobody = ::getpwnam("nobody");
    const struct group *nogroup = ::getgrnam("nogroup");
    QVERIFY(nobody && nogroup);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(kName);
    const QByteArray encoded = QFile::encodeName(path);
    QVERIFY(writeBytes(path, kInitial));
    QCOMPARE(::chown(QFile::encodeName(dir.path()).constData(), nobody->pw_uid, nogroup->gr_gid), 0);
    QCOMPARE(::chown(encoded.constData(), nobody->pw_uid, nogroup->gr_gid), 0);
    if (::setxattr(encoded.constData(), "security.quorvik_test", "root's", 6, 0) != 0)
        QSKIP(qPrintable(QStringLiteral("cannot set a security.* attribute here: %1").arg(qt_error_string(errno))));
    QCOMPARE(::setxattr(encoded.constData(), "user.kept", "1", 1, 0), 0);

    const QByteArray report = reportFromChild([&] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(nogroup->gr_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
            return "cannot become nobody: " + qt_error_string(errno).toUtf8();
        const ini::ProfileResult result = ini::ProfileFile(path).setKey(u"Good", u"price", QStringLiteral("700"));
        return result ? QByteArray("success") : result.error->message().toUtf8();
    });

    QCOMPARE(report, QByteArray("success"));
    QCOMPARE(readBytes(path), QByteArray("; game copy\r\n[Good]\r\nnickname = li_gun01\r\nprice=700\r\n"));
    QCOMPARE(attribute(path, "user.kept"), QByteArray("1"));
    QCOMPARE(attribute(path, "security.quorvik_test"), QByteArray("<none: No data available>"));
}

QTEST_GUILESS_MAIN(tst_HardLinks)
#include "tst_atomicfile_hardlinks.moc"
