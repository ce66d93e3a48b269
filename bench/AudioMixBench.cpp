// Mixing 16 stereo streams of 60 s at 44100 Hz (8 planar float, 8 interleaved 16-bit)
// with volume and pan through pooled audio blocks, block by block as the mixer does:
// fill, convert to planar float, apply the gain, add into the mix. Figures: samples
// per second (stream samples mixed) and "x_scalar_O2", how many times faster than the
// same work as plain per-sample loops compiled at -O2.
#include <benchmark/benchmark.h>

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

// The mix through the audio blocks; out receives it interleaved, for the check.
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
            for (int32_t f = 0; f < count; ++f) {
                (*out)[2 * (first + f)] = mix->GetPlaneFloat(0)[f];
                (*out)[2 * (first + f) + 1] = mix->GetPlaneFloat(1)[f];
            }
        }
        benchmark::DoNotOptimize(mix->GetPlaneFloat(1)[count - 1]);
        mix->Release();
    }
}

void MixReference(const std::vector<MixStream>& streams, std::vector<float>& out)
{
    for (int64_t first = 0; first < kFrames; first += kBlock) {
        auto count = int32_t(std::min<int64_t>(kBlock, kFrames - first));
        MixScalar(streams, first, count, out.data() + 2 * first);
        benchmark::DoNotOptimize(out[2 * (first + count) - 1]);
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
    for (int64_t i = 0; i < 2 * kFrames; ++i)
        if (std::fabs(ours[i] - reference[i]) > 1e-5f) {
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
    state.counters["x_scalar_O2"] = blocks > 0 ? scalar / blocks : 0;
    MemMgr_FreeAll();
}

}  // namespace

BENCHMARK(BM_AudioMix)->Unit(benchmark::kMillisecond)->Iterations(5);
