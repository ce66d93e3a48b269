// The parsing manager against a plain std::thread pool doing the same work in the same
// run: 200 short jobs, each a fixed amount of CPU work plus its progress file (opened,
// locked, written at start and at its end), on 1, 2, 4 and 8 workers. And the cost of
// following 50 jobs that another instance runs, polled once a second, against reading
// and checking the same 50 records with pread and zlib's crc32. "ratio" is our time /
// the plain time.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchTools.h"
#include "analysis/FileSigDb.h"
#include "analysis/ParseJob.h"
#include "analysis/ParsingMgr.h"
#include "analysis/ParsingMonitor.h"
#include "foundation/AppVersion.h"
#include "foundation/SysTimer.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

constexpr int kJobs = 200;
constexpr int kWork = 200000;
// Must not exceed kJobs, because the polling benchmark takes its paths from the first kRemote
// entries of media.
constexpr int kRemote = 50;

// Keeps the settings records and every file of the run out of the real home folder.
CBenchHome s_home{"velmor_bench_parse"};

// Each step needs the previous value and the result goes into a checked sum, so the loop cannot be
// skipped. Unsigned overflow wraps, which keeps the result the same on every run.
uint64_t CpuWork(uint64_t seed)
{
    uint64_t x = seed;
    for (int i = 0; i < kWork; ++i) x = x * 6364136223846793005ull + 1442695040888963407ull;
    return x;
}

// Shared by both benchmarks and built on the first TheFiles() call. It is destroyed at exit before
// s_home, which was constructed earlier, so its folder is removed while s_home still exists.
struct Files {
    fs::path folder = fs::path(std::getenv("VELMOR_HOME") ? std::getenv("VELMOR_HOME") : "/tmp") / "parse";
    fs::path cache = folder / "cache";
    std::vector<std::string> media;
    uint64_t expected = 0;

    Files()
    {
        fs::create_directories(cache);
        for (int j = 0; j < kJobs; ++j) {
            std::string name = std::to_string(j);
            name += ".wav";
            const std::string path = (folder / name).string();
            // The fill byte and the index written over the start give each file content of its
            // own: file 3 is its index as an int and then bytes of value 3.
            std::vector<uint8_t> bytes(4096, uint8_t(j));
            std::memcpy(bytes.data(), &j, sizeof j);
            FILE* out = std::fopen(path.c_str(), "wb");
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
            media.push_back(path);
            // Wrapping addition gives the same total in any order, so this sum can be compared
            // with those of the threaded runs whatever order the jobs finish in.
            expected += CpuWork(uint64_t(j));
        }
        // Signatures come from the cache, as in a run that saw the media before.
        FileSig_Init(CStr(folder.string().c_str()));
        for (const std::string& path : media) FileSig_Get(CStr(path.c_str()));
    }
    ~Files()
    {
        FileSig_Kill();
        fs::remove_all(folder);
    }
    void ClearCache()
    {
        for (const auto& entry : fs::directory_iterator(cache)) fs::remove(entry.path());
    }
};

Files& TheFiles()
{
    static Files files;
    return files;
}

std::atomic<uint64_t> s_sum{0};

class CBenchJob : public CParseJob {
public:
    CBenchJob(const std::string& path, uint64_t seed) : CParseJob(CStr(path.c_str()), kParseAudio), m_seed(seed) {}
    // One call does the whole job: the sum is added first, then progress goes to 100 in the
    // finalising state. RunOurs afterwards asks IsComplete, so the job must still get from
    // finalising to complete before it leaves the manager.
    void Step(double now, uint32_t paused) override
    {
        CCritLock lock(m_lock);
        s_sum += CpuWork(m_seed);
        UpdateProgress(now, paused, kJobFinalising, 100.0f);
    }

private:
    uint64_t m_seed;
};

struct Done : CParsingListener {
    void OnParseJobEvent(CParseJob*, int32_t type) override
    {
        if (type != kParseJobLeft) return;
        std::lock_guard<std::mutex> lock(mutex);
        // Notified with the mutex held: Wait cannot return, and RunOurs cannot destroy this
        // object, until the notifying thread has finished with cv.
        if (++left == kJobs) cv.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate is tested before sleeping, so nothing is missed if the last job left
        // before Wait was called.
        cv.wait(lock, [&] { return left == kJobs; });
    }
    std::mutex mutex;
    std::condition_variable cv;
    int left = 0;
};

double RunOurs(int workers)
{
    Files& files = TheFiles();
    CParsingMgr* mgr = new CParsingMgr(CStr(files.cache.string().c_str()));
    mgr->SetThreadCount(workers);
    Done done;
    mgr->AddListener(&done);
    std::vector<CBenchJob*> jobs;
    for (int j = 0; j < kJobs; ++j) jobs.push_back(new CBenchJob(files.media[size_t(j)], uint64_t(j)));
    // Reset before the first QueueJob, because a worker may add to it as soon as a job is queued.
    s_sum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (CBenchJob* job : jobs) mgr->QueueJob(job);
    done.Wait();
    const double seconds = Bench_Since(start);
    int complete = 0;
    for (CBenchJob* job : jobs) {
        complete += job->IsComplete();
        job->Release();
    }
    // done lives on this stack frame, so the manager must stop knowing it before the function
    // returns.
    mgr->RemoveListener(&done);
    mgr->Release();
    if (complete != kJobs || s_sum != files.expected) std::fprintf(stderr, "ours: wrong result\n");
    return seconds;
}

