// The writer's file-system layer, AtomicFile, driven through ProfileFile.
// Every write must survive a power cut, not only a kill: the new content is
// flushed to disk before it is renamed over the file, and the folder is flushed
// after the rename, before the write reports success. A kill cannot show a
// missing flush, so the writer runs under strace and the order is read from its
// system calls. The rules hold for every replacement of the file and for every
// file a write creates and leaves behind, whatever else the writer does around
// them (locks, re-reads, copies it keeps), not for one fixed sequence of calls.
// A file with several names is written in place instead, behind a journal of
// its old content, and the journal's order is checked the same way.
#include "BinaryIniBuilder.h"
#include "FileTools.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace filetools;

namespace {

constexpr int kWrites = 2;
const QString kFileName = QStringLiteral("weapon_good.ini");
const QString kJournalName = QStringLiteral(".weapon_good.ini.quorvik-journal");
const QString kSecondName = QStringLiteral("game_copy.ini");

// Follows `strace -f -yy` output for everything under one folder and collects
// each broken rule as a sentence:
// - a file renamed (or linked) over the INI file was written, and flushed
//   (fsync or fdatasync on one of its descriptors) after its last write and
//   before the rename;
// - any other written file that is renamed or linked is flushed the same way;
// - a file written during a write operation and still there at its end was
//   flushed after its last write;
// - after a file is created, renamed or linked, its folder is flushed before
//   the operation ends, and before the INI file is replaced if the file is a
//   new one beside it (a kept copy of the original must be safe on disk
//   before the original's name goes to the new content);
// - the INI file is written in place only while its journal is there,
//   flushed after its last write, and the folder flushed since the journal
//   got its name, and while the file carries its mark, flushed since; the
//   journal gets its name only by a rename or link of a file flushed after
//   its last write, never by being created or written under it; the journal
//   is removed only once the INI file is flushed after its last write, and
//   the folder is flushed after the removal.
// An operation ends when the helper reports it on its standard output (one
// line per finished write) or exits.
class FlushOrder {
public:
    FlushOrder(const QString &folder, const QString &iniFile, const QStringList &namesBefore)
        : m_folder(folder)
        , m_iniFile(iniFile)
        , m_journal(folder + u'/' + kJournalName)
    {
        for (const QString &name : namesBefore)
            m_names.insert(folder + u'/' + name);
        m_namesBefore = m_names;
    }

    void feed(const QString &line);

    const QStringList &faults() const { return m_faults; }
    int replacements() const { return m_replacements; }
    int operations() const { return m_operations; }

    // Names under the folder now that were not there before the trace.
    QStringList newNames() const
    {
        QStringList names;
        for (const QString &path : m_names - m_namesBefore)
            names.append(shown(path));
        names.sort();
        return names;
    }

private:
    struct FileState {
        qint64 lastWrite = -1;
        qint64 lastSync = -1;
    };
    // A folder that must be flushed after `step` because of `what`.
    struct FolderDue {
        QString folder;
        QString path;
        qint64 step;
        QString what;
    };

    void call(const QString &name, const QStringList &args, const QString &result);
    void written(const QString &path);
    void synced(const QString &path);
    void created(const QString &path);
    void moved(const QString &from, const QString &to, bool keepSource);
    void removed(const QString &path);
    void unlinked(const QString &path);
    void operationEnded();

    bool inScope(const QString &path) const
    {
        return path == m_folder || path.startsWith(m_folder + u'/');
    }
    QString shown(const QString &path) const
    {
        return path == m_folder ? QStringLiteral("the folder") : path.mid(m_folder.size() + 1);
    }
    bool flushedSinceLastWrite(const QString &path) const
    {
        const FileState state = m_files.value(path);
        return state.lastSync > state.lastWrite;
    }

