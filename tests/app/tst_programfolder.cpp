// Where the program finds its own files (snd.dat, quorvik-browser) in each
// layout it runs from: a copy of a small program that links the same code
// (print_program_files) is put where the row says and asked, as the program
// is, from its own executable's place.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestProgramFolder : public QObject {
    Q_OBJECT

private slots:
    void ownFiles_data();
    void ownFiles();
};

void TestProgramFolder::ownFiles_data()
{
    // Paths are relative to the test's folder; "folders" are made there,
    // "file" is made as a file, and "link", when given, is a symbolic link
    // to the program, started in its place.
    QTest::addColumn<QString>("build");   // empty: as configured here; "lib": libexec is lib
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("helper");

    QTest::newRow("build folder: its files beside it")
        << "" << "build/quorvik" << QStringList() << QString() << QString()
        << false << "build/snd.dat" << "build/quorvik-browser";
    QTest::newRow("PREFIX/bin beside PREFIX/share/quorvik: installed")
        << "" << "usr/bin/quorvik" << QStringList{"usr/share/quorvik"} << QString() << QString()
        << true << "usr/share/quorvik/snd.dat" << "usr/libexec/quorvik/quorvik-browser";
    QTest::newRow("started through a link to an installed program: installed")
        << "" << "usr/local/bin/quorvik" << QStringList{"usr/local/share/quorvik"} << QString() << "home/bin/quorvik"
        << true << "usr/local/share/quorvik/snd.dat" << "usr/local/libexec/quorvik/quorvik-browser";
    QTest::newRow("a bin folder without share/quorvik: its files beside it")
        << "" << "mod/bin/quorvik" << QStringList{"mod/share"} << QString() << QString()
        << false << "mod/bin/snd.dat" << "mod/bin/quorvik-browser";
    QTest::newRow("share/quorvik a file, not a folder: its files beside it")
        << "" << "usr/bin/quorvik" << QStringList{"usr/share"} << "usr/share/quorvik" << QString()
        << false << "usr/bin/snd.dat" << "usr/bin/quorvik-browser";
    // Installed is what the layout says, whatever the program's folder is called.
    QTest::newRow("in /usr/games, as games are laid out: installed")
        << "" << "usr/games/quorvik" << QStringList{"usr/share/quorvik"} << QString() << QString()
        << true << "usr/share/quorvik/snd.dat" << "usr/libexec/quorvik/quorvik-browser";
    QTest::newRow("a prefix under /opt: installed")
        << "" << "opt/quorvik/bin/quorvik" << QStringList{"opt/quorvik/share/quorvik"} << QString() << QString()
        << true << "opt/quorvik/share/quorvik/snd.dat" << "opt/quorvik/libexec/quorvik/quorvik-browser";
    QTest::newRow("built with libexec as lib: its helper in PREFIX/lib/quorvik")
        << "lib" << "usr/bin/quorvik" << QStringList{"usr/share/quorvik"} << QString() << QString()
        << true << "usr/share/quorvik/snd.dat" << "usr/lib/quorvik/quorvik-browser";
    QTest::newRow("built with libexec as lib, in its build folder: its files beside it")
        << "lib" << "build/quorvik" << QStringList() << QString() << QString()
        << false << "build/snd.dat" << "build/quorvik-browser";
}

void TestProgramFolder::ownFiles()
{
    QFETCH(QString, build);
    QFETCH(QString, program);
    QFETCH(QStringList, folders);
    QFETCH(QString, file);
    QFETCH(QString, link);
    QFETCH(bool, installed);
    QFETCH(QString, data);
    QFETCH(QString, helper);

    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QDir root(QFileInfo(temporary.path()).canonicalFilePath());
    for (const QString &folder : folders)
        QVERIFY2(root.mkpath(folder), qPrintable(folder));
    if (!file.isEmpty()) {
        QFile made(root.filePath(file));
        QVERIFY2(made.open(QIODevice::WriteOnly), qPrintable(made.errorString()));
    }
    const QString copy = root.filePath(program);
    QVERIFY(root.mkpath(QFileInfo(copy).path()));
    QVERIFY(QFile::copy(build.isEmpty() ? QStringLiteral(PRINT_PROGRAM_FILES)
                                        : QStringLiteral(PRINT_PROGRAM_FILES_LIBEXEC_LIB),
                        copy));
    QVERIFY(QFile::setPermissions(copy, QFile::permissions(copy) | QFile::ExeOwner));
    QString started = copy;
    if (!link.isEmpty()) {
        started = root.filePath(link);
        QVERIFY(root.mkpath(QFileInfo(started).path()));
        QVERIFY(QFile::link(copy, started));
    }

    QProcess process;
    process.start(started, QStringList());
    QVERIFY2(process.waitForFinished(10000), qPrintable(process.errorString()));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QString expected = QStringLiteral("folder %1\ninstalled %2\ndata %3\nhelper %4\n")
                                 .arg(QFileInfo(copy).path(), installed ? "yes" : "no", root.filePath(data),
                                      root.filePath(helper));
    QCOMPARE(QString::fromLocal8Bit(process.readAllStandardOutput()), expected);
}

QTEST_GUILESS_MAIN(TestProgramFolder)
#include "tst_programfolder.moc"