// The same file work by hand: open (user-only, no links), lock, empty, write a running
// record; after the CPU work, write the complete record and close.
void PlainRecord(int fd, int32_t state, uint32_t beacon)
{
    ProgressRecord record;
    record.version = GetAppVersion();
    record.state = state;
    record.progress = state == kRecordComplete ? 100.0f : 0.0f;
    record.beacon = beacon;
    uint8_t bytes[kProgressRecordSize];
    ProgressRecord_Encode(record, bytes);
    if (pwrite(fd, bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) std::fprintf(stderr, "plain: short write\n");
}

double RunPlain(int workers)
{
    Files& files = TheFiles();
    std::vector<std::string> paths;
    for (const std::string& m : files.media)
        paths.push_back(ParsingMonitor_PathOf(FileSig_Get(CStr(m.c_str())), CStr(files.cache.string().c_str()), kParseAudio).ToUtf8());
    std::atomic<int> next{0};
    std::atomic<uint64_t> sum{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < workers; ++t) {
        pool.emplace_back([&] {
            // Each worker takes the next free index, so no job runs twice. Each also draws one
            // index past the end to learn it is done: with 8 workers, next finishes at 208.
            for (int j; (j = next++) < kJobs;) {
                const int fd = open(paths[size_t(j)].c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
                // Zeroing puts the start at offset 0 and also clears l_pid, which open file
                // description locks require to be 0.
                flock fl{};
                fl.l_type = F_WRLCK;
                fl.l_len = off_t(kProgressRecordSize);
                fcntl(fd, F_OFD_SETLK, &fl);
                if (ftruncate(fd, 0) != 0) std::fprintf(stderr, "plain: truncate\n");
                PlainRecord(fd, kRecordRunning, 1);
                sum += CpuWork(uint64_t(j));
                PlainRecord(fd, kRecordComplete, 2);
                // Closing also drops the lock, which belongs to this open file description and not
                // to the process.
                close(fd);
            }
        });
    }
    for (std::thread& t : pool) t.join();
    const double seconds = Bench_Since(start);
    if (sum != files.expected) std::fprintf(stderr, "plain: wrong result\n");
    return seconds;
}

void BM_Jobs(benchmark::State& state)
{
    const int workers = int(state.range(0));
    double ours = 0, plain = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TheFiles().ClearCache();
        state.ResumeTiming();
        ours += RunOurs(workers);
        state.PauseTiming();
        TheFiles().ClearCache();
        state.ResumeTiming();
        plain += RunPlain(workers);
    }
    state.counters["ours_ms"] = benchmark::Counter(ours * 1000, benchmark::Counter::kAvgIterations);
    state.counters["plain_ms"] = benchmark::Counter(plain * 1000, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = plain > 0 ? ours / plain : 0;
}

// 50 remote jobs, each polled once: one simulated second of following them.
void BM_Poll50Remote(benchmark::State& state)
{
    Files& files = TheFiles();
    files.ClearCache();
    const CStr cache(files.cache.string().c_str());
    std::vector<CParseJob*> owners, readers;
    std::vector<int> fds;
    for (int j = 0; j < kRemote; ++j) {
        owners.push_back(new CParseJob(CStr(files.media[size_t(j)].c_str()), kParseAudio));
        // The owner prepares before its reader, on the same media path and cache, so that the
        // reader is the one that ends up remote; the check after the loop relies on that.
        owners.back()->Prepare(cache);
        readers.push_back(new CParseJob(CStr(files.media[size_t(j)].c_str()), kParseAudio));
        readers.back()->Prepare(cache);
        const std::string path = ParsingMonitor_PathOf(FileSig_Get(readers.back()->GetPath()), cache, kParseAudio).ToUtf8();
        fds.push_back(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    }
    double now = 100.0, ours = 0, plain = 0;
    int valid = 0;
    for (auto _ : state) {
        // Simulated time moves just over a second per pass, so the once-a-second work is due each
        // time without waiting. The 200 passes go from 100 to about 302.
        now += 1.01;
        state.PauseTiming();  // the owners' once-a-second write
        // valid grows by 50 a pass, so the written progress alternates between 0 and 50 and the
        // record changes each time.
        for (CParseJob* owner : owners) owner->UpdateProgress(now, 0, kJobRunning, float(valid % 100));
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        for (CParseJob* reader : readers) reader->Step(now, 0);
        ours += Bench_Since(start);
        start = std::chrono::steady_clock::now();
        for (int fd : fds) {
            uint8_t bytes[kProgressRecordSize];
            const bool read = pread(fd, bytes, sizeof bytes, 0) == ssize_t(sizeof bytes);
            uint32_t crc;
            std::memcpy(&crc, bytes + 24, 4);
            valid += read && crc == uint32_t(crc32(0, bytes, 24));
        }
        plain += Bench_Since(start);
    }
    int remote = 0;
    for (CParseJob* reader : readers) remote += reader->IsRemote() && reader->GetState() == kJobRunning;
    // With 200 iterations valid must reach 200 * 50 = 10000; a single short read or bad checksum
    // shows up here.
    if (remote != kRemote || valid != int(state.iterations()) * kRemote) std::fprintf(stderr, "poll: wrong result\n");
    for (int fd : fds) close(fd);
    for (CParseJob* job : readers) job->Release();
    for (CParseJob* job : owners) job->Release();
    state.counters["ours_us"] = benchmark::Counter(ours * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["plain_us"] = benchmark::Counter(plain * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = plain > 0 ? ours / plain : 0;
}

}  // namespace

// Real time is used because the jobs run on other threads while this one waits, so its own
// processor time would say little.
BENCHMARK(BM_Jobs)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Poll50Remote)->Iterations(200)->UseRealTime();
