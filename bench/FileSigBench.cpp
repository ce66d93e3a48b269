// FileSig_Get against the plain work it stands for: stat(2), then three 1000-byte reads
// of the same files chained through zlib's crc32, in the same run; for a new file (not
// in the cache), for a verified one, and from 8 threads on distinct files. Sap_Compact
// of 50,000 entries against copying the same live records and writing the same map
// with plain pread/pwrite (1 MiB writes). "ratio" is our time / the plain time.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "analysis/FileSigDb.h"
#include "analysis/SapStore.h"
#include "platform/folders/Folders.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

// Compares the signature cache and the compaction of the record store with the same work done by
// plain system calls. SigBench sets up Files and the cache, checks FileSig_Get against PlainSig on
// a few files, then lets Timed run both over all files with the same number of threads.
// BM_SapCompact50000 refills the store in each iteration, compacts it once, checks the result and
// times PlainCompact on a data file of the same layout. The ratios come from sums taken with one
// clock, while the benchmark's own timer is paused for the plain side.
constexpr int kFiles = 2048;
constexpr size_t kFileBytes = 64 * 1024;
constexpr int kThreads = 8;

struct Sig3 {
    uint32_t c1 = 0, c2 = 0, c3 = 0;
};

// The plain work: the attributes, then the three samples and their chained CRCs.
Sig3 PlainSig(const std::string& path)
{
    Sig3 r;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return r;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return r;
    const int64_t size = st.st_size;
    // For 65,536 bytes the tail is 1000 and the reads start at 0, 32,768 and 64,536. Below 3000
    // bytes the tail shrinks to a third, so in a file of 1500 bytes the last read starts at 1000.
    const int64_t tail = std::min<int64_t>(size / 3, 1000);
    const int64_t offsets[3] = {0, size / 2, size - tail};
    uint8_t buffer[1000];
    uint32_t* out[3] = {&r.c1, &r.c2, &r.c3};
    uLong start = 0;
    // The order counts: each CRC goes on from the one before, so c3 depends on all three samples.
    // A failed read counts as zero bytes.
    for (int i = 0; i < 3; ++i) {
        const ssize_t n = pread(fd, buffer, sizeof buffer, offsets[i]);
        *out[i] = uint32_t(crc32(start, buffer, uInt(std::max<ssize_t>(n, 0))));
        // Our chain goes on from the result itself; zlib goes on from its complement.
        start = *out[i] ^ 0xFFFFFFFFul;
    }
    close(fd);
    return r;
}

struct Files {
    fs::path folder = fs::path(Folder_Get(FolderKind::Temp)) / ("velmor_bench_sig_" + std::to_string(getpid()));
    std::vector<std::string> paths;
    std::vector<CStr> texts;

    Files()
    {
        fs::create_directories(folder / "Mic");
        std::vector<uint8_t> bytes(kFileBytes);
        for (int f = 0; f < kFiles; ++f) {
            // The odd factor 101 gives 256 different fills before they repeat: files 0 and 256
            // hold the same bytes and differ only by path.
            for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 13 + size_t(f) * 101 + (i >> 8));
            const std::string path = (folder / ("media" + std::to_string(f) + ".bin")).string();
            FILE* out = std::fopen(path.c_str(), "wb");
            if (out) {
                std::fwrite(bytes.data(), 1, bytes.size(), out);
                std::fclose(out);
            }
            paths.push_back(path);
            texts.emplace_back(path.c_str());
        }
    }
    ~Files() { fs::remove_all(folder); }
};

double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs work(file index) over all files on `threads` threads, each on its own share.
template <class Work>
double Timed(int threads, Work work)
{
    const auto start = std::chrono::steady_clock::now();
    if (threads == 1) {
        for (int f = 0; f < kFiles; ++f) work(f);
    } else {
        // With 8 threads, thread 3 takes files 3, 11, 19 and so on, 256 in all, and no file is
        // shared. Starting and joining the threads is part of the time, for both sides alike.
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([t, threads, &work] {
                for (int f = t; f < kFiles; f += threads) work(f);
            });
        for (std::thread& th : pool) th.join();
    }
    return Since(start);
}

