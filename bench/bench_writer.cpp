// How long one write of the profile writer takes, beside what any
// all-or-nothing write of the same file must cost: read it, write a copy,
// flush the copy, rename it over the file. Both run in this process, one
// after the other, so the ratio holds on a busy machine too.
// usage: bench_writer [google benchmark options]
#include "ini/ProfileFile.h"
#include "weapon/WeaponSequence.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <map>
#include <string>
#include <unistd.h>

namespace {

// A goods file of about `bytes` bytes, records like the game's own.
QByteArray goodsFile(qsizetype bytes)
{
    QByteArray text;
    text.reserve(bytes + 512);
    for (int i = 0; text.size() < bytes; ++i) {
        text += "[Good]\r\nnickname = li_gun01_mark" + QByteArray::number(i)
            + "\r\nequipment = li_gun01_mark" + QByteArray::number(i)
            + "\r\ncategory = equipment\r\nprice = " + QByteArray::number(600 + i)
            + "\r\nitem_icon = equipment\\models\\commodities\\nn_icons\\EQUIPICON_gun.3db"
              "\r\ncombinable = true\r\nids_name = 263001\r\nids_info = 264001"
              "\r\nshop_archetype = equipment\\models\\weapons\\li_gun01.cmp"
              "\r\nmaterial_library = equipment\\models\\weapons\\li_gun01.mat\r\n\r\n";
    }
    return text;
}

struct Folder {
    explicit Folder(qsizetype bytes)
        : path(dir.filePath(QStringLiteral("weapon_good.ini")))
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(goodsFile(bytes)) < 0)
            std::abort();
    }
    QTemporaryDir dir;
    QString path;
};

// The floor: read the whole file, write it to a new file beside it, flush
// that, rename it over the old one.
void copyOver(const QByteArray &path, const QByteArray &temporary, bool flushFolder = false)
{
    const int in = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    QByteArray content;
    struct stat st;
    ::fstat(in, &st);
    content.resize(st.st_size);
    qsizetype used = 0;
    while (used < content.size()) {
        const ssize_t n = ::read(in, content.data() + used, size_t(content.size() - used));
        if (n <= 0)
            break;
        used += n;
    }
    ::close(in);
    const int out = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    qsizetype written = 0;
    while (written < used) {
        const ssize_t n = ::write(out, content.constData() + written, size_t(used - written));
        if (n <= 0)
            break;
        written += n;
    }
    ::fsync(out);
    ::close(out);
    ::rename(temporary.constData(), path.constData());
    if (flushFolder) {
        const int folder = ::open(QFile::encodeName(QFileInfo(QFile::decodeName(path)).path()).constData(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::fsync(folder);
        ::close(folder);
    }
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Times `measured` against `reference` in the same iterations, in turn, each
// on a file of its own in a folder of its own, so that a slow spell of the
// shared disk falls on both. The first goes first on even iterations, the
// second on odd ones. The iteration time is the measured one; the counter
// "reference" holds the reference's mean, in seconds. `prepare` runs before
// each measured turn, off the clock.
template <typename Measured, typename Reference, typename Prepare = void (*)()>
void sideBySide(benchmark::State &state, Measured measured, Reference reference, Prepare prepare = [] {})
{
    double referenceSeconds = 0;
    bool referenceFirst = true;
    for (auto _ : state) {
        double measuredSeconds = 0;
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == referenceFirst) {
                const Clock::time_point start = Clock::now();
                reference();
                referenceSeconds += secondsSince(start);
            } else {
                prepare();
                const Clock::time_point start = Clock::now();
                measured();
                measuredSeconds = secondsSince(start);
            }
        }
        state.SetIterationTime(measuredSeconds);
        referenceFirst = !referenceFirst;
    }
    state.counters["reference"] = benchmark::Counter(referenceSeconds, benchmark::Counter::kAvgIterations);
}

// Puts `content` back as the file and waits for it to reach the disk, so that
// a write that grows the file meets the same file on every iteration.
void restore(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.flush()
        || ::fsync(file.handle()) != 0)
        std::abort();
}

