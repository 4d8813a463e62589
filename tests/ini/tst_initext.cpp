// The in-memory INI editor: every rule as input bytes, one operation, and the
// exact bytes that must come out.
#include "ini/IniText.h"

#include <QTest>

using namespace ini::text;

namespace {

// A UTF-8 byte order mark: a header right after it is still recognised, and an appended record
// keeps it at the start.
const QByteArray kBom("\xEF\xBB\xBF");

// Three records of the same name, as the game's weapon_good.ini has hundreds.
const QByteArray kThreeRecords(
    "[Good]\r\nnickname=first\r\n\r\n"
    "[Good]\r\nnickname=second\r\nprice=2\r\n\r\n"
    "[Good]\r\nnickname=third\r\n");

} // namespace

// setKey and removeKey also check that setKeyAt, addressed at the edit's sectionStart, gives the
// same bytes; appendSection checks that holdsRecordAt finds the new record at that offset.
class tst_IniText : public QObject {
    Q_OBJECT

private slots:
    void setKey_data();
    void setKey();
    void removeKey_data();
    void removeKey();
    void appendSection_data();
    void appendSection();
    void value_data();
    void value();
    void countSections_data();
    void countSections();
    void lineOfValue_data();
    void lineOfValue();
    void holdsRecordAt_data();
    void holdsRecordAt();
};