volatile uint32_t g_sink;

void SigBench(benchmark::State& state, bool verified, int threads)
{
    // Declared before FileSig_Init and destroyed after FileSig_Kill, because the cache is given
    // its Mic folder.
    Files files;
    if (!FileSig_Init(CStr((files.folder / "Mic").c_str()))) {
        state.SkipWithError("no signature cache");
        return;
    }
    // A ratio means nothing if the two sides compute different values, so four files are compared
    // before timing starts.
    for (int f = 0; f < 4; ++f) {
        const MediaSig ours = FileSig_Get(files.texts[f]);
        const Sig3 plain = PlainSig(files.paths[f]);
        if (ours.crc1 != plain.c1 || ours.crc2 != plain.c2 || ours.crc3 != plain.c3 || ours.size != kFileBytes) {
            state.SkipWithError("signatures differ from the plain computation");
            FileSig_Kill();
            return;
        }
    }
    // Puts each file through the cache once, so that the verified runs find known files from the
    // first iteration.
    for (int f = 0; f < kFiles; ++f) FileSig_Get(files.texts[f]);
    double ours = 0, plain = 0, read = 0;
    for (auto _ : state) {
        if (!verified) {
            // The signature read alone, without the cache's lookups and file writes.
            state.PauseTiming();
            read += Timed(threads, [&](int f) {
                bool ok = false;
                g_sink = MediaSig_Read(files.texts[f], ok).crc3;
            });
            state.ResumeTiming();
            state.PauseTiming();
            // Forgets each file so that the next pass meets new ones; after the warm-up above it
            // would otherwise measure the verified case.
            for (int f = 0; f < kFiles; ++f) FileSig_Remove(files.texts[f]);
            state.ResumeTiming();
        }
        ours += Timed(threads, [&](int f) { g_sink = FileSig_Get(files.texts[f]).crc3; });
        state.PauseTiming();
        plain += Timed(threads, [&](int f) { g_sink = PlainSig(files.paths[f]).c3; });
        state.ResumeTiming();
    }
    FileSig_Kill();
    // Figures are per file over all iterations: 5 * 2048 = 10,240 files in 0.1024 s are 10 us.
    // With 8 threads this is wall time shared out over the files, not the time of a single call.
    const double n = double(state.iterations()) * kFiles;
    state.counters["ours_us"] = ours / n * 1e6;
    state.counters["plain_us"] = plain / n * 1e6;
    state.counters["ratio"] = plain > 0 ? ours / plain : 0;
    if (!verified) state.counters["read_only_ratio"] = plain > 0 ? read / plain : 0;
}

void BM_FileSigGetNew(benchmark::State& state) { SigBench(state, false, 1); }
void BM_FileSigGetVerified(benchmark::State& state) { SigBench(state, true, 1); }
void BM_FileSigGetNew8Threads(benchmark::State& state) { SigBench(state, false, kThreads); }
void BM_FileSigGetVerified8Threads(benchmark::State& state) { SigBench(state, true, kThreads); }

constexpr uint32_t kEntries = 50000;

// Each index gives its own signature, and the same one each time, which makes the second round of
// writes replace records instead of adding them.
MediaSig EntrySig(uint32_t i) { return MediaSig{i, i * 7, i * 11, 5000u + i, 0x01d0000000000000ull + i}; }

