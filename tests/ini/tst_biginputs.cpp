// Big and odd input through the profile file on disk: a 1 MB answer, answers
// holding every Windows-1252 character and characters outside it, odd files,
// and a file of 100 MB, written in one pass with bounded memory.
#include "FileTools.h"
#include "ini/IniText.h"
#include "ini/ProfileFile.h"

#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace filetools;

namespace {

const QByteArray kBom("\xEF\xBB\xBF");
const QByteArray kRecords(
    ";------------- weapons\r\n"
    "[Good]\r\n"
    "nickname = li_gun01_mark01\r\n"
    "price = 600\r\n"
    "\r\n"
    "[Good]\r\n"
    "nickname = li_gun01_mark02\r\n"
    "price = 1500\r\n");

// Every byte that Windows-1252 assigns a character to, except the line breaks
// a value may not hold, and the text those bytes stand for.
QByteArray everyCp1252Byte()
{
    QByteArray bytes;
    for (int b = 1; b < 256; ++b) {
        if (b != '\r' && b != '\n' && b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D)
            bytes.append(char(b));
    }
    return bytes;
}

// The characters of everyCp1252Byte() in UTF-8, spelled out here rather than
// taken from the code-page conversion under test: below 0x80 the same bytes,
// 0x80..0x9F from the code page's table, from 0xA0 Latin-1.
QByteArray everyCp1252CharacterInUtf8()
{
    const QByteArray highControls = "\xE2\x82\xAC"                                 // 0x80 €
                                    "\xE2\x80\x9A\xC6\x92\xE2\x80\x9E\xE2\x80\xA6" // 0x82..0x85 ‚ƒ„…
                                    "\xE2\x80\xA0\xE2\x80\xA1\xCB\x86\xE2\x80\xB0" // 0x86..0x89 †‡ˆ‰
                                    "\xC5\xA0\xE2\x80\xB9\xC5\x92"                 // 0x8A..0x8C Š‹Œ
                                    "\xC5\xBD"                                     // 0x8E Ž
                                    "\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9C\xE2\x80\x9D" // 0x91..0x94 ‘’“”
                                    "\xE2\x80\xA2\xE2\x80\x93\xE2\x80\x94\xCB\x9C" // 0x95..0x98 •–—˜
                                    "\xE2\x84\xA2\xC5\xA1\xE2\x80\xBA\xC5\x93"     // 0x99..0x9C ™š›œ
                                    "\xC5\xBE\xC5\xB8";                          // 0x9E..0x9F žŸ
    QByteArray utf8;
    for (int b = 1; b < 0x80; ++b) {
        if (b != '\r' && b != '\n')
            utf8.append(char(b));
    }
    utf8 += highControls;
    for (int b = 0xA0; b < 0x100; ++b)
        utf8.append(char(0xC0 | b >> 6)).append(char(0x80 | (b & 0x3F)));
    return utf8;
}

// One record of the 100 MB file; every record differs, so a misplaced or
// lost piece cannot pass for another.
QByteArray bigRecord(int i)
{
    return "[Good]\r\nnickname = li_gun01_mark" + QByteArray::number(i) + "\r\nids_name = "
         + QByteArray::number(100000 + i) + "\r\nprice = " + QByteArray::number(i * 7)
         + "\r\n; made by hand\r\n\r\n";
}

} // namespace

class tst_BigInputs : public QObject {
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void oddFiles_data();
    void oddFiles();
    void hundredMegabyteFile();

private:
    QTemporaryDir m_dir;
};