void tst_IniText::setKey_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("changed");
    // The occurrence the edit reached, counted from 0 among the sections of that name, or -1 when
    // there is no such section.
    QTest::addColumn<int>("wentTo");

    // Most rows set nickname=abc in the first [Good]; by default they expect a change and
    // occurrence 0.
    const auto row = [](const char *tag, const QByteArray &input, const QByteArray &expected,
                        bool changed = true, int wentTo = 0) {
        QTest::newRow(tag) << input << QByteArray("Good") << 0 << QByteArray("nickname")
                           << QByteArray("abc") << expected << changed << wentTo;
    };

    // Replacing an existing line.
    row("CRLF file: value replaced in place",
        "[Good]\r\nnickname=old\r\nprice=1\r\n", "[Good]\r\nnickname=abc\r\nprice=1\r\n");
    row("LF file stays LF",
        "[Good]\nnickname=old\nprice=1\n", "[Good]\nnickname=abc\nprice=1\n");
    row("mixed file: the replaced line keeps its own line ending",
        "[Good]\r\nnickname=old\nprice=1\r\n", "[Good]\r\nnickname=abc\nprice=1\r\n");
    // The key's spelling and indentation are taken from the line as written, while = and the value
    // are rewritten with no spaces.
    row("key keeps its spelling and indentation, loses spaces around =",
        "[Good]\r\n  NickName = old\r\n", "[Good]\r\n  NickName=abc\r\n");
    row("tab before = is dropped with the old value",
        "[Good]\r\nnickname\t=\told\r\n", "[Good]\r\nnickname=abc\r\n");
    row("other lines keep their spacing and indentation",
        "[Good]\r\nprice = 5\r\nnickname = old\r\n\tids_name =  1\r\n",
        "[Good]\r\nprice = 5\r\nnickname=abc\r\n\tids_name =  1\r\n");
    row("unterminated last line stays unterminated",
        "[Good]\r\nnickname=old", "[Good]\r\nnickname=abc");
    row("only the first of two equal keys is replaced",
        "[Good]\r\nnickname=a\r\nnickname=b\r\n", "[Good]\r\nnickname=abc\r\nnickname=b\r\n");
    // The key is what stands before the first =, so "a=b" is the whole old value and is replaced
    // as a whole.
    row("value with = keeps the key before the first =",
        "[Good]\r\nnickname=a=b\r\n", "[Good]\r\nnickname=abc\r\n");

    // Matching.
    row("section name matched case-insensitively, spaces trimmed",
        "[ good ]\r\nnickname=old\r\n", "[ good ]\r\nnickname=abc\r\n");
    row("section name with tabs",
        "[\tGOOD\t]\r\nnickname=old\r\n", "[\tGOOD\t]\r\nnickname=abc\r\n");
    row("header with a trailing comment",
        "[Good] ; a weapon\r\nnickname=old\r\n", "[Good] ; a weapon\r\nnickname=abc\r\n");
    row("indented header",
        "  [Good]\r\nnickname=old\r\n", "  [Good]\r\nnickname=abc\r\n");
    // Names are compared whole, so [Goods] does not match; with no [Good] at all, occurrence 0
    // appends a new record after a blank line.
    row("[Goods] is another section",
        "[Goods]\r\nnickname=old\r\n", "[Goods]\r\nnickname=old\r\n\r\n[Good]\r\nnickname=abc\r\n");
    row("commented-out key is no key",
        "[Good]\r\n;nickname=old\r\nprice=1\r\n", "[Good]\r\n;nickname=old\r\nprice=1\r\nnickname=abc\r\n");
    // The comment trails the last key line, so the new key goes between price=1 and the comment.
    row("indented comment is no key",
        "[Good]\r\nprice=1\r\n  ; nickname=old\r\n", "[Good]\r\nprice=1\r\nnickname=abc\r\n  ; nickname=old\r\n");
    // Lines above the first header belong to no section; [Good] has no keys, so the key goes right
    // after its header.
    row("key before the first section is not in [Good]",
        "nickname=top\r\n[Good]\r\n", "nickname=top\r\n[Good]\r\nnickname=abc\r\n");
    row("key of a later section is not in [Good]",
        "[Good]\r\nprice=1\r\n[Gun]\r\nnickname=x\r\n", "[Good]\r\nprice=1\r\nnickname=abc\r\n[Gun]\r\nnickname=x\r\n");
    row("line without = is neither key nor header",
        "[Good]\r\nnickname\r\nprice=1\r\n", "[Good]\r\nnickname\r\nprice=1\r\nnickname=abc\r\n");
    // A lone CR does not end a line, so "price=1\rnickname=old" is one line whose key is price,
    // and nickname is added as missing.
    row("lone CR does not end a line",
        "[Good]\r\nprice=1\rnickname=old\r\n", "[Good]\r\nprice=1\rnickname=old\r\nnickname=abc\r\n");
    // "[Gun" is neither a header nor a key line, so [Good] runs on past it, and the new key goes
    // after price, the last key line.
    row("[ without ] is no header",
        "[Good]\r\nprice=1\r\n[Gun\r\n", "[Good]\r\nprice=1\r\nnickname=abc\r\n[Gun\r\n");

    // Adding a missing key to an existing section.
    row("absent key goes after the last key, before trailing blank and comment lines",
        "[Good]\r\nnickname2=x\r\nprice=1\r\n\r\n; next one\r\n[Other]\r\na=b\r\n",
        "[Good]\r\nnickname2=x\r\nprice=1\r\nnickname=abc\r\n\r\n; next one\r\n[Other]\r\na=b\r\n");
    row("absent key in an LF file",
        "[Good]\nprice=1\n\n", "[Good]\nprice=1\nnickname=abc\n\n");
    row("section without keys: right after the header",
        "[Good]\r\n\r\n; note\r\n[Other]\r\n", "[Good]\r\nnickname=abc\r\n\r\n; note\r\n[Other]\r\n");
    // With no line break anywhere, CRLF is used, and the unterminated header line is ended before
    // the new line.
    row("header as unterminated last line, no line break anywhere: CRLF",
        "[Good]", "[Good]\r\nnickname=abc\r\n");
    row("unterminated last key line in an LF file",
        "a=b\n[Good]\nprice=1", "a=b\n[Good]\nprice=1\nnickname=abc\n");
    // The new line takes the first line break of the file (LF), even though the line before it
    // ends with CRLF.
    row("added line follows the first line break of a mixed file",
        "[Good]\nprice=1\r\n", "[Good]\nprice=1\r\nnickname=abc\n");

    // Appending a missing section.
    row("empty text: exactly the new record", "", "[Good]\r\nnickname=abc\r\n");
    // Text that is only a BOM counts as empty, so the record follows the BOM with no blank line
    // before it.
    row("BOM only: no blank line, BOM kept", kBom, kBom + "[Good]\r\nnickname=abc\r\n");
    row("missing section appended after one blank line",
        "[Other]\r\na=b\r\n", "[Other]\r\na=b\r\n\r\n[Good]\r\nnickname=abc\r\n");
    row("text ending with a blank line gets no second one",
        "[Other]\r\na=b\r\n\r\n", "[Other]\r\na=b\r\n\r\n[Good]\r\nnickname=abc\r\n");
    row("text without final line break gets one, then the blank line",
        "[Other]\r\na=b", "[Other]\r\na=b\r\n\r\n[Good]\r\nnickname=abc\r\n");
    row("LF text gets LF",
        "[Other]\na=b\n", "[Other]\na=b\n\n[Good]\nnickname=abc\n");
    row("text without any line break: CRLF",
        "; made by hand", "; made by hand\r\n\r\n[Good]\r\nnickname=abc\r\n");

    // BOM.
    row("header right after a UTF-8 BOM is recognised",
        kBom + "[Good]\r\nnickname=old\r\n", kBom + "[Good]\r\nnickname=abc\r\n");
    // The BOM does not make the first line a header, so the key there stands before any section.
    row("key right after a UTF-8 BOM is not in [Good]",
        kBom + "nickname=old\r\n[Good]\r\n", kBom + "nickname=old\r\n[Good]\r\nnickname=abc\r\n");

    // Writes that change nothing.
    row("same value: no change", "[Good]\r\nnickname=abc\r\n", "[Good]\r\nnickname=abc\r\n", false);
    // Only the first line with the key counts; it holds x, so it is rewritten even though a later
    // line already reads abc.
    row("same value in a later duplicate does not count",
        "[Good]\r\nnickname=x\r\nnickname=abc\r\n", "[Good]\r\nnickname=abc\r\nnickname=abc\r\n");
    // The old line differs from nickname=abc by its spaces, so it is rewritten and changed is
    // true.
    row("same value with spaces around = is rewritten",
        "[Good]\r\nnickname = abc\r\n", "[Good]\r\nnickname=abc\r\n");

    // Several sections of the same name.
    QTest::newRow("occurrence 0: the first [Good]")
        << kThreeRecords << QByteArray("Good") << 0 << QByteArray("nickname") << QByteArray("abc")
        << QByteArray("[Good]\r\nnickname=abc\r\n\r\n"
                      "[Good]\r\nnickname=second\r\nprice=2\r\n\r\n"
                      "[Good]\r\nnickname=third\r\n")
        << true << 0;
    // Names match case-insensitively, and occurrence 1 is the second [Good]; the missing key goes
    // after price=2, before the blank line.
    QTest::newRow("occurrence 1: absent key after its last key")
        << kThreeRecords << QByteArray("good") << 1 << QByteArray("ids_name") << QByteArray("7")
        << QByteArray("[Good]\r\nnickname=first\r\n\r\n"
                      "[Good]\r\nnickname=second\r\nprice=2\r\nids_name=7\r\n\r\n"
                      "[Good]\r\nnickname=third\r\n")
        << true << 1;
    QTest::newRow("occurrence 2: the last [Good]")
        << kThreeRecords << QByteArray("GOOD") << 2 << QByteArray("NICKNAME") << QByteArray("abc")
        << QByteArray("[Good]\r\nnickname=first\r\n\r\n"
                      "[Good]\r\nnickname=second\r\nprice=2\r\n\r\n"
                      "[Good]\r\nnickname=abc\r\n")
        << true << 2;
    // Past the last section, setKey appends nothing: a new record is appended only for occurrence
    // 0 of a missing section.
    QTest::newRow("occurrence past the last: nothing appended")
        << kThreeRecords << QByteArray("Good") << 3 << QByteArray("nickname") << QByteArray("abc")
        << kThreeRecords << false << -1;
    QTest::newRow("occurrence 1 of a missing section: nothing appended")
        << QByteArray("[Other]\r\n") << QByteArray("Good") << 1 << QByteArray("nickname")
        << QByteArray("abc") << QByteArray("[Other]\r\n") << false << -1;
    // An empty value still writes the key with nothing after =, which is not the same as removal
    // by std::nullopt.
    QTest::newRow("empty value writes key=")
        << QByteArray("[Good]\r\nnickname=old\r\n") << QByteArray("Good") << 0 << QByteArray("nickname")
        << QByteArray("") << QByteArray("[Good]\r\nnickname=\r\n") << true << 0;
}

