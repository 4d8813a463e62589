// The program takes Qt's options out of its command line by a table of its
// own, and hands them alone to QApplication. Each entry of that table is held
// here against the Qt the program is built with: a probe hands the option to
// QApplication on the X display, followed by a word that is not Qt's, and Qt
// must take the option, and its value when the table says it has one, and
// leave the word.
#include "app/CommandLine.h"

#include <QLibraryInfo>
#include <QProcess>
#include <QtTest>

namespace {

// A value Qt accepts for each option that takes one, harmless to a probe that
// shows no window; any other option gets a word of its own as its value.
QString probeValue(const QString &option)
{
    const QHash<QString, QString> values{
        {QStringLiteral("platform"), QStringLiteral("xcb")},
        {QStringLiteral("platformpluginpath"), QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms")},
        {QStringLiteral("platformtheme"), QStringLiteral("probe-theme")},
        {QStringLiteral("plugin"), QStringLiteral("probe-plugin")},
        {QStringLiteral("qwindowgeometry"), QStringLiteral("100x50+10+10")},
        {QStringLiteral("geometry"), QStringLiteral("100x50+10+10")},
        {QStringLiteral("qwindowtitle"), QStringLiteral("Probe")},
        {QStringLiteral("title"), QStringLiteral("Probe")},
        {QStringLiteral("qwindowicon"), QStringLiteral("/nonexistent/probe.png")},
        {QStringLiteral("icon"), QStringLiteral("/nonexistent/probe.png")},
        {QStringLiteral("session"), QStringLiteral("probe-session")},
        {QStringLiteral("style"), QStringLiteral("Fusion")},
        {QStringLiteral("stylesheet"), QStringLiteral("/nonexistent/probe.qss")},
        {QStringLiteral("qmljsdebugger"), QStringLiteral("port:0,block")},
        {QStringLiteral("display"), qEnvironmentVariable("DISPLAY")},
        {QStringLiteral("name"), QStringLiteral("probe")},
        {QStringLiteral("visual"), QStringLiteral("0x21")},
    };
    return values.value(option, QStringLiteral("probe-value"));
}

// What Qt left of the arguments, after the probe's own name.
QStringList leftByQt(const QStringList &arguments)
{
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    probe.setProcessEnvironment(environment);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(QT_OPTION_PROBE), arguments);
    if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return {QStringLiteral("(the probe failed: %1)").arg(probe.errorString())};
    const QString out = QString::fromLocal8Bit(probe.readAllStandardOutput());
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

const QString notQts = QStringLiteral("mod-folder");

} // namespace

class TestQtOptions : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void qtTakesEachOption_data();
    void qtTakesEachOption();
    void qtTakesItsOptionsEvenAfterTwoDashes();
};

void TestQtOptions::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QFAIL("needs an X display; run it through scripts/test.sh");
}

void TestQtOptions::qtTakesEachOption_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("takesValue");
    for (const app::QtOptionForm &form : app::qtOptionForms()) {
        for (const QString &dashes : {QStringLiteral("-"), QStringLiteral("--")}) {
            const QString option = dashes + form.name;
            QTest::newRow(qPrintable(option)) << option << form.takesValue;
        }
    }
}

void TestQtOptions::qtTakesEachOption()
{
    QFETCH(QString, option);
    QFETCH(bool, takesValue);

    QStringList arguments{option};
    if (takesValue) {
        arguments.append(probeValue(QString(option).remove(QRegularExpression(QStringLiteral("^-+")))));
    }
    arguments.append(notQts);
    QCOMPARE(leftByQt(arguments), QStringList{notQts});
}

// Why the program hands Qt nothing but Qt's options: a folder named like one
// of them after "--" would still be taken as the option.
void TestQtOptions::qtTakesItsOptionsEvenAfterTwoDashes()
{
    QCOMPARE(leftByQt({QStringLiteral("--"), QStringLiteral("-reverse"), notQts}),
             (QStringList{QStringLiteral("--"), notQts}));
}

QTEST_GUILESS_MAIN(TestQtOptions)
#include "tst_qtoptions.moc"
