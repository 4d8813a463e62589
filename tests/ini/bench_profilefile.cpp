// Not a test: how long one write into a 100,000-line file takes, in memory and
// on disk. Run build/tests/ini/bench_profilefile by hand.
#include "ini/IniText.h"
#include "ini/ProfileFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// 100,000 lines: 20,000 five-line records.
QByteArray bigFile()
{
    QByteArray text;
    // Each record takes five CRLF lines (header, nickname, price, a comment, a blank line), and
    // the index in nickname and price keeps the 20,000 records distinct.
    for (int i = 0; i < 20000; ++i) {
        text += "[Good]\r\nnickname = li_gun01_mark" + QByteArray::number(i) + "\r\nprice = "
              + QByteArray::number(i) + "\r\n; a comment\r\n\r\n";
    }
    return text;
}

} // namespace

class bench_ProfileFile : public QObject {
    Q_OBJECT

private slots:
    void setKeyInMemory();
    void setKeyOnDisk();
    void appendRecordOnDisk();
};

void bench_ProfileFile::setKeyInMemory()
{
    const QByteArray text = bigFile();
    // text is never changed, so every round edits the same input and times the same single edit.
    QBENCHMARK {
        const ini::text::Edit edit = ini::text::setKey(text, "Good", 19999, "ids_name", QByteArrayView("251689"));
        QVERIFY(edit.changed);
    }
}

void bench_ProfileFile::setKeyOnDisk()
{
    // The temporary folder and the file in it are deleted when dir goes out of scope.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("weapon_good.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bigFile());
    file.close();
    const ini::ProfileFile profile(path);
    int round = 0;
    // ++round gives each pass a new price, so every write has something to change and is never
    // skipped as already holding the value.
    QBENCHMARK {
        QVERIFY(profile.setKey(u"Good", u"price", QString::number(++round), 19999));
    }
}

void bench_ProfileFile::appendRecordOnDisk()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("weapon_good.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bigFile());
    file.close();
    const ini::ProfileFile profile(path);
    // Each pass adds one more record, so the file grows a little with every round.
    QBENCHMARK {
        QVERIFY(profile.appendRecord(u"Good", u"nickname", QStringLiteral("li_torpedo_10")));
    }
}

QTEST_GUILESS_MAIN(bench_ProfileFile)
#include "bench_profilefile.moc"