void tst_BigInputs::answers_data()
{
    QTest::addColumn<QByteArray>("initial");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QByteArray>("written");

    const QByteArray all = everyCp1252Byte();
    const QByteArray allInUtf8 = everyCp1252CharacterInUtf8();
    const QString allCharacters = QString::fromUtf8(allInUtf8);
    const int megabyte = 1024 * 1024;
    const QString big = QStringLiteral("li_torpedo_10 für 5€, ").repeated(megabyte / 22 + 1).left(megabyte);
    const QByteArray bigInCp1252 = QByteArray("li_torpedo_10 f\xFCr 5\x80, ").repeated(megabyte / 22 + 1).left(megabyte);

    QTest::newRow("a 1 MB answer") << kRecords << big << bigInCp1252;
    QTest::newRow("every Windows-1252 character, as one byte each") << kRecords << allCharacters << all;
    QTest::newRow("every Windows-1252 character into a UTF-8 file (BOM): UTF-8")
        << QByteArray(kBom + kRecords) << allCharacters << allInUtf8;
    QTest::newRow("C1 controls, NEL among them, are not in the code page")
        << kRecords << QStringLiteral("a\u0081\u0085\u008D\u009Fb") << QByteArray("a????b");
    QTest::newRow("Unicode line and paragraph separators stay on the line as ?")
        << kRecords << QStringLiteral("a\u2028b\u2029c") << QByteArray("a?b?c");
    QTest::newRow("Greek, Cyrillic, Hebrew, CJK and Hangul become ?")
        << kRecords << QStringLiteral("\u03A9\u0416\u05D0\u6B66\uD55C") << QByteArray("?????");
    QTest::newRow("a character outside the BMP is one ?")
        << kRecords << QStringLiteral("x\U0001F680\U00010348y") << QByteArray("x??y");
    QTest::newRow("lone surrogates become ?")
        << kRecords << QStringView(u"a\xD800" "b\xDFFF").toString() << QByteArray("a?b?");
    QTest::newRow("a byte order mark and U+FFFD inside an answer become ?")
        << kRecords << QStringLiteral("\uFEFFa\uFFFD") << QByteArray("?a?");
    QTest::newRow("characters outside the code page in a UTF-8 file (BOM) are kept")
        << QByteArray(kBom + kRecords) << QStringLiteral("\u0416\U0001F680\u2028")
        << QStringLiteral("\u0416\U0001F680\u2028").toUtf8();
}

// The answer replaces the second record's nickname; everything else stays.
void tst_BigInputs::answers()
{
    QFETCH(QByteArray, initial);
    QFETCH(QString, answer);
    QFETCH(QByteArray, written);

    const QString path = m_dir.filePath(QStringLiteral("answers.ini"));
    QVERIFY(writeBytes(path, initial));
    const ini::ProfileFile file(path);
    const ini::ProfileResult result = file.setKey(u"Good", u"nickname", answer, 1);
    QVERIFY2(result, qPrintable(result.error ? result.error->message() : QString()));
    QVERIFY(result.changed);

    QByteArray expected = initial;
    expected.replace("nickname = li_gun01_mark02", "nickname=" + written);
    const QByteArray now = readBytes(path);
    QCOMPARE(now.size(), expected.size());
    QVERIFY(now == expected);
    QCOMPARE(ini::text::value(now, "Good", 1, "nickname"), std::optional<QByteArray>(written.trimmed()));

    // The same answer again finds itself there and leaves the file alone.
    const ino_t inode = statOf(path).st_ino;
    const ini::ProfileResult again = file.setKey(u"Good", u"nickname", answer, 1);
    QVERIFY(again);
    QVERIFY(!again.changed);
    QCOMPARE(statOf(path).st_ino, inode);
}

void tst_BigInputs::oddFiles_data()
{
    QTest::addColumn<QByteArray>("initial");
    QTest::addColumn<bool>("newRecord"); // else: nickname=abc into the first [Good]
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("0-byte file: a new record is the whole file")
        << QByteArray() << true << QByteArray("[Good]\r\nnickname=abc\r\n");
    QTest::newRow("UTF-8 BOM and no line break at the end: BOM kept, line break added")
        << QByteArray(kBom + "[Good]\r\nprice=1") << true
        << QByteArray(kBom + "[Good]\r\nprice=1\r\n\r\n[Good]\r\nnickname=abc\r\n");
    QTest::newRow("mixed line endings: the new lines follow the first one, the rest stay")
        << QByteArray("[Good]\nprice=1\r\nx=2\r\n") << true
        << QByteArray("[Good]\nprice=1\r\nx=2\r\n\n[Good]\nnickname=abc\n");
    QTest::newRow("odd case and spacing of [Good], with a comment: it is the section")
        << QByteArray(";top\r\n \t[ gOOd\t] ; first record\r\nNICKNAME\t=  old  \r\n") << false
        << QByteArray(";top\r\n \t[ gOOd\t] ; first record\r\nNICKNAME=abc\r\n");
    QTest::newRow("[Good] as the last line, without a line break")
        << QByteArray("[Other]\r\na=b\r\n[GOOD]") << false << QByteArray("[Other]\r\na=b\r\n[GOOD]\r\nnickname=abc\r\n");
    QTest::newRow("NUL bytes and lone CRs in other lines stay")
        << QByteArray("[Good]\r\na=\0\r\rb\r\n", 16) << false << QByteArray("[Good]\r\na=\0\r\rb\r\nnickname=abc\r\n", 30);
}

