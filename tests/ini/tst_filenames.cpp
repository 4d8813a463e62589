// File names as bytes: every name, UTF-8 or not, comes back byte for byte
// from its text, the text of valid UTF-8 is Qt's own, and a message shows
// each name readably and unambiguously.
#include "CutShort.h"
#include "ini/FileNames.h"
#include "ini/Journal.h"
#include "ini/ProfileFile.h"

#include "../lib/ByteNames.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

// Each slot builds paths as raw bytes under a QTemporaryDir, most of them with a folder name that
// is not valid UTF-8, and checks that ini's name conversion, queries, writer, lock wait and
// journal recovery all act on those exact bytes and show them readably.
class TestFileNames : public QObject {
    Q_OBJECT

private slots:
    void keepsEveryByte_data();
    void keepsEveryByte();
    void queriesReachTheNamedFile_data();
    void queriesReachTheNamedFile();
    void writerKeepsTheFoldersBytes_data();
    void writerKeepsTheFoldersBytes();
    void writeErrorShowsTheName();
    void lockWaitNamesTheFolder();
    void recoveryThroughAnotherNameFindsTheJournal_data();
    void recoveryThroughAnotherNameFindsTheJournal();
};

void TestFileNames::keepsEveryByte_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");   // as a message shows it
    QTest::addColumn<bool>("raw");        // holds a byte that is not UTF-8

    QTest::newRow("plain ASCII as it is")
        << QByteArray("/mods/Waffen") << "/mods/Waffen" << false;
    QTest::newRow("valid UTF-8 f\u00fcr as it is")
        << QByteArray("/mods/Waffen_f\xc3\xbcr") << QString::fromUtf8("/mods/Waffen_f\xc3\xbcr") << false;
    QTest::newRow("a character beyond the BMP as it is")
        << QByteArray("/mods/\xf0\x9f\x94\xab") << QString::fromUtf8("/mods/\xf0\x9f\x94\xab") << false;
    // A lone 0xFC is not UTF-8, so it is kept as a raw byte and shown as \xFC with uppercase hex
    // digits.
    QTest::newRow("Latin-1 f\\xFCr from an old archive")
        << QByteArray("/mods/Waffen_f\xfcr") << "/mods/Waffen_f\\xFCr" << true;
    QTest::newRow("a lone continuation byte")
        << QByteArray("/mods/a\x80z") << "/mods/a\\x80z" << true;
    // Each byte of an invalid sequence is escaped on its own, so the two bytes C0 AF give two
    // escapes and never a character.
    QTest::newRow("an overlong slash (C0 AF)")
        << QByteArray("/mods/a\xc0\xafz") << "/mods/a\\xC0\\xAFz" << true;
    QTest::newRow("a surrogate spelt in UTF-8 (ED B2 80)")
        << QByteArray("/mods/\xed\xb2\x80") << "/mods/\\xED\\xB2\\x80" << true;
    QTest::newRow("a sequence cut short at the end")
        << QByteArray("/mods/x\xe2\x82") << "/mods/x\\xE2\\x82" << true;
    QTest::newRow("above U+10FFFF (F4 90 80 80)")
        << QByteArray("/mods/\xf4\x90\x80\x80") << "/mods/\\xF4\\x90\\x80\\x80" << true;
    // A real EF BF BD is valid UTF-8, so raw stays false: the presence of U+FFFD in the text is
    // not what marks a byte that could not be decoded.
    QTest::newRow("a real U+FFFD is text, not a lost byte")
        << QByteArray("/mods/f\xef\xbf\xbdr") << QString::fromUtf8("/mods/f\xef\xbf\xbdr") << false;
    // Control bytes are escaped in the shown name even though the name is valid UTF-8, so raw
    // stays false while the shown name differs from the text.
    QTest::newRow("a newline: on one line, as a byte")
        << QByteArray("/mods/two\nlines") << "/mods/two\\x0Alines" << false;
    QTest::newRow("a C1 control (U+0085) as its two bytes, not as the lone byte \\x85")
        << QByteArray("/mods/a\xc2\x85z") << "/mods/a\\xC2\\x85z" << false;
    QTest::newRow("a tab and DEL as bytes")
        << QByteArray("/mods/a\tb\x7f") << "/mods/a\\x09b\\x7F" << false;
    // A backslash that is followed by x is itself shown as \x5C, so a shown \xFC always stands for
    // one byte and never for the four characters of a name.
    QTest::newRow("a backslash before x is itself a byte, so \\xFC means one byte")
        << QByteArray("/mods/\\xFC") << "/mods/\\x5CxFC" << false;
    QTest::newRow("any other backslash as it is")
        << QByteArray("/mods/a\\b\\") << "/mods/a\\b\\" << false;
    QTest::newRow("every byte from 0x80 to 0xFF alone")
        << [] {
               QByteArray all;
               // Alone, every byte from 0x80 up is invalid UTF-8, whether as a stray continuation
               // byte or as a lead byte with nothing after it, so all 128 are escaped and raw is
               // true.
               for (int b = 0x80; b <= 0xff; ++b)
                   all += char(b);
               return all;
           }()
        << [] {
               QString shown;
               // For 0xFC, arg gives "\xfc", toUpper gives "\XFC" and replace gives back "\xFC": a
               // lowercase x with uppercase digits, as the other rows spell it.
               for (int b = 0x80; b <= 0xff; ++b)
                   shown += QStringLiteral("\\x%1").arg(b, 0, 16).toUpper().replace(u'X', u'x');
               return shown;
           }()
        << true;
}

