// A 60-minute stereo 16-bit render through CEncoderMgr into the WAV writer, from
// generated one-second blocks, against sox writing the same length of 16-bit stereo WAV
// from its null input into the same folder. Both files are checked with soxi; the
// "ratio" counter is our time / sox's time.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "export/EncoderMgr.h"
#include "media/AudioBuffer.h"
#include "media/AudioFormat.h"
#include "media/FileTypes.h"
#include "media/MemMgr.h"
#include "media/VideoFormat.h"
#include "platform/folders/Folders.h"

extern char** environ;

#include "BenchTools.h"

using namespace velmor;

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kSeconds = 3600;

struct Fixture {
    std::string folder = Folder_Get(FolderKind::Temp) + "/velmor_bench_" + std::to_string(getpid());
    std::string ours = folder + "_ours.wav";
    std::string sox = folder + "_sox.wav";
    std::vector<int16_t> tone = std::vector<int16_t>(size_t(2 * kRate));

    Fixture()
    {
        for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(std::lround(9000.0 * std::sin(double(i / 2) * 0.0627)));
    }
    ~Fixture()
    {
        unlink(ours.c_str());
        unlink(sox.c_str());
    }

    bool Render()
    {
        CEncoderMgr mgr(true, false, false);
        mgr.SetOutputPath(CStr(ours.c_str()));
        CAudioFormat audio;
        audio.SetDefaultPcm();
        CStr error;
        if (!mgr.Open(error, audio, CVideoFormat(), 0, -1.0)) return false;
        CAudioBuffer* block = MemMgr_GetAudioBuffer(2, kRate, kRate, false);
        bool ok = block != nullptr;
        for (int32_t s = 0; s < kSeconds && ok; ++s) {
            block->SetRange(0, 0);
            ok = block->SetFromPcmBytes(16, 2, reinterpret_cast<const uint8_t*>(tone.data()),
                                        int32_t(tone.size() * sizeof(int16_t))) &&
                 mgr.CanWriteAudio(false, s) && mgr.WriteSamples(block) == 1;
        }
        if (block) block->Release();
        mgr.WriteSamples(static_cast<CAudioBuffer*>(nullptr));
        return mgr.Close() == 1 && ok;
    }

    bool Sox()
    {
        std::vector<std::string> args = {"sox", "-q", "-n", "-r", std::to_string(kRate), "-c", "2", "-b", "16",
                                          sox, "trim", "0", std::to_string(kSeconds)};
        return Bench_RunTool(std::move(args));
    }
};

// The sample frames soxi reads from a file; -1 when it cannot.
long long Frames(const std::string& path)
{
    long long frames = -1;
    if (FILE* pipe = popen(("soxi -s '" + path + "'").c_str(), "r")) {
        if (std::fscanf(pipe, "%lld", &frames) != 1) frames = -1;
        pclose(pipe);
    }
    return frames;
}

template <class Run>
double Seconds(Run run, bool& ok)
{
    auto start = std::chrono::steady_clock::now();
    ok = run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RenderWav60Min(benchmark::State& state)
{
    FileTypes_Init();
    Fixture f;
    double ours = 0, sox = 0;
    for (auto _ : state) {
        bool ok = false;
        state.PauseTiming();
        sox += Seconds([&f] { return f.Sox(); }, ok);
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("sox could not write the file");
            break;
        }
        ours += Seconds([&f] { return f.Render(); }, ok);
        if (!ok) {
            state.SkipWithError("the render failed");
            break;
        }
        state.PauseTiming();
        const long long expected = (long long)kRate * kSeconds;
        const bool same = Frames(f.ours) == expected && Frames(f.sox) == expected;
        unlink(f.ours.c_str());
        unlink(f.sox.c_str());
        state.ResumeTiming();
        if (!same) {
            state.SkipWithError("a file does not hold 60 minutes of stereo samples");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kRate) * kSeconds * 4);
    state.counters["ratio"] = sox > 0 ? ours / sox : 0;
    state.counters["sox_ms"] = benchmark::Counter(sox * 1000, benchmark::Counter::kAvgIterations);
}

}  // namespace

BENCHMARK(BM_RenderWav60Min)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