    QString m_folder;
    QString m_iniFile;
    QString m_journal;
    qint64 m_journalNamed = 0; // the step at which the journal got its name
    qint64 m_marked = -1;      // the step at which the INI file got its mark; -1: it has none
    QSet<QString> m_names;
    QSet<QString> m_namesBefore;
    QHash<QString, FileState> m_files;
    QList<FolderDue> m_folderDue;
    QHash<QString, QString> m_unfinished; // by process id
    QString m_writerPid;
    QStringList m_faults;
    qint64 m_step = 0;
    qint64 m_operationStart = 0;
    int m_replacements = 0;
    int m_operations = 0;
};

// Splits "3</a/b>, \"x, y\"..., 8" at the commas that separate arguments.
QStringList splitArguments(const QString &text)
{
    QStringList args;
    QString current;
    int depth = 0;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'\\' && i + 1 < text.size())
                current += text[i++];
            else if (c == u'"')
                quoted = false;
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u'(' || c == u'[' || c == u'{' || (c == u'<' && i > 0 && text[i - 1] != u' ')) {
            ++depth;
        } else if (c == u')' || c == u']' || c == u'}' || (c == u'>' && depth > 0)) {
            --depth;
        } else if (c == u',' && depth == 0) {
            args.append(current.trimmed());
            current.clear();
            continue;
        }
        current += c;
    }
    if (!current.trimmed().isEmpty())
        args.append(current.trimmed());
    return args;
}

// The path strace shows for a descriptor ("3</a/b>", "AT_FDCWD</a>"), or "".
QString descriptorPath(const QString &arg)
{
    static const QRegularExpression decorated(QStringLiteral("^(?:-?\\d+|AT_FDCWD)<(.*)>$"));
    const QRegularExpressionMatch match = decorated.match(arg);
    if (!match.hasMatch())
        return {};
    QString path = match.captured(1);
    if (path.endsWith(u" (deleted)"))
        path.chop(10);
    return QDir::cleanPath(path);
}

// A quoted path argument, made absolute against its folder's descriptor.
QString pathArgument(const QStringList &args, int index, int folderIndex = -1)
{
    if (index >= args.size() || !args[index].startsWith(u'"'))
        return {};
    QString path = args[index].mid(1, args[index].lastIndexOf(u'"') - 1);
    path.replace(QStringLiteral("\\\""), QStringLiteral("\"")).replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    if (path.startsWith(u'/'))
        return QDir::cleanPath(path);
    const QString folder = folderIndex >= 0 && folderIndex < args.size() ? descriptorPath(args[folderIndex]) : QString();
    return folder.isEmpty() ? QString() : QDir::cleanPath(folder + u'/' + path);
}

QString folderOf(const QString &path)
{
    return path.left(path.lastIndexOf(u'/'));
}

void FlushOrder::feed(const QString &line)
{
    static const QRegularExpression prefix(QStringLiteral("^(\\d+)\\s+(.*)$"));
    const QRegularExpressionMatch match = prefix.match(line);
    if (!match.hasMatch())
        return;
    const QString pid = match.captured(1);
    QString text = match.captured(2);

    if (m_writerPid.isEmpty())
        m_writerPid = pid;
    if (text.startsWith(u"+++")) {
        if (pid == m_writerPid)
            operationEnded();
        return;
    }
    if (text.startsWith(u"---"))
        return;
    static const QString unfinished = QStringLiteral(" <unfinished ...>");
    if (text.endsWith(unfinished)) {
        m_unfinished.insert(pid, text.chopped(unfinished.size()));
        return;
    }
    static const QRegularExpression resumed(QStringLiteral("^<\\.\\.\\. \\w+ resumed>\\s?(.*)$"));
    const QRegularExpressionMatch resumedMatch = resumed.match(text);
    if (resumedMatch.hasMatch())
        text = m_unfinished.take(pid) + resumedMatch.captured(1);

    const qsizetype open = text.indexOf(u'(');
    const qsizetype close = text.lastIndexOf(QStringLiteral(") = "));
    if (open <= 0 || close < open)
        return;
    const QString result = text.mid(close + 4);
    bool isNumber = false;
    const qint64 value = result.section(u' ', 0, 0).section(u'<', 0, 0).toLongLong(&isNumber);
    if (!isNumber || value < 0)
        return; // failed calls change nothing
    call(text.left(open), splitArguments(text.mid(open + 1, close - open - 1)), result);
}