// The plain work of a compaction: the live records copied into a new file, the new
// map written, the copy put in place.
bool PlainCompact(const fs::path& folder, const std::vector<std::pair<uint64_t, int32_t>>& live)
{
    const std::string from = (folder / "plain.data").string(), to = from + "~";
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open(to.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = in >= 0 && out >= 0;
    // Records read one by one, written in 1 MiB pieces.
    std::vector<uint8_t> block(1 << 20);
    size_t held = 0;
    off_t written = 0;
    for (const auto& [offset, size] : live) {
        if (!ok) break;
        // A record is never split over two blocks. Of the 300-byte records 3495 fit, 1,048,500
        // bytes, so 50,000 take 14 writes here and a last one of 1070 records after the loop.
        if (held + size_t(size) > block.size()) {
            ok = pwrite(out, block.data(), held, written) == ssize_t(held);
            written += off_t(held);
            held = 0;
        }
        ok = ok && pread(in, block.data() + held, size_t(size), off_t(offset)) == size;
        held += size_t(size);
    }
    ok = ok && pwrite(out, block.data(), held, written) == ssize_t(held);
    std::vector<uint8_t> map(16 + live.size() * kSapEntryBytes, 0x5A);
    const int mapFd = open((folder / "plain.map").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ok = ok && mapFd >= 0 && pwrite(mapFd, map.data(), map.size(), 0) == ssize_t(map.size());
    // fsync comes before rename, so that the old name cannot come to stand for data not yet on
    // disk.
    ok = ok && fsync(out) == 0 && rename(to.c_str(), from.c_str()) == 0;
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    if (mapFd >= 0) close(mapFd);
    return ok;
}

void BM_SapCompact50000(benchmark::State& state)
{
    const fs::path folder = fs::path(Folder_Get(FolderKind::Temp)) / ("velmor_bench_sap_" + std::to_string(getpid()));
    double ours = 0, plain = 0;
    const std::vector<uint8_t> small(200, 0x11), large(300, 0x22);
    for (auto _ : state) {
        state.PauseTiming();
        // A compacted store has nothing left to drop, so each iteration starts from an empty
        // folder.
        fs::remove_all(folder);
        fs::create_directories(folder);
        bool ok = Sap_Init(CStr(folder.c_str()), CStr());
        // Every record rewritten once at the end: 25 MB in the file, 15 MB live.
        for (uint32_t i = 0; i < kEntries && ok; ++i) ok = Sap_WriteRecord(kSapMediaInfo, EntrySig(i), small.data(), 200);
        for (uint32_t i = 0; i < kEntries && ok; ++i) ok = Sap_WriteRecord(kSapMediaInfo, EntrySig(i), large.data(), 300);
        // The same layout for the plain copy.
        std::vector<std::pair<uint64_t, int32_t>> live;
        {
            std::vector<uint8_t> data(size_t(kEntries) * 500, 0x33);
            FILE* out = std::fopen((folder / "plain.data").c_str(), "wb");
            ok = ok && out && std::fwrite(data.data(), 1, data.size(), out) == data.size();
            if (out) std::fclose(out);
            // The live records lie behind 10,000,000 bytes of replaced ones: record 0 is at
            // 10,000,000, record 1 at 10,000,300, and the last ends at 25,000,000, the end of
            // plain.data.
            for (uint32_t i = 0; i < kEntries; ++i) live.emplace_back(uint64_t(kEntries) * 200 + uint64_t(i) * 300, 300);
        }
        if (!ok) {
            state.SkipWithError("the store could not be filled");
            Sap_Kill();
            break;
        }
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        Sap_Compact();
        ours += Since(start);
        state.PauseTiming();
        ok = fs::file_size(folder / "Sap1.data") == uint64_t(kEntries) * 300 && Sap_GetCount() == kEntries;
        start = std::chrono::steady_clock::now();
        // PlainCompact stands first so that it runs and is timed even when the check of our file
        // failed.
        ok = PlainCompact(folder, live) && ok;
        plain += Since(start);
        Sap_Kill();
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("compaction left the wrong data");
            break;
        }
    }
    // Both breaks lead here too, and Sap_Kill has been called on each path by then.
    fs::remove_all(folder);
    state.counters["ours_ms"] = benchmark::Counter(ours * 1000, benchmark::Counter::kAvgIterations);
    state.counters["plain_ms"] = benchmark::Counter(plain * 1000, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = plain > 0 ? ours / plain : 0;
}

}  // namespace

BENCHMARK(BM_FileSigGetNew)->Iterations(5)->UseRealTime();
BENCHMARK(BM_FileSigGetVerified)->Iterations(5)->UseRealTime();
BENCHMARK(BM_FileSigGetNew8Threads)->Iterations(5)->UseRealTime();
BENCHMARK(BM_FileSigGetVerified8Threads)->Iterations(5)->UseRealTime();
BENCHMARK(BM_SapCompact50000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
