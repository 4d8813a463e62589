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

void reference(benchmark::State &state)
{
    Folder folder(state.range(0));
    const QByteArray path = QFile::encodeName(folder.path);
    const QByteArray temporary = path + ".copy";
    for (auto _ : state)
        copyOver(path, temporary);
}

// One answer of a run: a key set in the run's own record at the file's end.
void recordWrite(benchmark::State &state)
{
    Folder folder(state.range(0));
    const ini::ProfileFile file(folder.path);
    ini::Record record;
    if (!file.appendRecord(u"Good", u"nickname", QStringLiteral("li_bench"), &record))
        std::abort();
    int round = 0;
    for (auto _ : state) {
        if (!file.setRecordKey(u"Good", record, u"price", QString::number(++round)))
            std::abort();
    }
}

class Answers : public weapon::Prompt, public weapon::Question {
public:
    std::optional<QString> getText(const QString &, const QString &) override { return QStringLiteral("li_bench"); }
    bool ask(Kind, const QString &) override { return true; }
};

// A whole New Weapon run: eleven writes.
void wholeRun(benchmark::State &state)
{
    Folder folder(state.range(0));
    Answers answers;
    for (auto _ : state) {
        weapon::WeaponSequence sequence(answers, answers, [&] { return folder.path; });
        if (sequence.run(QStringLiteral("Form1")).error)
            std::abort();
    }
}

// The same, and the folder flushed after the rename, as a write that must
// survive a power cut needs: not part of the goals, it shows where a small
// file's time goes.
void referenceFlushingFolder(benchmark::State &state)
{
    Folder folder(state.range(0));
    const QByteArray path = QFile::encodeName(folder.path);
    const QByteArray temporary = path + ".copy";
    for (auto _ : state)
        copyOver(path, temporary, true);
}

void elevenCopies(benchmark::State &state)
{
    Folder folder(state.range(0));
    const QByteArray path = QFile::encodeName(folder.path);
    const QByteArray temporary = path + ".copy";
    for (auto _ : state) {
        for (int i = 0; i < 11; ++i)
            copyOver(path, temporary);
    }
}

constexpr int64_t kGameFile = 60 * 1000;
constexpr int64_t kBigFile = 60 * 1000 * 1000;

// Real time: the flushes to disk are most of a small write's cost.
BENCHMARK(reference)->Arg(kGameFile)->Arg(kBigFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(referenceFlushingFolder)->Arg(kGameFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(recordWrite)->Arg(kGameFile)->Arg(kBigFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(elevenCopies)->Arg(kGameFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(wholeRun)->Arg(kGameFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the real time of every run (the median, with repetitions) by name.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                times[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> times;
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
        std::string measured;
        std::string reference;
        double goal;
    };
    const std::string game = "/" + std::to_string(kGameFile);
    const std::string big = "/" + std::to_string(kBigFile);
    const Figure figures[] = {
        {"one record write, 60 MB file", "recordWrite" + big, "reference" + big, 1.2},
        {"one record write, 60 KB file", "recordWrite" + game, "reference" + game, 1.5},
        {"a whole New Weapon run, 60 KB file", "wholeRun" + game, "elevenCopies" + game, 1.5},
    };
    // Shown, not judged: the folder's flush against the plain reference.
    const Figure shown = {"(the reference with the folder flushed too, 60 KB)", "referenceFlushingFolder" + game,
                          "reference" + game, 0};
    std::printf("\n| figure | Quorvik | reference | ratio | goal |\n|---|---|---|---|---|\n");
    bool met = true;
    for (const Figure &figure : figures) {
        const auto measured = collector.times.find(figure.measured);
        const auto reference = collector.times.find(figure.reference);
        if (measured == collector.times.end() || reference == collector.times.end())
            continue;
        const double ratio = measured->second / reference->second;
        met = met && ratio <= figure.goal;
        std::printf("| %s | %.2f ms | %.2f ms | %.2fx | <= %.1fx |\n", figure.what, measured->second,
                    reference->second, ratio, figure.goal);
    }
    const auto withFolder = collector.times.find(shown.measured);
    const auto plain = collector.times.find(shown.reference);
    if (withFolder != collector.times.end() && plain != collector.times.end())
        std::printf("| %s | %.2f ms | %.2f ms | %.2fx | - |\n", shown.what, withFolder->second, plain->second,
                    withFolder->second / plain->second);
    return met ? 0 : 1;
}