void tst_IniText::setKey()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, section);
    QFETCH(int, occurrence);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, expected);
    QFETCH(bool, changed);
    QFETCH(int, wentTo);

    // Wrapping the value in QByteArrayView sets the key; the removeKey driver passes std::nullopt
    // to this same function.
    const Edit edit = ini::text::setKey(input, section, occurrence, key, QByteArrayView(value));
    QCOMPARE(edit.content(), expected);
    QCOMPARE(edit.changed, changed);
    QCOMPARE(edit.occurrence, wentTo);
    if (!changed)
        QCOMPARE(edit.content(), input);
    // With no section reached, there is no sectionStart to check.
    if (wentTo < 0)
        return;
    // The edit says where its section starts, and an edit addressed there
    // gives the same bytes.
    const qsizetype bodyStart = expected.startsWith(kBom) ? kBom.size() : 0;
    QVERIFY(edit.sectionStart == bodyStart || expected[edit.sectionStart - 1] == '\n');
    // Slicing the output at sectionStart and reading occurrence 0 must give the new value; in the
    // occurrence 1 row the slice starts at the second [Good], whose ids_name is 7.
    QCOMPARE(ini::text::value(expected.sliced(edit.sectionStart), section, 0, key), value);
    // Only when the input already holds the section can an offset in the output also address it in
    // the input; an appended record exists only in the output.
    if (ini::text::countSections(input, section) > 0)
        QCOMPARE(setKeyAt(input, edit.sectionStart, wentTo, key, QByteArrayView(value)).content(), expected);
}