void FlushOrder::call(const QString &name, const QStringList &args, const QString &result)
{
    static const QHash<QString, int> writtenDescriptor{
        {QStringLiteral("write"), 0},     {QStringLiteral("pwrite64"), 0},   {QStringLiteral("writev"), 0},
        {QStringLiteral("pwritev"), 0},   {QStringLiteral("pwritev2"), 0},   {QStringLiteral("ftruncate"), 0},
        {QStringLiteral("fallocate"), 0}, {QStringLiteral("sendfile"), 0},   {QStringLiteral("copy_file_range"), 2},
        {QStringLiteral("splice"), 2},
    };
    if (name == u"write" && args.value(0).startsWith(u"1<")) {
        operationEnded(); // the helper's report of a finished write
    } else if (writtenDescriptor.contains(name)) {
        written(descriptorPath(args.value(writtenDescriptor.value(name))));
    } else if (name == u"truncate") {
        written(pathArgument(args, 0));
    } else if (name == u"fsync" || name == u"fdatasync") {
        synced(descriptorPath(args.value(0)));
    } else if (name == u"open" || name == u"openat" || name == u"openat2" || name == u"creat") {
        const QString flags = args.value(name == u"open" ? 1 : 2);
        const QString path = descriptorPath(result);
        if (name == u"creat" || flags.contains(u"O_CREAT"))
            created(path);
        if (name == u"creat" || flags.contains(u"O_TRUNC"))
            written(path);
    } else if (name == u"rename") {
        moved(pathArgument(args, 0), pathArgument(args, 1), false);
    } else if (name == u"renameat" || name == u"renameat2") {
        moved(pathArgument(args, 1, 0), pathArgument(args, 3, 2), false);
    } else if (name == u"link") {
        moved(pathArgument(args, 0), pathArgument(args, 1), true);
    } else if (name == u"linkat") {
        // An anonymous file (O_TMPFILE) is linked by its descriptor.
        const QString from = args.value(1) == u"\"\"" ? descriptorPath(args.value(0)) : pathArgument(args, 1, 0);
        moved(from, pathArgument(args, 3, 2), true);
    } else if (name == u"fsetxattr" && args.value(1) == u"\"user.quorvik.journal\"") {
        if (descriptorPath(args.value(0)) == m_iniFile)
            m_marked = ++m_step;
    } else if (name == u"fremovexattr" && args.value(1) == u"\"user.quorvik.journal\"") {
        if (descriptorPath(args.value(0)) == m_iniFile)
            m_marked = -1;
    } else if (name == u"unlink") {
        unlinked(pathArgument(args, 0));
    } else if (name == u"unlinkat") {
        unlinked(pathArgument(args, 1, 0));
    }
}

void FlushOrder::written(const QString &path)
{
    if (!inScope(path))
        return;
    // The INI file's own name is written only in place: every other write
    // goes to a new file that is renamed over it.
    if (path == m_iniFile) {
        if (!m_names.contains(m_journal))
            m_faults.append(QStringLiteral("%1 was written in place with no journal beside it").arg(shown(path)));
        else if (!flushedSinceLastWrite(m_journal))
            m_faults.append(QStringLiteral("%1 was written in place before its journal was flushed after its last "
                                           "write").arg(shown(path)));
        else if (m_files.value(m_folder).lastSync <= m_journalNamed)
            m_faults.append(QStringLiteral("%1 was written in place before the folder was flushed after the journal "
                                           "got its name").arg(shown(path)));
        else if (m_marked < 0)
            m_faults.append(QStringLiteral("%1 was written in place without the mark that leads to its journal")
                                .arg(shown(path)));
        else if (m_files.value(path).lastSync <= m_marked)
            m_faults.append(QStringLiteral("%1 was written in place before it was flushed after getting its mark")
                                .arg(shown(path)));
    } else if (path == m_journal) {
        m_faults.append(QStringLiteral("the journal was written under its own name, where a cut could leave it "
                                       "half written"));
    }
    m_files[path].lastWrite = ++m_step;
}

void FlushOrder::synced(const QString &path)
{
    if (inScope(path))
        m_files[path].lastSync = ++m_step;
}

void FlushOrder::created(const QString &path)
{
    if (!inScope(path) || m_names.contains(path))
        return;
    if (path == m_journal)
        m_faults.append(QStringLiteral("the journal was created under its own name, rather than given it once "
                                       "whole and flushed"));
    m_names.insert(path);
    m_folderDue.append({folderOf(path), path, ++m_step, QStringLiteral("creating %1").arg(shown(path))});
}

