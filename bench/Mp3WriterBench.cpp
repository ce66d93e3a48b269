// Ten minutes of stereo 44.1 kHz rendered through CEncoderMgr into the MP3 writer at
// 128 kbps, against ffmpeg encoding the same samples (from a WAV) with libmp3lame at 128k
// to an MP3 without a Xing frame. Both outputs are checked with ffprobe; the "ratio"
// counter is our time / ffmpeg's time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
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
    std::string folder = Folder_Get(FolderKind::Temp) + "/velmor_bench_mp3_" + std::to_string(getpid());
    std::string ours = folder + "_ours.mp3";
    std::string peer = folder + "_ffmpeg.mp3";
    std::string wav = folder + "_in.wav";
    // One second of two tones over quiet noise, repeated.
    std::vector<int16_t> second = Bench_TonesOverNoise(kRate);

    Fixture() { Bench_WriteWav16(wav, second, kRate, 2, kSeconds); }
    ~Fixture()
    {
        unlink(ours.c_str());
        unlink(peer.c_str());
        unlink(wav.c_str());
    }

    bool Render() { return Bench_RenderPcm(ours, u"mp3", 2, second, kRate, kSeconds); }  // 128 kbps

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
    const std::string out = Bench_CommandOutput(
        "ffprobe -v error -select_streams a:0 -show_entries "
        "stream=codec_name,sample_rate,channels,bit_rate:format=duration -of default=nw=1 '" +
        path + "'");
    for (const char* line : {"codec_name=mp3", "sample_rate=44100", "channels=2", "bit_rate=128000"})
        if (out.find(line) == std::string::npos) return -1.0;
    const size_t at = out.find("duration=");
    return at == std::string::npos ? -1.0 : std::atof(out.c_str() + at + 9);
}

void BM_RenderMp3TenMin(benchmark::State& state)
{
    FileTypes_Init();
    Fixture f;
    Bench_CompareRender(
        state, f.ours, f.peer, [&f] { return f.Ffmpeg(); }, [&f] { return f.Render(); },
        [](const std::string& path) { return std::fabs(ProbedSeconds(path) - kSeconds) <= 0.2; },
        {"ffmpeg could not encode the file", "an output is not ten minutes of 128 kbps stereo MP3", "ffmpeg_ms"});
}

}  // namespace

BENCHMARK(BM_RenderMp3TenMin)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
