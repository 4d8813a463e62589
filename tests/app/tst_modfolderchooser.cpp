// --choose-folder before the window opens: where the chooser starts, what is
// kept for next time, and that Cancel keeps nothing. The chooser is a stub
// that records where it was opened and answers as a row says.
#include "app/ModFolderChooser.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

class StubChooser : public app::FolderChooser {
public:
    explicit StubChooser(QString answer) : m_answer(std::move(answer)) {}

    QString chooseFolder(const QString &title, const QString &startFolder) override
    {
        titles << title;
        startFolders << startFolder;
        return m_answer;
    }

    QStringList titles;
    QStringList startFolders;

private:
    QString m_answer;
};

} // namespace

class TestModFolderChooser : public QObject {
    Q_OBJECT

private slots:
    void choose_data();
    void choose();
};

void TestModFolderChooser::choose_data()
{
    // "@" stands for the test's folder, which holds mod/ and other/.
    QTest::addColumn<QString>("kept");   // the folder kept from last time, if any
    QTest::addColumn<QString>("answer"); // the chooser's answer, empty: Cancel
    QTest::addColumn<QString>("start");  // where the chooser opens; "~": home
    QTest::addColumn<QString>("result"); // the mod folder, empty: none

    QTest::newRow("first time: opens at home, keeps the answer")
        << QString() << "@/mod" << "~" << "@/mod";
    QTest::newRow("opens at the folder chosen last time")
        << "@/mod" << "@/other" << "@/mod" << "@/other";
    QTest::newRow("a kept folder that is gone: opens at home")
        << "@/gone" << "@/mod" << "~" << "@/mod";
    QTest::newRow("an answer with a trailing separator is kept without it")
        << QString() << "@/mod/" << "~" << "@/mod";
    QTest::newRow("Cancel the first time: nothing kept")
        << QString() << QString() << "~" << QString();
    QTest::newRow("Cancel later: the last folder stays kept")
        << "@/mod" << QString() << "@/mod" << QString();
}

void TestModFolderChooser::choose()
{
    QFETCH(QString, kept);
    QFETCH(QString, answer);
    QFETCH(QString, start);
    QFETCH(QString, result);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("mod")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("other")));
    const auto place = [&dir](QString text) {
        if (text == QLatin1String("~"))
            return QDir::homePath();
        return text.replace(QLatin1Char('@'), dir.path());
    };

    const QString settingsFile = dir.filePath(QStringLiteral("quorvik.conf"));
    if (!kept.isEmpty()) {
        QSettings before(settingsFile, QSettings::IniFormat);
        before.setValue(QStringLiteral("lastModFolder"), place(kept));
    }
    QSettings settings(settingsFile, QSettings::IniFormat);
    StubChooser chooser(place(answer));

    const std::optional<QString> chosen = app::chooseModFolder(chooser, settings);

    QCOMPARE(chooser.titles, QStringList{QStringLiteral("Choose the mod folder that holds weapon_good.ini")});
    QCOMPARE(chooser.startFolders, QStringList{place(start)});
    QCOMPARE(chosen.value_or(QString()), place(result));
    if (result.isEmpty()) {
        QCOMPARE(chosen.has_value(), false);
        QCOMPARE(QFile::exists(settingsFile), !kept.isEmpty());
    }
    const QString keptNow = QSettings(settingsFile, QSettings::IniFormat).value(QStringLiteral("lastModFolder")).toString();
    QCOMPARE(keptNow, result.isEmpty() ? (kept.isEmpty() ? QString() : place(kept)) : place(result));
}

QTEST_GUILESS_MAIN(TestModFolderChooser)
#include "tst_modfolderchooser.moc"
