// The video parse job against ffmpeg in the same run: the whole parse of a generated 60 s
// 1080p H.264 clip at each working frame size (decode, scale, JPEG, the ".~pfd" file and
// the summary) beside ffmpeg decoding, scaling and writing the same frames as MJPEG at a
// matching quality to an image pipe, both with the decoder's automatic thread count; and
// one proxy frame served by GetFrame at 640 × 480 beside ffmpeg seeking to that frame and
// decoding it. "ratio" is our time / ffmpeg's; the aim is at most 1.0.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "BenchTools.h"
#include "analysis/MediaFile.h"
#include "analysis/VideoParseJob.h"
#include "foundation/SysTimer.h"
#include "media/FileTypes.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "shell/picture/PicSize.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kClipSeconds = 60.0;
// ffmpeg's MJPEG scale that comes nearest libjpeg's quality 75 in bytes per frame.
constexpr int kPeerQScale = 5;

CBenchHome s_home{"velmor_bench_videoparse"};
CPointV s_working(640, 480);
CPointV Working() { return s_working; }

void ClearCache(const fs::path& cache)
{
    std::error_code ignored;
    fs::remove_all(cache, ignored);
    fs::create_directories(cache);
}

double Best(int runs, const std::function<double()>& run)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const double t = run();
        if (t < 0) return -1.0;
        best = std::min(best, t);
    }
    return best;
}

// One whole parse on the calling thread, as a worker runs it; seconds, or -1 when the job
// did not complete.
double ParseOnce(const fs::path& source, const fs::path& cache, int64_t* proxyBytes, size_t* frames)
{
    ClearCache(cache);
    MediaInfoCache_Flush(false);
    const auto start = Clock::now();
    auto* job = new CVideoParseJob(CStr(source.c_str()), CStr(cache.c_str()));
    job->Prepare(CStr(cache.c_str()));
    while (!job->IsFailed() && !job->IsFinalising()) job->Step(0.0, 0);
    job->Finish();
    const double seconds = Bench_Since(start);
    const bool ok = job->IsComplete();
    if (ok && proxyBytes) *proxyBytes = int64_t(fs::file_size(job->GetProxyPath().ToUtf8()));
    if (ok && frames) *frames = job->GetIndex().size();
    job->Release();
    return ok ? seconds : -1.0;
}

// The proxy size the job picks for a 1920 × 1080 source at the working size.
CPointV ProxySize()
{
    PicSize size;
    PicSize_SetFloat(size, 1920.0f, 1080.0f);
    PicSize_LimitToMixer(size);
    return PicSize_GetIntSize(size);
}

double FfmpegMjpeg(const fs::path& source, const CPointV& size, const fs::path& out)
{
    const auto start = Clock::now();
    if (!Bench_RunTool({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", source.string(), "-an", "-vf",
                        "scale=" + std::to_string(size.x) + ":" + std::to_string(size.y), "-c:v", "mjpeg", "-q:v",
                        std::to_string(kPeerQScale), "-f", "image2pipe", out.string()}))
        return -1.0;
    return Bench_Since(start);
}

}  // namespace

int main()
{
    if (s_home.path.empty()) return 1;
    SysTimer_Init();
    PeriodicMaint_Init();
    MemMgr_Init();
    FileTypes_Init();
    PicSize_SetMixerQuery(Working);
    const fs::path home(s_home.path);
    const fs::path cache = home / "cache";
    const fs::path clip = home / "clip.mp4";
    if (!Bench_RunTool({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                        "testsrc2=size=1920x1080:rate=25:duration=" + std::to_string(int(kClipSeconds)), "-c:v",
                        "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", clip.string()})) {
        std::printf("video parse: ffmpeg could not make the clip\n");
        return 1;
    }

    // ---- the parse at each working size ----
    for (const CPointV working : {CPointV(320, 240), CPointV(640, 480), CPointV(960, 720)}) {
        s_working = working;
        const CPointV proxy = ProxySize();
        int64_t ourBytes = 0;
        size_t frames = 0;
        const double ours = Best(2, [&] { return ParseOnce(clip, cache, &ourBytes, &frames); });
        const double peer = Best(2, [&] { return FfmpegMjpeg(clip, proxy, home / "peer.mjpeg"); });
        if (ours < 0 || peer < 0) {
            std::printf("video parse: a run failed at %dx%d (ours %.3f, ffmpeg %.3f)\n", working.x, working.y, ours, peer);
            return 1;
        }
        const auto peerBytes = int64_t(fs::file_size(home / "peer.mjpeg"));
        std::printf("parse of a 60 s 1080p clip at %dx%d (frames %dx%d): %.2f s (%.1fx real time), %zu frames, %.1f KB/frame\n",
                    working.x, working.y, proxy.x, proxy.y, ours, kClipSeconds / ours, frames,
                    frames ? double(ourBytes) / 1024.0 / double(frames) : 0.0);
        std::printf("ffmpeg decode, scale, MJPEG to a pipe file:            %.2f s (%.1fx real time), %.1f KB/frame\n", peer,
                    kClipSeconds / peer, double(peerBytes) / 1024.0 / (kClipSeconds * 25.0));
        std::printf("ratio: %.2f\n", ours / peer);
    }

    // ---- one frame of the 640 x 480 proxy ----
    s_working = CPointV(640, 480);
    if (ParseOnce(clip, cache, nullptr, nullptr) < 0) return 1;
    MediaInfoCache_Flush(false);
    auto* job = new CVideoParseJob(CStr(clip.c_str()), CStr(cache.c_str()));
    if (!job->IsComplete()) return 1;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> when(0.0, kClipSeconds - 1.0);
    std::vector<double> times;
    for (int i = 0; i < 20; ++i) times.push_back(when(random));
    const auto ourStart = Clock::now();
    for (double t : times) {
        CVideoBuffer* frame = job->GetFrame(t, nullptr, nullptr);
        if (!frame) return 1;
        frame->Release();
    }
    const double ourFrame = Bench_Since(ourStart) / double(times.size());
    job->Release();
    const auto peerStart = Clock::now();
    for (double t : times)
        if (!Bench_RunTool({"ffmpeg", "-v", "error", "-nostdin", "-ss", std::to_string(t), "-i", clip.string(),
                            "-frames:v", "1", "-f", "null", "-"}))
            return 1;
    const double peerFrame = Bench_Since(peerStart) / double(times.size());
    std::printf("GetFrame of a 640x480 proxy frame: %.2f ms\n", ourFrame * 1000.0);
    std::printf("ffmpeg seek and decode of that frame: %.2f ms\n", peerFrame * 1000.0);
    std::printf("ratio: %.3f\n", ourFrame / peerFrame);

    MediaInfoCache_Kill();
    MemMgr_Kill();
    PeriodicMaint_Kill();
    SysTimer_Kill();
    return 0;
}