void tst_IniText::removeKey_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<int>("wentTo");

    QTest::newRow("only the first matching line goes")
        << QByteArray("[Good]\r\nnickname=a\r\nprice=1\r\nnickname=b\r\n") << 0
        << QByteArray("[Good]\r\nprice=1\r\nnickname=b\r\n") << true << 0;
    QTest::newRow("key matched case-insensitively with spaces")
        << QByteArray("[Good]\r\n  NICKNAME = a\r\nprice=1\r\n") << 0
        << QByteArray("[Good]\r\nprice=1\r\n") << true << 0;
    QTest::newRow("LF file")
        << QByteArray("[Good]\nprice=1\nnickname=a\n\n[Other]\n") << 0
        << QByteArray("[Good]\nprice=1\n\n[Other]\n") << true << 0;
    // The last line goes whole, so the section ends with its header line and its CRLF.
    QTest::newRow("unterminated last line")
        << QByteArray("[Good]\r\nnickname=a") << 0 << QByteArray("[Good]\r\n") << true << 0;
    QTest::newRow("second [Good] only")
        << kThreeRecords << 1
        << QByteArray("[Good]\r\nnickname=first\r\n\r\n"
                      "[Good]\r\nprice=2\r\n\r\n"
                      "[Good]\r\nnickname=third\r\n")
        << true << 1;
    // The section exists, so occurrence 0 is reached even though nothing is removed; only a
    // missing section gives -1.
    QTest::newRow("absent key: no change") << QByteArray("[Good]\r\nprice=1\r\n") << 0
                                           << QByteArray("[Good]\r\nprice=1\r\n") << false << 0;
    QTest::newRow("commented-out key stays") << QByteArray("[Good]\r\n;nickname=a\r\n") << 0
                                             << QByteArray("[Good]\r\n;nickname=a\r\n") << false << 0;
    QTest::newRow("key of a later section stays")
        << QByteArray("[Good]\r\n[Gun]\r\nnickname=a\r\n") << 0
        << QByteArray("[Good]\r\n[Gun]\r\nnickname=a\r\n") << false << 0;
    QTest::newRow("missing section: no change") << QByteArray("[Other]\r\nnickname=a\r\n") << 0
                                                << QByteArray("[Other]\r\nnickname=a\r\n") << false << -1;
    QTest::newRow("empty text: no change") << QByteArray() << 0 << QByteArray() << false << -1;
    QTest::newRow("occurrence past the last: no change") << kThreeRecords << 3 << kThreeRecords << false << -1;
}

void tst_IniText::removeKey()
{
    QFETCH(QByteArray, input);
    QFETCH(int, occurrence);
    QFETCH(QByteArray, expected);
    QFETCH(bool, changed);
    QFETCH(int, wentTo);

    // std::nullopt as the value removes the first matching line instead of setting it.
    const Edit edit = ini::text::setKey(input, "Good", occurrence, "nickname", std::nullopt);
    QCOMPARE(edit.content(), expected);
    QCOMPARE(edit.changed, changed);
    QCOMPARE(edit.occurrence, wentTo);
    if (wentTo >= 0)
        QCOMPARE(setKeyAt(input, edit.sectionStart, wentTo, "nickname", std::nullopt).content(), expected);
}

