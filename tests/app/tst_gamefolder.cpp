// Which weapon_good.ini a mod folder means: the one in it, or the game's
// DATA/EQUIPMENT/weapon_good.ini below a top folder, spelt in any case, and
// every spelling of it when there are several. Each row lays out a folder as
// a modder may have it.
#include "app/GameFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// Lays out `layout` in `root`: a path that ends in "/" is a folder,
// "NAME -> TARGET" a link, "NAME => FILE" a second name (hard link) of a file
// laid out before, any other a file that holds a record.
bool layOut(const QString &root, const QStringList &layout)
{
    // Entries are made in list order, so a "=>" entry must come after the file it names. The first
    // failure returns false, and the caller's QVERIFY reports it.
    for (const QString &path : layout) {
        const QString full = root + QLatin1Char('/') + path;
        // " => " is tested before " -> ", and both before the trailing "/". A link entry is
        // therefore never taken for a folder or a file.
        if (path.contains(QStringLiteral(" => "))) {
            // named(0) is the new name and named(1) the existing file, each joined to root and
            // encoded to local bytes for POSIX link(). For example, "weapon_good.ini =>
            // WEAPON_GOOD.INI" gives root/WEAPON_GOOD.INI the second name root/weapon_good.ini.
            const auto named = [&](int part) {
                return QFile::encodeName(root + QLatin1Char('/') + path.section(QStringLiteral(" => "), part, part));
            };
            if (::link(named(1).constData(), named(0).constData()) != 0)
                return false;
        } else if (path.contains(QStringLiteral(" -> "))) {
            // The target is passed as written, not joined to root, so a relative target resolves
            // from the link's own folder. The target need not exist, which is how rows get
            // dangling links such as one to mods/weapon_good.ini.
            if (!QFile::link(path.section(QStringLiteral(" -> "), 1),
                             root + QLatin1Char('/') + path.section(QStringLiteral(" -> "), 0, 0)))
                return false;
        } else if (path.endsWith(QLatin1Char('/'))) {
            if (!QDir().mkpath(full))
                return false;
        } else {
            QFile file(full);
            // Parent folders are made first, so "DATA/EQUIPMENT/weapon_good.ini" needs no separate
            // folder rows.
            if (!QDir().mkpath(QFileInfo(full).path()) || !file.open(QIODevice::WriteOnly))
                return false;
            // Every file gets the same small record with CRLF line ends. Only names and kinds
            // matter to these tests.
            file.write("[Good]\r\nnickname=li_gun01_mark01\r\n");
        }
    }
    return true;
}

} // namespace

class TestGameFolder : public QObject {
    Q_OBJECT

private slots:
    void weaponFileFolder_data();
    void weaponFileFolder();
    void entryIgnoringCase_data();
    void entryIgnoringCase();
    void spellingsIgnoringCase_data();
    void spellingsIgnoringCase();
};

