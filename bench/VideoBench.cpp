// Video frame work at 1920 × 1080, ours beside libyuv and libswscale on the same frames,
// one thread, every output checked against an exact reference computed in doubles
// ("maxerr": the largest difference in levels of any channel or plane sample).
//
// Which comparisons are the same work:
// - YUV420 → RGB32: libyuv I420ToARGB does the same work (planar 4:2:0 in, B, G, R, 255
//   out, BT.601 video range) at its own precision; libswscale's default (fast) path
//   does it through its tables. NV12 → RGB32 likewise against libyuv NV12ToARGB.
// - 1080p → 720p RGB32: libyuv ARGBScale with kFilterBilinear is the same 2-tap filter
//   over the same pixels; libswscale's SWS_FAST_BILINEAR is its fast path, whose
//   sampling positions differ from pixel centres, so that its error against the
//   centre-aligned reference is large where the test picture wraps from 255 to 0.
// - Delivery (a 1080p YUV420 picture asked for at 720p YUV420 through
//   DeliverVideoFrame): libyuv I420Scale with kFilterBilinear does the same resampling of
//   the three planes; ours also takes the pooled frame and fills the request.
// After the runs a table gives each of ours against libyuv as a ratio of CPU times, and
// a second table the same pairs timed in turn, round by round.
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <libyuv.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "media/DeliverVideo.h"
#include "media/MemMgr.h"
#include "media/SampleRequest.h"
#include "media/VideoBuffer.h"

using namespace velmor;

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;
// Both sizes have the same shape, with a factor of 1.5 each way: three source pixels fall on two
// target pixels.
constexpr int32_t kSmallWidth = 1280, kSmallHeight = 720;

// A frame is handed back through its own Release and not deleted, so a Frame must hold a reference
// that it may give up.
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
    // The fixed seed gives the same picture on each call with the same format, so ours and the
    // peers work on equal input.
    std::mt19937 rng(9);
    for (int32_t p = 0; p < f->GetPlaneCount(); ++p) {
        const VideoPlane& plane = *f->GetPlaneInfo(p);
        // Runs over the pitch and not the width, so row padding is filled as well, and in an RGB32
        // plane each byte of a pixel, alpha included, gets its own value. Sums above 255 wrap: in
        // plane 0, x = 1919 and y = 1079 give 374 before the noise, stored as 118.
        for (int32_t y = 0; y < plane.height; ++y)
            for (int32_t x = 0; x < plane.pitch; ++x)
                plane.data[int64_t(y) * plane.pitch + x] = uint8_t((x * (p + 1) + y) / 8 + rng() % 32);
    }
    return f;
}

// The same picture as NV12: its chroma planes interleaved.
Frame MakeNv12(const CVideoBuffer& planar)
{
    Frame f(MemMgr_GetVideoBuffer(planar.GetSize(), kPixelNv12));
    // NV12 has one chroma plane of Cb, Cr pairs, whose row distance comes from GetChromaRowStep.
    // The size is passed as constants, so the picture handed in must be 1920 × 1080.
    libyuv::I420ToNV12(planar.GetPlane(0), planar.GetPitch(0), planar.GetPlane(1), planar.GetPitch(1),
                       planar.GetPlane(2), planar.GetPitch(2), f->GetPlane(0), f->GetPitch(0), f->GetPlane(1),
                       f->GetChromaRowStep(), kWidth, kHeight);
    return f;
}

// Clamps first, so 300.2 becomes 255 and -4 becomes 0; halves are rounded away from zero, 127.5 to
// 128.
int Round(double v) { return int(std::lround(std::clamp(v, 0.0, 255.0))); }

