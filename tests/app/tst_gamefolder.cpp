// Which weapon_good.ini a mod folder means: the one in it, or the game's
// DATA/EQUIPMENT/weapon_good.ini below a top folder, spelt in any case. Each
// row lays out a folder as a modder may have it.
#include "app/GameFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Lays out `layout` in `root`: a path that ends in "/" is a folder,
// "NAME -> TARGET" a link, any other a file that holds a record.
bool layOut(const QString &root, const QStringList &layout)
{
    for (const QString &path : layout) {
        const QString full = root + QLatin1Char('/') + path;
        if (path.contains(QStringLiteral(" -> "))) {
            if (!QFile::link(path.section(QStringLiteral(" -> "), 1),
                             root + QLatin1Char('/') + path.section(QStringLiteral(" -> "), 0, 0)))
                return false;
        } else if (path.endsWith(QLatin1Char('/'))) {
            if (!QDir().mkpath(full))
                return false;
        } else {
            QFile file(full);
            if (!QDir().mkpath(QFileInfo(full).path()) || !file.open(QIODevice::WriteOnly))
                return false;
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
};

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
    QTest::newRow("an empty folder")
        << QStringList() << "@" << "@";
    QTest::newRow("no DATA folder")
        << QStringList{"EQUIPMENT/weapon_good.ini", "weapon_good.ini.bak"} << "@" << "@";
    QTest::newRow("DATA/EQUIPMENT without the file")
        << QStringList{"DATA/EQUIPMENT/st_good.ini"} << "@" << "@";
    QTest::newRow("the file one level too high, in DATA")
        << QStringList{"DATA/weapon_good.ini"} << "@" << "@";
    QTest::newRow("a file named DATA where a folder should be")
        << QStringList{"DATA"} << "@" << "@";
    QTest::newRow("a file named EQUIPMENT where a folder should be")
        << QStringList{"DATA/EQUIPMENT"} << "@" << "@";
    QTest::newRow("a folder named weapon_good.ini below")
        << QStringList{"DATA/EQUIPMENT/weapon_good.ini/"} << "@" << "@";
    QTest::newRow("two spellings of the path: the exact one first")
        << QStringList{"data/equipment/weapon_good.ini", "DATA/EQUIPMENT/weapon_good.ini"} << "@" << "@/DATA/EQUIPMENT";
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
    const QString root = QDir(dir.path()).canonicalPath();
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
    QTest::newRow("a folder of that name counts too")
        << QStringList{"WEAPON_GOOD.INI/"} << "weapon_good.ini" << "WEAPON_GOOD.INI";
    QTest::newRow("a dangling link spelt as asked")
        << QStringList{"weapon_good.ini -> nowhere/weapon_good.ini"} << "weapon_good.ini" << "weapon_good.ini";
    QTest::newRow("several spellings: the one asked for first")
        << QStringList{"WEAPON_GOOD.INI", "weapon_good.ini", "Weapon_good.ini"} << "weapon_good.ini"
        << "weapon_good.ini";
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
    QVERIFY(layOut(dir.path(), layout));

    QCOMPARE(app::entryIgnoringCase(dir.path(), name), entry);
}

QTEST_GUILESS_MAIN(TestGameFolder)
#include "tst_gamefolder.moc"
