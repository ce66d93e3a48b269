// Collecting the cache files not used for 3 hours among 100,000 files of one folder,
// beside `find DIR -maxdepth 1 -type f ( -iname '*.~askm' -o ... ) -amin +179` in the
// same run. Half the files were last read 5 hours ago, the rest just now; a tenth bear
// other names. "ratio" is ours / peer's (aim: <= 1.5).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BenchTools.h"
#include "analysis/CacheMaint.h"

namespace {

namespace fs = std::filesystem;
using namespace velmor;

constexpr int kFiles = 100000;

struct Fixture {
    fs::path folder;
    std::vector<CStr> kinds;
    // Counted as the files are made, so one that could not be opened is not expected either; with
    // all 100,000 made it is 50,000.
    size_t expected = 0;

    Fixture()
    {
        CacheMaint_ListKinds(kinds);
        // The process id keeps simultaneous runs apart, and clearing the folder keeps leftovers
        // out of the count.
        folder = fs::temp_directory_path() / ("velmor-cachemaint-bench-" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        // Only the access time is set back; UTIME_OMIT leaves the modification time alone. Five
        // hours are 300 minutes, well past both the collector's 3 hours and find's 179 minutes.
        const timespec old[2] = {{time(nullptr) - 5 * 3600, 0}, {0, UTIME_OMIT}};
        for (int i = 0; i < kFiles; ++i) {
            // The index i % 9 runs from 0 to 8, so the list must hold at least nine kinds.
            const std::string name = std::to_string(i) + (i % 10 == 9 ? ".txt" : "." + kinds[i % 9].ToUtf8());
            const fs::path path = folder / name;
            const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
            if (fd < 0) continue;
            if (i % 2 == 0) {
                futimens(fd, old);
                if (i % 10 != 9) ++expected;
            }
            close(fd);
        }
    }
    ~Fixture() { fs::remove_all(folder); }
};

Fixture& F()
{
    static Fixture f;
    return f;
}

double Find(const Fixture& f)
{
    std::string names;
    for (const CStr& kind : f.kinds) names += (names.empty() ? "" : " -o ") + std::string("-iname '*.") + kind.ToUtf8() + "'";
    const auto start = std::chrono::steady_clock::now();
    // The folder goes in as $1, so its path needs no quoting inside the script. The shell's start
    // is part of the measured time.
    Bench_RunTool({"sh", "-c", "exec find \"$1\" -maxdepth 1 -type f \\( " + names + " \\) -amin +179 -printf '%A@ %s %p\\n' > /dev/null",
                   "find", f.folder.string()});
    return Bench_Since(start);
}

void BM_CollectOldBesideFind(benchmark::State& state)
{
    // The first call builds the folder, ahead of the loop, so making the files is not timed.
    Fixture& f = F();
    double ours = 0, peer = 0;
    std::vector<CacheFileEntry> found;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        CacheMaint_CollectOldFiles(CStr(f.folder.c_str()), 3, f.kinds, found);
        ours += Bench_Since(start);
        peer += Find(f);
    }
    if (found.size() != f.expected) state.SkipWithError("collected a different number of files");
    state.counters["files"] = double(found.size());
    state.counters["ours_ms"] = ours * 1000 / double(state.iterations());
    state.counters["find_ms"] = peer * 1000 / double(state.iterations());
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}
// The library's own time spans both sides together; only the counters tell them apart.
BENCHMARK(BM_CollectOldBesideFind)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