// Together the rows give the rule. A weapon_good.ini at the top, in any case and even a folder or
// a dangling link, wins. Otherwise DATA/EQUIPMENT/weapon_good.ini, spelt in any case, must be a
// file to be chosen. Failing both, the folder given comes back unchanged.
void TestGameFolder::weaponFileFolder_data()
{
    // "@" stands for the folder given; `layout` as layOut() takes it.
    QTest::addColumn<QStringList>("layout");
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("result");

    QTest::newRow("DATA/EQUIPMENT/weapon_good.ini spelt as the game ships it")
        << QStringList{"DATA/EQUIPMENT/weapon_good.ini"} << "@" << "@/DATA/EQUIPMENT";
    QTest::newRow("data/Equipment/WEAPON_GOOD.INI: other cases, the folder spelt as on disk")
        << QStringList{"data/Equipment/WEAPON_GOOD.INI"} << "@" << "@/data/Equipment";
    QTest::newRow("Data/EQUIPMENT/Weapon_Good.ini among other files")
        << QStringList{"Data/EQUIPMENT/st_good.ini", "Data/EQUIPMENT/Weapon_Good.ini", "Data/SHIPS/", "EXE/"}
        << "@" << "@/Data/EQUIPMENT";
    QTest::newRow("a weapon_good.ini at the top wins")
        << QStringList{"weapon_good.ini", "DATA/EQUIPMENT/weapon_good.ini"} << "@" << "@";
    QTest::newRow("a WEAPON_GOOD.INI at the top wins")
        << QStringList{"WEAPON_GOOD.INI", "DATA/EQUIPMENT/weapon_good.ini"} << "@" << "@";
    QTest::newRow("a folder named weapon_good.ini at the top wins: the writer says what is wrong")
        << QStringList{"weapon_good.ini/", "DATA/EQUIPMENT/weapon_good.ini"} << "@" << "@";
    QTest::newRow("a link at the top to a file not made yet wins: the writer makes it")
        << QStringList{"weapon_good.ini -> mods/weapon_good.ini", "DATA/EQUIPMENT/weapon_good.ini"} << "@" << "@";
    QTest::newRow("DATA/EQUIPMENT given itself")
        << QStringList{"DATA/EQUIPMENT/weapon_good.ini"} << "@/DATA/EQUIPMENT" << "@/DATA/EQUIPMENT";
    // With nothing found, the result is the given folder itself, where the writer would then
    // create the file.
    QTest::newRow("an empty folder")
        << QStringList() << "@" << "@";
    QTest::newRow("no DATA folder")
        << QStringList{"EQUIPMENT/weapon_good.ini", "weapon_good.ini.bak"} << "@" << "@";
    QTest::newRow("DATA/EQUIPMENT without the file")
        << QStringList{"DATA/EQUIPMENT/st_good.ini"} << "@" << "@";
    QTest::newRow("the file one level too high, in DATA")
        << QStringList{"DATA/weapon_good.ini"} << "@" << "@";
    // A file named DATA cannot be descended into, so the search falls back to the given folder.
    QTest::newRow("a file named DATA where a folder should be")
        << QStringList{"DATA"} << "@" << "@";
    QTest::newRow("a file named EQUIPMENT where a folder should be")
        << QStringList{"DATA/EQUIPMENT"} << "@" << "@";
    QTest::newRow("a folder named weapon_good.ini below")
        << QStringList{"DATA/EQUIPMENT/weapon_good.ini/"} << "@" << "@";
    // Both spellings reach a file. The one spelt exactly as DATA/EQUIPMENT is preferred over name
    // order.
    QTest::newRow("two spellings of the path: the exact one first")
        << QStringList{"data/equipment/weapon_good.ini", "DATA/EQUIPMENT/weapon_good.ini"} << "@" << "@/DATA/EQUIPMENT";
    // DATA is tried first but holds no weapon_good.ini. The search goes on to data, so one
    // spelling that leads nowhere does not end it.
    QTest::newRow("two spellings of DATA: the one that holds the file")
        << QStringList{"DATA/EQUIPMENT/", "data/equipment/weapon_good.ini"} << "@" << "@/data/equipment";
}

void TestGameFolder::weaponFileFolder()
{
    QFETCH(QStringList, layout);
    QFETCH(QString, given);
    QFETCH(QString, result);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // canonicalPath resolves any symbolic link in the temporary path, so expected paths match the
    // paths weaponFileFolder builds.
    const QString root = QDir(dir.path()).canonicalPath();
    // text is taken by value, so replace() works on a copy and the fetched row data stays
    // untouched.
    const auto place = [&root](QString text) { return text.replace(QLatin1Char('@'), root); };
    QVERIFY(layOut(root, layout));

    QCOMPARE(app::weaponFileFolder(place(given)), place(result));
}

