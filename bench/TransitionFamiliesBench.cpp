// The transitions of our own transforms drawn through the video effect manager on
// 1280 x 720 RGB32 frames at half-way, beside ffmpeg over the same two bgra frames (xfade
// with its nearest transition), both on one thread,
// timed in processor time (steadier than the wall clock on a busy machine). ffmpeg's time
// is net of a run that only reads and converts the streams; ours is net of refilling frame
// A. Prints milliseconds per frame and our time over ffmpeg's. Our outputs are checked:
// for the wipes every pixel comes whole from A or B and A covers the share the rule gives
// at half-way; the others against their rule on the pixels it fixes exactly.
// Like for like: the built-in xfade transitions are compiled per-pixel loops as ours are;
// "custom" rows evaluate an expression per pixel and plane, so there ffmpeg is far slower
// and the ratio says little. Compositor 1 (a saturated addition) has no row: ffmpeg's
// blend adds within the noise of its own start-up, which left no peer time to divide by.
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "BenchFrames.h"
#include "BenchTools.h"
#include "effects/DXTransform.h"
#include "effects/VTransFamilies.h"
#include "effects/VideoEffMgr.h"
#include "effects/VideoTrans.h"
#include "effects/tables/VideoTransCatalogue.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "mixdoc/SpecEffect.h"

using namespace velmor;

