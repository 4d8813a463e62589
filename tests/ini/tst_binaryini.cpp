// The binary INI decoder: small files built here, with the exact text that must
// come out; broken files, with the exact reason; and the text read back and
// encoded again, which must decode to the same text.
#include "BinaryIniBuilder.h"

#include "ini/BinaryIni.h"
#include "ini/IniText.h"

#include <QTest>

#include <limits>

using namespace testbini;

namespace {

const QString kMalformed = QStringLiteral("its binary INI data is malformed: ");

QString cannotHold(const char *what)
{
    return QStringLiteral("its binary INI data holds a %1, which a text INI file cannot hold").arg(QLatin1String(what));
}

// One weapon record as a modder keeps it: ten keys, strings, integers and
// floats, and several values on one key.
QList<Section> weaponRecord()
{
    // One section of ten entries whose expected text is kWeaponRecordText; lod_ranges mixes an
    // integer with three floats, so a single key shows integer and float formatting side by side.
    return {{"Good",
             {{"nickname", {text("li_gun01_mark01")}},
              {"equipment", {text("li_gun01_mark01")}},
              {"category", {text("equipment")}},
              {"price", {integer(600)}},
              {"item_icon", {text("equipment\\models\\commodities\\icons\\gun.3db")}},
              {"combinable", {text("false")}},
              {"ids_name", {integer(263150)}},
              {"ids_info", {integer(264150)}},
              {"shop_archetype", {text("equipment\\models\\weapons\\li_gun01_mark01.cmp")}},
              {"lod_ranges", {integer(0), real(91.5f), real(1.0f), real(0.1f)}}}}};
}

// The decoder writes each entry as "key = v1, v2", ends every line with CRLF and puts a blank line
// after every section, including the last. The floats 91.5, 1.0 and 0.1 come out as 91.5, 1 and
// 0.1.
const QByteArray kWeaponRecordText(
    "[Good]\r\n"
    "nickname = li_gun01_mark01\r\n"
    "equipment = li_gun01_mark01\r\n"
    "category = equipment\r\n"
    "price = 600\r\n"
    "item_icon = equipment\\models\\commodities\\icons\\gun.3db\r\n"
    "combinable = false\r\n"
    "ids_name = 263150\r\n"
    "ids_info = 264150\r\n"
    "shop_archetype = equipment\\models\\weapons\\li_gun01_mark01.cmp\r\n"
    "lod_ranges = 0, 91.5, 1, 0.1\r\n"
    "\r\n");

// encode gives no bytes when a name cannot be reached by a u16 offset. qFatal stops the test run,
// so a data row can never silently hold an empty file.
QByteArray encoded(const QList<Section> &sections)
{
    const std::optional<QByteArray> bytes = encode(sections);
    if (!bytes)
        qFatal("the test file's names do not fit u16 offsets");
    return *bytes;
}

// Wraps a single value as section S, key k, so each float row only has to compare the text after
// "k = ".
QByteArray oneValue(const Value &v)
{
    return encoded({{"S", {{"k", {v}}}}});
}

// The 552 records of the game's weapon_good.ini, at about its 61,468 bytes:
// seven strings and three integers a record, twelve floats in all, and many
// strings shared.
QByteArray gameSizedFile()
{
    // Record i gets price 100 + 7i and ids 263000 + i and 264000 + i. Only records 0 to 11 get a
    // volume of (i + 1) / 10, which gives the twelve floats.
    QList<Section> sections;
    for (int i = 0; i < 552; ++i) {
        const QByteArray n = QByteArray::number(i);
        Section s{"Good",
                  {{"nickname", {text("li_gun_mark" + n)}},
                   {"equipment", {text("li_gun_mark" + n)}},
                   {"category", {text("equipment")}},
                   {"price", {integer(100 + i * 7)}},
                   {"item_icon", {text("equipment\\models\\commodities\\icons\\gun.3db")}},
                   {"combinable", {text(i % 2 ? "true" : "false")}},
                   {"ids_name", {integer(263000 + i)}},
                   {"ids_info", {integer(264000 + i)}},
                   {"shop_archetype", {text("li_gun" + n + ".cmp")}},
                   {"material_library", {text("equipment\\models\\li_equip.mat")}}}};
        if (i < 12)
            s.entries.append({"volume", {real(float(i + 1) / 10)}});
        sections.append(s);
    }
    return encoded(sections);
}

} // namespace