// The largest error of BGRA pixels against exact BT.601 video range from planar YCbCr.
int ConversionError(const CVideoBuffer& yuv, const uint8_t* bgra, int32_t pitch)
{
    int worst = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        const uint8_t* ly = yuv.GetPlane(0) + int64_t(y) * yuv.GetPitch(0);
        // Two luma rows share one chroma row, and two pixels one sample: rows 0 and 1 both read
        // chroma row 0. The reference repeats the samples and does not interpolate between them.
        const uint8_t* cb = yuv.GetPlane(1) + int64_t(y / 2) * yuv.GetPitch(1);
        const uint8_t* cr = yuv.GetPlane(2) + int64_t(y / 2) * yuv.GetPitch(2);
        const uint8_t* d = bgra + int64_t(y) * pitch;
        for (int32_t x = 0; x < kWidth; ++x) {
            // Video range puts black at 16 and white at 235: a luma of 235 with both chroma
            // samples at 128 gives 1.164383 × 219, which rounds to 255, and a luma of 16 gives 0.
            double l = 1.164383 * (ly[x] - 16), pb = cb[x / 2] - 128.0, pr = cr[x / 2] - 128.0;
            const int want[4] = {Round(l + 2.017232 * pb), Round(l - 0.391762 * pb - 0.812968 * pr),
                                 Round(l + 1.596027 * pr), 255};
            // Alpha is compared too, so a converter that leaves it at anything but 255 shows up in
            // the result.
            for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(d[4 * x + c] - want[c]));
        }
    }
    return worst;
}

// The largest error of a resized plane against exact bilinear sampling with pixel
// centres mapped onto pixel centres, edges clamped.
int ResizeError(const uint8_t* src, int32_t srcPitch, int32_t sw, int32_t sh, const uint8_t* dst, int32_t dstPitch,
                int32_t dw, int32_t dh, int32_t channels)
{
    int worst = 0;
    for (int32_t y = 0; y < dh; ++y) {
        // The half pixels map centre onto centre. From 1080 rows to 720, target row 0 lies at 0.5
        // × 1.5 - 0.5 = 0.25, which is three quarters of source row 0 and one quarter of row 1.
        double sy = std::clamp((y + 0.5) * sh / dh - 0.5, 0.0, sh - 1.0);
        // The clamp has made sy non-negative, so the cast rounds down. On the last source row y1
        // stays on that row instead of reading past the plane.
        int32_t y0 = int32_t(sy), y1 = std::min(y0 + 1, sh - 1);
        double fy = sy - y0;
        for (int32_t x = 0; x < dw; ++x) {
            double sx = std::clamp((x + 0.5) * sw / dw - 0.5, 0.0, sw - 1.0);
            int32_t x0 = int32_t(sx), x1 = std::min(x0 + 1, sw - 1);
            double fx = sx - x0;
            for (int32_t c = 0; c < channels; ++c) {
                // The pitch counts bytes, while a column is as many bytes wide as there are
                // channels. The 64-bit product keeps the row offset from overflowing.
                auto at = [&](int32_t r, int32_t col) { return src[int64_t(r) * srcPitch + col * channels + c]; };
                double top = at(y0, x0) * (1 - fx) + at(y0, x1) * fx;
                double bottom = at(y1, x0) * (1 - fx) + at(y1, x1) * fx;
                // Rounded only once, after both directions have been blended in doubles, so the
                // reference adds no rounding error of its own in between.
                int want = Round(top * (1 - fy) + bottom * fy);
                worst = std::max(worst, std::abs(dst[int64_t(y) * dstPitch + x * channels + c] - want));
            }
        }
    }
    return worst;
}

// Compares three separate planes, each at its own size, so a chroma plane is measured against the
// resize of that plane and not of the whole picture. Both frames must be planar YUV420; NV12 does
// not fit here.
int PlanesError(const CVideoBuffer& from, const CVideoBuffer& to)
{
    int worst = 0;
    for (int32_t i = 0; i < 3; ++i) {
        const VideoPlane& a = *from.GetPlaneInfo(i);
        const VideoPlane& b = *to.GetPlaneInfo(i);
        worst = std::max(worst, ResizeError(a.data, a.pitch, a.width, a.height, b.data, b.pitch, b.width, b.height, 1));
    }
    return worst;
}

