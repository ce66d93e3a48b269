// Ten minutes of stereo 44.1 kHz rendered through CEncoderMgr into the FLAC writer at its
// default preset (compression level 2) against `flac -2`, and into the Ogg Vorbis writer at
// quality 1.0 against `oggenc -q 10`, each tool encoding the same samples from a WAV. The
// outputs are checked with `flac -t` and `ogginfo`; the "ratio" counter is our time / the
// tool's time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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
constexpr int32_t kSeconds = 600;

void PutLE(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out += char(value >> (8 * i));
}

struct Fixture {
    explicit Fixture(bool flacOutput) : flac(flacOutput) {}
    bool flac;
    std::string folder = Folder_Get(FolderKind::Temp) + "/velmor_bench_flacogg_" + std::to_string(getpid());
    std::string ours = folder + (flac ? "_ours.flac" : "_ours.ogg");
    std::string peer = folder + (flac ? "_tool.flac" : "_tool.ogg");
    std::string wav = folder + "_in.wav";
    // One second of two tones over quiet noise, repeated.
    std::vector<int16_t> second = std::vector<int16_t>(size_t(2 * kRate));

    void MakeWav()
    {
        uint32_t noise = 12345;
        for (int32_t i = 0; i < kRate; ++i)
            for (int32_t c = 0; c < 2; ++c) {
                noise = noise * 1664525u + 1013904223u;
                const double v = 7000.0 * std::sin(2 * M_PI * (440.0 + 220.0 * c) * i / kRate) +
                                 3000.0 * std::sin(2 * M_PI * 3150.0 * i / kRate) + double(int32_t(noise >> 21) - 1024);
                second[size_t(2 * i + c)] = int16_t(std::lround(v));
            }
        std::string header = "RIFF";
        const uint32_t data = uint32_t(kSeconds) * kRate * 4;
        PutLE(header, 36 + data, 4);
        header += "WAVEfmt ";
        PutLE(header, 16, 4);
        PutLE(header, 1, 2);
        PutLE(header, 2, 2);
        PutLE(header, kRate, 4);
        PutLE(header, kRate * 4, 4);
        PutLE(header, 4, 2);
        PutLE(header, 16, 2);
        header += "data";
        PutLE(header, data, 4);
        std::ofstream out(wav, std::ios::binary);
        out.write(header.data(), std::streamsize(header.size()));
        for (int32_t s = 0; s < kSeconds; ++s)
            out.write(reinterpret_cast<const char*>(second.data()), std::streamsize(second.size() * 2));
    }
    ~Fixture()
    {
        unlink(ours.c_str());
        unlink(peer.c_str());
        unlink(wav.c_str());
    }

    bool Render()
    {
        CEncoderMgr mgr(true, false, false);
        mgr.SetOutputPath(CStr(ours.c_str()));
        if (!mgr.CreateWriter(CStr(flac ? u"flac" : u"ogg"))) return false;
        mgr.SelectPreset(0, flac ? 2 : 0);  // level 2; quality 1.0
        CAudioFormat audio;
        audio.SetDefaultPcm();
        CStr error;
        if (!mgr.Open(error, audio, CVideoFormat(), 0, -1.0)) return false;
        CAudioBuffer* block = MemMgr_GetAudioBuffer(2, kRate, kRate, false);
        bool ok = block != nullptr;
        for (int32_t s = 0; s < kSeconds && ok; ++s) {
            block->SetRange(0, 0);
            ok = block->SetFromPcmBytes(16, 2, reinterpret_cast<const uint8_t*>(second.data()),
                                        int32_t(second.size() * sizeof(int16_t))) &&
                 mgr.CanWriteAudio(false, s) && mgr.WriteSamples(block) == 1;
        }
        if (block) block->Release();
        mgr.WriteSamples(static_cast<CAudioBuffer*>(nullptr));
        return mgr.Close() == 1 && ok;
    }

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

template <class Run>
double Seconds(Run run, bool& ok)
{
    auto start = std::chrono::steady_clock::now();
    ok = run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void RenderTenMin(benchmark::State& state, bool flac)
{
    FileTypes_Init();
    Fixture f(flac);
    f.MakeWav();
    double ours = 0, peer = 0;
    for (auto _ : state) {
        bool ok = false;
        state.PauseTiming();
        peer += Seconds([&f] { return f.Tool(); }, ok);
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("the tool could not encode the file");
            break;
        }
        ours += Seconds([&f] { return f.Render(); }, ok);
        if (!ok) {
            state.SkipWithError("the render failed");
            break;
        }
        state.PauseTiming();
        const bool checked = f.Check(f.ours) && f.Check(f.peer);
        unlink(f.ours.c_str());
        unlink(f.peer.c_str());
        state.ResumeTiming();
        if (!checked) {
            state.SkipWithError("an output does not pass its checker");
            break;
        }
    }
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
    state.counters["tool_ms"] = benchmark::Counter(peer * 1000, benchmark::Counter::kAvgIterations);
}

void BM_RenderFlacTenMin(benchmark::State& state) { RenderTenMin(state, true); }
void BM_RenderOggTenMin(benchmark::State& state) { RenderTenMin(state, false); }

}  // namespace

BENCHMARK(BM_RenderFlacTenMin)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_RenderOggTenMin)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
