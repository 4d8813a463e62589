// A record that is filled one key at a time while other programs change the
// file: every write lands in that record or in none, and nothing else in the
// file changes. Also several writers at once: no write is lost.
#include "FileTools.h"
#include "ini/ProfileFile.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace filetools;

namespace {

const QByteArray kOthers(
    "; weapons\r\n"
    "[Good]\r\n"
    "nickname = li_gun01_mark01\r\n"
    "category = equipment\r\n"
    "\r\n"
    "[Good]\r\n"
    "nickname = li_gun01_mark02\r\n"
    "category = equipment\r\n");

const QByteArray kInserted("[Good]\r\nnickname = li_inserted\r\ncategory = equipment\r\n\r\n");

// The record as the first two writes leave it, and as the last one does.
const QByteArray kStarted("[Good]\r\nnickname=li_new\r\ncategory=equipment\r\n");
const QByteArray kFinished("[Good]\r\nnickname=li_new\r\ncategory=equipment\r\nprice=100\r\n");

// What another program does to the file between the record's second and
// third write.
enum class Change {
    None,
    Touched,            // rewritten in place with the same bytes
    InsertedBefore,     // a new section at the top, saved the way editors do
    RemovedBefore,      // the section before the record deleted
    AppendedAfter,      // a new section after the record
    CopiedBefore,       // a second section with the record's very lines
    RecordEdited,       // a value the run wrote changed by hand
    RecordRemoved,
    FileDeleted,
};

// Saves the way most editors do: a new file renamed over the old one.
bool save(const QString &path, const QByteArray &bytes)
{
    const QString temporary = path + QStringLiteral(".editor");
    return writeBytes(temporary, bytes) && ::rename(QFile::encodeName(temporary).constData(),
                                                    QFile::encodeName(path).constData()) == 0;
}

bool apply(Change change, const QString &path)
{
    const QByteArray bytes = readBytes(path);
    const qsizetype record = bytes.indexOf(kStarted);
    const QByteArray before = bytes.first(record);
    switch (change) {
    case Change::None:
        return true;
    case Change::Touched:
        return writeBytes(path, bytes);
    case Change::InsertedBefore:
        return save(path, kInserted + bytes);
    case Change::RemovedBefore: {
        const qsizetype previous = before.lastIndexOf("[Good]");
        return previous >= 0 && save(path, bytes.first(previous) + bytes.sliced(record));
    }
    case Change::AppendedAfter:
        return save(path, bytes + "\r\n[Good]\r\nnickname = li_later\r\n");
    case Change::CopiedBefore:
        return save(path, before + kStarted + "\r\n" + bytes.sliced(record));
    case Change::RecordEdited: {
        QByteArray edited = bytes;
        return save(path, edited.replace("nickname=li_new", "nickname=li_renamed"));
    }
    case Change::RecordRemoved:
        return save(path, before + bytes.sliced(record + kStarted.size()));
    case Change::FileDeleted:
        return QFile::remove(path);
    }
    return false;
}

// A weapon_good.ini in a folder of its own, with the record's first two
// writes in it, made into `initial` (empty: no file before them).
struct Started {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("weapon_good.ini"));
    ini::ProfileFile file{path};
    ini::Record record;

    // False, with the failed check reported, when the record could not be started.
    bool start(const QByteArray &initial)
    {
        startWrites(initial);
        return !QTest::currentTestFailed();
    }

private:
    void startWrites(const QByteArray &initial)
    {
        if (!initial.isEmpty())
            QVERIFY(writeBytes(path, initial));
        QVERIFY(file.appendRecord(u"Good", u"nickname", QStringLiteral("li_new"), &record));
        QVERIFY(file.setRecordKey(u"Good", record, u"category", QStringLiteral("equipment")));
        QVERIFY(readBytes(path).endsWith(kStarted));
    }
};

} // namespace

Q_DECLARE_METATYPE(Change)

class tst_Record : public QObject {
    Q_OBJECT

private slots:
    void followsItsRecord_data();
    void followsItsRecord();
    void stopsWhenTheRecordIsLost_data();
    void stopsWhenTheRecordIsLost();
    void editorSavingDuringTheWrite_data();
    void editorSavingDuringTheWrite();
    void concurrentWritersLoseNothing();
};

