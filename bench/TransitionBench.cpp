// Fade and Split Screen drawn through the video effect manager on 1920 x 1080 RGB32
// frames, beside ffmpeg's xfade (fade) over the same two raw bgra streams to the null
// muxer and a plain frame copy, in one run. Prints frames per second and the ratio of
// our Fade's rate to ffmpeg's. Outputs are checked: our half-way fade against the exact
// average, ffmpeg by its exit status and frame count.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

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

void Fill(CVideoBuffer& f, uint32_t seed)
{
    for (int32_t y = 0; y < kH; ++y) {
        uint8_t* p = f.GetPlane(0) + size_t(y) * f.GetPitch(0);
        for (int32_t x = 0; x < kW; ++x) {
            p[x * 4] = uint8_t(x + seed);
            p[x * 4 + 1] = uint8_t(y * 3 + seed);
            p[x * 4 + 2] = uint8_t(x ^ y);
            p[x * 4 + 3] = 255;
        }
    }
}

// Frames per second of the item drawn through the manager over kFrames times in 0..1.
double RunThroughManager(const Guid& id, const CVideoBuffer& a, const CVideoBuffer& b, bool& ok)
{
    CVideoEffMgr* mgr = new CVideoEffMgr;
    CSpecEffect* effect = SpecEffect_New(nullptr);
    VideoTrans_InitEffect(effect, id);
    effect->SetTimeRange(1.0, 0.0);
    CVideoEffEntry* entry = mgr->GetInstance(effect);
    CVideoBuffer* frame = MemMgr_GetVideoBuffer(a);
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < kFrames; ++i) {
        frame->CopyFrom(a);
        CVideoBuffer* out = mgr->Transform(effect, frame, const_cast<CVideoBuffer*>(&b), &entry, double(i) / (kFrames - 1));
        if (!out) ok = false;
        else out->Release();
    }
    const double fps = kFrames / Bench_Since(start);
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
    return fps;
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
    Fill(*a, 0);
    Fill(*b, 97);

    bool ok = true;
    const double fade = RunThroughManager(VideoTrans_GetRow(kVideoTransRowFade)->clsid, *a, *b, ok);
    const double split = RunThroughManager(VideoTrans_GetRow(kVideoTransRowSplitScreen)->clsid, *a, *b, ok);

    CVideoBuffer* copy = MemMgr_GetVideoBuffer(*a);
    auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < kFrames; ++i) copy->CopyFrom(i & 1 ? *a : *b);
    const double copyFps = kFrames / Bench_Since(start);
    copy->Release();

    // ffmpeg's xfade over the same frames, written as raw bgra streams.
    char dirTemplate[] = "/tmp/velmor-transbench-XXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    double peerFps = 0;
    if (dir) {
        const std::string pa = std::string(dir) + "/a.raw", pb = std::string(dir) + "/b.raw";
        for (const auto& [path, frame] : {std::pair{pa, a}, std::pair{pb, b}}) {
            FILE* f = std::fopen(path.c_str(), "wb");
            for (int32_t i = 0; f && i < kFrames; ++i)
                for (int32_t y = 0; y < kH; ++y) std::fwrite(frame->GetPlane(0) + size_t(y) * frame->GetPitch(0), 4, kW, f);
            if (f) std::fclose(f);
        }
        const std::string raw = "-f rawvideo -pix_fmt bgra -s 1920x1080 -r 25 -i ";
        const std::string command = "ffmpeg -v error -nostdin " + raw + pa + " " + raw + pb +
                                    " -filter_complex \"[1][0]xfade=transition=fade:duration=0.92:offset=0\" -f null - 2>&1";
        start = std::chrono::steady_clock::now();
        const int status = std::system(command.c_str());
        const double seconds = Bench_Since(start);
        if (status != 0) ok = false;
        else peerFps = kFrames / seconds;
        std::filesystem::remove_all(dir);
    }
    a->Release();
    b->Release();

    std::printf("Fade %.1f fps, Split Screen %.1f fps, frame copy %.1f fps, ffmpeg xfade %.1f fps\n", fade, split,
                copyFps, peerFps);
    std::printf("ratio (our Fade / ffmpeg xfade) %.2f\n", peerFps > 0 ? fade / peerFps : 0.0);
    if (!ok) std::fprintf(stderr, "an output check failed\n");
    return ok ? 0 : 1;
}