void TestFileNames::keepsEveryByte()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QFETCH(bool, raw);

    // The text must give back the same bytes, whatever they were, and shownFileName and
    // hasRawBytes work on that text, not on the bytes.
    const QString text = ini::fileNameText(bytes);
    QCOMPARE(ini::fileNameBytes(text), bytes);
    QCOMPARE(ini::shownFileName(text), shown);
    QCOMPARE(ini::hasRawBytes(text), raw);
    // For valid UTF-8 the text must equal Qt's own decoding, so names that Qt already handles are
    // not altered by the byte-keeping scheme.
    if (!raw)
        QCOMPARE(text, QString::fromUtf8(bytes));
}

void TestFileNames::queriesReachTheNamedFile_data()
{
    QTest::addColumn<QByteArray>("name");

    QTest::newRow("Latin-1 f\\xFCr") << QByteArray("Waffen_f\xfcr");
    QTest::newRow("a lone continuation byte") << QByteArray("a\x80z");
    // Valid UTF-8 has no lookalike of its own, so this row checks only that the queries work on an
    // ordinary name.
    QTest::newRow("valid UTF-8 f\u00fcr") << QByteArray("Waffen_f\xc3\xbcr");
}

// Beside each folder lies its lookalike, the name that Qt's own conversion
// would make of it: a query must answer for the folder itself.
void TestFileNames::queriesReachTheNamedFile()
{
    QFETCH(QByteArray, name);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const bytenames::RemovedTree removed(dir.path());
    const QByteArray root = QFile::encodeName(dir.path());
    const QByteArray folder = root + '/' + name;
    // QString::fromUtf8 turns each invalid sequence into U+FFFD, so re-encoding gives different
    // bytes: the name a lossy conversion would reach instead of the folder.
    const QByteArray lookalike = root + '/' + QString::fromUtf8(name).toUtf8();
    QCOMPARE(::mkdir(folder.constData(), 0700), 0);
    if (lookalike != folder)
        QCOMPARE(::close(::creat(lookalike.constData(), 0600)), 0);
    const QString text = ini::fileNameText(folder);

    QVERIFY(ini::isFolderAt(text));
    QVERIFY(!ini::isFileAt(text));
    QVERIFY(ini::existsAt(text));
    QVERIFY(ini::anythingAt(text));
    // Resolving "/." must yield the folder itself as the same text, so the raw bytes survive the
    // trip through the real path and back.
    QCOMPARE(ini::realPathOf(text + QStringLiteral("/.")), text);
    // The listing of the parent must name the entry with the same text that fileNameText gives for
    // its bytes.
    QVERIFY(ini::folderEntries(ini::fileNameText(root)).contains(ini::fileNameText(name)));
}

