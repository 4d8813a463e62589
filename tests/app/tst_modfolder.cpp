// The file a run writes: weapon_good.ini in the mod folder, spelt as it is on
// disk when a mod or a copy from Windows spells it otherwise; and every
// spelling of it, when a game folder holds several.
#include "app/GameFolder.h"
#include "app/ModFolder.h"
#include "ini/FileNames.h"

#include "../lib/ByteNames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class TestModFolder : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void modFile_data();
    void modFile();
    void modFileSpellings_data();
    void modFileSpellings();
    void modFileInAnyFolder_data();
    void modFileInAnyFolder();
};

// Runs after every row and clears the mod folder, so no row sees the folder a previous row set.
void TestModFolder::cleanup()
{
    app::setModFolderFrom(QString());
}

void TestModFolder::modFile_data()
{
    QTest::addColumn<QStringList>("files"); // in the mod folder
    QTest::addColumn<QString>("result");    // the name modFile() gives

    // With no file present, the writer creates it in the spelling given.
    QTest::newRow("no file yet: the name as given")
        << QStringList() << "weapon_good.ini";
    QTest::newRow("the file spelt as given")
        << QStringList{"weapon_good.ini"} << "weapon_good.ini";
    QTest::newRow("WEAPON_GOOD.INI: the file as it is spelt")
        << QStringList{"WEAPON_GOOD.INI"} << "WEAPON_GOOD.INI";
    // When the exact spelling exists, it wins over another spelling of the same name.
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
        // Files are left empty. Only their names are looked at.
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // setModFolder takes the folder as it stands. The rows of modFileSpellings show that
    // setModFolderFrom also looks into DATA/EQUIPMENT.
    app::setModFolder(dir.path());

    // The expected path uses dir.path() unresolved, so modFile must keep the folder as it was set.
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
    // Both DATA and Data hold the file. Both are returned, the exact spelling first.
    QTest::newRow("the game's folder with DATA and Data: both are looked in")
        << QStringList{"DATA/EQUIPMENT/weapon_good.ini", "Data/EQUIPMENT/weapon_good.ini"} << "@"
        << QStringList{"@/DATA/EQUIPMENT/weapon_good.ini", "@/Data/EQUIPMENT/weapon_good.ini"};
    // A weapon_good.ini at the top makes the top the mod folder, so the two copies under DATA and
    // Data are not listed.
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
    // Resolved as in the game folder tests, so expected paths match the paths the code builds.
    const QString root = QDir(dir.path()).canonicalPath();
    for (const QString &name : files) {
        QFile file(root + QLatin1Char('/') + name);
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // replace() changes the fetched copy in place, and the folder given then names the real
    // temporary folder.
    app::setModFolderFrom(given.replace(QLatin1Char('@'), root));
    for (QString &spelling : spellings)
        spelling.replace(QLatin1Char('@'), root);

    QCOMPARE(app::modFileSpellings(QStringLiteral("weapon_good.ini")), spellings);
    // The file that a run with one spelling writes.
    if (spellings.size() == 1)
        QCOMPARE(app::modFile(QStringLiteral("weapon_good.ini")), spellings.first());
}

void TestModFolder::modFileInAnyFolder_data()
{
    QTest::addColumn<QByteArray>("name");     // the mod folder's, as bytes
    QTest::addColumn<QByteArray>("existing"); // the file laid out below it, empty: none
    QTest::addColumn<QByteArray>("result");   // the file modFile() gives, below the folder

    // Four folder names as raw bytes, each given three rows below, twelve rows in all. The tags
    // say what kind of bytes each name holds.
    const std::pair<const char *, QByteArray> names[] = {
        {"Latin-1 Waffen_f\\xFCr", QByteArray("Waffen_f\xfcr")},
        {"a lone continuation byte", QByteArray("mod\x80")},
        {"an overlong sequence", QByteArray("mod\xc0\xaf")},
        {"valid UTF-8 f\u00fcr", QByteArray("Waffen_f\xc3\xbcr")},
    };
    for (const auto &[tag, name] : names) {
        // newRow takes a const char *, so each row name is built as text and handed over as UTF-8
        // bytes.
        const auto row = [&](const char *what) {
            return (QString::fromUtf8(tag) + QStringLiteral(": ") + QLatin1String(what)).toUtf8();
        };
        QTest::newRow(row("no file yet").constData()) << name << QByteArray() << QByteArray("weapon_good.ini");
        QTest::newRow(row("WEAPON_GOOD.INI as spelt").constData()) << name << QByteArray("WEAPON_GOOD.INI")
                                                       << QByteArray("WEAPON_GOOD.INI");
        QTest::newRow(row("Data/Equipment/weapon_good.ini below it").constData())
            << name << QByteArray("Data/Equipment/weapon_good.ini") << QByteArray("Data/Equipment/weapon_good.ini");
    }
}

// Each folder has its lookalike beside it, the name that decoding its bytes
// to text would make, with its own weapon_good.ini: the folder's own file
// must be the one named.
void TestModFolder::modFileInAnyFolder()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, existing);
    QFETCH(QByteArray, result);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const bytenames::RemovedTree removed(dir.path());
    // The path is built from bytes, so the folder name reaches the file system without passing
    // through text.
    const QByteArray folder = QFile::encodeName(dir.path()) + '/' + name;
    // fromUtf8 replaces invalid sequences with U+FFFD, so for the invalid names the lookalike
    // differs from folder. For valid UTF-8 they are equal, and only one folder is made.
    const QByteArray lookalike = QFile::encodeName(dir.path()) + '/' + QString::fromUtf8(name).toUtf8();
    QList<QByteArray> made{folder};
    if (lookalike != folder)
        made << lookalike;
    // Both folders get the row's file. A lookup that went through decoded text would still find a
    // file, but in the wrong folder.
    for (const QByteArray &top : made) {
        QCOMPARE(::mkdir(top.constData(), 0700), 0);
        if (existing.isEmpty())
            continue;
        QByteArray path = top;
        const QList<QByteArray> parts = existing.split('/');
        // Every part but the last is a folder. For example, "Data/Equipment/weapon_good.ini" makes
        // Data, then Data/Equipment, then creates the file.
        for (const QByteArray &part : parts.first(parts.size() - 1)) {
            path += '/' + part;
            QCOMPARE(::mkdir(path.constData(), 0700), 0);
        }
        // creat() returns -1 on failure, and close(-1) then fails too, so comparing close() with 0
        // checks both calls.
        QCOMPARE(::close(::creat((top + '/' + existing).constData(), 0600)), 0);
    }
    // The lookalike always holds a weapon_good.ini. Even in "no file yet" rows, a wrong lookup
    // would then return a spelling instead of none.
    if (lookalike != folder)
        QCOMPARE(::close(::creat((lookalike + "/weapon_good.ini").constData(), 0600)), 0);

    // From here on the folder is given as text. Results are compared as bytes after fileNameBytes,
    // so the round trip must give back the exact bytes.
    app::setModFolderFrom(ini::fileNameText(folder));

    QCOMPARE(ini::fileNameBytes(app::modFile(QStringLiteral("weapon_good.ini"))), folder + '/' + result);
    QList<QByteArray> spellings;
    for (const QString &spelling : app::modFileSpellings(QStringLiteral("weapon_good.ini")))
        spellings << ini::fileNameBytes(spelling);
    // With no file laid out there must be no spelling at all, otherwise exactly the folder's own
    // file.
    QCOMPARE(spellings, existing.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{folder + '/' + result});
}

QTEST_GUILESS_MAIN(TestModFolder)
#include "tst_modfolder.moc"