void tst_IniText::appendSection_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("wentTo");

    // appendSection always changes the text, and occurrence is the number of [Good] records
    // already there: 0 here, 3 after kThreeRecords.
    QTest::newRow("empty text: exactly the new record") << QByteArray() << QByteArray("[Good]\r\nnickname=abc\r\n") << 0;
    QTest::newRow("BOM only: BOM kept, no blank line")
        << kBom << QByteArray(kBom + "[Good]\r\nnickname=abc\r\n") << 0;
    QTest::newRow("BOM file: appended after a blank line")
        << QByteArray(kBom + "[Good]\r\na=1\r\n") << QByteArray(kBom + "[Good]\r\na=1\r\n\r\n[Good]\r\nnickname=abc\r\n") << 1;
    QTest::newRow("existing [Good]: a second one after a blank line")
        << QByteArray("[Good]\r\nnickname=a\r\n")
        << QByteArray("[Good]\r\nnickname=a\r\n\r\n[Good]\r\nnickname=abc\r\n") << 1;
    QTest::newRow("third record") << kThreeRecords << QByteArray(kThreeRecords + "\r\n[Good]\r\nnickname=abc\r\n") << 3;
    QTest::newRow("ends with a blank line: no second one")
        << QByteArray("[Good]\r\nnickname=a\r\n\r\n")
        << QByteArray("[Good]\r\nnickname=a\r\n\r\n[Good]\r\nnickname=abc\r\n") << 1;
    // A line of only spaces and tabs counts as blank, so no further blank line is added before the
    // record.
    QTest::newRow("ends with a line of spaces: no blank line added")
        << QByteArray("[Good]\r\nnickname=a\r\n \t\r\n")
        << QByteArray("[Good]\r\nnickname=a\r\n \t\r\n[Good]\r\nnickname=abc\r\n") << 1;
    // A comment line is not blank, so a blank line goes between it and the record.
    QTest::newRow("ends with a comment: blank line added")
        << QByteArray("[Other]\r\n; end\r\n") << QByteArray("[Other]\r\n; end\r\n\r\n[Good]\r\nnickname=abc\r\n") << 0;
    QTest::newRow("no final line break: one added, then the blank line")
        << QByteArray("[Good]\r\nnickname=a")
        << QByteArray("[Good]\r\nnickname=a\r\n\r\n[Good]\r\nnickname=abc\r\n") << 1;
    // The unterminated line of spaces is ended with LF first, and then counts as the blank line.
    QTest::newRow("unterminated line of spaces counts as blank once terminated")
        << QByteArray("[Good]\nnickname=a\n  ") << QByteArray("[Good]\nnickname=a\n  \n[Good]\nnickname=abc\n") << 1;
    QTest::newRow("LF file") << QByteArray("[Good]\nnickname=a\n")
                             << QByteArray("[Good]\nnickname=a\n\n[Good]\nnickname=abc\n") << 1;
    // The first line break of the text is LF, so the blank line and the record use LF even though
    // the last line ends with CRLF.
    QTest::newRow("mixed file follows its first line break")
        << QByteArray("a=1\nb=2\r\n") << QByteArray("a=1\nb=2\r\n\n[Good]\nnickname=abc\n") << 0;
    // The text is already one blank line, so the record follows it directly.
    QTest::newRow("a lone blank line") << QByteArray("\r\n") << QByteArray("\r\n[Good]\r\nnickname=abc\r\n") << 0;
    QTest::newRow("no line break at all: CRLF")
        << QByteArray("a=1") << QByteArray("a=1\r\n\r\n[Good]\r\nnickname=abc\r\n") << 0;
}

void tst_IniText::appendSection()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    QFETCH(int, wentTo);

    const Edit edit = ini::text::appendSection(input, "Good", "nickname", "abc");
    QCOMPARE(edit.content(), expected);
    QVERIFY(edit.changed);
    QCOMPARE(edit.occurrence, wentTo);
    // The new record must be found at sectionStart with exactly its one line.
    QVERIFY(ini::text::holdsRecordAt(expected, "Good", edit.sectionStart, {{"nickname", "abc"}}));
}

