// Files through the media reader beside ffmpeg doing the same work in the same run:
// 10 minutes of MP3 (libmp3lame) to 16-bit stereo 44.1 kHz blocks, and 20 s of 1080p
// H.264 in a transport stream to 640 x 360 RGB32 frames (ffmpeg scaling to bgra with
// the same thread count). Outputs are checked first: the MP3 samples within one step of
// ffmpeg's, the frame count and the first frame within a few levels. Figures: ours per
// second ("samples/s", "fps") and the "ratio" counter, our time / ffmpeg's time.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/AudioBuffer.h"
#include "media/FileTypes.h"
#include "media/MediaReader.h"
#include "media/MediaSource.h"
#include "media/VideoBuffer.h"

#include "BenchTools.h"

using namespace velmor;

namespace {

constexpr int kAudioSeconds = 600;
constexpr int kVideoSeconds = 20;
constexpr int kVideoFrames = kVideoSeconds * 25;
constexpr int kWidth = 640;
constexpr int kHeight = 360;

struct Files {
    CBenchDir scratch{"velmor_bench_reader"};
    const std::string& dir = scratch.path;
    std::string mp3, ts;
    bool ok = false;

    Files()
    {
        if (dir.empty()) return;
        mp3 = dir + "/long.mp3";
        ts = dir + "/1080p.ts";
        const std::string seconds = std::to_string(kAudioSeconds);
        ok = Bench_RunTool({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=44100:duration=" + seconds, "-f", "lavfi", "-i",
                            "anoisesrc=amplitude=0.1:sample_rate=44100:duration=" + seconds, "-filter_complex",
                            "[0][1]amix=inputs=2,aformat=channel_layouts=stereo", "-c:a", "libmp3lame", "-b:a", "192k",
                            mp3}) &&
             Bench_RunTool({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                            "testsrc2=size=1920x1080:rate=25", "-frames:v", std::to_string(kVideoFrames), "-c:v",
                            "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-f", "mpegts", ts});
        ok = ok && FileTypes_Init() == 1;
    }
};

Files& TheFiles()
{
    static Files files;
    return files;
}

// ---- MP3 to 16-bit stereo 44.1 kHz ------------------------------------------------

bool FfmpegAudio(const std::string& out)
{
    return Bench_RunTool({"ffmpeg", "-v", "error", "-nostdin", "-y", "-threads", "1", "-i", TheFiles().mp3, "-f",
                          "s16le", "-ac", "2", "-ar", "44100", out});
}

// Every block of the file through the media reader: the sample count, the samples
// themselves into out when given.
int64_t ReadAudio(std::vector<int16_t>* out)
{
    bool ok = false;
    CMediaReader reader(CStr(TheFiles().mp3.c_str()), ok);
    if (!ok || reader.OpenAudio() != 1) return -1;
    int64_t samples = 0;
    while (CAudioBuffer* b = reader.ReadAudio()) {
        if (b->GetChannels() != 2 || b->GetFrameRate() != 44100 || !b->ConvertLayout(kLayoutInterleaved16)) {
            b->Release();
            return -1;
        }
        const int64_t n = int64_t(b->GetValidFrames()) * 2;
        if (out) {
            const auto* s = reinterpret_cast<const int16_t*>(b->GetDataPtr());
            out->insert(out->end(), s, s + n);
        }
        samples += n;
        b->Release();
    }
    return samples;
}

bool AudioSameAsFfmpeg()
{
    std::vector<int16_t> ours;
    if (ReadAudio(&ours) <= 0) return false;
    const std::string raw = TheFiles().dir + "/check.raw";
    if (!FfmpegAudio(raw)) return false;
    const std::vector<uint8_t> bytes = Bench_ReadFile(raw);
    if (bytes.size() != ours.size() * 2) return false;
    for (size_t i = 0; i < ours.size(); ++i) {
        const auto theirs = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
        if (std::abs(int(ours[i]) - theirs) > 1) return false;
    }
    return true;
}

void BM_Mp3ToBlocks(benchmark::State& state)
{
    if (!TheFiles().ok) {
        state.SkipWithError("ffmpeg could not write the files");
        return;
    }
    if (!AudioSameAsFfmpeg()) {
        state.SkipWithError("our samples differ from ffmpeg's");
        return;
    }
    double mine = 0, theirs = 0;
    int64_t samples = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bool ok = true;
        theirs += Bench_Seconds([&] { ok = FfmpegAudio("/dev/null"); });
        state.ResumeTiming();
        int64_t n = 0;
        mine += Bench_Seconds([&] { n = ReadAudio(nullptr); });
        if (!ok || n != int64_t(kAudioSeconds) * 44100 * 2) {
            state.SkipWithError("decoding failed");
            return;
        }
        samples += n;
    }
    state.counters["samples/s"] = mine > 0 ? double(samples) / mine : 0;
    state.counters["ratio"] = theirs > 0 ? mine / theirs : 0;
    state.counters["ffmpeg_ms"] = benchmark::Counter(theirs * 1000, benchmark::Counter::kAvgIterations);
}

