// The video frame source and the reader of last resort beside ffmpeg doing the same work in
// the same run: 20 s of 1080p H.264 (no B-frames) served forward at 30 requests a second at 640 x 360
// RGB32 (ffmpeg decoding the same frames and scaling them to bgra, one thread each), and
// 20 s of Cinepak in AVI decoded to RGB24 through the program's own adapter (ffmpeg to
// bgr24). Outputs are checked first: every file frame served, and the pictures within a
// few levels of ffmpeg's. Figures: "fps" and the "ratio" counter, our time / ffmpeg's.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "media/DShowReader.h"
#include "media/FileTypes.h"
#include "media/MediaDisplayLookup.h"
#include "media/MediaReader.h"
#include "media/VideoBuffer.h"
#include "media/VideoReaderHQ.h"

#include "BenchTools.h"

using namespace velmor;

namespace {

constexpr int kSeconds = 20;
constexpr int kFrames = kSeconds * 25;
constexpr int kRequestsPerSecond = 30;
constexpr int kWidth = 640;
constexpr int kHeight = 360;

struct Files {
    CBenchDir scratch{"velmor_bench_hq"};
    const std::string& dir = scratch.path;
    std::string mp4, avi;
    bool ok = false;

    Files()
    {
        if (dir.empty()) return;
        mp4 = dir + "/1080p.mp4";
        avi = dir + "/cinepak.avi";
        ok = Bench_RunTool({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                            "testsrc2=size=1920x1080:rate=25", "-frames:v", std::to_string(kFrames), "-c:v", "libx264",
                            "-preset", "veryfast", "-bf", "0", "-pix_fmt", "yuv420p", mp4}) &&
             Bench_RunTool({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                            "testsrc2=size=640x360:rate=25", "-frames:v", std::to_string(kFrames), "-c:v", "cinepak",
                            avi});
        ok = ok && FileTypes_Init() == 1;
    }
};

Files& TheFiles()
{
    static Files files;
    return files;
}

// The per-media record the analysis answers at run time: the movie's display size.
bool Lookup(const CStr&, CPointV& size, int32_t& orientation)
{
    size = CPointV(1920, 1080);
    orientation = 0;
    return true;
}

// ffmpeg's decode of every frame, scaled to bgra (or the first frame into out).
bool FfmpegScaled(const std::string& out, bool firstOnly)
{
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-threads", "1", "-filter_threads", "1",
                                     "-i", TheFiles().mp4};
    if (firstOnly) args.insert(args.end(), {"-frames:v", "1"});
    args.insert(args.end(), {"-vf", "scale=" + std::to_string(kWidth) + ":" + std::to_string(kHeight), "-pix_fmt",
                             "bgra", "-f", out == "-" ? "null" : "rawvideo", out});
    return Bench_RunTool(args);
}

// The cursor moving forward at 30 requests a second over the whole file: the number of
// distinct file frames served (-1 on a failure), the first picture into first.
int ServeForward(std::vector<uint8_t>* first)
{
    bool ok = false;
    CVideoReaderHQ reader(CStr(TheFiles().mp4.c_str()), CPointV(kWidth, kHeight), ok);
    if (!ok) return -1;
    std::set<long> served;
    for (int k = 0; k < kSeconds * kRequestsPerSecond; ++k) {
        CVideoBuffer* f = reader.GetFrame(double(k) / kRequestsPerSecond, 0, 1, kSeconds);
        if (!f) return -1;
        if (f->GetWidth() != kWidth || f->GetHeight() != kHeight || f->GetPixelFormat() != kPixelRgb32) {
            f->Release();
            return -1;
        }
        if (first && k == 0) {
            for (int32_t y = 0; y < kHeight; ++y) {
                const uint8_t* p = f->GetPlane(0) + int64_t(y) * f->GetPitch(0);
                first->insert(first->end(), p, p + kWidth * 4);
            }
        }
        served.insert(std::lround(f->GetStartTime() * 25));
        f->Release();
    }
    return int(served.size());
}