void TestFileNames::writerKeepsTheFoldersBytes_data()
{
    QTest::addColumn<QByteArray>("name"); // of the folder that holds the file
    QTest::addColumn<bool>("linked");     // the file has a second name, so it is written in place
    QTest::addColumn<bool>("symlink");    // written through a symbolic link in the test's folder

    // Each of the four folder names gets three rows (renamed over, in place, through a symbolic
    // link), 4 × 3 = 12 in all.
    for (const auto &[tag, name] : {std::pair{"Latin-1 f\\xFCr", QByteArray("Waffen_f\xfcr")},
                                    std::pair{"a lone continuation byte", QByteArray("a\x80z")},
                                    std::pair{"an overlong sequence", QByteArray("a\xc0\xafz")},
                                    std::pair{"valid UTF-8 f\u00fcr", QByteArray("Waffen_f\xc3\xbcr")}}) {
        const QString what = QString::fromUtf8(tag);
        QTest::newRow(qPrintable(what + QStringLiteral(", renamed over"))) << name << false << false;
        QTest::newRow(qPrintable(what + QStringLiteral(", in place behind a journal"))) << name << true << false;
        QTest::newRow(qPrintable(what + QStringLiteral(", through a link to it"))) << name << false << true;
    }
}

// The record lands in the folder named, not in its lookalike, also through
// a link; a write in place marks the file with its journal's real path,
// which another process can open.
void TestFileNames::writerKeepsTheFoldersBytes()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, linked);
    QFETCH(bool, symlink);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const bytenames::RemovedTree removed(dir.path());
    // The mark holds the real path, links resolved.
    const QByteArray root = ini::fileNameBytes(ini::realPathOf(dir.path()));
    const QByteArray folder = root + '/' + name;
    // Here the lookalike is made a folder, so a writer that reached it would find a place to
    // write; the later check that it stays empty catches that.
    const QByteArray lookalike = root + '/' + QString::fromUtf8(name).toUtf8();
    QCOMPARE(::mkdir(folder.constData(), 0700), 0);
    if (lookalike != folder)
        QCOMPARE(::mkdir(lookalike.constData(), 0700), 0);
    const QByteArray file = folder + "/weapon_good.ini";
    QVERIFY(bytenames::makeAt(file, "[Good]\r\nnickname = old\r\n"));
    if (linked)
        QCOMPARE(::link(file.constData(), (root + "/second.ini").constData()), 0);
    const QByteArray through = symlink ? root + "/link.ini" : file;
    // The link's target is relative to root, so the writer must follow it into the folder by its
    // real bytes, and afterwards the link must still be a symbolic link.
    if (symlink)
        QCOMPARE(::symlink(name + "/weapon_good.ini", through.constData()), 0);

    QByteArray mark;
    // The hook must receive the path of the real file in the folder's own bytes, even when the
    // write went through the link, and it reads the journal mark attribute from the file at that
    // moment; size is above zero only when the attribute is present.
    ini::setBeforeReplaceForTesting([&](const QString &path) {
        QCOMPARE(ini::fileNameBytes(path), file);
        char value[4096];
        const ssize_t size = ::getxattr(file.constData(), ini::journal::kMarkAttribute, value, sizeof value);
        if (size > 0)
            mark = QByteArray(value, size);
    });
    const ini::ProfileResult result = ini::ProfileFile(ini::fileNameText(through))
                                          .setKey(u"Good", u"ids_name", QStringLiteral("261000"));
    // The hook is cleared before any check, so a failing check cannot leave it set for the tests
    // that follow.
    ini::setBeforeReplaceForTesting({});

    QVERIFY2(result, qPrintable(result.error ? result.error->message() : QString()));
    // The new key goes after the record's existing line, with no spaces around =, and the existing
    // line keeps its spacing.
    QCOMPARE(bytenames::readAt(file), QByteArray("[Good]\r\nnickname = old\r\nids_name=261000\r\n"));
    if (symlink) {
        struct stat status;
        QVERIFY(::lstat(through.constData(), &status) == 0 && S_ISLNK(status.st_mode));
    }
    if (lookalike != folder)
        QCOMPARE(ini::folderEntries(ini::fileNameText(lookalike)), QStringList());
    if (linked) {
        const std::optional<ini::journal::Mark> decoded = ini::journal::decodeMark(mark);
        QVERIFY(decoded);
        // The mark's journal path, compared as bytes, must hold the folder's own bytes with the
        // journal beside the file, so another process can open it.
        QCOMPARE(decoded->journalPath, folder + "/.weapon_good.ini.quorvik-journal");
    } else {
        // A file with a single name is renamed over, and no mark was seen on it.
        QCOMPARE(mark, QByteArray());
    }
}