void TestGameFolder::entryIgnoringCase_data()
{
    QTest::addColumn<QStringList>("layout");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("entry"); // empty: none

    QTest::newRow("spelt as asked")
        << QStringList{"weapon_good.ini"} << "weapon_good.ini" << "weapon_good.ini";
    QTest::newRow("spelt otherwise on disk")
        << QStringList{"Weapon_Good.INI"} << "weapon_good.ini" << "Weapon_Good.INI";
    // A folder counts as an entry here. spellingsIgnoringCase, in row "a folder named
    // weapon_good.ini is no file", skips it.
    QTest::newRow("a folder of that name counts too")
        << QStringList{"WEAPON_GOOD.INI/"} << "weapon_good.ini" << "WEAPON_GOOD.INI";
    QTest::newRow("a dangling link spelt as asked")
        << QStringList{"weapon_good.ini -> nowhere/weapon_good.ini"} << "weapon_good.ini" << "weapon_good.ini";
    QTest::newRow("several spellings: the one asked for first")
        << QStringList{"WEAPON_GOOD.INI", "weapon_good.ini", "Weapon_good.ini"} << "weapon_good.ini"
        << "weapon_good.ini";
    // With no exact spelling, the expected entry is the one that sorts first by character code.
    // "WEAPON_GOOD.INI" comes before "Weapon_good.ini" because 'E' precedes 'e', and both come
    // before "weapon_GOOD.ini".
    QTest::newRow("several other spellings: the first in name order")
        << QStringList{"weapon_GOOD.ini", "WEAPON_GOOD.INI", "Weapon_good.ini"} << "weapon_good.ini"
        << "WEAPON_GOOD.INI";
    QTest::newRow("none")
        << QStringList{"weapon_good.ini.bini", "st_good.ini"} << "weapon_good.ini" << QString();
}

void TestGameFolder::entryIgnoringCase()
{
    QFETCH(QStringList, layout);
    QFETCH(QString, name);
    QFETCH(QString, entry);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The result is a bare entry name, not a path, so the temporary path needs no canonicalizing
    // here.
    QVERIFY(layOut(dir.path(), layout));

    QCOMPARE(app::entryIgnoringCase(dir.path(), name), entry);
}

