// Writing 2 GB through CAsyncFile in 1 MiB pieces against dd writing the same amount
// with the same block size, direct, into the same folder. The "ratio" counter is
// CAsyncFile time / dd time.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "foundation/AsyncFile.h"
#include "platform/folders/Folders.h"

extern char** environ;

#include "BenchTools.h"

using namespace velmor;

namespace {

constexpr int64_t kBlock = 1 << 20;
// 2048 blocks of 1 MiB make 2147483648 bytes for each side.
constexpr int64_t kBlocks = 2048;

struct Fixture {
    // The process id keeps two runs at once off each other's file. Both writers use this path in
    // turn, and each unlinks it when done.
    std::string path = Folder_Get(FolderKind::Temp) + "/velmor_bench_" + std::to_string(getpid()) + ".bin";
    std::vector<uint8_t> block = std::vector<uint8_t>(size_t(kBlock), 0x5A);

    ~Fixture() { unlink(path.c_str()); }

    bool AsyncWrite()
    {
        CAsyncFile file;
        if (!file.Open(CFilePathPtr(CStr(path.c_str())))) return false;
        bool ok = true;
        for (int64_t i = 0; i < kBlocks && ok; ++i) ok = file.Write(block.data(), kBlock);
        // Close comes first in the expression so that it runs even after a failed write; its own
        // failure also counts.
        ok = file.Close() && ok;
        unlink(path.c_str());
        return ok;
    }

    bool DdWrite()
    {
        std::vector<std::string> args = {"dd", "if=/dev/zero", "of=" + path, "bs=" + std::to_string(kBlock),
                                          "count=" + std::to_string(kBlocks), "oflag=direct", "status=none"};
        bool ok = Bench_RunTool(std::move(args));
        unlink(path.c_str());
        return ok;
    }
};

template <class Run>
double Seconds(Run run, bool& ok)
{
    auto start = std::chrono::steady_clock::now();
    ok = run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_AsyncFileWrite(benchmark::State& state)
{
    Fixture f;
    double ours = 0, dd = 0;
    for (auto _ : state) {
        bool ok = false;
        // dd runs off the benchmark's clock and is timed by Seconds alone, so the reported time is
        // that of CAsyncFile.
        state.PauseTiming();
        dd += Seconds([&f] { return f.DdWrite(); }, ok);
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("dd could not write the file");
            break;
        }
        ours += Seconds([&f] { return f.AsyncWrite(); }, ok);
        if (!ok) {
            state.SkipWithError("CAsyncFile could not write the file");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBlock * kBlocks);
    // With 3 s for CAsyncFile and 2.5 s for dd the ratio is 1.2; below 1 means CAsyncFile was
    // faster.
    state.counters["ratio"] = dd > 0 ? ours / dd : 0;
    state.counters["dd_ms"] = benchmark::Counter(dd * 1000, benchmark::Counter::kAvgIterations);
}

}  // namespace

// Wall time is used because time spent waiting for the disk would not show in the thread's CPU
// time.
BENCHMARK(BM_AsyncFileWrite)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