// The slots run in declaration order, and roundTrip reuses the rows of decode through
// roundTrip_data.
class tst_BinaryIni : public QObject {
    Q_OBJECT

private slots:
    void recognises_data();
    void recognises();
    void decode_data();
    void decode();
    void refuse_data();
    void refuse();
    void textLimit();
    void roundTrip_data();
    void roundTrip();
    void gameSizedFile();
};

void tst_BinaryIni::recognises_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("binary");

    // Recognition looks only at the first four bytes. "BINI" alone counts as binary here, yet
    // refuse_data expects it to be refused because its header is cut short.
    QTest::newRow("the four bytes alone") << QByteArray("BINI") << true;
    QTest::newRow("a whole file") << encoded(weaponRecord()) << true;
    QTest::newRow("a text file") << kWeaponRecordText << false;
    // The magic is case-sensitive: a well-formed version field after lower-case letters does not
    // make the content binary.
    QTest::newRow("lower case") << QByteArray("bini\x01\0\0\0", 8) << false;
    QTest::newRow("three of the four bytes") << QByteArray("BIN") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void tst_BinaryIni::recognises()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, binary);
    QCOMPARE(ini::isBinaryIni(content), binary);
}

void tst_BinaryIni::decode_data()
{
    QTest::addColumn<QByteArray>("binary");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("a real-size weapon record") << encoded(weaponRecord()) << kWeaponRecordText;
    // A string table offset of 12 means the table starts right after the header. Nothing lies
    // between them to read as sections, so the text is empty.
    QTest::newRow("header only: no sections, empty text") << QByteArray(Bytes().header(12)) << QByteArray();
    // Sections are read only up to the string table offset, so strings in the table that nothing
    // points to add no text.
    QTest::newRow("string table of its own but no sections")
        << QByteArray(Bytes().header(12).string("unused")) << QByteArray();
    QTest::newRow("section without entries")
        << encoded({{"Empty", {}}, {"Good", {{"price", {integer(5)}}}}})
        << QByteArray("[Empty]\r\n\r\n[Good]\r\nprice = 5\r\n\r\n");
    QTest::newRow("two sections of one name stay two")
        << encoded({{"Good", {{"nickname", {text("a")}}}}, {"Good", {{"nickname", {text("b")}}}}})
        << QByteArray("[Good]\r\nnickname = a\r\n\r\n[Good]\r\nnickname = b\r\n\r\n");
    QTest::newRow("key without values")
        << encoded({{"Good", {{"flag", {}}, {"price", {integer(1)}}}}})
        << QByteArray("[Good]\r\nflag =\r\nprice = 1\r\n\r\n");
    // A single empty string and no values at all both give "flag =" with no trailing space, so the
    // text cannot tell them apart.
    QTest::newRow("key with one empty string reads like one without values")
        << encoded({{"Good", {{"flag", {text("")}}}}}) << QByteArray("[Good]\r\nflag =\r\n\r\n");
    // Empty strings keep their ", " separators, so the line ends in ", " after the last, empty
    // value.
    QTest::newRow("empty strings among several values")
        << encoded({{"Good", {{"k", {text(""), text("a"), text("")}}}}}) << QByteArray("[Good]\r\nk = , a, \r\n\r\n");
    // The value count is one byte, so 255 is the largest count a key can have: one "7" followed by
    // 254 ", 7".
    QTest::newRow("255 values on one key")
        << encoded({{"S", {{"k", QList<Value>(255, integer(7))}}}})
        << "[S]\r\nk = 7" + QByteArray(", 7").repeated(254) + "\r\n\r\n";
    QTest::newRow("booleans are the strings true and false")
        << encoded({{"Good", {{"combinable", {text("true")}}, {"lootable", {text("false")}}}}})
        << QByteArray("[Good]\r\ncombinable = true\r\nlootable = false\r\n\r\n");
    // No code-page conversion happens on decode. Even 0x81, which Windows-1252 leaves unassigned,
    // is copied byte for byte.
    QTest::newRow("Windows-1252 bytes copied as they are")
        << encoded({{"G\xFCt", {{"n\xE4me", {text("\x80\x81\xA0\xFF"), text("caf\xE9")}}}}})
        << QByteArray("[G\xFCt]\r\nn\xE4me = \x80\x81\xA0\xFF, caf\xE9\r\n\r\n");
    QTest::newRow("control bytes other than line breaks copied as they are")
        << encoded({{"S", {{"k", {text("a\tb\x1A\x7F")}}}}}) << QByteArray("[S]\r\nk = a\tb\x1A\x7F\r\n\r\n");
    // ';', '[' and '=' are allowed inside values, and ']' and ';' are allowed inside a key, as
    // long as they do not sit where refuse_data rejects them.
    QTest::newRow("characters that only matter at a line's start or in names, inside values")
        << encoded({{"S", {{"k", {text(";x"), text("[y]"), text("a=b")}}, {"a]b;c", {integer(1)}}}}})
        << QByteArray("[S]\r\nk = ;x, [y], a=b\r\na]b;c = 1\r\n\r\n");
    QTest::newRow("strings that read as numbers copied as they are")
        << encoded({{"S", {{"k", {text("inf"), text("-inf"), text("nan"), text("1e5"), text("0x10"), text("007"),
                                  text("5"), text("2.5")}}}}})
        << QByteArray("[S]\r\nk = inf, -inf, nan, 1e5, 0x10, 007, 5, 2.5\r\n\r\n");
    // An empty section name gives "[]" and an empty key gives a line that starts with " = ".
    QTest::newRow("empty section name and key")
        << encoded({{"", {{"", {integer(1)}}}}}) << QByteArray("[]\r\n = 1\r\n\r\n");

    // Integers are signed 32-bit: the extremes come out as -2147483648 and 2147483647 with no
    // wrap.
    QTest::newRow("integers: zero, negative and the extremes")
        << encoded({{"S", {{"k", {integer(0), integer(-1), integer(std::numeric_limits<qint32>::min()),
                                  integer(std::numeric_limits<qint32>::max())}}}}})
        << QByteArray("[S]\r\nk = 0, -1, -2147483648, 2147483647\r\n\r\n");

    // Each float row expects the shortest digits that read back to the same float. Exponents from
    // -6 to 20 are written in plain decimal (1e-6 gives 0.000001, 1e20 gives twenty zeros after
    // the 1). Others use exponent form with a sign and at least two digits, such as 1.5e-07 and
    // 1e+21.
    const auto floatRow = [](const char *tag, float value, const char *expected) {
        QTest::newRow(tag) << oneValue(real(value)) << "[S]\r\nk = " + QByteArray(expected) + "\r\n\r\n";
    };
    floatRow("float 91.5 stays 91.5", 91.5f, "91.5");
    floatRow("float 1.0 becomes 1", 1.0f, "1");
    floatRow("float 0.1 stays 0.1", 0.1f, "0.1");
    floatRow("float zero", 0.0f, "0");
    floatRow("float minus zero keeps its sign", -0.0f, "-0");
    floatRow("negative float", -2.75f, "-2.75");
    floatRow("float 100000 in plain decimal", 100000.0f, "100000");
    // The float nearest 1e15 is not exactly 10^15. The expected text is the short decimal that
    // reads back to it, not its full expansion.
    floatRow("float 1e15 from its shortest digits, not its exact value", 1e15f, "1000000000000000");
    floatRow("float 1e20: the largest exponent in plain decimal", 1e20f, "100000000000000000000");
    floatRow("float 1e21 in exponent form", 1e21f, "1e+21");
    floatRow("largest float", std::numeric_limits<float>::max(), "3.4028235e+38");
    floatRow("float 0.000001: the smallest exponent in plain decimal", 1e-6f, "0.000001");
    floatRow("float 1.5e-7 in exponent form", 1.5e-7f, "1.5e-07");
    floatRow("smallest subnormal float", std::numeric_limits<float>::denorm_min(), "1e-45");
    floatRow("float needing nine digits", 16777215.0f, "16777215");
    floatRow("float 0.3 not 0.30000001", 0.3f, "0.3");
    floatRow("float next above 1", std::nextafter(1.0f, 2.0f), "1.0000001");
    // 1234.5678 has no exact float. The nearest float's shortest round-trip digits are 1234.5677,
    // so the text differs from the literal in the source.
    floatRow("float 1234.5678", 1234.5678f, "1234.5677");

    // Names and values may share any bytes of the table, even a string's tail.
    QTest::newRow("shared strings and an offset into a string's tail")
        << QByteArray(Bytes()
                          .header(12 + 4 + 3 + 5 + 5 + 3 + 5)
                          .u16(0).u16(2)                 // [nickname]
                          .u16(4).u8(2)                  // name =
                          .u8(3).u32(0).u8(3).u32(4)     //   nickname, name
                          .u16(0).u8(1).u8(3).u32(8)     // nickname = "" (its NUL)
                          .string("nickname"))
        << QByteArray("[nickname]\r\nname = nickname, name\r\nnickname =\r\n\r\n");
}