// One answer of a run: a key set in the run's own record at the file's end.
void recordWrite(benchmark::State &state, bool flushFolder)
{
    Folder mine(state.range(0));
    Folder theirs(state.range(0));
    const ini::ProfileFile file(mine.path);
    ini::Record record;
    if (!file.appendRecord(u"Good", u"nickname", QStringLiteral("li_bench"), &record))
        std::abort();
    const QByteArray path = QFile::encodeName(theirs.path);
    const QByteArray temporary = path + ".copy";
    int round = 0;
    sideBySide(
        state,
        [&] {
            if (!file.setRecordKey(u"Good", record, u"price", QString::number(++round % 10)))
                std::abort();
        },
        [&] { copyOver(path, temporary, flushFolder); });
}

class Answers : public weapon::Prompt, public weapon::Question {
public:
    std::optional<QString> getText(const QString &, const QString &) override { return QStringLiteral("li_bench"); }
    bool ask(Kind, const QString &) override { return true; }
};

// A whole New Weapon run: eleven writes, against eleven copies.
void wholeRun(benchmark::State &state, bool flushFolder)
{
    Folder mine(state.range(0));
    Folder theirs(state.range(0));
    const QByteArray original = goodsFile(state.range(0));
    const QByteArray path = QFile::encodeName(theirs.path);
    const QByteArray temporary = path + ".copy";
    Answers answers;
    sideBySide(
        state,
        [&] {
            weapon::WeaponSequence sequence(answers, answers, [&] { return mine.path; });
            if (sequence.run(QStringLiteral("Form1")).error)
                std::abort();
        },
        [&] {
            for (int i = 0; i < 11; ++i)
                copyOver(path, temporary, flushFolder);
        },
        [&] { restore(mine.path, original); });
}

constexpr int64_t kGameFile = 60 * 1000;
constexpr int64_t kBigFile = 60 * 1000 * 1000;

// Manual time: the flushes to disk are most of a small write's cost, and each
// figure's own clock leaves its reference out.
BENCHMARK_CAPTURE(recordWrite, plain, false)->Arg(kGameFile)->Arg(kBigFile)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(wholeRun, plain, false)->Arg(kGameFile)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(recordWrite, flushingFolder, true)->Arg(kGameFile)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(wholeRun, flushingFolder, true)->Arg(kGameFile)->Unit(benchmark::kMillisecond)->UseManualTime();

// Keeps each figure and its reference (the median, with repetitions) by name.
class Collector : public benchmark::ConsoleReporter {
public:
    struct Times {
        double measured; // milliseconds
        double reference;
    };

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const auto reference = run.counters.find("reference");
            if (reference == run.counters.end()
                || (run.run_type != Run::RT_Iteration && run.aggregate_name != "median"))
                continue;
            times[run.run_name.function_name + "/" + run.run_name.args] =
                Times{run.GetAdjustedRealTime(), reference->second.value * 1000};
        }
    }
    std::map<std::string, Times> times;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    struct Figure {
        const char *what;
        std::string name;
        double goal; // 0: shown, not judged
    };
    const std::string game = "/" + std::to_string(kGameFile);
    const std::string big = "/" + std::to_string(kBigFile);
    const Figure figures[] = {
        {"one record write, 60 MB file (reference: read, write, fsync, rename)", "recordWrite/plain" + big, 1.2},
        {"one record write, 60 KB file (reference: the same)", "recordWrite/plain" + game, 1.5},
        {"a whole New Weapon run, 60 KB file (reference: 11 times the same)", "wholeRun/plain" + game, 1.5},
        // Where a small file's time goes: the folder's flush, which a write
        // that must survive a power cut cannot leave out.
        {"one record write, 60 KB file (reference: the same and the folder flushed)",
         "recordWrite/flushingFolder" + game, 0},
        {"a whole New Weapon run, 60 KB file (reference: 11 times the same and the folder flushed)",
         "wholeRun/flushingFolder" + game, 0},
    };
    std::printf("\n| figure | Quorvik | reference | ratio | goal |\n|---|---|---|---|---|\n");
    bool met = true;
    for (const Figure &figure : figures) {
        const auto found = collector.times.find(figure.name);
        if (found == collector.times.end())
            continue;
        const Collector::Times &times = found->second;
        const double ratio = times.measured / times.reference;
        std::printf("| %s | %.2f ms | %.2f ms | %.2fx | ", figure.what, times.measured, times.reference, ratio);
        if (figure.goal == 0) {
            std::printf("- |\n");
            continue;
        }
        met = met && ratio <= figure.goal;
        std::printf("<= %.1fx%s |\n", figure.goal, ratio <= figure.goal ? "" : " (not met)");
    }
    return met ? 0 : 1;
}
