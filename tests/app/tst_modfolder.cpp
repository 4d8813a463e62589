// The file a run writes: weapon_good.ini in the mod folder, spelt as it is on
// disk when a mod or a copy from Windows spells it otherwise.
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
};

void TestModFolder::cleanup()
{
    app::setModFolder(QString());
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

QTEST_GUILESS_MAIN(TestModFolder)
#include "tst_modfolder.moc"
