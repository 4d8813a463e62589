// The writer under every power cut and every failed system call. Each path of
// the writer runs once with every call it makes to the kernel written down
// (RecordingKernel). The crash model then replays the calls one by one, and
// after each call that changed something builds the states a power cut there
// could leave; each is laid out on the real folders, and the next start
// reads the file (recovering what it must), writes it once more, and checks:
// every name of the file holds its old or its new content, whole; nothing
// stray is left. A recovery is recorded and cut the same way. Then each call
// of each path fails in turn, with each error it can really give, or takes
// fewer bytes than it was given: the failure is reported, naming the file and
// the system's reason, or the write succeeds, and the same checks hold, with
// no descriptor left open. The states that follow a tolerated failure are
// built and checked too.
//
// QUORVIK_SWEEP=full tries every error and a larger bound of crash states
// (scripts/sweep.sh); QUORVIK_SWEEP_TABLE=FILE appends a line of figures for
// each path to FILE.
#include "../BinaryIniBuilder.h"
#include "CrashModel.h"
#include "RecordingKernel.h"

#include "ini/AtomicFile.h"
#include "ini/Journal.h"
#include "ini/ProfileFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace sweep;

namespace {

bool fullSweep()
{
    return qEnvironmentVariable("QUORVIK_SWEEP") == u"full";
}

// Crash states tried at one cut point at most: beyond it, a set that keeps and
// loses each change at least once.
int bound()
{
    return fullSweep() ? 4096 : 64;
}

enum class Path {
    OneName,         // a file with one name: a new file renamed over it
    SeveralNames,    // a hard link in another folder: in place, behind the journal
    NewFile,         // the first write, into no file
    NoRenameNoReplace, // several names, on a file system without RENAME_NOREPLACE: link, then unlink
    LosesRace,       // another program changes the file just before the edit; the journal is dropped
    WayBack,         // the in-place edit's last write fails, and the old bytes go back
    Conversion,      // a binary file turned into text, its original kept beside it
    Recovery,        // the next start mends a write cut short
    Restore,         // the same, after the file was deleted under both its names
    SetAside,        // the same, after another program changed the file: the journal is set aside
};

const QByteArray kOld = "; weapons of the sweep\r\n"
                        "[Good]\r\n"
                        "nickname = li_gun01\r\n"
                        "equipment = li_gun01\r\n"
                        "category = equipment\r\n"
                        "price = 1000\r\n"
                        "item_icon = equipment\\models\\commodities\\nn_icons\\EQUIPICON_gun.3db\r\n"
                        "combinable = true\r\n"
                        "ids_name = 263201\r\n"
                        "ids_info = 264201\r\n"
                        "shop_archetype = equipment\\models\\weapons\\li_gun01.cmp\r\n"
                        "material_library = equipment\\models\\li_equip.mat\r\n"
                        "\r\n"
                        "[Good]\r\n"
                        "nickname = li_gun02\r\n"
                        "equipment = li_gun02\r\n"
                        "category = equipment\r\n"
                        "price = 2500\r\n"
                        "item_icon = equipment\\models\\commodities\\nn_icons\\EQUIPICON_gun.3db\r\n"
                        "combinable = true\r\n"
                        "ids_name = 263202\r\n"
                        "ids_info = 264202\r\n"
                        "shop_archetype = equipment\\models\\weapons\\li_gun02.cmp\r\n"
                        "material_library = equipment\\models\\li_equip.mat\r\n";
const QByteArray kOtherProgram = "; touched by another program\r\n";
const QByteArray kLater = "; saved later by an editor\r\n";

QByteArray binaryOld()
{
    return *testbini::encode({{"Good", {{"nickname", {testbini::text("li_gun01")}}, {"price", {testbini::integer(1000)}}}},
                              {"Good", {{"nickname", {testbini::text("li_gun02")}}, {"price", {testbini::integer(2500)}}}}});
}

QByteArray readAll(const QByteArray &path, bool *exists = nullptr)
{
    QFile file(QFile::decodeName(path));
    const bool open = file.open(QIODevice::ReadOnly);
    if (exists)
        *exists = open;
    return open ? file.readAll() : QByteArray();
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

// One path of the writer, on the folders `mod` and `game` of a root.
class Run {
public:
    Run(Path path, const QByteArray &root)
        : path(path)
        , mod(root + "/mod")
        , game(root + "/game")
        , file(mod + "/weapon_good.ini")
        , kept(file + ".bini")
    {
        folders = {mod, game};
        names = {file};
        if (path == Path::SeveralNames || path == Path::NoRenameNoReplace || path == Path::LosesRace
            || path == Path::WayBack || path == Path::Recovery || path == Path::SetAside) {
            names.append(game + "/weapon_good.ini");
        }
    }

    Path path;
    QByteArray mod, game, file, kept;
    QList<QByteArray> folders;
    QList<QByteArray> names; // every name of the file
    QList<std::optional<QByteArray>> whole; // what each name may hold: nullopt for no file
    // Whether the next start may set the journal aside: on the raced path,
    // until the writer's withdrawal of its journal is on disk, the journal
    // and the other program's change can both be there, and nothing can tell
    // that journal from one of a write cut short after the change.
    bool setAsideAllowed = false;

    // The folders before the write.
    QString setUp() const
    {
        for (const QByteArray &folder : folders) {
            QDir(QFile::decodeName(folder)).removeRecursively();
            if (!QDir().mkpath(QFile::decodeName(folder)))
                return QStringLiteral("cannot make %1").arg(QString::fromUtf8(folder));
        }
        if (path == Path::NewFile)
            return {};
        QFile out(QFile::decodeName(file));
        if (!out.open(QIODevice::WriteOnly) || out.write(path == Path::Conversion ? binaryOld() : kOld) < 0)
            return QStringLiteral("cannot write %1").arg(out.fileName());
        out.close();
        for (qsizetype i = 1; i < names.size(); ++i) {
            if (::link(file.constData(), names[i].constData()) != 0)
                return QStringLiteral("cannot link %1").arg(QString::fromUtf8(names[i]));
        }
        return {};
    }

    // The write itself; its error, if any.
    std::optional<ini::ProfileError> write(RecordingKernel *recorder) const
    {
        bool touched = false;
        if (path == Path::LosesRace) {
            const QByteArray other = names.last();
            ini::setBeforeReplaceForTesting([&touched, recorder, other](const QString &) {
                if (touched)
                    return;
                touched = true;
                // Another program appends a line through the other name and
                // flushes it; it takes no lock.
                if (recorder)
                    recorder->outsider = true;
                ini::Kernel &k = ini::kernel();
                const int fd = k.open(other.constData(), O_WRONLY | O_CLOEXEC);
                struct stat st;
                if (fd >= 0 && k.fstat(fd, &st) == 0) {
                    k.pwrite(fd, kOtherProgram.constData(), size_t(kOtherProgram.size()), st.st_size);
                    k.fsync(fd);
                }
                if (fd >= 0)
                    k.close(fd);
                if (recorder)
                    recorder->outsider = false;
            });
        }
        const ini::ProfileFile profile(QFile::decodeName(file));
        ini::ProfileResult result;
        if (path == Path::Conversion)
            result = profile.convertFromBinary(QFile::decodeName(kept));
        else
            result = profile.setKey(u"Good", u"price", QStringLiteral("1234567"), 0);
        ini::setBeforeReplaceForTesting({});
        return result.error;
    }

    // Once the write is done, an editor saves a line at the end of the file
    // in place and flushes it, as another program may at any time.
    void editLater(RecordingKernel &recorder) const
    {
        const QByteArray now = readAll(file);
        if (now.isEmpty() || now.startsWith("BINI"))
            return;
        recorder.outsider = true;
        ini::Kernel &k = ini::kernel();
        const int fd = k.open(file.constData(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            k.pwrite(fd, kLater.constData(), size_t(kLater.size()), off_t(now.size()));
            k.fsync(fd);
            k.close(fd);
        }
        recorder.outsider = false;
    }

    // A read that mends a write cut short: through the other name, which
    // finds the journal by the file's mark, or the name of a deleted file.
    std::optional<ini::ProfileError> recover() const
    {
        return ini::ProfileFile(QFile::decodeName(names.last())).lineOfValue(u"Good", u"nickname", u"x").error;
    }

    // The first start after a crash: reads through every name, mending what
    // it must, writes once more, and checks what is left. `next`: do write.
    QString check(bool next) const
    {
        return check(next, std::nullopt);
    }

    // The same, where every name must hold `exact`: what the folders held
    // when the power went once everything was done.
    QString check(bool next, const std::optional<QByteArray> &exact) const
    {
        for (const QByteArray &name : names) {
            const ini::Lookup<qsizetype> read =
                ini::ProfileFile(QFile::decodeName(name)).lineOfValue(u"Good", u"nickname", u"li_gun02");
            if (read.error)
                return QStringLiteral("the next read failed: %1").arg(read.error->message());
            if (!read.notices.isEmpty() && !setAsideAllowed)
                return QStringLiteral("the next read set something aside: %1").arg(read.notices.join(u' '));
        }
        if (QString fault = checkWhole(); !fault.isEmpty() && !exact)
            return fault;
        for (const QByteArray &name : exact ? names : QList<QByteArray>()) {
            if (readAll(name) != *exact)
                return QStringLiteral("%1 lost what was done before the power cut").arg(QString::fromUtf8(name));
        }
        if (next) {
            bool exists = false;
            const QByteArray now = readAll(file, &exists);
            ini::ProfileResult result;
            const ini::ProfileFile profile(QFile::decodeName(file));
            if (now.startsWith("BINI"))
                result = profile.convertFromBinary(QFile::decodeName(kept));
            else
                result = profile.setKey(u"Good", u"next", QStringLiteral("1"), 0);
            if (result.error)
                return QStringLiteral("the next write failed: %1").arg(result.error->message());
        }
        return strays();
    }

    // Every name holds the same content, one of `whole`.
    QString checkWhole() const
    {
        std::optional<QByteArray> first;
        for (qsizetype i = 0; i < names.size(); ++i) {
            bool exists = false;
            const QByteArray bytes = readAll(names[i], &exists);
            const std::optional<QByteArray> now = exists ? std::optional(bytes) : std::nullopt;
            if (!whole.contains(now)) {
                return exists ? QStringLiteral("%1 holds %2 bytes that are neither its old content nor its new")
                                    .arg(QString::fromUtf8(names[i]))
                                    .arg(bytes.size())
                              : QStringLiteral("%1 is gone").arg(QString::fromUtf8(names[i]));
            }
            if (i == 0)
                first = now;
            else if (now != first)
                return QStringLiteral("the names of the file no longer hold the same content");
        }
        // A converted file's binary original is kept whole beside it.
        if (path == Path::Conversion && first && !first->startsWith("BINI")) {
            const QDir dir(QFile::decodeName(mod));
            bool kept = false;
            for (const QString &entry : dir.entryList({QStringLiteral("weapon_good.ini.bini*")}, QDir::Files))
                kept = kept || readAll(QFile::encodeName(dir.filePath(entry))) == binaryOld();
            if (!kept)
                return QStringLiteral("the text took the binary file's place, and its binary bytes are nowhere");
        }
        return {};
    }

    // Nothing but the file's names is left, and copies of a binary original.
    QString strays() const
    {
        for (const QByteArray &folder : folders) {
            const QDir dir(QFile::decodeName(folder));
            for (const QString &entry : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                      | QDir::NoDotAndDotDot)) {
                const QByteArray path = folder + '/' + QFile::encodeName(entry);
                if (names.contains(path))
                    continue;
                if (path.startsWith(kept) && readAll(path) == binaryOld())
                    continue;
                if ((setAsideAllowed && path.startsWith(file + ".journal-not-applied"))
                    || (this->path == Path::SetAside && path == file + ".journal-not-applied"))
                    continue;
                return QStringLiteral("%1 was left behind").arg(QString::fromUtf8(path));
            }
        }
        return {};
    }
};

// The contents a whole file may have: old, new, and on the raced path what
// the other program made and the write made of that.
QString expectWhole(Run &run, const QByteArray &scratchRoot)
{
    Run scratch(run.path == Path::Conversion ? Path::Conversion : Path::OneName, scratchRoot);
    if (QString fault = scratch.setUp(); !fault.isEmpty())
        return fault;
    run.whole.clear();
    const QByteArray old = run.path == Path::Conversion ? binaryOld() : kOld;
    run.whole << (run.path == Path::NewFile ? std::nullopt : std::optional(old));
    if (run.path == Path::NewFile)
        QFile::remove(QFile::decodeName(scratch.file));
    if (run.path == Path::LosesRace) {
        QFile out(QFile::decodeName(scratch.file));
        if (!out.open(QIODevice::Append) || out.write(kOtherProgram) < 0)
            return QStringLiteral("cannot change the scratch file");
        out.close();
        run.whole << std::optional(kOld + kOtherProgram);
    }
    if (run.path == Path::SetAside) {
        run.whole = {std::optional(kOld + kOtherProgram)};
        return {};
    }
    if (const auto error = scratch.write(nullptr))
        return QStringLiteral("the write fails without any fault: %1").arg(error->message());
    run.whole << std::optional(readAll(scratch.file));
    return {};
}

// What the sweep of one path counted, for its line in the table, and the
// first faults it found.
struct Figures {
    int calls = 0;
    int cutPoints = 0;
    double allowed = 0;
    int tried = 0;
    int whole = 0;
    QStringList faults;

    void add(const QString &where, const QString &fault)
    {
        ++tried;
        if (fault.isEmpty())
            ++whole;
        else if (faults.size() < 5)
            faults << where + QStringLiteral(": ") + fault;
    }
};

// Lays out every crash state the recorded calls allow, from `before`, and
// checks each.
void sweepCrashes(Run &run, const FolderState &before, const QList<Call> &calls, Figures &figures,
                  const std::optional<QByteArray> &durable = std::nullopt)
{
    // On the raced path: the flush of the journal's withdrawal. When its
    // write or its flush failed, the journal is never known withdrawn.
    qsizetype withdrawn = run.path == Path::LosesRace || run.path == Path::SetAside ? calls.size() : -1;
    for (qsizetype i = 0; i < calls.size() && run.path == Path::LosesRace; ++i) {
        if (calls[i].op == Op::Pwrite && calls[i].data == ini::journal::kWithdrawnMagic) {
            qsizetype flush = i;
            while (flush < calls.size() && calls[flush].op != Op::Fsync)
                ++flush;
            if (flush < calls.size() && calls[flush].result == 0)
                withdrawn = flush;
            break;
        }
    }
    CrashModel model(run.folders, before);
    for (qsizetype i = 0; i < calls.size(); ++i) {
        if (!model.replay(calls[i]) || calls[i].outsider)
            continue;
        run.setAsideAllowed = i < withdrawn;
        ++figures.cutPoints;
        figures.allowed += model.allowedStates();
        for (const FolderState &state : model.crashStates(bound())) {
            const QString where = QStringLiteral("power cut after call %1, %2; %3")
                                      .arg(i)
                                      .arg(calls[i].describe(), state.description);
            if (QString fault = layOut(run.folders, state); !fault.isEmpty()) {
                figures.add(where, fault);
                continue;
            }
            figures.add(where, run.check(true));
        }
    }
    if (!durable)
        return;
    // Once everything is done, a power cut leaves all of it: the write's
    // new content, and what was saved after.
    run.setAsideAllowed = false;
    ++figures.cutPoints;
    figures.allowed += model.allowedStates();
    for (const FolderState &state : model.crashStates(bound())) {
        const QString where = QStringLiteral("power cut once all was done; %1").arg(state.description);
        if (QString fault = layOut(run.folders, state); !fault.isEmpty()) {
            figures.add(where, fault);
            continue;
        }
        figures.add(where, run.check(true, *durable));
    }
}

// The paths that start from a write cut short, and read rather than write.
bool isRecovery(Path path)
{
    return path == Path::Recovery || path == Path::Restore || path == Path::SetAside;
}

QString pathName(Path path)
{
    switch (path) {
    case Path::OneName: return QStringLiteral("one name (rename)");
    case Path::SeveralNames: return QStringLiteral("several names (in place, journal)");
    case Path::NewFile: return QStringLiteral("first write into a new file");
    case Path::NoRenameNoReplace: return QStringLiteral("no RENAME_NOREPLACE (link, unlink)");
    case Path::LosesRace: return QStringLiteral("loses the race (journal dropped)");
    case Path::WayBack: return QStringLiteral("way back after a failed in-place write");
    case Path::Conversion: return QStringLiteral("binary conversion with its kept copy");
    case Path::Recovery: return QStringLiteral("recovery, and recovery cut short");
    case Path::Restore: return QStringLiteral("return of a deleted file, and its return cut short");
    case Path::SetAside: return QStringLiteral("a journal set aside, and its setting aside cut short");
    }
    return {};
}

void tableLine(const QString &kind, Path path, const Figures &f, qint64 ms)
{
    const QString file = qEnvironmentVariable("QUORVIK_SWEEP_TABLE");
    if (file.isEmpty())
        return;
    QFile out(file);
    if (out.open(QIODevice::Append | QIODevice::Text)) {
        out.write(QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8\n")
                      .arg(kind, pathName(path))
                      .arg(f.calls)
                      .arg(f.cutPoints)
                      .arg(f.allowed, 0, 'g', 3)
                      .arg(f.tried)
                      .arg(f.whole)
                      .arg(ms)
                      .toUtf8());
    }
}

// The index of the last write of the in-place edit (after the mark is set,
// before the file's length is set).
int lastEditWrite(const QList<Call> &calls)
{
    int marked = -1;
    int last = -1;
    for (int i = 0; i < calls.size(); ++i) {
        if (calls[i].op == Op::Fsetxattr && marked < 0)
            marked = i;
        if (marked >= 0 && calls[i].op == Op::Pwrite)
            last = i;
        if (marked >= 0 && calls[i].op == Op::Ftruncate)
            break;
    }
    return last;
}

// The faults that make `run` the path it is: on the way back, the in-place
// edit's last write fails.
QList<Fault> pathFaults(const Run &run, const FolderState &start)
{
    if (run.path != Path::WayBack)
        return {};
    QList<Call> calls;
    {
        RecordingKernel dry;
        run.write(&dry);
        calls = dry.calls;
    }
    layOut(run.folders, start);
    return {{lastEditWrite(calls), EIO, std::nullopt}};
}

// Records the write of `run` from `start`, which the folders hold now.
// With `later`, an editor saves the file afterwards (Run::editLater).
QList<Call> record(const Run &run, const FolderState &start, bool later = false)
{
    const QList<Fault> faults = pathFaults(run, start);
    RecordingKernel recorder;
    recorder.withoutRenameNoReplace = run.path == Path::NoRenameNoReplace;
    recorder.faults = faults;
    run.write(&recorder);
    if (later)
        run.editLater(recorder);
    return recorder.calls;
}

// Crash states of the several-names write whose recovery writes: laid out,
// they are the starting points of the recovery path.
// The states of the several-names write cut short in its edit, for the
// next start to mend: as the cut left them, or with the file since deleted
// under both its names (Restore), or changed by another program (SetAside).
QList<FolderState> statesToRecover(const Run &run, int most)
{
    Run writer(Path::SeveralNames, run.mod.chopped(4));
    writer.setUp();
    const FolderState before = readFolders(writer.folders);
    const QList<Call> calls = record(writer, before);
    CrashModel model(writer.folders, before);
    QList<FolderState> found;
    for (const Call &call : calls) {
        if (!model.replay(call) || call.op != Op::Pwrite)
            continue;
        for (const FolderState &state : model.crashStates(bound())) {
            if (found.size() >= most)
                return found;
            bool torn = false;
            for (auto it = state.names.cbegin(); it != state.names.cend(); ++it) {
                if (it.key().endsWith("/weapon_good.ini")) {
                    const QByteArray content = state.inodes.value(it.value()).content;
                    torn = content != kOld && content.size() > 0;
                }
            }
            if (!torn)
                continue;
            FolderState start = state;
            for (const QByteArray &name : state.names.keys()) {
                if (!name.endsWith("/weapon_good.ini"))
                    continue;
                if (run.path == Path::Restore)
                    start.names.remove(name);
                if (run.path == Path::SetAside)
                    start.inodes[state.names.value(name)].content = kOld + kOtherProgram;
            }
            found.append(start);
        }
    }
    return found;
}

QList<int> errorsFor(Op op, bool full)
{
    switch (op) {
    case Op::Open:
        return full ? QList<int>{EIO, EACCES, ENOSPC, EDQUOT, EROFS, EPERM, EINTR} : QList<int>{EIO, EACCES, EINTR};
    case Op::Close:
        return {EIO, EINTR};
    case Op::Read:
        return {EIO, EINTR};
    case Op::Pwrite:
        return full ? QList<int>{EIO, ENOSPC, EDQUOT, EFBIG, EINTR} : QList<int>{EIO, ENOSPC, EINTR};
    case Op::Ftruncate:
        return full ? QList<int>{EIO, EROFS, EPERM, EFBIG} : QList<int>{EIO, EROFS};
    case Op::Fsync:
        return full ? QList<int>{EIO, ENOSPC, EDQUOT, EROFS} : QList<int>{EIO, ENOSPC};
    case Op::Rename:
    case Op::RenameNoReplace:
    case Op::Link:
        return full ? QList<int>{EIO, ENOSPC, EDQUOT, EROFS, EACCES, EPERM} : QList<int>{EIO, ENOSPC};
    case Op::Unlink:
        return full ? QList<int>{EIO, EROFS, EACCES, EPERM, EBUSY} : QList<int>{EIO, EACCES};
    case Op::Fchown:
    case Op::Fchmod:
    case Op::Futimens:
        return full ? QList<int>{EIO, EPERM, EROFS} : QList<int>{EIO, EPERM};
    case Op::Fsetxattr:
        return full ? QList<int>{EIO, ENOSPC, EDQUOT, ENOTSUP, EPERM, EROFS} : QList<int>{EIO, ENOTSUP};
    case Op::Fremovexattr:
        return full ? QList<int>{EIO, EPERM, EROFS} : QList<int>{EIO, EPERM};
    case Op::Listxattr:
    case Op::Getxattr:
    case Op::Fgetxattr:
        return full ? QList<int>{EIO, ENOTSUP, EACCES, EPERM} : QList<int>{EIO, ENOTSUP};
    case Op::Flock:
    case Op::LockRange:
        return full ? QList<int>{EIO, ENOLCK, EINTR} : QList<int>{ENOLCK, EINTR};
    case Op::Lstat:
    case Op::Stat:
    case Op::Readlink:
    case Op::Access:
    case Op::Realpath:
    case Op::ListFolder:
        return full ? QList<int>{EIO, EACCES, ENOMEM} : QList<int>{EIO, EACCES};
    case Op::Fstat:
    case Op::Lseek:
        return {EIO};
    }
    return {EIO};
}

} // namespace

class TestWriterSweep : public QObject {
    Q_OBJECT

private slots:
    void crashStates_data();
    void crashStates();
    void failedCalls_data();
    void failedCalls();

private:
    QTemporaryDir m_root;
};

void TestWriterSweep::crashStates_data()
{
    QTest::addColumn<Path>("path");
    for (Path path : {Path::OneName, Path::SeveralNames, Path::NewFile, Path::NoRenameNoReplace, Path::LosesRace,
                      Path::WayBack, Path::Conversion, Path::Recovery, Path::Restore, Path::SetAside}) {
        QTest::newRow(qPrintable(pathName(path))) << path;
    }
}

void TestWriterSweep::crashStates()
{
    QFETCH(Path, path);
    QVERIFY(m_root.isValid());
    const QByteArray root = QFile::encodeName(m_root.path());
    Run run(path, root + "/run");
    QCOMPARE(expectWhole(run, root + "/scratch"), QString());
    QElapsedTimer timer;
    timer.start();
    Figures figures;

    if (isRecovery(path)) {
        // The next start after a write cut short in its edit, recorded
        // through the other name (which finds the journal by the mark), or
        // through the deleted file's name, then cut itself.
        const QList<FolderState> starts = statesToRecover(run, fullSweep() ? 1000 : 6);
        QVERIFY(!starts.isEmpty());
        for (const FolderState &start : starts) {
            QCOMPARE(layOut(run.folders, start), QString());
            const FolderState before = readFolders(run.folders);
            QList<Call> calls;
            {
                RecordingKernel recorder;
                const std::optional<ini::ProfileError> error = run.recover();
                QVERIFY2(!error, qPrintable(error ? error->message() : QString()));
                run.editLater(recorder);
                calls = recorder.calls;
            }
            figures.calls += int(calls.size());
            sweepCrashes(run, before, calls, figures, readAll(run.file));
        }
    } else {
        QCOMPARE(run.setUp(), QString());
        const FolderState before = readFolders(run.folders);
        const QList<Call> calls = record(run, before, true);
        QVERIFY(!calls.isEmpty());
        figures.calls = int(calls.size());
        const QByteArray done = readAll(run.file);
        QVERIFY2(done.endsWith(kLater) || path == Path::Conversion || path == Path::WayBack,
                 "the write failed without a fault");
        sweepCrashes(run, before, calls, figures, done);
    }
    tableLine(QStringLiteral("crash"), path, figures, timer.elapsed());
    qInfo("%s: %d calls, %d cut points, %d crash states tried (of %g allowed), %d whole",
          qPrintable(pathName(path)), figures.calls, figures.cutPoints, figures.tried, figures.allowed, figures.whole);
    QVERIFY2(figures.faults.isEmpty(), qPrintable(figures.faults.join(u'\n')));
    QCOMPARE(figures.whole, figures.tried);
}

void TestWriterSweep::failedCalls_data()
{
    crashStates_data();
}

void TestWriterSweep::failedCalls()
{
    QFETCH(Path, path);
    QVERIFY(m_root.isValid());
    const QByteArray root = QFile::encodeName(m_root.path());
    Run run(path, root + "/run");
    QCOMPARE(expectWhole(run, root + "/scratch"), QString());
    QElapsedTimer timer;
    timer.start();
    Figures figures;
    const bool full = fullSweep();

    // Where each case starts: the folders as the path finds them.
    FolderState start;
    if (isRecovery(path)) {
        const QList<FolderState> starts = statesToRecover(run, 1);
        QVERIFY(!starts.isEmpty());
        start = starts.first();
    } else {
        QCOMPARE(run.setUp(), QString());
        start = readFolders(run.folders);
    }
    const auto act = [&](RecordingKernel *recorder) -> std::optional<ini::ProfileError> {
        if (!isRecovery(path))
            return run.write(recorder);
        return run.recover();
    };
    // Runs the path from `start` with `faults`, recording it.
    const auto attempt = [&](const QList<Fault> &faults, QList<Call> &calls) {
        RecordingKernel recorder;
        recorder.withoutRenameNoReplace = path == Path::NoRenameNoReplace;
        recorder.faults = faults;
        std::optional<ini::ProfileError> error = act(&recorder);
        calls = recorder.calls;
        return error;
    };
    QCOMPARE(layOut(run.folders, start), QString());
    const QList<Fault> base = pathFaults(run, start);
    // The way back is reached by a failed write, and is reported; every other
    // path succeeds when nothing fails.
    const bool reported = path == Path::WayBack;
    QList<Call> clean;
    {
        QCOMPARE(layOut(run.folders, start), QString());
        const std::optional<ini::ProfileError> error = attempt(base, clean);
        QCOMPARE(bool(error), reported);
    }
    figures.calls = int(clean.size());
    // The calls up to the failed write on the way back are the several-names
    // path's, swept there.
    const int first = base.isEmpty() ? 0 : base.first().call + 1;
    int cases = 0;

    for (int i = first; i < clean.size(); ++i) {
        if (clean[i].outsider)
            continue;
        QList<Fault> faults;
        for (int error : errorsFor(clean[i].op, full))
            faults.append({i, error, std::nullopt});
        if (clean[i].op == Op::Pwrite && clean[i].data.size() > 0) {
            const qint64 size = clean[i].data.size();
            for (qint64 take : full ? QList<qint64>{0, 1, size / 2, size - 1} : QList<qint64>{0, 1, size - 1}) {
                if (take < size && (take != size / 2 || take > 1))
                    faults.append({i, 0, take});
            }
        }
        ++figures.cutPoints;
        for (const Fault &fault : std::as_const(faults)) {
            const QString what = QStringLiteral("call %1, %2, %3")
                                     .arg(i)
                                     .arg(clean[i].describe(),
                                          fault.take ? QStringLiteral("takes %1 bytes").arg(*fault.take)
                                                     : QStringLiteral("fails with %1")
                                                           .arg(QString::fromLatin1(strerrorname_np(fault.error))));
            ++cases;
            run.setAsideAllowed = path == Path::SetAside; // what its start is for
            QCOMPARE(layOut(run.folders, start), QString());
            const FolderState before = readFolders(run.folders);
            const int descriptors = openDescriptors();
            QElapsedTimer took;
            took.start();
            QList<Call> calls;
            const std::optional<ini::ProfileError> error = attempt(base + QList<Fault>{fault}, calls);
            QString found;
            if (took.elapsed() > 20000)
                found = QStringLiteral("took %1 ms").arg(took.elapsed());
            else if (openDescriptors() != descriptors)
                found = QStringLiteral("left %1 descriptors open").arg(openDescriptors() - descriptors);
            // An interrupted call is made again, a short write goes on.
            const bool mustSucceed = !reported && (fault.error == EINTR || (fault.take && *fault.take > 0));
            if (found.isEmpty() && error && mustSucceed)
                found = QStringLiteral("should have succeeded: %1").arg(error->message());
            if (found.isEmpty() && error && !error->message().contains(u"weapon_good.ini"))
                found = QStringLiteral("the message names no file: %1").arg(error->message());
            // A file with several names on a file system without attributes is
            // refused, saying so in words.
            const bool explained = clean[i].op == Op::Fsetxattr && fault.error == ENOTSUP
                && error && error->reason.contains(u"extended attribute");
            if (found.isEmpty() && error && fault.error && !reported && !explained
                && !error->reason.contains(qt_error_string(fault.error)))
                found = QStringLiteral("the message does not give the system's reason: %1").arg(error->message());
            // Whole at once, except where a failure left a journal for the
            // next start to mend.
            const bool journalLeft = QFile::exists(QFile::decodeName(run.mod + "/.weapon_good.ini.quorvik-journal"));
            if (found.isEmpty() && !journalLeft && !isRecovery(path))
                found = run.checkWhole();
            if (found.isEmpty())
                found = run.check(true);
            figures.add(what, found);
            // A failure passed over, then a power cut: the states that follow it.
            if (found.isEmpty() && (full || clean[i].op == Op::Fsync) && !error) {
                Figures after;
                sweepCrashes(run, before, calls, after);
                figures.tried += after.tried;
                figures.whole += after.whole;
                for (const QString &f : std::as_const(after.faults))
                    figures.faults << what + QStringLiteral(", then ") + f;
            }
        }
    }
    figures.allowed = cases;
    tableLine(QStringLiteral("fail"), path, figures, timer.elapsed());
    qInfo("%s: %d calls, %d failures tried, %d whole", qPrintable(pathName(path)), figures.calls,
          int(figures.allowed), figures.whole);
    QVERIFY2(figures.faults.isEmpty(), qPrintable(figures.faults.join(u'\n')));
    QCOMPARE(figures.whole, figures.tried);
}

QTEST_GUILESS_MAIN(TestWriterSweep)
#include "tst_writer_sweep.moc"