void TestFileNames::writeErrorShowsTheName()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const bytenames::RemovedTree removed(dir.path());
    const QByteArray folder = QFile::encodeName(dir.path()) + "/Waffen_f\xfcr";
    QCOMPARE(::mkdir(folder.constData(), 0700), 0);
    // A folder stands where the file should be, so the write fails and yields an error whose
    // message can be checked.
    QCOMPARE(::mkdir((folder + "/weapon_good.ini").constData(), 0700), 0);

    const ini::ProfileFile file(ini::fileNameText(folder + "/weapon_good.ini"));
    const ini::ProfileResult result = file.setKey(u"Good", u"nickname", QStringLiteral("x"));

    QVERIFY(result.error);
    // The message shows the folder's 0xFC byte as \xFC inside the quoted path.
    QVERIFY2(result.error->message().startsWith(
                 QStringLiteral("Could not write \"%1/Waffen_f\\xFCr/weapon_good.ini\": ").arg(dir.path())),
             qPrintable(result.error->message()));
}

// Another program holds the folder's lock: the wait is told the folder
// itself, and the error that ends it shows its name readably.
void TestFileNames::lockWaitNamesTheFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const bytenames::RemovedTree removed(dir.path());
    const QByteArray folder = QFile::encodeName(dir.path()) + "/Waffen_f\xfcr";
    QVERIFY(bytenames::makeAt(folder + '/'));
    // A lock on another open of the folder keeps this process's writer out too.
    const int holder = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(holder >= 0);
    QCOMPARE(::flock(holder, LOCK_EX), 0);

    ini::LockWait wait;
    // With a 100 ms limit the wait ends quickly, and the reason reports it as 0.1 seconds.
    wait.limitMs = 100;
    QList<QByteArray> waitedFor;
    // Records every name the wait reports, so the test can check that the first one is the folder.
    wait.waiting = [&](const QString &waited, int) {
        waitedFor << ini::fileNameBytes(waited);
        return true;
    };
    const ini::ProfileFile file(ini::fileNameText(folder + "/weapon_good.ini"), wait);
    const ini::ProfileResult result = file.setKey(u"Good", u"nickname", QStringLiteral("x"));
    ::close(holder);

    QVERIFY(result.error);
    QVERIFY(!waitedFor.isEmpty());
    QCOMPARE(waitedFor.first(), folder);
    QCOMPARE(result.error->reason,
             QStringLiteral("another program held the lock on the folder \"%1/Waffen_f\\xFCr\" for 0.1 seconds")
                 .arg(dir.path()));
    // After the lock wait ended in an error, no file was created in the folder.
    QVERIFY(!bytenames::entriesAt(folder).contains("weapon_good.ini"));
}

void TestFileNames::recoveryThroughAnotherNameFindsTheJournal_data()
{
    QTest::addColumn<bool>("damaged"); // a byte of the journal's body changed since
    QTest::addColumn<QString>("notice"); // "@": the test's folder; empty: none

    // The clean row expects no notice, and the second row's notice has @ in place of the test's
    // folder.
    QTest::newRow("the write is rolled back, then the run's record added") << false << QString();
    QTest::newRow("a damaged journal is set aside, and the notice shows the folder's byte")
        << true
        << "A journal of an unfinished write to \"@/game/weapon_good.ini\" was found, but the journal is damaged: "
           "its checksum does not match. The file was left as it is, and the journal is kept as "
           "\"@/Waffen_f\\xFCr/weapon_good.ini.journal-not-applied\".";
}