// Called after the timing loop, so working out the error costs no measured time; it judges the
// picture the last iteration left behind. kIsRate divides the iteration count by the elapsed time,
// which gives frames per second.
void Report(benchmark::State& state, int maxError)
{
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["maxerr"] = maxError;
}

// --- YUV420 → RGB32 ---

void BM_Yuv420ToRgb32(benchmark::State& state)
{
    Frame source = MakeFrame(kPixelYuv420);
    Frame target(MemMgr_GetVideoBuffer(source->GetSize(), kPixelRgb32));
    for (auto _ : state) {
        // A failed conversion marks the whole benchmark as failed, so its time does not enter the
        // ratio table.
        if (!source->ConvertInto(target.get())) state.SkipWithError("conversion failed");
        // Makes the compiler treat the first byte as used, so the work on the target is not
        // dropped as having no effect.
        benchmark::DoNotOptimize(target->GetPlane(0)[0]);
    }
    Report(state, ConversionError(*source, target->GetPlane(0), target->GetPitch(0)));
}

void BM_Yuv420ToRgb32_libyuv(benchmark::State& state)
{
    Frame source = MakeFrame(kPixelYuv420);
    Frame target(MemMgr_GetVideoBuffer(source->GetSize(), kPixelRgb32));
    for (auto _ : state) {
        // libyuv names ARGB by the 32-bit word; in memory on a little-endian machine that is B, G,
        // R, A, the order ConversionError expects.
        libyuv::I420ToARGB(source->GetPlane(0), source->GetPitch(0), source->GetPlane(1), source->GetPitch(1),
                           source->GetPlane(2), source->GetPitch(2), target->GetPlane(0), target->GetPitch(0),
                           kWidth, kHeight);
        benchmark::DoNotOptimize(target->GetPlane(0)[0]);
    }
    Report(state, ConversionError(*source, target->GetPlane(0), target->GetPitch(0)));
}

void BM_Yuv420ToRgb32_swscale_fast(benchmark::State& state)
{
    Frame source = MakeFrame(kPixelYuv420);
    Frame target(MemMgr_GetVideoBuffer(source->GetSize(), kPixelRgb32));
    // Made once before the loop, so setting up the tables is not timed. Source and target have the
    // same size, so only the pixel format changes.
    Context context(sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kWidth, kHeight, AV_PIX_FMT_BGRA,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr));
    const uint8_t* src[] = {source->GetPlane(0), source->GetPlane(1), source->GetPlane(2)};
    const int srcStride[] = {source->GetPitch(0), source->GetPitch(1), source->GetPitch(2)};
    uint8_t* dst[] = {target->GetPlane(0)};
    const int dstStride[] = {target->GetPitch(0)};
    for (auto _ : state) {
        // The whole picture goes in as one slice, starting at row 0 with kHeight rows.
        sws_scale(context.get(), src, srcStride, 0, kHeight, dst, dstStride);
        benchmark::DoNotOptimize(target->GetPlane(0)[0]);
    }
    Report(state, ConversionError(*source, target->GetPlane(0), target->GetPitch(0)));
}

// --- NV12 → RGB32 ---

void BM_Nv12ToRgb32(benchmark::State& state)
{
    // The planar picture stays alive beside its NV12 form because ConversionError reads three
    // planes; the interleaving changes no sample, so the reference holds for both.
    Frame planar = MakeFrame(kPixelYuv420);
    Frame source = MakeNv12(*planar);
    Frame target(MemMgr_GetVideoBuffer(source->GetSize(), kPixelRgb32));
    for (auto _ : state) {
        if (!source->ConvertInto(target.get())) state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(target->GetPlane(0)[0]);
    }
    Report(state, ConversionError(*planar, target->GetPlane(0), target->GetPitch(0)));
}

