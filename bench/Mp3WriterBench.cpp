// Ten minutes of stereo 44.1 kHz rendered through CEncoderMgr into the MP3 writer at
// 128 kbps, against ffmpeg encoding the same samples (from a WAV) with libmp3lame at 128k
// to an MP3 without a Xing frame. Both outputs are checked with ffprobe; the "ratio"
// counter is our time / ffmpeg's time.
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
    std::string folder = Folder_Get(FolderKind::Temp) + "/velmor_bench_mp3_" + std::to_string(getpid());
    std::string ours = folder + "_ours.mp3";
    std::string peer = folder + "_ffmpeg.mp3";
    std::string wav = folder + "_in.wav";
    // One second of two tones over quiet noise, repeated.
    std::vector<int16_t> second = std::vector<int16_t>(size_t(2 * kRate));

    Fixture()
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
        if (!mgr.CreateWriter(CStr(u"mp3"))) return false;
        mgr.SelectPreset(0, 2);  // 128 kbps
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

    bool Ffmpeg()
    {
        return Bench_RunTool({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", wav, "-c:a", "libmp3lame", "-b:a", "128k",
                              "-write_xing", "0", "-id3v2_version", "3", peer});
    }
};

// ffprobe's mp3 stream of a file: its duration, with the codec and bit rate checked; -1
// when it is not a 128 kbps stereo 44.1 kHz MP3.
double ProbedSeconds(const std::string& path)
{
    std::string out;
    if (FILE* pipe = popen(("ffprobe -v error -select_streams a:0 -show_entries "
                            "stream=codec_name,sample_rate,channels,bit_rate:format=duration -of default=nw=1 '" +
                            path + "'")
                               .c_str(),
                           "r")) {
        char buffer[512];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        pclose(pipe);
    }
    for (const char* line : {"codec_name=mp3", "sample_rate=44100", "channels=2", "bit_rate=128000"})
        if (out.find(line) == std::string::npos) return -1.0;
    const size_t at = out.find("duration=");
    return at == std::string::npos ? -1.0 : std::atof(out.c_str() + at + 9);
}

template <class Run>
double Seconds(Run run, bool& ok)
{
    auto start = std::chrono::steady_clock::now();
    ok = run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RenderMp3TenMin(benchmark::State& state)
{
    FileTypes_Init();
    Fixture f;
    double ours = 0, peer = 0;
    for (auto _ : state) {
        bool ok = false;
        state.PauseTiming();
        peer += Seconds([&f] { return f.Ffmpeg(); }, ok);
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("ffmpeg could not encode the file");
            break;
        }
        ours += Seconds([&f] { return f.Render(); }, ok);
        if (!ok) {
            state.SkipWithError("the render failed");
            break;
        }
        state.PauseTiming();
        const double a = ProbedSeconds(f.ours), b = ProbedSeconds(f.peer);
        unlink(f.ours.c_str());
        unlink(f.peer.c_str());
        state.ResumeTiming();
        if (std::fabs(a - kSeconds) > 0.2 || std::fabs(b - kSeconds) > 0.2) {
            state.SkipWithError("an output is not ten minutes of 128 kbps stereo MP3");
            break;
        }
    }
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
    state.counters["ffmpeg_ms"] = benchmark::Counter(peer * 1000, benchmark::Counter::kAvgIterations);
}

}  // namespace

BENCHMARK(BM_RenderMp3TenMin)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