void tst_BigInputs::oddFiles()
{
    QFETCH(QByteArray, initial);
    QFETCH(bool, newRecord);
    QFETCH(QByteArray, expected);

    const QString path = m_dir.filePath(QStringLiteral("odd.ini"));
    QVERIFY(writeBytes(path, initial));
    const ini::ProfileFile file(path);
    const ini::ProfileResult result = newRecord ? file.appendRecord(u"Good", u"nickname", QStringLiteral("abc"))
                                                : file.setKey(u"Good", u"nickname", QStringLiteral("abc"));
    QVERIFY2(result, qPrintable(result.error ? result.error->message() : QString()));
    QCOMPARE(readBytes(path), expected);
}

// 100 MB, a million lines: the last record's nickname looked up, a value in
// the first record, one in the last, and a new record at the end. The writes run in a child process whose peak memory
// is measured: one pass needs the file's bytes and the new bytes, not a copy
// per line. The file is made and checked piece by piece, so this test does not
// hold it in memory itself.
void tst_BigInputs::hundredMegabyteFile()
{
    constexpr qint64 kTarget = 100 * 1000 * 1000;
    const QString path = m_dir.filePath(QStringLiteral("big.ini"));
    int records = 0;
    qint64 size = 0;
    {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QByteArray chunk;
        while (size < kTarget) {
            chunk += bigRecord(records++);
            if (chunk.size() > 1024 * 1024 || size + chunk.size() >= kTarget) {
                QCOMPARE(out.write(chunk), qint64(chunk.size()));
                size += chunk.size();
                chunk.clear();
            }
        }
    }
    QCOMPARE(QFileInfo(path).size(), size);

    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        const ini::ProfileFile file(path);
        // Each record is six lines: its nickname is on line 6 * i + 2.
        const QString last = QStringLiteral("li_gun01_mark%1").arg(records - 1);
        const bool ok = file.lineOfValue(u"Good", u"nickname", last).found == qsizetype(6) * (records - 1) + 2
            && !file.lineOfValue(u"Good", u"nickname", u"li_big").found
            && file.setKey(u"Good", u"price", QStringLiteral("1"), 0).changed
            && file.setKey(u"Good", u"price", QStringLiteral("2"), records - 1).changed
            && file.appendRecord(u"Good", u"nickname", QStringLiteral("li_big")).changed;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    struct rusage usage {};
    QCOMPARE(::wait4(child, &status, 0, &usage), child);
    QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, "a write into the big file failed");
    const qint64 peak = qint64(usage.ru_maxrss) * 1024;
    qInfo("peak memory of the writes into %lld bytes: %lld bytes", size, peak);
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed memory aside, so the bound speaks only for
    // the plain build.
    QVERIFY2(peak < 3 * size, "the writer needs more than three times the file's size");
#endif

    // Expected: the same records, with the two prices, then the new record.
    QFile in(path);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QByteArray expected;
    qint64 offset = 0;
    const auto compareNext = [&](bool last) {
        const QByteArray got = in.read(expected.size());
        if (got != expected)
            return false;
        offset += expected.size();
        expected.clear();
        return !last || in.atEnd();
    };
    for (int i = 0; i < records; ++i) {
        QByteArray record = bigRecord(i);
        if (i == 0 || i == records - 1)
            record.replace("price = " + QByteArray::number(i * 7), i == 0 ? "price=1" : "price=2");
        expected += record;
        if (expected.size() > 1024 * 1024)
            QVERIFY2(compareNext(false), qPrintable(QStringLiteral("the file differs after byte %1").arg(offset)));
    }
    expected += "[Good]\r\nnickname=li_big\r\n";
    QVERIFY2(compareNext(true), qPrintable(QStringLiteral("the file differs after byte %1").arg(offset)));
    QCOMPARE(temporaries(m_dir.path(), QStringLiteral("big.ini")), QStringList());
    QFile::remove(path);
}

QTEST_GUILESS_MAIN(tst_BigInputs)
#include "tst_biginputs.moc"