void FlushOrder::moved(const QString &from, const QString &to, bool keepSource)
{
    if (!inScope(from) && !inScope(to))
        return;
    const FileState state = m_files.value(from);
    const QString verb = keepSource ? QStringLiteral("linked to") : QStringLiteral("renamed over");
    if (to == m_iniFile) {
        ++m_replacements;
        if (state.lastWrite < 0)
            m_faults.append(QStringLiteral("%1 was %2 %3 without being written first").arg(shown(from), verb, shown(to)));
        for (const FolderDue &due : std::as_const(m_folderDue)) {
            if (due.path != from && due.path != m_iniFile && m_names.contains(due.path)
                && m_files.value(due.folder).lastSync <= due.step) {
                m_faults.append(QStringLiteral("%1 was not flushed after %2 before %3 was %4 %5")
                                    .arg(shown(due.folder), due.what, shown(from), verb, shown(to)));
            }
        }
    }
    if (state.lastWrite >= 0 && !flushedSinceLastWrite(from)) {
        m_faults.append(QStringLiteral("%1 was %2 %3 before it was flushed (fsync or fdatasync) after its last write")
                            .arg(shown(from), verb, shown(to)));
    }
    m_files.insert(to, state);
    m_names.insert(to);
    if (to == m_journal)
        m_journalNamed = m_step + 1;
    if (!keepSource)
        removed(from);
    m_folderDue.append({folderOf(to), to, ++m_step, QStringLiteral("%1 %2 to %3").arg(
                            keepSource ? QStringLiteral("linking") : QStringLiteral("renaming"), shown(from), shown(to))});
}

void FlushOrder::removed(const QString &path)
{
    m_names.remove(path);
    m_files.remove(path);
    m_folderDue.removeIf([&](const FolderDue &due) { return due.path == path; });
}

void FlushOrder::unlinked(const QString &path)
{
    if (path != m_journal) {
        removed(path);
        return;
    }
    const FileState ini = m_files.value(m_iniFile);
    if (ini.lastWrite > m_operationStart) {
        ++m_replacements;
        if (!flushedSinceLastWrite(m_iniFile))
            m_faults.append(QStringLiteral("the journal was removed before %1 was flushed after its in-place write")
                                .arg(shown(m_iniFile)));
    }
    removed(path);
    m_folderDue.append({m_folder, path, ++m_step, QStringLiteral("removing the journal")});
}

void FlushOrder::operationEnded()
{
    const QString when = QStringLiteral("before write %1 finished").arg(m_operations + 1);
    for (const QString &path : std::as_const(m_names)) {
        if (m_files.value(path).lastWrite > m_operationStart && !flushedSinceLastWrite(path)) {
            m_faults.append(QStringLiteral("%1 was not flushed (fsync or fdatasync) after its last write %2")
                                .arg(shown(path), when));
        }
    }
    for (const FolderDue &due : std::as_const(m_folderDue)) {
        if (m_files.value(due.folder).lastSync <= due.step)
            m_faults.append(QStringLiteral("%1 was not flushed after %2 %3").arg(shown(due.folder), due.what, when));
    }
    m_folderDue.clear();
    if (m_step > m_operationStart)
        ++m_operations;
    m_operationStart = ++m_step;
}

enum class Operation { AppendRecord, SetKey, Convert };

} // namespace

Q_DECLARE_METATYPE(Operation)

class tst_FlushOrder : public QObject {
    Q_OBJECT

private slots:
    void everyWriteIsFlushedInOrder_data();
    void everyWriteIsFlushedInOrder();
};

void tst_FlushOrder::everyWriteIsFlushedInOrder_data()
{
    // One row per kind of write; a write that leaves a new file beside the
    // INI file (a kept copy) names it in newNames, and the rules above hold
    // for it too.
    QTest::addColumn<QByteArray>("before");        // the file's content; null: no file yet
    QTest::addColumn<Operation>("operation");      // done kWrites times in one traced run
    QTest::addColumn<QStringList>("newNames");     // in the folder afterwards, not there before
    QTest::addColumn<bool>("hardLinked");          // the file has a second name, game_copy.ini

    const QByteArray existing("[Good]\r\nnickname = li_gun01\r\n; made by hand\r\n");
    QTest::newRow("record appended to a new file") << QByteArray() << Operation::AppendRecord
        << QStringList{kFileName} << false;
    QTest::newRow("record appended to an existing file") << existing << Operation::AppendRecord
        << QStringList{} << false;
    QTest::newRow("key set in a new file") << QByteArray() << Operation::SetKey
        << QStringList{kFileName} << false;
    QTest::newRow("key set in an existing file") << existing << Operation::SetKey
        << QStringList{} << false;
    // Done once: the original is kept as weapon_good.ini.bini, then the text
    // replaces it.
    QTest::newRow("binary file converted to text")
        << *testbini::encode({{"Good", {{"nickname", {testbini::text("li_gun01")}}}}}) << Operation::Convert
        << QStringList{kFileName + QStringLiteral(".bini")} << false;
    // Written in place, so that the second name sees it, behind a journal.
    QTest::newRow("record appended to a file with two names") << existing << Operation::AppendRecord << QStringList{}
                                                               << true;
    QTest::newRow("key set in a file with two names") << existing << Operation::SetKey << QStringList{} << true;
}

