// The file a run writes: weapon_good.ini in the mod folder, spelt as it is on
// disk when a mod or a copy from Windows spells it otherwise; and every
// spelling of it, when a game folder holds several.
#include "app/ModFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestModFolder : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void modFile_data();
    void modFile();
    void modFileSpellings_data();
    void modFileSpellings();
};

void TestModFolder::cleanup()
{
    app::setModFolderFrom(QString());
}

void TestModFolder::modFile_data()
{
    QTest::addColumn<QStringList>("files"); // in the mod folder
    QTest::addColumn<QString>("result");    // the name modFile() gives

    QTest::newRow("no file yet: the name as given")
        << QStringList() << "weapon_good.ini";
    QTest::newRow("the file spelt as given")
        << QStringList{"weapon_good.ini"} << "weapon_good.ini";
    QTest::newRow("WEAPON_GOOD.INI: the file as it is spelt")
        << QStringList{"WEAPON_GOOD.INI"} << "WEAPON_GOOD.INI";
    QTest::newRow("both spellings: the one given")
        << QStringList{"WEAPON_GOOD.INI", "weapon_good.ini"} << "weapon_good.ini";
    QTest::newRow("other files only: the name as given")
        << QStringList{"weapon_good.ini.bini", "st_good.ini"} << "weapon_good.ini";
}

void TestModFolder::modFile()
{
    QFETCH(QStringList, files);
    QFETCH(QString, result);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString &name : files) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    app::setModFolder(dir.path());

    QCOMPARE(app::modFile(QStringLiteral("weapon_good.ini")), dir.path() + QLatin1Char('/') + result);
}

void TestModFolder::modFileSpellings_data()
{
    // "@" stands for the temporary folder.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("given"); // at start-up
    QTest::addColumn<QStringList>("spellings");

    QTest::newRow("the file once in the mod folder")
        << QStringList{"weapon_good.ini"} << "@" << QStringList{"@/weapon_good.ini"};
    QTest::newRow("the file twice in the mod folder")
        << QStringList{"weapon_good.ini", "WEAPON_GOOD.INI"} << "@"
        << QStringList{"@/weapon_good.ini", "@/WEAPON_GOOD.INI"};
    QTest::newRow("the game's folder with DATA and Data: both are looked in")
        << QStringList{"DATA/EQUIPMENT/weapon_good.ini", "Data/EQUIPMENT/weapon_good.ini"} << "@"
        << QStringList{"@/DATA/EQUIPMENT/weapon_good.ini", "@/Data/EQUIPMENT/weapon_good.ini"};
    QTest::newRow("the game's folder with a weapon_good.ini at the top: DATA is not the mod folder")
        << QStringList{"weapon_good.ini", "DATA/EQUIPMENT/weapon_good.ini", "Data/EQUIPMENT/weapon_good.ini"}
        << "@" << QStringList{"@/weapon_good.ini"};
    QTest::newRow("DATA/EQUIPMENT given itself: Data beside it is not looked in")
        << QStringList{"DATA/EQUIPMENT/weapon_good.ini", "Data/EQUIPMENT/weapon_good.ini"} << "@/DATA/EQUIPMENT"
        << QStringList{"@/DATA/EQUIPMENT/weapon_good.ini"};
    QTest::newRow("no file yet")
        << QStringList() << "@" << QStringList();
}

void TestModFolder::modFileSpellings()
{
    QFETCH(QStringList, files);
    QFETCH(QString, given);
    QFETCH(QStringList, spellings);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = QDir(dir.path()).canonicalPath();
    for (const QString &name : files) {
        QFile file(root + QLatin1Char('/') + name);
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    app::setModFolderFrom(given.replace(QLatin1Char('@'), root));
    for (QString &spelling : spellings)
        spelling.replace(QLatin1Char('@'), root);

    QCOMPARE(app::modFileSpellings(QStringLiteral("weapon_good.ini")), spellings);
    // The file that a run with one spelling writes.
    if (spellings.size() == 1)
        QCOMPARE(app::modFile(QStringLiteral("weapon_good.ini")), spellings.first());
}

QTEST_GUILESS_MAIN(TestModFolder)
#include "tst_modfolder.moc"