void tst_Record::followsItsRecord_data()
{
    QTest::addColumn<QByteArray>("initial");
    QTest::addColumn<Change>("change");
    QTest::addColumn<QByteArray>("expected"); // the whole file at the end

    const QByteArray after = kOthers + "\r\n" + kFinished;
    QTest::newRow("no other writer") << kOthers << Change::None << after;
    QTest::newRow("file rewritten with the same bytes") << kOthers << Change::Touched << after;
    QTest::newRow("section inserted at the top") << kOthers << Change::InsertedBefore << kInserted + after;
    QTest::newRow("section inserted before the file's only record")
        << QByteArray() << Change::InsertedBefore << kInserted + kFinished;
    QTest::newRow("section before it removed")
        << kOthers << Change::RemovedBefore
        << kOthers.first(kOthers.lastIndexOf("[Good]")) + kFinished;
    QTest::newRow("section appended after it")
        << kOthers << Change::AppendedAfter << after + "\r\n[Good]\r\nnickname = li_later\r\n";
}

void tst_Record::followsItsRecord()
{
    QFETCH(QByteArray, initial);
    QFETCH(Change, change);
    QFETCH(QByteArray, expected);

    Started started;
    QVERIFY(started.start(initial));
    auto &[dir, path, file, record] = started;

    QVERIFY(apply(change, path));
    const ini::ProfileResult result = file.setRecordKey(u"Good", record, u"price", QStringLiteral("100"));
    QVERIFY2(result, result ? "" : qPrintable(result.error->message()));
    QCOMPARE(readBytes(path), expected);
    QCOMPARE(result.occurrence, record.occurrence);

    // The record is known where it now stands: a removal finds it too.
    QVERIFY(file.setRecordKey(u"Good", record, u"price", std::nullopt));
    QCOMPARE(readBytes(path), QByteArray(expected).replace("price=100\r\n", ""));
}

void tst_Record::stopsWhenTheRecordIsLost_data()
{
    QTest::addColumn<QByteArray>("initial");
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("reason");

    const QString gone = QStringLiteral(
        "it was changed by another program during the run, and the new record is no longer in it");
    const QString twins = QStringLiteral(
        "it was changed by another program during the run, and the new record can no longer be told apart");
    const QString deleted = QStringLiteral("it was deleted during the run, and the new record with it");

    QTest::newRow("file deleted, record was the file's first") << QByteArray() << Change::FileDeleted << deleted;
    QTest::newRow("file deleted, record after others") << kOthers << Change::FileDeleted << deleted;
    QTest::newRow("record removed, it was the file's first") << QByteArray() << Change::RecordRemoved << gone;
    QTest::newRow("record removed, it stood after others") << kOthers << Change::RecordRemoved << gone;
    QTest::newRow("a value the run wrote edited by hand") << kOthers << Change::RecordEdited << gone;
    QTest::newRow("an exact copy of the record inserted before it") << kOthers << Change::CopiedBefore << twins;
    QTest::newRow("an exact copy before the file's only record") << QByteArray() << Change::CopiedBefore << twins;
}

void tst_Record::stopsWhenTheRecordIsLost()
{
    QFETCH(QByteArray, initial);
    QFETCH(Change, change);
    QFETCH(QString, reason);

    Started started;
    QVERIFY(started.start(initial));
    auto &[dir, path, file, record] = started;

    QVERIFY(apply(change, path));
    const bool existed = QFile::exists(path);
    const QByteArray changed = readBytes(path);

    for (const std::optional<QString> &value : {std::optional<QString>(QStringLiteral("100")),
                                                std::optional<QString>()}) {
        const ini::ProfileResult result = file.setRecordKey(u"Good", record, u"category", value);
        QVERIFY(!result);
        QCOMPARE(result.error->message(), QStringLiteral("Could not write \"%1\": %2.").arg(path, reason));
        // Nothing is created or changed: not a new file, not a new section.
        QCOMPARE(QFile::exists(path), existed);
        QCOMPARE(readBytes(path), changed);
    }
    QCOMPARE(temporaries(dir.path(), QStringLiteral("weapon_good.ini")), QStringList());
}

