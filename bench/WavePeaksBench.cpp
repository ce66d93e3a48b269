// Time per column of the waveform polylines over one hour of peaks, at several zooms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "analysis/WavePeaks.h"

using namespace velmor;

namespace {

const CWavePeaks& HourOfPeaks()
{
    static CWavePeaks peaks = [] {
        CWavePeaks p;
        p.Reset();
        std::vector<int16_t> second(2 * 44100);
        for (int s = 0; s < 3600; ++s) {
            for (size_t i = 0; i < second.size(); ++i)
                second[i] = int16_t(20000.0 * std::sin(double(i) * 0.01 + s) * ((i / 2 + size_t(s)) % 7 == 0 ? 1.0 : 0.4));
            p.AddPcmBytes(reinterpret_cast<const uint8_t*>(second.data()), int64_t(second.size()) * 2);
        }
        p.BuildLevels();
        return p;
    }();
    return peaks;
}

void DrawChannels(benchmark::State& state)
{
    const CWavePeaks& peaks = HourOfPeaks();
    const float secondsPerPixel = float(state.range(0)) / 1000.0f;
    const int32_t columns = 1500;
    WavePeaksView view;
    view.secondsPerPixel = secondsPerPixel;
    view.t1 = 3600.0;
    view.bottom = 200;
    view.alignToXt = 1;
    // A window in the middle of the hour, wherever the zoom puts it.
    const auto start = int32_t(std::min(1800.0 / secondsPerPixel, 3600.0 / secondsPerPixel - columns));
    view.x0 = std::max(start, 0);
    view.x1 = view.x0 + columns;
    view.xmax = view.x1;
    view.points1.reserve(4 * columns);
    view.points2.reserve(4 * columns);
    for (auto _ : state) {
        view.points1.clear();
        view.points2.clear();
        benchmark::DoNotOptimize(peaks.DrawChannels(view));
    }
    state.SetItemsProcessed(state.iterations() * columns);
    state.SetLabel("columns");
}

}  // namespace

// Milliseconds of audio per pixel.
BENCHMARK(DrawChannels)->Arg(1)->Arg(10)->Arg(50)->Arg(500)->Arg(2400)->Arg(60000);