void tst_BinaryIni::decode()
{
    QFETCH(QByteArray, binary);
    QFETCH(QByteArray, expected);

    // The result converts to true only on success. On failure, error holds the message that refuse
    // compares.
    const ini::BinaryIniText result = ini::binaryIniToText(binary);
    QVERIFY2(result, qPrintable(result.error.value_or(QString())));
    QCOMPARE(result.text, expected);
}

void tst_BinaryIni::refuse_data()
{
    QTest::addColumn<QByteArray>("binary");
    QTest::addColumn<QString>("reason");

    // The file's structure.
    QTest::newRow("not a binary INI file") << QByteArray("[Good]\r\n")
        << QStringLiteral("it is not in the game's binary INI format: it does not start with BINI");
    // These four bytes pass isBinaryIni but are refused, because the decoder needs the full
    // 12-byte header before it reads anything else.
    QTest::newRow("a file that is just BINI") << QByteArray("BINI")
        << kMalformed + "the file ends inside its 12-byte header";
    QTest::newRow("header one byte short") << QByteArray(Bytes().header(12)).chopped(1)
        << kMalformed + "the file ends inside its 12-byte header";
    QTest::newRow("version 2") << QByteArray(Bytes().header(12, 2))
        << QStringLiteral("its binary INI data has version 2, and only version 1 can be read");
    QTest::newRow("version 0") << QByteArray(Bytes().header(12, 0))
        << QStringLiteral("its binary INI data has version 0, and only version 1 can be read");
    // The version is reported as the decoder read it, 16777216, so a byte-swapped 1 is not taken
    // for version 1.
    QTest::newRow("version 0x01000000: big-endian 1") << QByteArray(Bytes().header(12, 0x01000000))
        << QStringLiteral("its binary INI data has version 16777216, and only version 1 can be read");
    // Any string table offset below 12 would overlap the header and is refused, from 0 through 11.
    QTest::newRow("string table at 0") << QByteArray(Bytes().header(0))
        << kMalformed + "the string table starts inside the header";
    QTest::newRow("string table at 11") << QByteArray(Bytes().header(11))
        << kMalformed + "the string table starts inside the header";
    // In a 12-byte file an offset of 12 is accepted, as the header-only decode row shows. An
    // offset of 13 lies past the end.
    QTest::newRow("string table one byte beyond the file") << QByteArray(Bytes().header(13))
        << kMalformed + "the string table starts beyond the end of the file";
    // 0xFFFFFFFF is refused as lying beyond the file rather than wrapping around to a small
    // offset.
    QTest::newRow("string table offset 0xFFFFFFFF") << QByteArray(Bytes().header(0xFFFFFFFF).string("x"))
        << kMalformed + "the string table starts beyond the end of the file";

    // Counts that run past the string table.
    QTest::newRow("half a section header before the string table")
        << QByteArray(Bytes().header(14).u16(0).string("S"))
        << kMalformed + "a section header runs into the string table";
    // The table starts at 19, leaving room for the 4-byte section header and one 3-byte entry. The
    // count of 2 asks for a second entry that would overlap the table.
    QTest::newRow("entry count larger than the entries there")
        << QByteArray(Bytes().header(12 + 4 + 3).u16(0).u16(2).u16(0).u8(0).string("S"))
        << kMalformed + "a section's entries run into the string table";
    // The count is checked against the bytes left before the string table, so 0xFFFF entries in a
    // 16-byte file fail at once.
    QTest::newRow("entry count 0xFFFF in a tiny file")
        << QByteArray(Bytes().header(16).u16(0).u16(0xFFFF).string("S"))
        << kMalformed + "a section's entries run into the string table";
    // A value takes 5 bytes (type and u32). Only one fits before offset 24, but the entry claims
    // two.
    QTest::newRow("value count larger than the values there")
        << QByteArray(Bytes().header(12 + 4 + 3 + 5).u16(0).u16(1).u16(0).u8(2).u8(1).u32(1).string("S"))
        << kMalformed + "an entry's values run into the string table";
    // Here the last value has 4 of its 5 bytes before the table, so even a single byte missing is
    // caught.
    QTest::newRow("value one byte short of the string table")
        << QByteArray(Bytes().header(12 + 4 + 3 + 4).u16(0).u16(1).u16(0).u8(1).u8(1).u16(1).u8(0).string("S"))
        << kMalformed + "an entry's values run into the string table";
    // An entry needs 3 bytes, and only 2 lie between the section header and the table at 18.
    QTest::newRow("entry one byte short of the string table")
        << QByteArray(Bytes().header(12 + 4 + 2).u16(0).u16(1).u16(0).string("S"))
        << kMalformed + "a section's entries run into the string table";

    // Values and strings.
    QTest::newRow("value type 0") << QByteArray(Bytes().header(24).u16(0).u16(1).u16(0).u8(1).u8(0).u32(0).string("S"))
        << kMalformed + "a value has the unknown type 0";
    // Types 0, 4 and 9 are all refused as unknown, whatever the value field holds.
    QTest::newRow("value type 4") << QByteArray(Bytes().header(24).u16(0).u16(1).u16(0).u8(1).u8(4).u32(0).string("S"))
        << kMalformed + "a value has the unknown type 4";
    // String offsets count from the table start. The table "S" plus its NUL is 2 bytes, so offset
    // 2 falls at the file's end.
    QTest::newRow("section name offset beyond the file")
        << QByteArray(Bytes().header(16).u16(2).u16(0).string("S"))
        << kMalformed + "a string offset points beyond the end of the file";
    // With nothing after the header, even offset 0 points at the end of the file.
    QTest::newRow("section name in an empty string table")
        << QByteArray(Bytes().header(16).u16(0).u16(0))
        << kMalformed + "a string offset points beyond the end of the file";
    QTest::newRow("key offset beyond the file")
        << QByteArray(Bytes().header(19).u16(0).u16(1).u16(0x1234).u8(0).string("S"))
        << kMalformed + "a string offset points beyond the end of the file";
    QTest::newRow("string value offset 0xFFFFFFFF")
        << QByteArray(Bytes().header(24).u16(0).u16(1).u16(0).u8(1).u8(3).u32(0xFFFFFFFF).string("S"))
        << kMalformed + "a string offset points beyond the end of the file";
    // The table is raw bytes with no NUL, so reading the name never finds its end.
    QTest::newRow("string without its NUL at the end of the file")
        << QByteArray(Bytes().header(16).u16(0).u16(0).raw("Good"))
        << kMalformed + "a string runs to the end of the file without its closing NUL";
    // The names are fine; the value at offset 2 starts right after "S" and its NUL and runs off
    // the end in "abc".
    QTest::newRow("string value without its NUL, names fine")
        << QByteArray(Bytes().header(24).u16(0).u16(1).u16(0).u8(1).u8(3).u32(2).string("S").raw("abc"))
        << kMalformed + "a string runs to the end of the file without its closing NUL";

    // Names and values that text cannot carry as they are.
    const auto textRow = [](const char *tag, const Section &section, const char *what) {
        // These rows decode well as binary but would change meaning as text, so they are refused
        // with cannotHold rather than kMalformed.
        QTest::newRow(tag) << encoded({section}) << cannotHold(what);
    };
    textRow("string value holding CR", {"S", {{"k", {text("a\rb")}}}}, "string value with a line break");
    textRow("string value holding LF", {"S", {{"k", {text("a\nb")}}}}, "string value with a line break");
    // The check covers every value, not only the first. Written out, this one would start a new
    // [Evil] section line.
    textRow("second string value holding CRLF", {"S", {{"k", {text("a"), text("\r\n[Evil]")}}}},
            "string value with a line break");
    // A comma inside one string would read back as two values, since values are joined with ", ".
    textRow("string value holding ','", {"S", {{"k", {text("a,b")}}}}, "string value with ','");
    textRow("string value with a leading space", {"S", {{"k", {text(" a")}}}}, "string value with spaces at its ends");
    // A tab counts as space at a value's ends, just like a leading space.
    textRow("string value with a trailing tab", {"S", {{"k", {text("a\t")}}}}, "string value with spaces at its ends");
    textRow("section name holding LF", {"Go\nod", {}}, "section name with a line break");
    // ']' is refused only in section names, where it would close the brackets; row 440 allows it
    // in a key.
    textRow("section name holding ']'", {"Go]od", {}}, "section name with ']'");
    textRow("section name with a trailing space", {"Good ", {}}, "section name with spaces at its ends");
    textRow("key holding CR", {"S", {{"k\r", {}}}}, "key with a line break");
    textRow("key holding '='", {"S", {{"a=b", {integer(1)}}}}, "key with '='");
    // '[' and ';' are refused only at a key's start, where the line would read as a section or a
    // comment.
    textRow("key starting with '['", {"S", {{"[k]", {integer(1)}}}}, "key with a leading '['");
    textRow("key starting with ';'", {"S", {{";k", {integer(1)}}}}, "key with a leading ';'");
    textRow("key with a leading tab", {"S", {{"\tk", {integer(1)}}}}, "key with spaces at its ends");

    // NaN and both infinities get the same message: no decimal text stands for them.
    const QString notFinite = cannotHold("float value that is not a finite number");
    QTest::newRow("float NaN") << oneValue(real(std::numeric_limits<float>::quiet_NaN())) << notFinite;
    QTest::newRow("float infinity") << oneValue(real(std::numeric_limits<float>::infinity())) << notFinite;
    QTest::newRow("float minus infinity") << oneValue(real(-std::numeric_limits<float>::infinity())) << notFinite;

    // The first fault found is the one reported: here the type comes before
    // the string it would point to.
    QTest::newRow("unknown type reported before a bad offset")
        << QByteArray(Bytes().header(24).u16(0).u16(1).u16(0).u8(1).u8(9).u32(0xFFFF).string("S"))
        << kMalformed + "a value has the unknown type 9";
}