void BM_Nv12ToRgb32_libyuv(benchmark::State& state)
{
    Frame planar = MakeFrame(kPixelYuv420);
    Frame source = MakeNv12(*planar);
    Frame target(MemMgr_GetVideoBuffer(source->GetSize(), kPixelRgb32));
    for (auto _ : state) {
        // The chroma row distance again comes from GetChromaRowStep, as in MakeNv12, since the two
        // samples of a pair lie side by side.
        libyuv::NV12ToARGB(source->GetPlane(0), source->GetPitch(0), source->GetPlane(1), source->GetChromaRowStep(),
                           target->GetPlane(0), target->GetPitch(0), kWidth, kHeight);
        benchmark::DoNotOptimize(target->GetPlane(0)[0]);
    }
    Report(state, ConversionError(*planar, target->GetPlane(0), target->GetPitch(0)));
}

// --- 1080p → 720p RGB32, 2-tap ---

int RgbResizeError(const CVideoBuffer& source, const CVideoBuffer& target)
{
    // Four channels, so alpha is resized and checked like a colour; MakeFrame fills it with
    // varying values.
    return ResizeError(source.GetPlane(0), source.GetPitch(0), kWidth, kHeight, target.GetPlane(0),
                       target.GetPitch(0), kSmallWidth, kSmallHeight, 4);
}

void BM_Resize1080To720(benchmark::State& state)
{
    Frame source = MakeFrame(kPixelRgb32);
    Frame target(MemMgr_GetVideoBuffer(CPointV(kSmallWidth, kSmallHeight), kPixelRgb32));
    for (auto _ : state) {
        // Here the target is the object called and the source the argument, the reverse of
        // ConvertInto.
        if (!target->ResizeFromBuffer(*source)) state.SkipWithError("resize failed");
        benchmark::DoNotOptimize(target->GetPlane(0)[0]);
    }
    Report(state, RgbResizeError(*source, *target));
}

void BM_Resize1080To720_libyuv(benchmark::State& state)
{
    Frame source = MakeFrame(kPixelRgb32);
    Frame target(MemMgr_GetVideoBuffer(CPointV(kSmallWidth, kSmallHeight), kPixelRgb32));
    for (auto _ : state) {
        libyuv::ARGBScale(source->GetPlane(0), source->GetPitch(0), kWidth, kHeight, target->GetPlane(0),
                          target->GetPitch(0), kSmallWidth, kSmallHeight, libyuv::kFilterBilinear);
        benchmark::DoNotOptimize(target->GetPlane(0)[0]);
    }
    Report(state, RgbResizeError(*source, *target));
}

