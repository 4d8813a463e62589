// Windows-1252, the code page of the game's text files.
#include "ini/Cp1252.h"

#include <QTest>

// Each pair of slots is a data table with its driver: encode feeds text to ini::toCp1252 and
// decode feeds bytes to ini::fromCp1252, and each compares the output with the expected column.
class tst_Cp1252 : public QObject {
    Q_OBJECT

private slots:
    void encode_data();
    void encode();
    void decode_data();
    void decode();
    void everyAssignedByteRoundTrips();
};

void tst_Cp1252::encode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("ASCII unchanged") << QStringLiteral("li_torpedo_10, 5") << QByteArray("li_torpedo_10, 5");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("Latin-1 letters are single bytes") << QStringLiteral("Datei für Waffe é ÿ")
                                                    << QByteArray("Datei f\xFCr Waffe \xE9 \xFF");
    QTest::newRow("no-break space and soft hyphen") << QStringLiteral("\u00A0\u00AD") << QByteArray("\xA0\xAD");
    QTest::newRow("euro sign is 0x80") << QStringLiteral("€") << QByteArray("\x80");
    QTest::newRow("typographic marks of 0x82-0x9F")
        << QStringLiteral("‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ")
        << QByteArray("\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8E"
                      "\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9E\x9F");
    // Windows-1252 has no characters at 0x81, 0x90 and 0x9D, so these three code points have no
    // byte there and each becomes '?' rather than passing through unchanged as in Latin-1.
    QTest::newRow("C1 controls are not in the code page") << QStringLiteral("\u0081\u0090\u009D")
                                                          << QByteArray("???");
    QTest::newRow("Cyrillic becomes ?") << QStringLiteral("Жук") << QByteArray("???");
    QTest::newRow("CJK becomes ?") << QStringLiteral("a武器b") << QByteArray("a??b");
    // The rocket is one code point stored as two QChars, and it must yield a single '?', so the
    // encoder steps over code points rather than UTF-16 units.
    QTest::newRow("a surrogate pair is one ?") << QStringLiteral("x🚀y") << QByteArray("x?y");
    // The literal is split into "a\xD83D" and "b" so that the hex escape ends at D83D instead of
    // also taking the b.
    QTest::newRow("lone high surrogate is one ?") << QStringView(u"a\xD83D" "b").toString() << QByteArray("a?b");
    QTest::newRow("lone low surrogate is one ?") << QStringView(u"a\xDE80").toString() << QByteArray("a?");
    QTest::newRow("high surrogate at the end") << QStringView(u"\xD83D").toString() << QByteArray("?");
}

void tst_Cp1252::encode()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);

    QCOMPARE(ini::toCp1252(text), expected);
}

void tst_Cp1252::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    QTest::newRow("ASCII") << QByteArray("nickname=x") << QStringLiteral("nickname=x");
    QTest::newRow("Latin-1 part") << QByteArray("f\xFCr \xE9") << QStringLiteral("für é");
    QTest::newRow("euro and trade mark") << QByteArray("\x80\x99") << QStringLiteral("€™");
    // Each unassigned byte decodes to one U+FFFD, so five bytes give a string of five replacement
    // characters.
    QTest::newRow("unassigned bytes") << QByteArray("\x81\x8D\x8F\x90\x9D")
                                      << QString(5, QChar(QChar::ReplacementCharacter));
}

void tst_Cp1252::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);

    QCOMPARE(ini::fromCp1252(bytes), expected);
}

void tst_Cp1252::everyAssignedByteRoundTrips()
{
    QByteArray all;
    // Collects every byte except the five the code page leaves unassigned, 256 - 5 = 251 bytes, so
    // the round trip covers ASCII, the 0x80-0x9F marks and the Latin-1 part at once.
    for (int b = 0; b < 256; ++b) {
        if (b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D)
            all.append(char(b));
    }
    const QString text = ini::fromCp1252(all);
    QCOMPARE(text.size(), all.size());
    QVERIFY(!text.contains(QChar(QChar::ReplacementCharacter)));
    QCOMPARE(ini::toCp1252(text), all);
}

QTEST_APPLESS_MAIN(tst_Cp1252)
#include "tst_cp1252.moc"
