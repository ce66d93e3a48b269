// Pooled buffer request/release pairs on 1, 2, 4 and 8 threads at once: each pair set
// takes an audio block (2 channels, 1024 frames), a 320x240 RGB32 frame and a 4 KB raw
// buffer and gives them back, as decoders and the mixer do per block. Figures: pair sets
// per second for each thread count, and "ratio_8_1", the throughput of 8 threads over
// that of one (the pool has no outside peer; the ideal is the thread count, on a machine
// with that many idle cores). On a busy machine the wall-clock ratio tells more about
// the other work than about the pool, so the processor time a set costs each thread is
// reported too, with "ratio_8_1_cpu" and the load average at the end of the run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "media/AudioBuffer.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "media/XBuffer.h"

using namespace velmor;

namespace {

constexpr int kPairsPerThread = 200000;

double LoadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : 0;
}

void PairSets(int n)
{
    for (int i = 0; i < n; ++i) {
        CAudioBuffer* audio = MemMgr_GetAudioBuffer(2, 48000, 1024, true);
        CVideoBuffer* frame = MemMgr_GetVideoBuffer(CPointV(320, 240), kPixelRgb32);
        CXBuffer* raw = MemMgr_GetXBuffer(4096, false);
        benchmark::DoNotOptimize(audio->GetStorage());
        benchmark::DoNotOptimize(frame->GetPlane(0));
        benchmark::DoNotOptimize(raw->GetData());
        raw->Release();
        frame->Release();
        audio->Release();
    }
}

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Run {
    double perSecond = 0;     // pair sets per wall-clock second, all threads together
    double cpuNsPerSet = 0;   // processor time a set costs its thread, on average
};

// Threads running pair sets at once (after each made its buffers).
Run Throughput(int threads)
{
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<double> cpu(size_t(threads), 0.0);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            PairSets(1);  // the thread's first buffers are new: not timed
            ++ready;
            while (!go.load()) std::this_thread::yield();
            const double start = ThreadCpuSeconds();
            PairSets(kPairsPerThread);
            cpu[size_t(t)] = ThreadCpuSeconds() - start;
        });
    }
    while (ready.load() < threads) std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    go = true;
    for (std::thread& th : pool) th.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double cpuTotal = 0;
    for (double c : cpu) cpuTotal += c;
    return Run{double(threads) * kPairsPerThread / seconds, cpuTotal * 1e9 / (double(threads) * kPairsPerThread)};
}

void BM_PoolPairs(benchmark::State& state)
{
    double rate[9] = {}, cpuNs[9] = {};
    for (auto _ : state)
        for (int threads : {1, 2, 4, 8}) {
            const Run run = Throughput(threads);
            rate[threads] += run.perSecond;
            cpuNs[threads] += run.cpuNsPerSet;
        }
    for (int threads : {1, 2, 4, 8}) {
        rate[threads] /= double(state.iterations());
        cpuNs[threads] /= double(state.iterations());
        state.counters["sets_per_s_" + std::to_string(threads)] = rate[threads];
        state.counters["cpu_ns_per_set_" + std::to_string(threads)] = cpuNs[threads];
    }
    state.counters["ratio_8_1"] = rate[1] > 0 ? rate[8] / rate[1] : 0;
    // What 8 threads would do on 8 idle cores: eight times one thread's rate at the
    // processor cost a set has with eight running (contention shows as a higher cost).
    state.counters["ratio_8_1_cpu"] = cpuNs[8] > 0 ? 8.0 * cpuNs[1] / cpuNs[8] : 0;
    state.counters["load_avg"] = LoadAverage();
    MemMgr_FreeAll();
}

}  // namespace

BENCHMARK(BM_PoolPairs)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