void tst_IniText::value_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("expected");

    // Spaces and tabs are trimmed around the key and around the value, while the space inside "a
    // b" stays.
    QTest::newRow("spaces and tabs trimmed") << QByteArray("[Good]\r\n NickName =\t a b \r\n") << 0 << true
                                             << QByteArray("a b");
    QTest::newRow("empty value") << QByteArray("[Good]\nnickname=\n") << 0 << true << QByteArray("");
    QTest::newRow("second record") << kThreeRecords << 1 << true << QByteArray("second");
    // The section name is matched case-insensitively, the first of two equal keys wins, and the
    // unterminated last line is still read.
    QTest::newRow("first of two lines") << QByteArray("[good]\nnickname=a\nnickname=b") << 0 << true
                                        << QByteArray("a");
    // The nickname under [Gun] belongs to another section, so nothing is found.
    QTest::newRow("absent key") << QByteArray("[Good]\nprice=1\n[Gun]\nnickname=a\n") << 0 << false
                                << QByteArray();
    QTest::newRow("missing section") << QByteArray("nickname=a\n") << 0 << false << QByteArray();
}

void tst_IniText::value()
{
    QFETCH(QByteArray, input);
    QFETCH(int, occurrence);
    QFETCH(bool, present);
    QFETCH(QByteArray, expected);

    const std::optional<QByteArray> found = ini::text::value(input, "Good", occurrence, "nickname");
    QCOMPARE(found.has_value(), present);
    if (present)
        QCOMPARE(*found, expected);
}

void tst_IniText::countSections_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("expected");

    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("three records") << kThreeRecords << 3;
    // Only "[ good ] ; one" and "\t[GOOD]" count: the commented header, [Goods] and "[Good"
    // without its closing bracket do not.
    QTest::newRow("spelling and comments")
        << QByteArray("[ good ] ; one\n;[Good]\n[Goods]\n\t[GOOD]\n[Good\n") << 2;
    QTest::newRow("after a BOM") << QByteArray(kBom + "[Good]\n") << 1;
}

void tst_IniText::countSections()
{
    QFETCH(QByteArray, input);
    QFETCH(int, expected);

    QCOMPARE(ini::text::countSections(input, "Good"), expected);
}

void tst_IniText::lineOfValue_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<qsizetype>("line"); // 0: no match

    const QByteArray goods = "; goods\r\n"
                             "[Good]\r\n"
                             "nickname = li_gun01_mark01\r\n"
                             "price = 600\r\n"
                             "\r\n"
                             "[Good]\r\n"
                             "nickname=li_gun01_mark02\r\n";
    QTest::newRow("same nickname") << goods << QByteArray("li_gun01_mark02") << qsizetype(7);
    QTest::newRow("other case") << goods << QByteArray("LI_Gun01_Mark01") << qsizetype(3);
    // The searched value is trimmed and compared case-insensitively, as the "other case" row also
    // shows.
    QTest::newRow("spaces and tabs around it") << goods << QByteArray(" \tli_gun01_mark01 ") << qsizetype(3);
    QTest::newRow("first of two matches") << goods + "[Good]\r\nnickname=li_gun01_mark01\r\n"
                                          << QByteArray("li_gun01_mark01") << qsizetype(3);
    QTest::newRow("LF lines are counted too")
        << QByteArray("[Good]\nnickname=a\n\n[Good]\nnickname=b\n") << QByteArray("b") << qsizetype(5);
    // The whole value must match, so neither a prefix nor a longer nickname finds a line.
    QTest::newRow("a prefix of a nickname is not a match") << goods << QByteArray("li_gun01") << qsizetype(0);
    QTest::newRow("a nickname that extends one is not a match")
        << goods << QByteArray("li_gun01_mark012") << qsizetype(0);
    QTest::newRow("a commented-out line is not a match")
        << QByteArray("[Good]\r\n;nickname = li_old\r\n") << QByteArray("li_old") << qsizetype(0);
    QTest::newRow("a nickname outside [Good] is not a match")
        << QByteArray("[Equipment]\r\nnickname = li_x\r\n[Good]\r\nprice=1\r\n") << QByteArray("li_x")
        << qsizetype(0);
    // Only the values of the named key are searched, even within [Good].
    QTest::newRow("another key with that value is not a match")
        << QByteArray("[Good]\r\nequipment = li_x\r\n") << QByteArray("li_x") << qsizetype(0);
    QTest::newRow("empty text") << QByteArray() << QByteArray("li_x") << qsizetype(0);
}

void tst_IniText::lineOfValue()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, value);
    QFETCH(qsizetype, line);

    // value_or(0) maps no match to 0, which cannot clash with a real line number since lines count
    // from 1.
    QCOMPARE(ini::text::lineOfValue(content, "Good", "nickname", value).value_or(0), line);
}