// A refusal must give no partial text at all, only the error.
void tst_BinaryIni::refuse()
{
    QFETCH(QByteArray, binary);
    QFETCH(QString, reason);

    const ini::BinaryIniText result = ini::binaryIniToText(binary);
    // If the decoder unexpectedly succeeds, the produced text becomes the failure message.
    QVERIFY2(!result, result.text.constData());
    QCOMPARE(*result.error, reason);
    QVERIFY(result.text.isEmpty());
}

// A small file whose values all point at one long string would otherwise make
// a text thousands of times its size.
void tst_BinaryIni::textLimit()
{
    // 5 keys of 255 values make 1275 values of 5 bytes each, about 6.4 KB of records. The size
    // check only passes if they all point at one stored copy of the 1000-byte string.
    const QList<Value> many(255, text(QByteArray(1000, 'x')));
    const QByteArray binary = encoded({{"S", {{"a", many}, {"b", many}, {"c", many}, {"d", many}, {"e", many}}}});
    QVERIFY(binary.size() < 8000);

    const ini::BinaryIniText whole = ini::binaryIniToText(binary);
    QVERIFY(whole);
    // Each key line is "a = " (4 bytes), 255000 bytes of x, 254 separators of 2 bytes and a CRLF,
    // so 255514 bytes. Five of these plus "[S]" with CRLF and the closing blank line give 1277577
    // bytes, more than 1 MB.
    QCOMPARE(whole.text.size(), 5 * (4 + 255 * 1000 + 254 * 2 + 2) + 5 + 2);

    const qsizetype mb = 1024 * 1024;
    QVERIFY(whole.text.size() > mb);
    // The second argument caps the text in bytes. 1048576 gives the message in MB.
    const ini::BinaryIniText limited = ini::binaryIniToText(binary, mb);
    QVERIFY(!limited);
    QCOMPARE(*limited.error, QStringLiteral("its binary INI data would make a text file larger than 1 MB"));

    // The limit itself is allowed.
    QVERIFY(ini::binaryIniToText(binary, whole.text.size()));
    QVERIFY(!ini::binaryIniToText(binary, whole.text.size() - 1));
}

