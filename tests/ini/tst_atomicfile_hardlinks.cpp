// The writer's file-system layer, AtomicFile, driven through ProfileFile:
// what belongs to the file rather than to its bytes survives a write. A file
// with several names (hard links) keeps them all on the new content, written
// in place behind a journal (what becomes of a journal left by a write cut
// short: tst_atomicfile_recovery); a file replaced by a new one keeps its
// extended attributes and ACLs; a file whose owner, group or attributes a
// new file could not carry is written in place and keeps them. Runs in a folder on the real disk,
// as a small tmpfs may refuse user attributes.
#include "CutShort.h"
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
    void keepsExtendedAttributes_data();
    void keepsExtendedAttributes();
    void keepsWhatANewFileCouldNot_data();
    void keepsWhatANewFileCouldNot();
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

// What a new file could not carry: the owner of a file that the writer does
// not own, a group the writer is not in, attributes that only root may set
// (security.* labels and capabilities, trusted.*, which a normal user
// cannot even list). Such a file is edited in place, so it keeps them all.
void tst_HardLinks::keepsWhatANewFileCouldNot_data()
{
    QTest::addColumn<bool>("writerOwnsTheFile"); // else a member of its group writes it

    QTest::newRow("a group member's write of another user's file") << false;
    QTest::newRow("the owner's write of a file with a security.* attribute") << true;
}

void tst_HardLinks::keepsWhatANewFileCouldNot()
{
    QFETCH(bool, writerOwnsTheFile);
    if (::geteuid() != 0)
        QSKIP("files of other users, and security.* and trusted.* attributes, need root to make");
    const passwd *nobody = ::getpwnam("nobody");
    const passwd *daemon = ::getpwnam("daemon");
    const struct group *nogroup = ::getgrnam("nogroup");
    const struct group *users = ::getgrnam("users");
    QVERIFY(nobody && daemon && nogroup && users);
    const uid_t nobodyId = nobody->pw_uid;
    const gid_t nogroupId = nogroup->gr_gid;
    const gid_t usersId = users->gr_gid;

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(kName);
    const QByteArray encoded = QFile::encodeName(path);
    QVERIFY(writeBytes(path, kInitial));
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const uid_t owner = writerOwnsTheFile ? nobodyId : daemon->pw_uid;
    QCOMPARE(::chown(encoded.constData(), owner, usersId), 0);
    QCOMPARE(::chmod(encoded.constData(), 0664), 0);
    if (::setxattr(encoded.constData(), "security.quorvik_test", "root's", 6, 0) != 0)
        QSKIP(qPrintable(QStringLiteral("cannot set a security.* attribute here: %1").arg(qt_error_string(errno))));
    QCOMPARE(::setxattr(encoded.constData(), "trusted.quorvik_test", "root's too", 10, 0), 0);
    QCOMPARE(::setxattr(encoded.constData(), "user.kept", "1", 1, 0), 0);
    const struct stat before = statOf(path);

    const QByteArray report = reportFromChild([&] {
        const gid_t member[] = {usersId};
        if (::setgroups(writerOwnsTheFile ? 0 : 1, member) != 0 || ::setgid(nogroupId) != 0
            || ::setuid(nobodyId) != 0) {
            return "cannot become nobody: " + qt_error_string(errno).toUtf8();
        }
        const ini::ProfileResult result = ini::ProfileFile(path).setKey(u"Good", u"price", QStringLiteral("700"));
        return result ? QByteArray("success") : result.error->message().toUtf8();
    });

    QCOMPARE(report, QByteArray("success"));
    QCOMPARE(readBytes(path), QByteArray("; game copy\r\n[Good]\r\nnickname = li_gun01\r\nprice=700\r\n"));
    const struct stat after = statOf(path);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_uid, owner);
    QCOMPARE(after.st_gid, usersId);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(attribute(path, "security.quorvik_test"), QByteArray("root's"));
    QCOMPARE(attribute(path, "trusted.quorvik_test"), QByteArray("root's too"));
    QCOMPARE(attribute(path, "user.kept"), QByteArray("1"));
    QCOMPARE(attribute(path, "user.quorvik.journal"), QByteArray("<none: No data available>"));
    QCOMPARE(temporaries(dir.path(), kName), QStringList());
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral(".weapon_good.ini.quorvik-journal"))));
}

QTEST_GUILESS_MAIN(tst_HardLinks)
#include "tst_atomicfile_hardlinks.moc"
