// Mixing 16 stereo streams of 60 s at 44100 Hz (8 planar float, 8 interleaved 16-bit)
// with volume and pan through pooled audio blocks, block by block as the mixer does:
// fill, convert to planar float, apply the gain, add into the mix. Figures: samples
// per second (stream samples mixed) and "ratio", our time / the time of the same work
// as plain planar loops built at -O3 for the same instruction set (AudioMixScalar.cpp);
// the two mixes are compared first.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "AudioMixScalar.h"
#include "media/AudioBuffer.h"
#include "media/MemMgr.h"

using namespace velmor;
using namespace velmor::bench;

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kStreams = 16;
constexpr int64_t kFrames = int64_t(kRate) * 60;
constexpr int32_t kBlock = 4096;

std::vector<MixStream> MakeStreams()
{
    std::vector<MixStream> streams(kStreams);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> level(-0.9f, 0.9f);
    for (int32_t s = 0; s < kStreams; ++s) {
        MixStream& m = streams[s];
        m.volume = 60.0f + 5.0f * s;
        m.pan = -80.0f + 10.0f * s;
        if (s % 2 == 0) {
            m.left.resize(kFrames);
            m.right.resize(kFrames);
            for (int64_t f = 0; f < kFrames; ++f) m.left[f] = level(rng), m.right[f] = level(rng);
        } else {
            m.pcm.resize(2 * kFrames);
            for (int16_t& v : m.pcm) v = int16_t(rng());
        }
    }
    return streams;
}

// The mix through the audio blocks; out receives it as two planes, for the check.
void MixBlocks(const std::vector<MixStream>& streams, std::vector<float>* out)
{
    for (int64_t first = 0; first < kFrames; first += kBlock) {
        auto count = int32_t(std::min<int64_t>(kBlock, kFrames - first));
        CAudioBuffer* mix = MemMgr_GetAudioBuffer(2, kRate, kBlock, true);
        mix->SilenceRange(0, count);
        for (const MixStream& s : streams) {
            CAudioBuffer* block = MemMgr_GetAudioBuffer(2, kRate, kBlock, true);
            if (s.isFloat()) {
                const float* planes[] = {s.left.data() + first, s.right.data() + first};
                block->AppendFloat(planes, 2, count);
            } else {
                block->SetFromPcmBytes(16, 2, reinterpret_cast<const uint8_t*>(s.pcm.data() + 2 * first), count * 4);
                block->ConvertLayout(kLayoutPlanarFloat);
            }
            CAudioGain gain;
            gain.frameCount = count;
            gain.volume = s.volume;
            gain.pan = s.pan;
            block->ApplyGain(gain);
            mix->MixAdd(*block);
            block->Release();
        }
        mix->Extend(count);
        if (out) {
            std::copy_n(mix->GetPlaneFloat(0), count, out->data() + first);
            std::copy_n(mix->GetPlaneFloat(1), count, out->data() + kFrames + first);
        }
        benchmark::DoNotOptimize(mix->GetPlaneFloat(1)[count - 1]);
        mix->Release();
    }
}

// Block by block like ours, into two planes.
void MixReference(const std::vector<MixStream>& streams, std::vector<float>& out)
{
    std::vector<float> scratch(2 * kBlock);
    for (int64_t first = 0; first < kFrames; first += kBlock) {
        auto count = int32_t(std::min<int64_t>(kBlock, kFrames - first));
        MixScalar(streams, first, count, out.data() + first, out.data() + kFrames + first, scratch.data());
        benchmark::DoNotOptimize(out[kFrames + first + count - 1]);
    }
}

template <class F>
double Seconds(F&& run)
{
    auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_AudioMix(benchmark::State& state)
{
    std::vector<MixStream> streams = MakeStreams();
    std::vector<float> ours(2 * kFrames), reference(2 * kFrames);
    MixBlocks(streams, &ours);
    MixReference(streams, reference);
    float largest = 0.0f;
    for (int64_t i = 0; i < 2 * kFrames; ++i) largest = std::max(largest, std::fabs(ours[i] - reference[i]));
    if (largest > 1e-5f) {
        state.SkipWithError("the two mixes differ");
        return;
    }

    double blocks = 0, scalar = 0;
    for (auto _ : state) {
        state.PauseTiming();
        scalar += Seconds([&] { MixReference(streams, reference); });
        state.ResumeTiming();
        blocks += Seconds([&] { MixBlocks(streams, nullptr); });
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kStreams * kFrames * 2);
    state.counters["ratio"] = scalar > 0 ? blocks / scalar : 0;
    state.counters["max_diff"] = largest;
    state.counters["scalar_ms"] = benchmark::Counter(scalar * 1000, benchmark::Counter::kAvgIterations);
    MemMgr_FreeAll();
}

}  // namespace

BENCHMARK(BM_AudioMix)->Unit(benchmark::kMillisecond)->Iterations(5);