void BM_Resize1080To720_swscale_fast(benchmark::State& state)
{
    Frame source = MakeFrame(kPixelRgb32);
    Frame target(MemMgr_GetVideoBuffer(CPointV(kSmallWidth, kSmallHeight), kPixelRgb32));
    // Both formats are BGRA, so the context only resizes and no colour conversion gets into the
    // time.
    Context context(sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGRA, kSmallWidth, kSmallHeight, AV_PIX_FMT_BGRA,
                                   SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
    const uint8_t* src[] = {source->GetPlane(0)};
    const int srcStride[] = {source->GetPitch(0)};
    uint8_t* dst[] = {target->GetPlane(0)};
    const int dstStride[] = {target->GetPitch(0)};
    for (auto _ : state) {
        // The slice height is that of the source, 1080 rows; the target's 720 are known to the
        // context.
        sws_scale(context.get(), src, srcStride, 0, kHeight, dst, dstStride);
        benchmark::DoNotOptimize(target->GetPlane(0)[0]);
    }
    Report(state, RgbResizeError(*source, *target));
}

// --- Delivery: 1080p YUV420 asked for at 720p YUV420 ---

void BM_Deliver1080To720Yuv420(benchmark::State& state)
{
    Frame source = MakeFrame(kPixelYuv420);
    // One request serves all iterations, each delivery filling it anew, so the check after the
    // loop sees the last one's frame.
    CSampleRequest request(1, 100);
    request.width = kSmallWidth;
    request.height = kSmallHeight;
    request.pixelFormat = kPixelYuv420;
    for (auto _ : state) {
        // Only a return value of 1 counts as delivered; any other marks the benchmark as failed.
        if (DeliverVideoFrame(request, *source, false) != 1) state.SkipWithError("delivery failed");
        benchmark::DoNotOptimize(request.GetResult());
    }
    const CVideoBuffer* result = request.GetResult();
    // Without a result frame the error is given as 255, the largest difference two samples can
    // have, so the failure cannot pass for a good match.
    Report(state, result ? PlanesError(*source, *result) : 255);
}

void BM_Deliver1080To720Yuv420_libyuv(benchmark::State& state)
{
    Frame source = MakeFrame(kPixelYuv420);
    Frame target(MemMgr_GetVideoBuffer(CPointV(kSmallWidth, kSmallHeight), kPixelYuv420));
    for (auto _ : state) {
        // Only the luma sizes are passed; libyuv works out the chroma sizes of 4:2:0 from them.
        // The target frame is reused here, while our side has to deliver into the request each
        // time.
        libyuv::I420Scale(source->GetPlane(0), source->GetPitch(0), source->GetPlane(1), source->GetPitch(1),
                          source->GetPlane(2), source->GetPitch(2), kWidth, kHeight, target->GetPlane(0),
                          target->GetPitch(0), target->GetPlane(1), target->GetPitch(1), target->GetPlane(2),
                          target->GetPitch(2), kSmallWidth, kSmallHeight, libyuv::kFilterBilinear);
        benchmark::DoNotOptimize(target->GetPlane(0)[0]);
    }
    Report(state, PlanesError(*source, *target));
}

void BM_Deliver1080To720Yuv420_swscale_fast(benchmark::State& state)
{
    Frame source = MakeFrame(kPixelYuv420);
    Frame target(MemMgr_GetVideoBuffer(CPointV(kSmallWidth, kSmallHeight), kPixelYuv420));
    Context context(sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kSmallWidth, kSmallHeight,
                                   AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
    // Unlike in the RGB32 case, all three planes and their pitches go in on both sides, as swscale
    // finds each plane by its index.
    const uint8_t* src[] = {source->GetPlane(0), source->GetPlane(1), source->GetPlane(2)};
    const int srcStride[] = {source->GetPitch(0), source->GetPitch(1), source->GetPitch(2)};
    uint8_t* dst[] = {target->GetPlane(0), target->GetPlane(1), target->GetPlane(2)};
    const int dstStride[] = {target->GetPitch(0), target->GetPitch(1), target->GetPitch(2)};
    for (auto _ : state) {
        sws_scale(context.get(), src, srcStride, 0, kHeight, dst, dstStride);
        benchmark::DoNotOptimize(target->GetPlane(0)[0]);
    }
    Report(state, PlanesError(*source, *target));
}

// Console output as usual, and each run's time per iteration kept for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // The normal console lines come first; the loop below only records figures and prints
        // nothing.
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // With repetitions the median stands for the runs.
            if (run.error_occurred || (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")) continue;
            // The bare function name, without the suffixes of a full run name, so it matches the
            // names in PrintRatios. A later run of the same name replaces the earlier figure: with
            // repetitions the median is reported after the single runs and is therefore the one
            // that stays.
            const std::string name = run.run_name.function_name;
            // CPU time: on a shared machine it counts less of other processes' load.
            m_ms[name] = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1000.0;
            // A run without this counter adds no entry, and ErrorOf then answers -1.
            auto error = run.counters.find("maxerr");
            if (error != run.counters.end()) m_error[name] = int(error->second.value);
        }
    }

    // Has something to print only after the benchmarks have run with this same reporter object, as
    // the figures come from its two maps.
    void PrintRatios() const
    {
        // Our function, libyuv's, and the aim. The aim is only printed as text and does not affect
        // the exit code. A name here must equal the registered function's name, or its row is left
        // out.
        static const char* const kPairs[][3] = {
            {"BM_Yuv420ToRgb32", "BM_Yuv420ToRgb32_libyuv", "1.0"},
            {"BM_Nv12ToRgb32", "BM_Nv12ToRgb32_libyuv", "1.0"},
            {"BM_Resize1080To720", "BM_Resize1080To720_libyuv", "1.0"},
            {"BM_Deliver1080To720Yuv420", "BM_Deliver1080To720Yuv420_libyuv", "1.2"},
        };
        std::printf("\n%-28s %10s %8s %10s %8s %7s %5s\n", "ours against libyuv", "ours ms", "maxerr", "libyuv ms",
                    "maxerr", "ratio", "aim");
        for (const auto& pair : kPairs) {
            auto ours = m_ms.find(pair[0]);
            auto peer = m_ms.find(pair[1]);
            // A --benchmark_filter may have left out one side of a pair; that row is then skipped,
            // as no ratio can be formed.
            if (ours == m_ms.end() || peer == m_ms.end()) continue;
            // The + 3 steps over the "BM_" at the start of the name. The ratio is ours over
            // libyuv's: 2 ms against 4 ms prints 0.50x, and less than 1 means ours is faster.
            std::printf("%-28s %10.3f %8d %10.3f %8d %6.2fx %4sx\n", pair[0] + 3, ours->second, ErrorOf(ours->first),
                        peer->second, ErrorOf(peer->first), ours->second / peer->second, pair[2]);
        }
    }

private:
    // -1 cannot be a real error, as those are maxima of absolute differences, so it stands for
    // "not measured".
    int ErrorOf(const std::string& name) const
    {
        auto it = m_error.find(name);
        return it == m_error.end() ? -1 : it->second;
    }

    // Milliseconds of CPU time per iteration by function name. Dividing by the unit's multiplier
    // gives seconds and the factor 1000 milliseconds, so the table stays right if a benchmark is
    // registered with another unit.
    std::map<std::string, double> m_ms;
    std::map<std::string, int> m_error;
};

}  // namespace