// The mod's file in a folder named Waffen_f\xFCr has a second name in an
// ASCII folder. A write through the first name is cut short in its edit; a
// run through the second finds the journal through the file's mark, which
// must hold the folder's real bytes, and mends the file first.
void TestFileNames::recoveryThroughAnotherNameFindsTheJournal()
{
    QFETCH(bool, damaged);
    QFETCH(QString, notice);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const bytenames::RemovedTree removed(dir.path());
    const QByteArray root = ini::fileNameBytes(ini::realPathOf(dir.path()));
    // The mod's copy lies under the folder with the 0xFC byte, while the game's name lies in an
    // ASCII folder.
    const QByteArray mod = root + "/Waffen_f\xfcr/weapon_good.ini";
    const QString game = dir.path() + QStringLiteral("/game/weapon_good.ini");
    const QByteArray old("[Good]\r\nnickname = li_gun01\r\n");
    QVERIFY(bytenames::makeAt(root + "/Waffen_f\xfcr/") && bytenames::makeAt(root + "/game/"));
    QVERIFY(bytenames::makeAt(mod, old));
    // The hard link makes the game's name a second name of the same file, so a write through the
    // mod's name must leave a mark that the other name can follow.
    QCOMPARE(::link(mod.constData(), QFile::encodeName(game).constData()), 0);

    // Holds the content that a finished append would give: the old record, a blank line, then the
    // new record.
    const QByteArray cut = old + "\r\n[Good]\r\nnickname=li_cut\r\n";
    const auto write = [&] {
        ini::ProfileFile(ini::fileNameText(mod)).appendRecord(u"Good", u"nickname", QStringLiteral("li_cut"));
    };
    // The cut-short write is expected to return an empty string and to leave a journal behind in
    // the mod's folder.
    QCOMPARE(filetools::cutShortWrite(game, write, old, cut, old.size() + 9), QString());
    const QByteArray journal = root + "/Waffen_f\xfcr/.weapon_good.ini.quorvik-journal";
    QByteArray saved = bytenames::readAt(journal);
    // The journal must hold more than its header plus three bytes, so the byte changed in the
    // damaged row lies in its body.
    QVERIFY(saved.size() > ini::journal::kHeaderSize + 3);
    const QByteArray halfWritten = bytenames::readAt(mod);
    if (damaged) {
        saved[ini::journal::kHeaderSize + 3] = 'X';
        // The saved journal, with one body byte changed, is written anew under its old name, so
        // its checksum no longer matches.
        QCOMPARE(::unlink(journal.constData()), 0);
        QVERIFY(bytenames::makeAt(journal, saved));
    }

    // The new run goes through the game's ASCII name, so it can reach the journal only through the
    // file's mark.
    const ini::ProfileResult result =
        ini::ProfileFile(game).appendRecord(u"Good", u"nickname", QStringLiteral("li_next"));

    QVERIFY2(result, qPrintable(result.error ? result.error->message() : QString()));
    const QByteArray next("\r\n[Good]\r\nnickname=li_next\r\n");
    if (damaged) {
        // The notice names the file by the game's path but keeps the journal under the real
        // folder, showing its byte as \xFC.
        QCOMPARE(result.notices, QStringList{QString(notice).replace(u'@', ini::realPathOf(dir.path()))});
        // The damaged journal is not applied, so the half-written content stays at the start of
        // the file.
        QVERIFY(bytenames::readAt(mod).startsWith(halfWritten));
        QCOMPARE(bytenames::entriesAt(root + "/Waffen_f\xfcr"),
                 (QList<QByteArray>{"weapon_good.ini", "weapon_good.ini.journal-not-applied"}));
    } else {
        QCOMPARE(result.notices, QStringList());
        // The journal rolled the cut-short write back to the old bytes, the run's own record
        // followed, and the journal was removed.
        QCOMPARE(bytenames::readAt(mod), old + next);
        QCOMPARE(bytenames::entriesAt(root + "/Waffen_f\xfcr"), QList<QByteArray>{"weapon_good.ini"});
    }
}

QTEST_GUILESS_MAIN(TestFileNames)
#include "tst_filenames.moc"
