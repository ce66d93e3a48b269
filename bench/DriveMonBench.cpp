// The drive monitor's folder watch over a folder of 10,000 media files, beside
// `find DIR -maxdepth 1 -printf '%T@ %s %p\n'` in the same run: a full rescan (the path
// of drive roots and FAT folders, forced here by moving the folder's time) and a poll of
// an unchanged folder (one stat). "ratio" is ours / peer's (aim: rescan <= 1.5).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchTools.h"
#include "browser/drivemon/DriveMon.h"
#include "browser/drivemon/DriveMonHC.h"
#include "media/FileTypes.h"

namespace {

namespace fs = std::filesystem;
using namespace velmor;

constexpr int kFiles = 10000;

struct Fixture {
    fs::path folder;
    std::unique_ptr<CDriveMonHC> hc;

    Fixture()
    {
        FileTypes_Init();
        folder = fs::temp_directory_path() / ("velmor-drivemon-bench-" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        const char* extensions[] = {".mp3", ".wav", ".mp4", ".jpg", ".flac"};
        for (int i = 0; i < kFiles; ++i)
            std::ofstream(folder / ("clip" + std::to_string(i) + extensions[i % 5])) << i;
        hc = std::make_unique<CDriveMonHC>(false);
        std::vector<CFilePathPtr> entries;
        hc->Watch(CFilePathPtr(CStr(folder.c_str())), entries, false);
        if (entries.size() != size_t(kFiles)) std::fprintf(stderr, "listed %zu of %d\n", entries.size(), kFiles);
    }
    ~Fixture() { fs::remove_all(folder); }

    // Moves the folder's time so that the next poll rescans it.
    void Touch(long step) const
    {
        const timespec times[2] = {{0, UTIME_OMIT}, {1700000000 + step, 0}};
        utimensat(AT_FDCWD, folder.c_str(), times, 0);
    }
};

Fixture& F()
{
    static Fixture f;
    return f;
}

double Find(const Fixture& f)
{
    const auto start = std::chrono::steady_clock::now();
    Bench_RunTool({"sh", "-c", "exec find \"$1\" -maxdepth 1 -printf '%T@ %s %p\\n' > /dev/null", "find",
                   f.folder.string()});
    return Bench_Since(start);
}

void BM_RescanBesideFind(benchmark::State& state)
{
    Fixture& f = F();
    double ours = 0, peer = 0;
    long step = 0;
    for (auto _ : state) {
        f.Touch(++step);
        const auto start = std::chrono::steady_clock::now();
        f.hc->Poll();
        ours += Bench_Since(start);
        peer += Find(f);
    }
    std::vector<DriveMonFileEvent> events;
    DriveMon_TakeFileEvents(events);
    if (!events.empty()) state.SkipWithError("an unchanged folder gave notices");
    state.counters["ours_ms"] = ours * 1000 / double(state.iterations());
    state.counters["find_ms"] = peer * 1000 / double(state.iterations());
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}
BENCHMARK(BM_RescanBesideFind)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_UnchangedPollBesideFind(benchmark::State& state)
{
    Fixture& f = F();
    double ours = 0, peer = 0;
    f.hc->Poll();  // takes in the last time set
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        f.hc->Poll();
        ours += Bench_Since(start);
        peer += Find(f);
    }
    state.counters["ours_ms"] = ours * 1000 / double(state.iterations());
    state.counters["find_ms"] = peer * 1000 / double(state.iterations());
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}
BENCHMARK(BM_UnchangedPollBesideFind)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