void TestGameFolder::spellingsIgnoringCase_data()
{
    // "@" stands for the folder looked in; `layout` as layOut() takes it.
    QTest::addColumn<QStringList>("layout");
    QTest::addColumn<QString>("path"); // below "@", its names separated by "/"
    QTest::addColumn<QStringList>("spellings");

    const QString inMod = QStringLiteral("weapon_good.ini");
    const QString inGame = QStringLiteral("DATA/EQUIPMENT/weapon_good.ini");

    QTest::newRow("one file spelt as asked")
        << QStringList{"weapon_good.ini"} << inMod << QStringList{"@/weapon_good.ini"};
    QTest::newRow("one file spelt otherwise")
        << QStringList{"Weapon_Good.INI"} << inMod << QStringList{"@/Weapon_Good.INI"};
    QTest::newRow("no file")
        << QStringList{"weapon_good.ini.bak", "st_good.ini"} << inMod << QStringList();
    QTest::newRow("the file twice in the mod folder: the exact spelling first")
        << QStringList{"WEAPON_GOOD.INI", "weapon_good.ini"} << inMod
        << QStringList{"@/weapon_good.ini", "@/WEAPON_GOOD.INI"};
    // The exact spelling comes first, then character-code order. "WEAPON_GOOD.INI" precedes
    // "Weapon_Good.ini" because 'E' precedes 'e'.
    QTest::newRow("three spellings: the exact one, then name order")
        << QStringList{"Weapon_Good.ini", "WEAPON_GOOD.INI", "weapon_good.ini"} << inMod
        << QStringList{"@/weapon_good.ini", "@/WEAPON_GOOD.INI", "@/Weapon_Good.ini"};
    QTest::newRow("two other spellings: name order")
        << QStringList{"weapon_GOOD.ini", "WEAPON_GOOD.INI"} << inMod
        << QStringList{"@/WEAPON_GOOD.INI", "@/weapon_GOOD.ini"};
    QTest::newRow("DATA and Data each holding EQUIPMENT/weapon_good.ini")
        << QStringList{"Data/EQUIPMENT/weapon_good.ini", "DATA/EQUIPMENT/weapon_good.ini"} << inGame
        << QStringList{"@/DATA/EQUIPMENT/weapon_good.ini", "@/Data/EQUIPMENT/weapon_good.ini"};
    QTest::newRow("EQUIPMENT and Equipment in one DATA")
        << QStringList{"DATA/Equipment/WEAPON_GOOD.INI", "DATA/EQUIPMENT/weapon_good.ini"} << inGame
        << QStringList{"@/DATA/EQUIPMENT/weapon_good.ini", "@/DATA/Equipment/WEAPON_GOOD.INI"};
    // Spellings are walked depth first. All finds under DATA/EQUIPMENT come before those under
    // data, and each level puts its exact spelling first.
    QTest::newRow("every level twice: depth first, each level in its order")
        << QStringList{"data/equipment/weapon_good.ini", "DATA/EQUIPMENT/WEAPON_GOOD.INI",
                       "DATA/EQUIPMENT/weapon_good.ini"}
        << inGame
        << QStringList{"@/DATA/EQUIPMENT/weapon_good.ini", "@/DATA/EQUIPMENT/WEAPON_GOOD.INI",
                       "@/data/equipment/weapon_good.ini"};
    QTest::newRow("Data holding the file, DATA not: one file")
        << QStringList{"DATA/EQUIPMENT/st_good.ini", "Data/EQUIPMENT/weapon_good.ini"} << inGame
        << QStringList{"@/Data/EQUIPMENT/weapon_good.ini"};
    // A file named DATA is no folder to look in, so only Data's copy is found.
    QTest::newRow("a file named DATA beside the folder Data")
        << QStringList{"DATA", "Data/EQUIPMENT/weapon_good.ini"} << inGame
        << QStringList{"@/Data/EQUIPMENT/weapon_good.ini"};
    QTest::newRow("a folder named weapon_good.ini is no file")
        << QStringList{"weapon_good.ini/", "WEAPON_GOOD.INI"} << inMod << QStringList{"@/WEAPON_GOOD.INI"};
    // A link and its target are one file and are listed once, under the name that comes first in
    // the order, here the exact spelling.
    QTest::newRow("a link and its target are one file, under the first name")
        << QStringList{"WEAPON_GOOD.INI", "weapon_good.ini -> WEAPON_GOOD.INI"} << inMod
        << QStringList{"@/weapon_good.ini"};
    QTest::newRow("Data a link to DATA: one file")
        << QStringList{"DATA/EQUIPMENT/weapon_good.ini", "Data -> DATA"} << inGame
        << QStringList{"@/DATA/EQUIPMENT/weapon_good.ini"};
    // The two hard links name the same file, so only the first spelling is listed.
    QTest::newRow("two hard links are one file")
        << QStringList{"WEAPON_GOOD.INI", "weapon_good.ini => WEAPON_GOOD.INI"} << inMod
        << QStringList{"@/weapon_good.ini"};
    // A dangling link matches no existing file, so it counts as a file of its own beside
    // WEAPON_GOOD.INI.
    QTest::newRow("a link to a file not made yet is a file of its own")
        << QStringList{"weapon_good.ini -> mods/weapon_good.ini", "WEAPON_GOOD.INI"} << inMod
        << QStringList{"@/weapon_good.ini", "@/WEAPON_GOOD.INI"};
}

void TestGameFolder::spellingsIgnoringCase()
{
    QFETCH(QStringList, layout);
    QFETCH(QString, path);
    QFETCH(QStringList, spellings);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = QDir(dir.path()).canonicalPath();
    QVERIFY(layOut(root, layout));
    for (QString &spelling : spellings)
        spelling.replace(QLatin1Char('@'), root);

    // Splitting the path on "/" gives one name per level, each matched ignoring case. For example,
    // "DATA/EQUIPMENT/weapon_good.ini" gives three levels.
    QCOMPARE(app::spellingsIgnoringCase(root, path.split(QLatin1Char('/'))), spellings);
}

QTEST_GUILESS_MAIN(TestGameFolder)
#include "tst_gamefolder.moc"