// Mean difference of the colour bytes of two pictures of the same layout (4 or 3 bytes a
// pixel); a large value when the sizes differ.
double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t pixelBytes)
{
    if (a.size() != b.size() || a.empty()) return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (i % pixelBytes != 3) sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size() / pixelBytes * 3);
}

void BM_HqForward30PerSecond(benchmark::State& state)
{
    if (!TheFiles().ok) {
        state.SkipWithError("ffmpeg could not write the files");
        return;
    }
    MediaDisplay_SetLookup(&Lookup);
    std::vector<uint8_t> ours;
    const std::string raw = TheFiles().dir + "/first.bgra";
    // The two scalers filter differently: a few levels on average.
    const int served = ServeForward(&ours);
    const bool wrote = FfmpegScaled(raw, true);
    const double diff = MeanDifference(ours, Bench_ReadFile(raw), 4);
    if (served != kFrames || !wrote || diff > 6.0) {
        state.SkipWithError("our pictures differ from ffmpeg's");
        return;
    }
    double mine = 0, theirs = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bool ok = true;
        theirs += Bench_Seconds([&] { ok = FfmpegScaled("-", false); });
        state.ResumeTiming();
        int n = 0;
        mine += Bench_Seconds([&] { n = ServeForward(nullptr); });
        if (!ok || n != kFrames) {
            state.SkipWithError("serving failed");
            return;
        }
        frames += n;
    }
    MediaDisplay_SetLookup(nullptr);
    state.counters["fps"] = mine > 0 ? double(frames) / mine : 0;
    state.counters["ratio"] = theirs > 0 ? mine / theirs : 0;
    state.counters["ffmpeg_ms"] = benchmark::Counter(theirs * 1000, benchmark::Counter::kAvgIterations);
}

bool FfmpegCinepak(const std::string& out)
{
    return Bench_RunTool({"ffmpeg", "-v", "error", "-nostdin", "-y", "-threads", "1", "-i", TheFiles().avi, "-pix_fmt",
                          "bgr24", "-f", out == "-" ? "null" : "rawvideo", out});
}

// Every frame of the AVI through the reader of last resort: the frame count (-1 when the
// program's adapter did not take the stream), all pictures into out when given.
int ReadCinepak(std::vector<uint8_t>* out)
{
    bool ok = false;
    CMediaReader reader(CStr(TheFiles().avi.c_str()), ok);
    if (!ok || reader.OpenVideo(CPointV(0, 0), 0, kPixelRgb24) != 1) return -1;
    const auto* source = dynamic_cast<const CDShowReader*>(reader.GetSource());
    if (!source || !source->GetDecoder()) return -1;
    int frames = 0;
    while (CVideoBuffer* f = reader.ReadVideoFrame(100)) {
        if (out) {
            for (int32_t y = 0; y < f->GetHeight(); ++y) {
                const int32_t row = f->IsTopDown() ? y : f->GetHeight() - 1 - y;
                const uint8_t* p = f->GetPlane(0) + int64_t(row) * f->GetPitch(0);
                out->insert(out->end(), p, p + int64_t(f->GetWidth()) * 3);
            }
        }
        ++frames;
        f->Release();
    }
    return frames;
}

void BM_CinepakThroughTheFallback(benchmark::State& state)
{
    if (!TheFiles().ok) {
        state.SkipWithError("ffmpeg could not write the files");
        return;
    }
    std::vector<uint8_t> ours;
    const std::string raw = TheFiles().dir + "/cinepak.bgr";
    if (ReadCinepak(&ours) != kFrames || !FfmpegCinepak(raw) || MeanDifference(ours, Bench_ReadFile(raw), 3) != 0.0) {
        state.SkipWithError("our pictures differ from ffmpeg's");
        return;
    }
    double mine = 0, theirs = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bool ok = true;
        theirs += Bench_Seconds([&] { ok = FfmpegCinepak("-"); });
        state.ResumeTiming();
        int n = 0;
        mine += Bench_Seconds([&] { n = ReadCinepak(nullptr); });
        if (!ok || n != kFrames) {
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

BENCHMARK(BM_HqForward30PerSecond)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CinepakThroughTheFallback)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