// ---- 1080p H.264 to 640 x 360 RGB32 -------------------------------------------------

// ffmpeg's decode and scale to bgra, discarded (or the first frame written to out).
bool FfmpegVideo(int threads, const std::string& out, bool firstOnly)
{
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-threads", std::to_string(threads),
                                     "-filter_threads", std::to_string(std::max(threads, 1)), "-i", TheFiles().ts};
    if (firstOnly) args.insert(args.end(), {"-frames:v", "1"});
    args.insert(args.end(), {"-an", "-vf", "scale=" + std::to_string(kWidth) + ":" + std::to_string(kHeight),
                             "-pix_fmt", "bgra", "-f"});
    args.insert(args.end(), {out == "-" ? "null" : "rawvideo", out});
    return Bench_RunTool(args);
}

// Every frame through the media reader: the frame count, and the first frame's bytes
// when asked for.
int ReadVideo(int threads, std::vector<uint8_t>* first)
{
    bool ok = false;
    CMediaReader reader(CStr(TheFiles().ts.c_str()), ok);
    if (!ok || reader.OpenVideo(CPointV(kWidth, kHeight), threads == 1 ? 0 : 1, kPixelRgb32) != 1) return -1;
    int frames = 0;
    while (CVideoBuffer* f = reader.ReadVideoFrame(100)) {
        if (f->GetWidth() != kWidth || f->GetHeight() != kHeight || f->GetPixelFormat() != kPixelRgb32) {
            f->Release();
            return -1;
        }
        if (first && frames == 0) {
            for (int32_t y = 0; y < kHeight; ++y) {
                const int32_t row = f->IsTopDown() ? y : kHeight - 1 - y;
                const uint8_t* p = f->GetPlane(0) + int64_t(row) * f->GetPitch(0);
                first->insert(first->end(), p, p + kWidth * 4);
            }
        }
        ++frames;
        f->Release();
    }
    return frames;
}

// Our first picture beside ffmpeg's: the average difference of the colour bytes (the
// two scalers filter differently).
bool VideoSameAsFfmpeg(double tolerance)
{
    std::vector<uint8_t> ours;
    if (ReadVideo(1, &ours) != kVideoFrames) return false;
    const std::string raw = TheFiles().dir + "/first.bgra";
    if (!FfmpegVideo(1, raw, true)) return false;
    const std::vector<uint8_t> theirs = Bench_ReadFile(raw);
    if (theirs.size() != ours.size() || ours.empty()) return false;
    double sum = 0;
    for (size_t i = 0; i < ours.size(); ++i)
        if (i % 4 != 3) sum += std::abs(int(ours[i]) - int(theirs[i]));
    return sum / double(ours.size() / 4 * 3) <= tolerance;
}

// Threads: 1, or 0 for the library's choice on both sides.
void BM_H264TsToRgb32(benchmark::State& state)
{
    const int threads = int(state.range(0));
    if (!TheFiles().ok) {
        state.SkipWithError("ffmpeg could not write the files");
        return;
    }
    if (!VideoSameAsFfmpeg(6.0)) {
        state.SkipWithError("our pictures differ from ffmpeg's");
        return;
    }
    double mine = 0, theirs = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bool ok = true;
        theirs += Bench_Seconds([&] { ok = FfmpegVideo(threads, "-", false); });
        state.ResumeTiming();
        int n = 0;
        mine += Bench_Seconds([&] { n = ReadVideo(threads, nullptr); });
        if (!ok || n != kVideoFrames) {
            state.SkipWithError("decoding failed");
            return;
        }
        frames += n;
    }
    state.counters["fps"] = mine > 0 ? double(frames) / mine : 0;
    state.counters["ratio"] = theirs > 0 ? mine / theirs : 0;
    state.counters["ffmpeg_ms"] = benchmark::Counter(theirs * 1000, benchmark::Counter::kAvgIterations);
}

}  // namespace

BENCHMARK(BM_Mp3ToBlocks)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_H264TsToRgb32)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