// A record addressed by where its header starts: only a header line of that
// section, starting exactly there, with exactly those lines, is it.
void tst_IniText::holdsRecordAt_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<qsizetype>("header");
    QTest::addColumn<QList<KeyLine>>("lines");
    QTest::addColumn<bool>("holds");

    const QList<KeyLine> first{{"nickname", "first"}};
    const QList<KeyLine> second{{"nickname", "second"}, {"price", "2"}};
    // Searching from offset 1 skips the first header at 0; the first record
    // "[Good]\r\nnickname=first\r\n\r\n" is 26 bytes long, so the second header starts at 26.
    const qsizetype secondHeader = kThreeRecords.indexOf("[Good]", 1);
    QTest::newRow("first record") << kThreeRecords << QByteArray("Good") << qsizetype(0) << first << true;
    QTest::newRow("second record") << kThreeRecords << QByteArray("Good") << secondHeader << second << true;
    QTest::newRow("name compared as a name") << kThreeRecords << QByteArray("GOOD") << secondHeader << second << true;
    // The lines must be those of the record at that offset: the first record's lines do not match
    // the second record.
    QTest::newRow("another record's lines") << kThreeRecords << QByteArray("Good") << secondHeader << first << false;
    // A record holding more lines than those given is not the record.
    QTest::newRow("only some of its lines") << kThreeRecords << QByteArray("Good") << secondHeader
                                            << QList<KeyLine>{second.front()} << false;
    QTest::newRow("another section's name") << kThreeRecords << QByteArray("Gun") << qsizetype(0) << first << false;
    // Offset 1 lies inside the header line, so it is not where a record starts.
    QTest::newRow("inside the header line") << kThreeRecords << QByteArray("Good") << qsizetype(1) << first << false;
    // Offset 8 is the start of the line nickname=first, a key line rather than a header.
    QTest::newRow("a key line") << kThreeRecords << QByteArray("Good") << qsizetype(8) << first << false;
    // Offset 25 is the '\n' that ends the blank line, one byte short of the second header at 26.
    QTest::newRow("one byte before the header")
        << kThreeRecords << QByteArray("Good") << secondHeader - 1 << second << false;
    QTest::newRow("the end of the text")
        << kThreeRecords << QByteArray("Good") << kThreeRecords.size() << first << false;
    QTest::newRow("past the end") << kThreeRecords << QByteArray("Good") << kThreeRecords.size() + 5 << first << false;
    QTest::newRow("no place") << kThreeRecords << QByteArray("Good") << qsizetype(-1) << first << false;
    // "a=1\r\n" is 5 bytes long, so offset 5 is the start of the indented header's line, not its
    // '['.
    QTest::newRow("indented header") << QByteArray("a=1\r\n  [Good]\r\nnickname=first\r\n") << QByteArray("Good")
                                     << qsizetype(5) << first << true;
    // "[Note]\r\n" is 8 bytes and "see=" 4 more, so offset 12 is a '[' in the middle of a key
    // line.
    QTest::newRow("a header's look in the middle of a line")
        << QByteArray("[Note]\r\nsee=[Good]\r\nnickname=first\r\n") << QByteArray("Good") << qsizetype(12) << first
        << false;
    // Offset 5 is the start of a comment line, whose header look does not count.
    QTest::newRow("header in a comment") << QByteArray("a=1\r\n;[Good]\r\nnickname=first\r\n")
                                         << QByteArray("Good") << qsizetype(5) << first << false;
    // The header starts after the three BOM bytes, so offset 3 addresses it, while offset 0 on the
    // BOM does not.
    QTest::newRow("after a BOM") << QByteArray(kBom + "[Good]\r\nnickname=first\r\n") << QByteArray("Good")
                                 << kBom.size() << first << true;
    QTest::newRow("on the BOM") << QByteArray(kBom + "[Good]\r\nnickname=first\r\n") << QByteArray("Good")
                                << qsizetype(0) << first << false;
}

void tst_IniText::holdsRecordAt()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, section);
    QFETCH(qsizetype, header);
    QFETCH(QList<KeyLine>, lines);
    QFETCH(bool, holds);

    QCOMPARE(ini::text::holdsRecordAt(input, section, header, lines), holds);
}

QTEST_APPLESS_MAIN(tst_IniText)
#include "tst_initext.moc"
