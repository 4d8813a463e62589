// make_snd_dat, which makes the program's sound: the exact header of the wave
// file for the default and other numbers, a soft sound that starts and ends
// in silence, the same bytes from the same numbers, and the exact refusal of
// each bad command line, with no file left behind.
#include "FileTools.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cstdlib>

namespace {

// An exitCode of -1 stays when the tool did not finish within 30 s or crashed, so every exit-code
// comparison fails. errors is empty in that case.
struct Run {
    int exitCode = -1;
    QString errors;
};

// Runs the built tool at MAKE_SND_DAT. Standard error is read only after a normal exit.
Run makeSndDat(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(MAKE_SND_DAT), arguments);
    Run run;
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.errors = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

} // namespace

class TestMakeSndDat : public QObject {
    Q_OBJECT

private slots:
    void makes_data();
    void makes();
    void refuses_data();
    void refuses();
};

void TestMakeSndDat::makes_data()
{
    QTest::addColumn<QStringList>("options");
    // The expected text is compared against toHex() output, so it must be lowercase hex of exactly
    // 44 bytes.
    QTest::addColumn<QByteArray>("header"); // the 44 bytes of a PCM wave file, as hex
    QTest::addColumn<bool>("silent");

    QTest::newRow("defaults: 1.4 s, 16-bit mono at 22050 Hz")
        << QStringList()
        << QByteArray("5249464650f1000057415645666d742010000000010001002256000044ac000002001000646174612cf10000")
        << false;
    QTest::newRow("--rate 44100 --seconds 2: 2 s at 44100 Hz")
        << QStringList{"--rate", "44100", "--seconds", "2"}
        << QByteArray("5249464634b1020057415645666d7420100000000100010044ac000088580100020010006461746110b10200")
        << false;
    QTest::newRow("other tones, shorter fades")
        << QStringList{"--rate", "8000", "--seconds", "0.1", "--first-tone", "440", "--second-tone", "660",
                       "--second-start", "0.02", "--fade-in", "0.002", "--fade-out", "0.01"}
        << QByteArray("524946466406000057415645666d74201000000001000100401f0000803e0000020010006461746140060000")
        << false;
    // Volume changes only the samples: the header is the same as the defaults row, and silent
    // requires every sample to be zero.
    QTest::newRow("--volume 0: silence")
        << QStringList{"--volume", "0"}
        << QByteArray("5249464650f1000057415645666d742010000000010001002256000044ac000002001000646174612cf10000")
        << true;
}

// The tool runs twice with the same options into two files. The two must match byte for byte, so
// nothing in the output may depend on time or chance.
void TestMakeSndDat::makes()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, header);
    QFETCH(bool, silent);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString first = folder.filePath(QStringLiteral("snd.dat"));
    const QString second = folder.filePath(QStringLiteral("again.dat"));
    const Run run = makeSndDat(options + QStringList{first});
    // Standard error is compared before the exit code, so a failure shows what the tool said.
    QCOMPARE(run.errors, QString());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(makeSndDat(options + QStringList{second}).exitCode, 0);

    const QByteArray wave = filetools::readBytes(first);
    QCOMPARE(wave.left(44).toHex(), header);
    // The data chunk's size, the header's last four bytes, is what follows.
    QCOMPARE(wave.size(), 44 + qFromLittleEndian<qint32>(QByteArray::fromHex(header).constData() + 40));
    QCOMPARE(filetools::readBytes(second), wave);

    // Soft: no sample above half of full scale. It starts and ends at zero,
    // so neither the start nor a restart clicks.
    int peak = 0;
    // Steps two bytes at a time over 16-bit little-endian samples from offset 44. The at + 1 bound
    // skips any odd trailing byte, and int keeps abs(-32768) from overflowing.
    for (qsizetype at = 44; at + 1 < wave.size(); at += 2)
        peak = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(wave.constData() + at))));
    QVERIFY2(peak <= 32767 / 2, qPrintable(QStringLiteral("peak %1").arg(peak)));
    // The limits are integer divisions: 32767 / 2 is 16383 and 32767 / 20 is 1638. So an audible
    // sound must peak between 1639 and 16383.
    QVERIFY2(silent ? peak == 0 : peak > 32767 / 20, qPrintable(QStringLiteral("peak %1").arg(peak)));
    // The first and last samples must both be zero.
    QCOMPARE(qFromLittleEndian<qint16>(wave.constData() + 44), qint16(0));
    QCOMPARE(qFromLittleEndian<qint16>(wave.constData() + wave.size() - 2), qint16(0));
}

void TestMakeSndDat::refuses_data()
{
    // "@" stands for the test's folder.
    QTest::addColumn<QStringList>("arguments");
    // In these rows, 2 marks a bad command line and 1 a file that cannot be written.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("errors");

    QTest::newRow("a value out of its range")
        << QStringList{"--volume", "0.9", "@/snd.dat"} << 2
        << "make_snd_dat: --volume takes a number from 0 to 0.5, not 0.9\n";
    QTest::newRow("a value that is not a number")
        << QStringList{"--seconds", "1.5s", "@/snd.dat"} << 2
        << "make_snd_dat: --seconds takes a number from 0.1 to 30, not 1.5s\n";
    QTest::newRow("an option it does not know")
        << QStringList{"--loud", "1", "@/snd.dat"} << 2
        << "make_snd_dat: --loud is not an option; --help lists them\n";
    // The option comes after the file name, so options are still read after the output file.
    QTest::newRow("an option without its value")
        << QStringList{"@/snd.dat", "--rate"} << 2 << "make_snd_dat: --rate needs a value\n";
    QTest::newRow("no output file") << QStringList{"--rate", "44100"} << 2
                                    << "make_snd_dat: no output file; --help tells how to name one\n";
    QTest::newRow("two output files")
        << QStringList{"@/snd.dat", "@/other.dat"} << 2
        << "make_snd_dat: more than one output file: @/snd.dat and @/other.dat\n";
    QTest::newRow("an output file in a folder that does not exist")
        << QStringList{"@/missing/snd.dat"} << 1
        << "make_snd_dat: cannot write @/missing/snd.dat: No such file or directory\n";
}

void TestMakeSndDat::refuses()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, errors);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // replaceInStrings changes every "@" in every argument, and the same folder path goes into the
    // expected message.
    arguments.replaceInStrings(QStringLiteral("@"), folder.path());
    const Run run = makeSndDat(arguments);
    QCOMPARE(run.errors, errors.replace(QLatin1Char('@'), folder.path()));
    QCOMPARE(run.exitCode, exitCode);
    // The folder must be empty afterwards: no refusal may create or leave any file.
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// GUI-less main, since the cases only start processes and read files.
QTEST_GUILESS_MAIN(TestMakeSndDat)
#include "tst_makesnddat.moc"