// An editor takes no lock, so it can save between a write's read and its
// rename. The write sees the file changed just before the rename and starts
// over from the editor's file; an editor that saves again every time gets
// the write refused rather than undone. A file with a second name is written
// in place, and so is it by an editor that keeps the names: the same check
// holds there.
void tst_Record::editorSavingDuringTheWrite_data()
{
    QTest::addColumn<int>("saves");       // how many of the write's tries an editor saves into
    QTest::addColumn<QByteArray>("expected"); // the whole file at the end, empty: as the editor left it
    QTest::addColumn<QString>("reason");  // empty: the write succeeds
    QTest::addColumn<bool>("hardLinked"); // a second name, and the editor saves in place

    const QByteArray startedOver = kInserted + kOthers + "\r\n" + kFinished;
    const QString refused = QStringLiteral("another program kept changing it while it was being written");
    QTest::newRow("one save: the write starts over") << 1 << startedOver << QString() << false;
    QTest::newRow("a save at every try: refused") << 1000 << QByteArray() << refused << false;
    QTest::newRow("two names, one save in place: the write starts over") << 1 << startedOver << QString() << true;
    QTest::newRow("two names, a save in place at every try: refused") << 1000 << QByteArray() << refused << true;
}

void tst_Record::editorSavingDuringTheWrite()
{
    QFETCH(int, saves);
    QFETCH(QByteArray, expected);
    QFETCH(QString, reason);
    QFETCH(bool, hardLinked);

    Started started;
    QVERIFY(started.start(kOthers));
    auto &[dir, path, file, record] = started;
    const QString second = dir.filePath(QStringLiteral("game_copy.ini"));
    if (hardLinked)
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(second).constData()), 0);

    int tries = 0;
    QByteArray saved;
    ini::setBeforeReplaceForTesting([&](const QString &replaced) {
        if (++tries > saves)
            return;
        saved = kInserted + readBytes(replaced);
        QVERIFY(hardLinked ? writeBytes(replaced, saved) : save(replaced, saved));
    });
    const ini::ProfileResult result = file.setRecordKey(u"Good", record, u"price", QStringLiteral("100"));
    ini::setBeforeReplaceForTesting({});

    if (reason.isEmpty()) {
        QVERIFY2(result, result ? "" : qPrintable(result.error->message()));
        QCOMPARE(tries, 2);
        QCOMPARE(readBytes(path), expected);
    } else {
        QVERIFY(!result);
        QCOMPARE(result.error->message(), QStringLiteral("Could not write \"%1\": %2.").arg(path, reason));
        QCOMPARE(readBytes(path), saved);
    }
    if (hardLinked)
        QCOMPARE(readBytes(second), readBytes(path));
    QCOMPARE(temporaries(dir.path(), QStringLiteral("weapon_good.ini")), QStringList());
}

// Several processes append records and fill them, key by key, all at once in
// one file. Each write reads, edits and renames the whole file, so a writer
// that does not wait for the others would rename its copy over theirs and
// lose their last write.
void tst_Record::concurrentWritersLoseNothing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("weapon_good.ini"));
    QVERIFY(writeBytes(path, kOthers));

    constexpr int kWriters = 4;
    constexpr int kRecords = 25;
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int i = 0; i < kWriters; ++i) {
        auto &writer = writers.emplace_back(std::make_unique<QProcess>());
        writer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writer->start(QStringLiteral(INI_REWRITE_HELPER),
                      {QStringLiteral("--records"), path, QStringLiteral("w%1").arg(i), QString::number(kRecords)});
    }
    for (auto &writer : writers) {
        QVERIFY(writer->waitForFinished(120000));
        QCOMPARE(writer->exitStatus(), QProcess::NormalExit);
        QCOMPARE(writer->exitCode(), 0);
    }

    const QByteArray bytes = readBytes(path);
    QVERIFY(bytes.startsWith(kOthers));
    for (int i = 0; i < kWriters; ++i) {
        for (int n = 0; n < kRecords; ++n) {
            const QByteArray nickname = QStringLiteral("w%1_%2").arg(i).arg(n).toLatin1();
            const QByteArray whole = "[Good]\r\nnickname=" + nickname + "\r\nequipment=" + nickname
                + "\r\ncategory=equipment\r\nprice=" + QByteArray::number(n) + "\r\n";
            QVERIFY2(bytes.contains(whole), nickname.constData());
        }
    }
    QCOMPARE(bytes.count("[Good]"), 2 + kWriters * kRecords);
}

QTEST_GUILESS_MAIN(tst_Record)
#include "tst_record.moc"
