// A 1080p YUV420 frame drawn into a 960 × 540 box of a device context: through
// GIDX_DrawVideoFrame, and in the same run through libswscale converting and scaling it
// to RGB32 960 × 540 in one pass followed by one QPainter drawImage. The two pictures
// are checked to agree; "x_peer" is our median time over the peer's (the aim: at most
// 1.5).
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "shell/framedraw/VideoFrameDraw.h"
#include "toolkit/draw/DrawDC.h"

using namespace velmor;

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;
constexpr int32_t kBoxWidth = 960, kBoxHeight = 540;

struct ReleaseFrame {
    void operator()(CVideoBuffer* f) const { f->Release(); }
};
using Frame = std::unique_ptr<CVideoBuffer, ReleaseFrame>;

struct FreeContext {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};

// Smooth ramps with a little noise, as a camera gives them.
Frame MakeFrame()
{
    Frame f(MemMgr_GetVideoBuffer(CPointV(kWidth, kHeight), kPixelYuv420));
    std::mt19937 rng(27);
    for (int32_t p = 0; p < 3; ++p) {
        const VideoPlane& plane = *f->GetPlaneInfo(p);
        for (int32_t y = 0; y < plane.height; ++y)
            for (int32_t x = 0; x < plane.width; ++x)
                plane.data[int64_t(y) * plane.pitch + x] =
                    uint8_t(p == 0 ? 40 + (x + y) * 160 / (plane.width + plane.height) + rng() % 8
                                   : 96 + (p == 1 ? x : y) * 64 / plane.width + rng() % 4);
    }
    return f;
}

template <class F>
double Seconds(F&& run)
{
    auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_DrawVideoFrame(benchmark::State& state)
{
    Frame frame = MakeFrame();
    CDrawDC dc;
    dc.CreateCompatible(nullptr);
    dc.ResizeBitmap(kBoxHeight, kBoxWidth);
    VideoFrameDraw draw;
    draw.dc = &dc;
    draw.box = CRectV(0, 0, kBoxWidth, kBoxHeight);
    draw.frame = frame.get();

    std::unique_ptr<SwsContext, FreeContext> context(sws_getContext(
        kWidth, kHeight, AV_PIX_FMT_YUV420P, kBoxWidth, kBoxHeight, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
        nullptr));
    QImage scaled(kBoxWidth, kBoxHeight, QImage::Format_RGB32);
    QImage target(kBoxWidth, kBoxHeight, QImage::Format_ARGB32_Premultiplied);
    const uint8_t* src[] = {frame->GetPlane(0), frame->GetPlane(1), frame->GetPlane(2)};
    const int srcStride[] = {frame->GetPitch(0), frame->GetPitch(1), frame->GetPitch(2)};
    uint8_t* dst[] = {scaled.bits()};
    const int dstStride[] = {int(scaled.bytesPerLine())};
    auto peer = [&] {
        sws_scale(context.get(), src, srcStride, 0, kHeight, dst, dstStride);
        QPainter painter(&target);
        painter.drawImage(QPoint(0, 0), scaled);
    };

    // Both land on the same picture: a mean difference of a level or two (the scalers
    // filter a little differently).
    GIDX_DrawVideoFrame(draw);
    peer();
    double total = 0;
    for (int32_t y = 0; y < kBoxHeight; ++y)
        for (int32_t x = 0; x < kBoxWidth; ++x) {
            uint32_t ours = DrawBitmap_GetPixel(dc.GetSelectedBitmap(), x, y);
            QRgb theirs = target.pixel(x, y);
            total += std::abs(int(ours >> 16 & 0xFF) - qRed(theirs)) + std::abs(int(ours >> 8 & 0xFF) - qGreen(theirs)) +
                     std::abs(int(ours & 0xFF) - qBlue(theirs));
        }
    const double meanDifference = total / (3.0 * kBoxWidth * kBoxHeight);
    if (meanDifference > 3.0) {
        state.SkipWithError("the two pictures differ");
        return;
    }

    // Medians of alternating runs, so that a busy machine weighs on both alike.
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        state.PauseTiming();
        theirs.push_back(Seconds(peer));
        state.ResumeTiming();
        ours.push_back(Seconds([&] { GIDX_DrawVideoFrame(draw); }));
    }
    auto median = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const double peerMedian = median(theirs);
    state.counters["ours_ms"] = median(ours) * 1e3;
    state.counters["peer_ms"] = peerMedian * 1e3;
    state.counters["x_peer"] = peerMedian > 0 ? median(ours) / peerMedian : 0;
    state.counters["mean_diff"] = meanDifference;
    MemMgr_FreeAll();
}

}  // namespace

BENCHMARK(BM_DrawVideoFrame)->Unit(benchmark::kMillisecond)->Iterations(200);