namespace {

constexpr int32_t kW = 1280, kH = 720, kFrames = 60;

void Fill(CVideoBuffer& f, uint32_t seed)
{
    for (int32_t y = 0; y < kH; ++y) {
        uint8_t* p = f.GetPlane(0) + size_t(y) * f.GetPitch(0);
        for (int32_t x = 0; x < kW; ++x) {
            p[x * 4] = uint8_t(x + seed);
            p[x * 4 + 1] = uint8_t(y * 3 + seed);
            p[x * 4 + 2] = uint8_t(((x ^ y) & 127) | (seed ? 0 : 128));  // A's red >= 128, B's below
            p[x * 4 + 3] = 255;
        }
    }
}

struct Case {
    const char* name;
    int32_t row;
    std::function<void(std::vector<uint8_t>&)> setUp;  // changes the default record
    double coverage;                                     // A's share at half-way
    double tolerance;
    std::string peer;                                    // xfade's options
    int32_t peerFrames = 120;                            // fewer for an expression, evaluated per pixel
    // Replaces the wipe check: whether the output is what the rule gives.
    std::function<bool(const CVideoBuffer& out, const CVideoBuffer& a, const CVideoBuffer& b)> check;
};

const uint8_t* Row(const CVideoBuffer& f, int32_t y) { return f.GetPlane(0) + size_t(y) * f.GetPitch(0); }

// Gradient Wipe across with the default soft edge of 0.25 at p = 0.5: A m + B (1 - m).
bool CheckGradient(const CVideoBuffer& out, const CVideoBuffer& a, const CVideoBuffer& b)
{
    for (int32_t y = 0; y < kH; y += 7)
        for (int32_t x = 0; x < kW; ++x) {
            const double m = std::clamp((0.5 * 1.25 - (x + 0.5) / kW) / 0.25, 0.0, 1.0);
            for (int32_t c = 0; c < 4; ++c) {
                const double want = Row(a, y)[x * 4 + c] * m + Row(b, y)[x * 4 + c] * (1 - m);
                if (std::fabs(Row(out, y)[x * 4 + c] - want) > 1) return false;
            }
        }
    return true;
}

// Pixelate at p = 0.5: squares of 20 of A, each its mean.
bool CheckPixelate(const CVideoBuffer& out, const CVideoBuffer& a, const CVideoBuffer&)
{
    for (int32_t top = 0; top < kH; top += 20 * 5)
        for (int32_t left = 0; left < kW; left += 20 * 7)
            for (int32_t c = 0; c < 4; ++c) {
                double sum = 0;
                for (int32_t y = top; y < top + 20; ++y)
                    for (int32_t x = left; x < left + 20; ++x) {
                        sum += Row(a, y)[x * 4 + c];
                        if (Row(out, y)[x * 4 + c] != Row(out, top)[left * 4 + c]) return false;
                    }
                if (std::fabs(Row(out, top)[left * 4 + c] - sum / 400) > 0.51) return false;
            }
    return true;
}

// Slide HIDE at p = 0.5 with 5 bands: B moved by 640, left in even bands and right in odd
// ones, over A.
bool CheckSlide(const CVideoBuffer& out, const CVideoBuffer& a, const CVideoBuffer& b)
{
    for (int32_t y = 0; y < kH; ++y) {
        const bool odd = (y * 5 / kH) % 2 == 1;
        const uint8_t *o = Row(out, y), *pa = Row(a, y), *pb = Row(b, y);
        const size_t half = size_t(kW / 2) * 4;
        if (odd ? std::memcmp(o, pa, half) || std::memcmp(o + half, pb, half)
                : std::memcmp(o, pb + half, half) || std::memcmp(o + half, pa + half, half))
            return false;
    }
    return true;
}

// Stretch HIDE at p = 0.5: A squeezed to 640 columns at 320, B untouched on either side.
bool CheckStretch(const CVideoBuffer& out, const CVideoBuffer&, const CVideoBuffer& b)
{
    for (int32_t y = 0; y < kH; ++y) {
        const uint8_t *o = Row(out, y), *pb = Row(b, y);
        if (std::memcmp(o, pb, 320 * 4) || std::memcmp(o + 960 * 4, pb + 960 * 4, 320 * 4)) return false;
        for (int32_t x = 320; x < 960; ++x)
            if (o[x * 4 + 2] < 128) return false;  // A's red
    }
    return true;
}

template <class Params>
std::function<void(std::vector<uint8_t>&)> Edit(std::function<void(Params&)> change)
{
    return [change](std::vector<uint8_t>& blob) {
        Params params;
        std::memcpy(&params, blob.data(), sizeof params);
        change(params);
        std::memcpy(blob.data(), &params, sizeof params);
    };
}

// Milliseconds per frame of the item drawn through the manager at half-way, net of
// refilling frame A; false in ok when an output is not what the rule gives.
double RunThroughManager(const Case& c, const CVideoBuffer& a, const CVideoBuffer& b, bool& ok)
{
    CVideoEffMgr* mgr = new CVideoEffMgr;
    CSpecEffect* effect = SpecEffect_New(nullptr);
    VideoTrans_InitEffect(effect, VideoTrans_GetRow(c.row)->clsid);
    std::vector<uint8_t> blob(effect->GetParams(), effect->GetParams() + effect->GetParamsSize());
    if (c.setUp) c.setUp(blob);
    effect->SetParams(blob.data(), int32_t(blob.size()));
    effect->SetTimeRange(1.0, 0.0);
    CVideoEffEntry* entry = mgr->GetInstance(effect);
    CVideoBuffer* frame = MemMgr_GetVideoBuffer(a);
    frame->CopyFrom(a);
    CVideoBuffer* warm = mgr->Transform(effect, frame, const_cast<CVideoBuffer*>(&b), &entry, 0.5);
    if (warm) warm->Release();

    const double ms = Bench_NetThreadMs(kFrames, [&] { frame->CopyFrom(a); }, [&](int32_t) {
        CVideoBuffer* out = mgr->Transform(effect, frame, const_cast<CVideoBuffer*>(&b), &entry, 0.5);
        if (!out) ok = false;
        else out->Release();
    });

    if (c.check) {
        if (!c.check(*frame, a, b)) {
            std::fprintf(stderr, "%s: the output is not what the rule gives\n", c.name);
            ok = false;
        }
    } else {
        int64_t shown = 0, neither = 0;
        for (int32_t y = 0; y < kH; ++y) {
            const uint8_t* o = frame->GetPlane(0) + size_t(y) * frame->GetPitch(0);
            const uint8_t* pa = a.GetPlane(0) + size_t(y) * a.GetPitch(0);
            const uint8_t* pb = b.GetPlane(0) + size_t(y) * b.GetPitch(0);
            for (int32_t x = 0; x < kW; ++x) {
                if (!std::memcmp(o + x * 4, pa + x * 4, 4)) ++shown;
                else if (std::memcmp(o + x * 4, pb + x * 4, 4)) ++neither;
            }
        }
        const double share = double(shown) / (double(kW) * kH);
        if (neither || std::fabs(share - c.coverage) > c.tolerance) {
            std::fprintf(stderr, "%s: A covers %.4f (want %.4f), %lld pixels from neither\n", c.name, share, c.coverage,
                         static_cast<long long>(neither));
            ok = false;
        }
    }
    frame->Release();
    mgr->ReleaseInstance(effect, &entry);
    effect->Release();
    mgr->Release();
    return ms;
}

// The least processor time of three runs of ffmpeg on one thread with the graph over both
// frames looped (one run when it takes seconds); a negative time when it failed.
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