void tst_FlushOrder::everyWriteIsFlushedInOrder()
{
    QFETCH(QByteArray, before);
    QFETCH(Operation, operation);
    QFETCH(QStringList, newNames);
    QFETCH(bool, hardLinked);

    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        QFAIL("strace is not installed (Debian package strace: bash scripts/setup.sh test)");

    QTemporaryDir work;
    QTemporaryDir traceFolder;
    QVERIFY(work.isValid() && traceFolder.isValid());
    // strace shows real paths: a temporary folder behind a link must match them.
    const QString folder = QFileInfo(work.path()).canonicalFilePath();
    const QString file = folder + u'/' + kFileName;
    if (!before.isNull())
        QVERIFY(writeBytes(file, before));
    const QString second = folder + u'/' + kSecondName;
    if (hardLinked)
        QCOMPARE(::link(QFile::encodeName(file).constData(), QFile::encodeName(second).constData()), 0);
    const QStringList namesBefore = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);

    const QString trace = traceFolder.filePath(QStringLiteral("trace"));
    QStringList helperArgs;
    int writes = kWrites;
    if (operation == Operation::AppendRecord) {
        helperArgs = {QStringLiteral("--append"), file, QString::number(kWrites)};
    } else if (operation == Operation::SetKey) {
        helperArgs = {file, QStringLiteral("3"), QStringLiteral("5"), QString::number(kWrites)};
    } else {
        helperArgs = {QStringLiteral("--convert"), file};
        writes = 1;
    }
    QProcess traced;
    // In the sanitizer build, LeakSanitizer cannot look for leaks in a traced
    // program and kills it at exit; the helper's leaks are looked for where the
    // crash-safety test runs it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString asanOptions = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       asanOptions + (asanOptions.isEmpty() ? "" : ":") + QStringLiteral("detect_leaks=0"));
    traced.setProcessEnvironment(environment);
    traced.start(strace, QStringList{QStringLiteral("-f"), QStringLiteral("-yy"), QStringLiteral("-o"), trace,
                                     QStringLiteral("--"), QStringLiteral(INI_REWRITE_HELPER)} + helperArgs);
    QVERIFY2(traced.waitForFinished(60000), qPrintable(traced.errorString()));
    // strace exits with the helper's status, or fails itself where tracing is
    // not allowed (no ptrace): either way nothing was proven.
    const QByteArray errors = traced.readAllStandardError();
    QVERIFY2(traced.exitStatus() == QProcess::NormalExit && traced.exitCode() == 0,
             qPrintable(QStringLiteral("strace or the writer failed (exit code %1): %2")
                            .arg(traced.exitCode()).arg(QString::fromLocal8Bit(errors))));
    QCOMPARE(traced.readAllStandardOutput(), QByteArray("written\n").repeated(writes));

    FlushOrder order(folder, file, namesBefore);
    QFile traceFile(trace);
    QVERIFY2(traceFile.open(QIODevice::ReadOnly), qPrintable(traceFile.errorString()));
    while (!traceFile.atEnd())
        order.feed(QString::fromUtf8(traceFile.readLine()).trimmed());

    QVERIFY2(order.faults().isEmpty(), qPrintable(order.faults().join(QStringLiteral(";\n"))));
    // Without these the rules could hold because the trace was not understood.
    QCOMPARE(order.operations(), writes);
    QCOMPARE(order.replacements(), writes);
    QCOMPARE(order.newNames(), newNames);
    if (hardLinked)
        QCOMPARE(readBytes(second), readBytes(file));
}

QTEST_GUILESS_MAIN(tst_FlushOrder)
#include "tst_atomicfile_flushorder.moc"
