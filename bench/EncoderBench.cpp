// A 60-minute stereo 16-bit render through CEncoderMgr into the WAV writer, from
// generated one-second blocks, against sox writing the same length of 16-bit stereo WAV
// from its null input into the same folder. Both files are checked with soxi; the
// "ratio" counter is our time / sox's time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchEncode.h"
#include "BenchTools.h"
#include "media/FileTypes.h"
#include "platform/folders/Folders.h"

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

    bool Render() { return Bench_RenderPcm(ours, nullptr, -1, tone, kRate, kSeconds); }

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

void BM_RenderWav60Min(benchmark::State& state)
{
    FileTypes_Init();
    Fixture f;
    const long long expected = (long long)kRate * kSeconds;
    Bench_CompareRender(
        state, f.ours, f.sox, [&f] { return f.Sox(); }, [&f] { return f.Render(); },
        [expected](const std::string& path) { return Frames(path) == expected; },
        {"sox could not write the file", "a file does not hold 60 minutes of stereo samples", "sox_ms"});
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kRate) * kSeconds * 4);
}

}  // namespace

BENCHMARK(BM_RenderWav60Min)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