    const double pi = 3.14159265358979323846;
    const std::string checker =
        "custom:expr='if(lt(mod(((X+0.5)/W*10+mod(floor((Y+0.5)/H*10),2))/2,1),1-P),B,A)'";
    constexpr int32_t kExprFrames = 6;
    // The cell's rank in the 16 x 16 spiral: its ring L, the cells of the outer rings,
    // then its place along the ring; A where the rank is below p N.
    const std::string spiral =
        "custom:expr='st(0,floor(X*16/W));st(1,floor(Y*16/H));st(2,min(min(ld(0),ld(1)),min(15-ld(0),15-ld(1))));"
        "st(3,16-2*ld(2));st(4,256-ld(3)*ld(3));"
        "st(5,if(eq(ld(1),ld(2)),ld(0)-ld(2),if(eq(ld(0),15-ld(2)),ld(3)-1+ld(1)-ld(2),"
        "if(eq(ld(1),15-ld(2)),2*(ld(3)-1)+15-ld(2)-ld(0),3*(ld(3)-1)+15-ld(2)-ld(1)))));"
        "if(lt(ld(4)+ld(5),(1-P)*256),B,A)'";
    // Zig zag over 3 x 4 cells with the partial cell travelled along its row.
    const std::string zigzag =
        "custom:expr='st(0,floor(X*3/W));st(1,floor(Y*4/H));st(2,ld(1)*3+if(mod(ld(1),2),2-ld(0),ld(0)));"
        "st(3,(1-P)*12);st(4,(X-ld(0)*W/3+0.5)/(W/3));st(4,if(mod(ld(1),2),1-ld(4),ld(4)));"
        "if(lt(ld(2),floor(ld(3)))+eq(ld(2),floor(ld(3)))*lt(ld(4),ld(3)-floor(ld(3))),B,A)'";
    // Most rows leave the optional check and filter out.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
    const Case cases[] = {
        {"Barn Doors", kVideoTransRowBarnDoors, Edit<BarnDoorsParams>([](BarnDoorsParams& p) { p.horizontal = 0; }),
         0.5, 0.002, "vertopen"},
        {"Blinds", kVideoTransRowBlinds, nullptr, 0.5, 0.002, "hlslice"},
        {"Checker Board", kVideoTransRowCheckerBoard, nullptr, 0.5, 0.002, checker, kExprFrames},
        {"Inset", kVideoTransRowInset, nullptr, 0.25, 0.002, "wipetl"},
        {"Iris", kVideoTransRowIris, Edit<IrisParams>([](IrisParams& p) { p.style = 1; }), pi / 8, 0.002, "circleopen"},
        {"Radial Wipe", kVideoTransRowRadialWipe, nullptr, 0.5, 0.002, "radial"},
        {"Random Bars", kVideoTransRowRandomBars, nullptr, 0.5, 0.002, "hlslice"},
        {"Random Dissolve", kVideoTransRowRandomDissolve, nullptr, 0.5, 0.01, "dissolve"},
        {"Gradient Wipe", kVideoTransRowGradientWipe, nullptr, 0, 0, "smoothleft", 120, CheckGradient},
        {"Pixelate", kVideoTransRowPixelate, nullptr, 0, 0, "pixelize", 120, CheckPixelate},
        {"Slide", kVideoTransRowSlide, nullptr, 0, 0, "slideleft", 120, CheckSlide},
        {"Spiral", kVideoTransRowSpiral, nullptr, 0.5, 0.002, spiral, kExprFrames},
        {"Stretch", kVideoTransRowStretch, Edit<StretchParams>([](StretchParams& p) { p.style = 0; }), 0, 0, "squeezeh",
         120, CheckStretch},
        {"Strips", kVideoTransRowStrips, nullptr, 0.5, 0.002, "diagtl"},
        {"Wheel", kVideoTransRowWheel, nullptr, 0.5, 0.002, "radial"},
        {"Zig Zag", kVideoTransRowZigZag, nullptr, 0.5, 0.002, zigzag, kExprFrames},
    };
#pragma GCC diagnostic pop

