// 1080p H.264 through CH264Adapter and the frame delivery to RGB32 at full size and at
// 640 x 360, against ffmpeg decoding and scaling the same file to bgra with the same
// thread count, in the same run. Outputs are compared first (the first picture, within
// a few levels of ffmpeg's colours). Figures: our frames per second ("fps") and the
// "ratio" counter, our time / ffmpeg's time.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "media/DecoderAdapter.h"
#include "media/DecoderFactory.h"
#include "media/MemMgr.h"
#include "media/SampleRequest.h"
#include "media/VideoBuffer.h"
#include "media/XBuffer.h"

#include "BenchTools.h"

using namespace velmor;

namespace {

constexpr int kFrames = 150;
constexpr int kChunk = 1 << 20;

struct Files {
    CBenchDir scratch{"velmor_bench_video"};
    const std::string& dir = scratch.path;
    std::string h264;
    std::vector<uint8_t> bytes;
    bool ok = false;

    Files()
    {
        if (dir.empty()) return;
        h264 = dir + "/1080p.h264";
        ok = Bench_RunTool({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25",
                  "-frames:v", std::to_string(kFrames), "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                  "-f", "h264", h264});
        if (ok) bytes = Bench_ReadFile(h264);
    }
};

Files& TheFiles()
{
    static Files files;
    return files;
}

// ffmpeg's decode and scale to bgra, discarded (or the first frame written to out).
bool FfmpegDecode(int threads, int w, int h, const std::string& out, bool firstOnly)
{
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-threads", std::to_string(threads),
                                     "-filter_threads", std::to_string(std::max(threads, 1)), "-i", TheFiles().h264};
    if (firstOnly) args.insert(args.end(), {"-frames:v", "1"});
    args.insert(args.end(), {"-vf", "scale=" + std::to_string(w) + ":" + std::to_string(h), "-pix_fmt", "bgra", "-f"});
    args.insert(args.end(), {out == "-" ? "null" : "rawvideo", out});
    return Bench_RunTool(args);
}

// Our decode of the whole file into RGB32 frames of the size; the frame count, and the
// first frame's bytes when asked for.
int DecodeOurs(int threads, int w, int h, std::vector<uint8_t>* first)
{
    std::unique_ptr<CDecoderAdapter> a(CreateDecoderAdapter(kCodecIdH264));
    StreamInfo info;
    info.video.Set(CPointV(1920, 1080), 25.0f, 0, 24, kScanProgressive, 0.0);
    info.multiThreaded = threads == 1 ? 0 : 1;
    if (!a || !a->Init(info)) return -1;
    a->Reset();
    const std::vector<uint8_t>& bytes = TheFiles().bytes;
    size_t next = 0;
    int frames = 0;
    for (;;) {
        CSampleRequest request(1, 100);
        request.width = w;
        request.height = h;
        request.pixelFormat = kPixelRgb32;
        int r = a->DecodeVideo(request);
        while (r == kDecodeNeedInput && !a->IsEndOfInput()) {
            if (next < bytes.size()) {
                const int32_t n = int32_t(std::min<size_t>(kChunk, bytes.size() - next));
                CXBuffer* p = MemMgr_GetXBuffer(n, false);
                p->SetData(bytes.data() + next, n);
                next += size_t(n);
                a->PutInput(p);
                p->Release();
            } else {
                a->PutInput(nullptr);
            }
            r = a->DecodeVideo(request);
        }
        if (r != kDecodeDelivered) break;
        CVideoBuffer* f = request.GetResult();
        if (first && frames == 0 && f) {
            for (int32_t y = 0; y < f->GetHeight(); ++y)
                first->insert(first->end(), f->GetPlane(0) + int64_t(y) * f->GetPitch(0),
                              f->GetPlane(0) + int64_t(y) * f->GetPitch(0) + f->GetWidth() * 4);
        }
        ++frames;
    }
    return frames;
}

// Our first picture beside ffmpeg's: the average difference of the colour bytes.
bool SameAsFfmpeg(int w, int h, double tolerance)
{
    std::vector<uint8_t> ours;
    if (DecodeOurs(1, w, h, &ours) != kFrames) return false;
    const std::string raw = TheFiles().dir + "/first.bgra";
    if (!FfmpegDecode(1, w, h, raw, true)) return false;
    const std::vector<uint8_t> theirs = Bench_ReadFile(raw);
    if (theirs.size() != ours.size() || ours.empty()) return false;
    double sum = 0;
    for (size_t i = 0; i < ours.size(); ++i)
        if (i % 4 != 3) sum += std::abs(int(ours[i]) - int(theirs[i]));
    return sum / double(ours.size() / 4 * 3) <= tolerance;
}

void Measure(benchmark::State& state, int w, int h, double tolerance)
{
    const int threads = int(state.range(0));
    if (!TheFiles().ok) {
        state.SkipWithError("ffmpeg could not write the file");
        return;
    }
    if (!SameAsFfmpeg(w, h, tolerance)) {
        state.SkipWithError("our pictures differ from ffmpeg's");
        return;
    }
    double mine = 0, theirs = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bool ok = true;
        theirs += Bench_Seconds([&] { ok = FfmpegDecode(threads, w, h, "-", false); });
        state.ResumeTiming();
        int n = 0;
        mine += Bench_Seconds([&] { n = DecodeOurs(threads, w, h, nullptr); });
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

// Threads: 1, or 0 for the library's choice on both sides.
void BM_H264ToRgb32Full(benchmark::State& state) { Measure(state, 1920, 1080, 2.0); }
void BM_H264ToRgb32Small(benchmark::State& state) { Measure(state, 640, 360, 6.0); }

}  // namespace

BENCHMARK(BM_H264ToRgb32Full)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_H264ToRgb32Small)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
