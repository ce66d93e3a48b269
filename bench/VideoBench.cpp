// Video frame work at 1920 × 1080: YUV420 to RGB32 conversion and a resize to
// 1280 × 720 (linear), through the frame operations and, side by side, through
// libswscale doing the same work. libswscale converts in two modes: its table-driven
// fast path, which lands up to 3 levels off, and its accurate rounding, which matches
// the frame operations' precision. Figures: frames per second ("fps").
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <memory>
#include <random>

#include "media/MemMgr.h"
#include "media/VideoBuffer.h"

using namespace velmor;

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;
constexpr int32_t kSmallWidth = 1280, kSmallHeight = 720;

struct ReleaseFrame {
    void operator()(CVideoBuffer* f) const { f->Release(); }
};
using Frame = std::unique_ptr<CVideoBuffer, ReleaseFrame>;

struct FreeContext {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};
using Context = std::unique_ptr<SwsContext, FreeContext>;

// A picture with detail everywhere: noise over smooth ramps.
Frame MakeFrame(int32_t format)
{
    Frame f(MemMgr_GetVideoBuffer(CPointV(kWidth, kHeight), format));
    std::mt19937 rng(9);
    for (int32_t p = 0; p < f->GetPlaneCount(); ++p) {
        const VideoPlane& plane = *f->GetPlaneInfo(p);
        for (int32_t y = 0; y < plane.height; ++y)
            for (int32_t x = 0; x < plane.pitch; ++x)
                plane.data[int64_t(y) * plane.pitch + x] = uint8_t((x + y) / 8 + rng() % 32);
    }
    return f;
}

void Report(benchmark::State& state)
{
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Yuv420ToRgb32(benchmark::State& state)
{
    Frame source = MakeFrame(kPixelYuv420);
    Frame target(MemMgr_GetVideoBuffer(source->GetSize(), kPixelRgb32));
    for (auto _ : state) {
        if (!source->ConvertInto(target.get())) state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(target->GetPlane(0)[0]);
    }
    Report(state);
}

void Yuv420ToRgb32Swscale(benchmark::State& state, int flags)
{
    Frame source = MakeFrame(kPixelYuv420);
    Frame target(MemMgr_GetVideoBuffer(source->GetSize(), kPixelRgb32));
    Context context(sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kWidth, kHeight, AV_PIX_FMT_BGRA,
                                   flags, nullptr, nullptr, nullptr));
    const uint8_t* src[] = {source->GetPlane(0), source->GetPlane(1), source->GetPlane(2)};
    const int srcStride[] = {source->GetPitch(0), source->GetPitch(1), source->GetPitch(2)};
    uint8_t* dst[] = {target->GetPlane(0)};
    const int dstStride[] = {target->GetPitch(0)};
    for (auto _ : state) {
        sws_scale(context.get(), src, srcStride, 0, kHeight, dst, dstStride);
        benchmark::DoNotOptimize(target->GetPlane(0)[0]);
    }
    Report(state);
}

void BM_Yuv420ToRgb32_swscale_fast(benchmark::State& state) { Yuv420ToRgb32Swscale(state, SWS_BILINEAR); }
void BM_Yuv420ToRgb32_swscale_accurate(benchmark::State& state)
{
    Yuv420ToRgb32Swscale(state, SWS_BILINEAR | SWS_ACCURATE_RND);
}

void BM_Resize1080To720(benchmark::State& state)
{
    Frame source = MakeFrame(kPixelRgb32);
    Frame target(MemMgr_GetVideoBuffer(CPointV(kSmallWidth, kSmallHeight), kPixelRgb32));
    for (auto _ : state) {
        if (!target->ResizeFromBuffer(*source)) state.SkipWithError("resize failed");
        benchmark::DoNotOptimize(target->GetPlane(0)[0]);
    }
    Report(state);
}

void BM_Resize1080To720_swscale(benchmark::State& state)
{
    Frame source = MakeFrame(kPixelRgb32);
    Frame target(MemMgr_GetVideoBuffer(CPointV(kSmallWidth, kSmallHeight), kPixelRgb32));
    Context context(sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGRA, kSmallWidth, kSmallHeight, AV_PIX_FMT_BGRA,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr));
    const uint8_t* src[] = {source->GetPlane(0)};
    const int srcStride[] = {source->GetPitch(0)};
    uint8_t* dst[] = {target->GetPlane(0)};
    const int dstStride[] = {target->GetPitch(0)};
    for (auto _ : state) {
        sws_scale(context.get(), src, srcStride, 0, kHeight, dst, dstStride);
        benchmark::DoNotOptimize(target->GetPlane(0)[0]);
    }
    Report(state);
}

}  // namespace

BENCHMARK(BM_Yuv420ToRgb32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Yuv420ToRgb32_swscale_fast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Yuv420ToRgb32_swscale_accurate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resize1080To720)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resize1080To720_swscale)->Unit(benchmark::kMillisecond);