    char dirTemplate[] = "/tmp/velmor-transfamilies-XXXXXX";
    const char* made = mkdtemp(dirTemplate);
    const std::string dir = made ? made : "";
    bool ok = !dir.empty();
    if (ok) {
        Bench_WriteFrame(dir + "/a.raw", *a);
        Bench_WriteFrame(dir + "/b.raw", *b);
    }
    // Reading and converting both streams and writing one, for each length of run.
    const auto reading = [&](int32_t frames) {
        return ok ? Bench_FfmpegSeconds(dir, kW, kH, frames, "[1]format=gbrap,nullsink;[0]format=gbrap[out]", {"[out]"}) : -1;
    };
    const double readingMost = reading(120), readingFew = reading(kExprFrames);
    if (readingMost < 0 || readingFew < 0) ok = false;

    std::printf("1280x720, one thread, ms per frame at half-way\n%-16s %8s %8s %-13s %s\n", "transition", "ours",
                "ffmpeg", "(xfade)", "ours/ffmpeg  what was checked");
    for (const Case& c : cases) {
        const double ours = RunThroughManager(c, *a, *b, ok);
        const std::string filter =
            "xfade=transition=" + c.peer + ":duration=" + std::to_string(c.peerFrames / 25.0) + ":offset=0";
        const std::string graph = "[0]format=gbrap[b];[1]format=gbrap[a];[b][a]" + filter + "[out]";
        const double total = ok ? Bench_FfmpegSeconds(dir, kW, kH, c.peerFrames, graph, {"[out]"}) : -1;
        const double read = c.peerFrames == kExprFrames ? readingFew : readingMost;
        const double peer = total < 0 ? -1 : std::max(0.0, total - read) * 1000 / c.peerFrames;
        if (total < 0) ok = false;
        const std::string peerName = c.peer.rfind("custom", 0) == 0 ? std::string("custom") : c.peer;
        std::printf("%-16s %8.3f %8.3f %-13s %6.3fx  %s\n", c.name, ours, peer, ("(" + peerName + ")").c_str(),
                    peer > 0 ? ours / peer : 0.0,
                    c.check ? "checked: output as the rule gives"
                            : "checked: every pixel whole from A or B, A's share as the rule gives");
    }
    if (!dir.empty()) std::filesystem::remove_all(dir);
    a->Release();
    b->Release();
    if (!ok) std::fprintf(stderr, "an output check or an ffmpeg run failed\n");
    return ok ? 0 : 1;
}
