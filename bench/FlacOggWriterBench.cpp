// Ten minutes of stereo 44.1 kHz rendered through CEncoderMgr into the FLAC writer at its
// default preset (compression level 2) against `flac -2`, and into the Ogg Vorbis writer at
// quality 1.0 against `oggenc -q 10`, each tool encoding the same samples from a WAV. The
// outputs are checked with `flac -t` and `ogginfo`; the "ratio" counter is our time / the
// tool's time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "BenchEncode.h"
#include "BenchTools.h"
#include "media/FileTypes.h"
#include "platform/folders/Folders.h"

using namespace velmor;

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kSeconds = 600;

struct Fixture {
    explicit Fixture(bool flacOutput) : flac(flacOutput) {}
    bool flac;
    std::string folder = Folder_Get(FolderKind::Temp) + "/velmor_bench_flacogg_" + std::to_string(getpid());
    std::string ours = folder + (flac ? "_ours.flac" : "_ours.ogg");
    std::string peer = folder + (flac ? "_tool.flac" : "_tool.ogg");
    std::string wav = folder + "_in.wav";
    // One second of two tones over quiet noise, repeated.
    std::vector<int16_t> second = Bench_TonesOverNoise(kRate);

    void MakeWav() { Bench_WriteWav16(wav, second, kRate, 2, kSeconds); }
    ~Fixture()
    {
        unlink(ours.c_str());
        unlink(peer.c_str());
        unlink(wav.c_str());
    }

    bool Render() { return Bench_RenderPcm(ours, flac ? u"flac" : u"ogg", flac ? 2 : 0, second, kRate, kSeconds); }

    bool Tool()
    {
        if (flac) return Bench_RunTool({"flac", "-s", "-f", "-2", "-o", peer, wav});
        return Bench_RunTool({"oggenc", "-Q", "-q", "10", "-o", peer, wav});
    }

    bool Check(const std::string& path)
    {
        if (flac) return Bench_RunTool({"flac", "-s", "-t", path});
        return Bench_RunTool({"ogginfo", "-q", path});
    }
};

void RenderTenMin(benchmark::State& state, bool flac)
{
    FileTypes_Init();
    Fixture f(flac);
    f.MakeWav();
    Bench_CompareRender(
        state, f.ours, f.peer, [&f] { return f.Tool(); }, [&f] { return f.Render(); },
        [&f](const std::string& path) { return f.Check(path); },
        {"the tool could not encode the file", "an output does not pass its checker", "tool_ms"});
}

void BM_RenderFlacTenMin(benchmark::State& state) { RenderTenMin(state, true); }
void BM_RenderOggTenMin(benchmark::State& state) { RenderTenMin(state, false); }

}  // namespace

BENCHMARK(BM_RenderFlacTenMin)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_RenderOggTenMin)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
