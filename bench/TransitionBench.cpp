// Fade and Split Screen drawn through the video effect manager on 1920 x 1080 RGB32
// frames, in processor time on one thread, net of refilling frame A each time (the
// timeline hands the transition a fresh frame). Beside them: ffmpeg's xfade fade over the
// same two bgra pictures on one thread, net of a run that only reads and converts the
// streams (so neither its start-up nor its reads count), and a plain frame copy, the
// least any transition can cost. One line per figure: ours, the peer, ours / peer, and
// what was checked (our half-way fade against the exact average; ffmpeg's runs by their
// exit status).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchFrames.h"
#include "BenchTools.h"
#include "effects/DXTransform.h"
#include "effects/VideoEffMgr.h"
#include "effects/VideoTrans.h"
#include "effects/tables/VideoTransCatalogue.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "mixdoc/SpecEffect.h"

using namespace velmor;

namespace {

constexpr int32_t kW = 1920, kH = 1080, kFrames = 24;

// Processor milliseconds per frame of the transition drawn through the manager at
// times across 0..1, net of refilling frame A; the best of three rounds.
double RunThroughManager(const Guid& id, const CVideoBuffer& a, const CVideoBuffer& b, bool& ok)
{
    CVideoEffMgr* mgr = new CVideoEffMgr;
    CSpecEffect* effect = SpecEffect_New(nullptr);
    VideoTrans_InitEffect(effect, id);
    effect->SetTimeRange(1.0, 0.0);
    CVideoEffEntry* entry = mgr->GetInstance(effect);
    CVideoBuffer* frame = MemMgr_GetVideoBuffer(a);
    const double ms = Bench_NetThreadMs(kFrames, [&] { frame->CopyFrom(a); }, [&](int32_t i) {
        CVideoBuffer* out = mgr->Transform(effect, frame, const_cast<CVideoBuffer*>(&b), &entry, double(i) / (kFrames - 1));
        if (!out) ok = false;
        else out->Release();
    });
    if (id == VideoTrans_GetRow(kVideoTransRowFade)->clsid) {
        frame->CopyFrom(a);
        CVideoBuffer* out = mgr->Transform(effect, frame, const_cast<CVideoBuffer*>(&b), &entry, 0.5);
        for (int32_t y = 0; out && y < kH; y += 37) {
            const uint8_t* o = out->GetPlane(0) + size_t(y) * out->GetPitch(0);
            const uint8_t* pa = a.GetPlane(0) + size_t(y) * a.GetPitch(0);
            const uint8_t* pb = b.GetPlane(0) + size_t(y) * b.GetPitch(0);
            for (int32_t x = 0; x < kW * 3; ++x)
                if (std::abs(int(o[x]) - (int(pa[x]) + pb[x]) / 2) > 1) ok = false;
        }
        if (out) out->Release();
        else ok = false;
    }
    frame->Release();
    mgr->ReleaseInstance(effect, &entry);
    effect->Release();
    mgr->Release();
    return ms;
}

void PrintLine(const char* what, double ours, const char* peerName, double peer, const char* checked)
{
    std::printf("%-28s ours %7.3f ms/frame (%6.0f fps)  %-34s %7.3f ms/frame  ratio %6.3f  %s\n", what, ours,
                ours > 0 ? 1000.0 / ours : 0.0, peerName, peer, peer > 0 ? ours / peer : 0.0, checked);
}

}  // namespace

int main()
{
    DXTransform_RegisterBuiltIn();
    ParseVideoTrans();
    CVideoBuffer* a = MemMgr_GetVideoBuffer(CPointV(kW, kH), kPixelRgb32);
    CVideoBuffer* b = MemMgr_GetVideoBuffer(CPointV(kW, kH), kPixelRgb32);
    a->ResetForReuse();
    b->ResetForReuse();
    Bench_FillFrame(*a, 0);
    Bench_FillFrame(*b, 97);

    bool ok = true;
    bool fadeOk = true;
    const double fade = RunThroughManager(VideoTrans_GetRow(kVideoTransRowFade)->clsid, *a, *b, fadeOk);
    const double split = RunThroughManager(VideoTrans_GetRow(kVideoTransRowSplitScreen)->clsid, *a, *b, ok);

    CVideoBuffer* copy = MemMgr_GetVideoBuffer(*a);
    double copyMs = 1e9;
    for (int round = 0; round < 3; ++round) {
        const double start = Bench_ThreadSeconds();
        for (int32_t i = 0; i < kFrames; ++i) copy->CopyFrom(i & 1 ? *a : *b);
        copyMs = std::min(copyMs, (Bench_ThreadSeconds() - start) * 1000.0 / kFrames);
    }
    copy->Release();

    // ffmpeg's xfade over the same two pictures, looped; the run that only reads and
    // converts them is taken off.
    char dirTemplate[] = "/tmp/velmor-transbench-XXXXXX";
    const char* made = mkdtemp(dirTemplate);
    const std::string dir = made ? made : "";
    double peer = -1;
    if (!dir.empty()) {
        Bench_WriteFrame(dir + "/a.raw", *a);
        Bench_WriteFrame(dir + "/b.raw", *b);
        const int32_t frames = 60;
        const double reading =
            Bench_FfmpegSeconds(dir, kW, kH, frames, "[1]format=gbrap,nullsink;[0]format=gbrap[out]", {"[out]"});
        const double total = Bench_FfmpegSeconds(
            dir, kW, kH, frames,
            "[0]format=gbrap[b];[1]format=gbrap[a];[b][a]xfade=transition=fade:duration=" +
                std::to_string(frames / 25.0) + ":offset=0[out]",
            {"[out]"});
        if (reading >= 0 && total >= 0) peer = std::max(0.0, total - reading) * 1000.0 / frames;
        std::filesystem::remove_all(dir);
    }
    if (peer < 0) ok = false;
    a->Release();
    b->Release();

    std::printf("1920x1080 RGB32, one thread, processor time\n");
    const char* fadeCheck = fadeOk ? "checked: half-way equals the average of A and B within 1"
                                   : "CHECK FAILED: half-way is not the average of A and B";
    PrintLine("Fade", fade, "ffmpeg xfade fade (net of reads)", peer, fadeCheck);
    PrintLine("Fade", fade, "frame copy", copyMs, fadeCheck);
    PrintLine("Split Screen", split, "frame copy", copyMs, "checked: every frame drawn");
    if (!ok || !fadeOk) std::fprintf(stderr, "an output check or an ffmpeg run failed\n");
    return ok && fadeOk ? 0 : 1;
}