void tst_BinaryIni::roundTrip_data()
{
    // Every decode row is also round-tripped. The expected column is there but roundTrip does not
    // fetch it.
    decode_data();
}

// The text read back by the text rules says what the binary file held, and
// encoded again it gives a file that decodes to the same text.
void tst_BinaryIni::roundTrip()
{
    QFETCH(QByteArray, binary);

    const ini::BinaryIniText first = ini::binaryIniToText(binary);
    QVERIFY(first);
    // read parses the binary independently of ini::binaryIniToText. Comparing outlines checks that
    // the text says what the file held, not just that the decoder agrees with itself.
    const std::optional<QList<Section>> held = read(binary);
    QVERIFY(held);
    QCOMPARE(outline(parse(first.text)), outline(*held));
    const std::optional<QByteArray> again = encode(parse(first.text));
    QVERIFY(again);
    const ini::BinaryIniText second = ini::binaryIniToText(*again);
    QVERIFY2(second, qPrintable(second.error.value_or(QString())));
    // The text must be stable: decoding, parsing, encoding and decoding again give the same bytes
    // as the first decode.
    QCOMPARE(second.text, first.text);
}

void tst_BinaryIni::gameSizedFile()
{
    // The global scope qualifier is needed because this member has the same name as the helper in
    // the anonymous namespace.
    const QByteArray binary = ::gameSizedFile();
    qInfo("binary file of %lld bytes", static_cast<long long>(binary.size()));
    // The window around the game file's size shows that the builder's layout is realistic.
    QVERIFY(binary.size() > 58000 && binary.size() < 65000);

    const ini::BinaryIniText result = ini::binaryIniToText(binary);
    QVERIFY2(result, qPrintable(result.error.value_or(QString())));
    // Two sections named Good stay separate, so all 552 are counted and addressed by index. Index
    // 551 is the last record.
    QCOMPARE(ini::text::countSections(result.text, "Good"), 552);
    QCOMPARE(ini::text::value(result.text, "Good", 551, "shop_archetype"), QByteArray("li_gun551.cmp"));
    // Record 11 holds (11 + 1) / 10, which prints as 1.2 by the shortest-digits rule.
    QCOMPARE(ini::text::value(result.text, "Good", 11, "volume"), QByteArray("1.2"));
    QVERIFY(result.text.endsWith("shop_archetype = li_gun551.cmp\r\n"
                                 "material_library = equipment\\models\\li_equip.mat\r\n\r\n"));
    QCOMPARE(ini::binaryIniToText(*encode(parse(result.text))).text, result.text);
}

// An appless main, since no test here needs an application object.
QTEST_APPLESS_MAIN(tst_BinaryIni)
#include "tst_binaryini.moc"