// Each benchmark runs in the order registered here, ours just before its peers. The unit set here
// only changes how the console lines are shown.
BENCHMARK(BM_Yuv420ToRgb32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Yuv420ToRgb32_libyuv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Yuv420ToRgb32_swscale_fast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Nv12ToRgb32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Nv12ToRgb32_libyuv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resize1080To720)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resize1080To720_libyuv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resize1080To720_swscale_fast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Deliver1080To720Yuv420)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Deliver1080To720Yuv420_libyuv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Deliver1080To720Yuv420_swscale_fast)->Unit(benchmark::kMillisecond);

namespace {

// Ours and libyuv's run in turn, round after round, each round timed: on a machine
// shared with other work the best of each (and the ratio of the medians) shows the cost
// of the work with the least interference, both sides seeing the same load.
void PrintInterleaved()
{
    using Clock = std::chrono::steady_clock;
    // Both sides go through a std::function, so the small cost of that call is the same for each.
    struct Pair {
        const char* name;
        std::function<void()> ours, peer;
    };
    Frame yuv = MakeFrame(kPixelYuv420);
    Frame nv12 = MakeNv12(*yuv);
    Frame rgb = MakeFrame(kPixelRgb32);
    // Written by ours and by libyuv in turn, so both sides work on the same memory and neither
    // gains from a better placed buffer. The pictures are not compared here; the benchmarks above
    // do that.
    Frame full(MemMgr_GetVideoBuffer(yuv->GetSize(), kPixelRgb32));
    Frame small(MemMgr_GetVideoBuffer(CPointV(kSmallWidth, kSmallHeight), kPixelRgb32));
    Frame smallYuv(MemMgr_GetVideoBuffer(CPointV(kSmallWidth, kSmallHeight), kPixelYuv420));
    CSampleRequest request(1, 100);
    request.width = kSmallWidth;
    request.height = kSmallHeight;
    request.pixelFormat = kPixelYuv420;
    // The lambdas capture by reference, so the frames and the request above have to outlive this
    // array. Return values are dropped, since only the time matters here.
    const Pair pairs[] = {
        {"Yuv420ToRgb32", [&] { yuv->ConvertInto(full.get()); },
         [&] {
             libyuv::I420ToARGB(yuv->GetPlane(0), yuv->GetPitch(0), yuv->GetPlane(1), yuv->GetPitch(1),
                                yuv->GetPlane(2), yuv->GetPitch(2), full->GetPlane(0), full->GetPitch(0), kWidth,
                                kHeight);
         }},
        {"Nv12ToRgb32", [&] { nv12->ConvertInto(full.get()); },
         [&] {
             libyuv::NV12ToARGB(nv12->GetPlane(0), nv12->GetPitch(0), nv12->GetPlane(1), nv12->GetChromaRowStep(),
                                full->GetPlane(0), full->GetPitch(0), kWidth, kHeight);
         }},
        {"Resize1080To720", [&] { small->ResizeFromBuffer(*rgb); },
         [&] {
             libyuv::ARGBScale(rgb->GetPlane(0), rgb->GetPitch(0), kWidth, kHeight, small->GetPlane(0),
                               small->GetPitch(0), kSmallWidth, kSmallHeight, libyuv::kFilterBilinear);
         }},
        {"Deliver1080To720Yuv420", [&] { DeliverVideoFrame(request, *yuv, false); },
         [&] {
             libyuv::I420Scale(yuv->GetPlane(0), yuv->GetPitch(0), yuv->GetPlane(1), yuv->GetPitch(1),
                               yuv->GetPlane(2), yuv->GetPitch(2), kWidth, kHeight, smallYuv->GetPlane(0),
                               smallYuv->GetPitch(0), smallYuv->GetPlane(1), smallYuv->GetPitch(1),
                               smallYuv->GetPlane(2), smallYuv->GetPitch(2), kSmallWidth, kSmallHeight,
                               libyuv::kFilterBilinear);
         }},
    };
    // The heading printed below spells out 200, so the two must be changed together.
    constexpr int kRounds = 200;
    std::printf("\n%-28s %10s %10s %7s %12s\n", "interleaved, 200 rounds", "ours best", "libyuv best", "ratio",
                "median ratio");
    for (const Pair& pair : pairs) {
        std::vector<double> ours, peer;
        for (int round = 0; round < kRounds; ++round) {
            // Side 0 is ours and side 1 libyuv's, so within a round the two follow each other
            // directly and meet nearly the same load.
            for (int side = 0; side < 2; ++side) {
                const auto start = Clock::now();
                (side ? pair.peer : pair.ours)();
                // Wall time, unlike the CPU time of the ratio table, so waiting for the processor
                // is included; the best round is the one least affected.
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                (side ? peer : ours).push_back(ms);
            }
        }
        // The two lists are sorted separately, so a position no longer belongs to one round. The
        // front is then the fastest round and index 100 of 200 the upper median.
        std::sort(ours.begin(), ours.end());
        std::sort(peer.begin(), peer.end());
        // The first ratio compares the two best rounds, the second the two medians; when they lie
        // far apart, the load on the machine varied during the run.
        std::printf("%-28s %10.3f %10.3f %6.2fx %11.2fx\n", pair.name, ours.front(), peer.front(),
                    ours.front() / peer.front(), ours[kRounds / 2] / peer[kRounds / 2]);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Takes the library's own options out of argv, so whatever is left over is unknown and ends
    // the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Kept in a named object because PrintRatios needs the figures it gathers while the benchmarks
    // run.
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    // Runs all four pairs whatever filter was given on the command line, as it does not go through
    // the library.
    PrintInterleaved();
    benchmark::Shutdown();
    return 0;
}
