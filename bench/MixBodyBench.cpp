// A mix of 16 lanes with 500 items each (fades, effect slots, item and lane envelopes,
// lane effects) written as a body and read back into a new root, against a plain copy
// of the written bytes out and back. The "ratio" counter is body time / copy time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "foundation/BinArchive.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecTimeline.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/SpecTrackFx.h"

using namespace velmor;

namespace {

constexpr int kLanes = 16;
constexpr int kItemsPerLane = 500;
constexpr Guid kEffectId{0x0BADCAFE, 0x0102, 0x0304, {1, 2, 3, 4, 5, 6, 7, 8}};

CSpecTimeline* BuildMix()
{
    CSpecTimeline* root = CSpecTimeline::New(kSpecDocMix);
    const uint8_t params[64] = {1, 2, 3, 4};
    for (int l = 0; l < kLanes; ++l) {
        CSpecLane* lane = root->AddLane(l % 2 ? kSpecLaneVideo : kSpecLaneAudio);
        const int32_t mediaType = lane->IsPictureLane() ? kSpecMediaVideo : kSpecMediaAudio;
        for (int i = 0; i < kItemsPerLane; ++i) {
            // Media that does not exist: the items stay unbound, as in a mix whose files
            // went missing, so the figure is the body's alone.
            CSpecTrack* item = lane->AddItem(mediaType, CStr(u"/nonexistent/media/clip.wav"), 4.0 * i, 0.0, 5.0, 0.0);
            item->GetFxPtr()->SetFadeIn(0.5);
            item->GetFxPtr()->SetFadeOut(0.25);
            CSpecEffect* slot = item->GetFxPtr()->CreateSlot(2);
            slot->SetParams(params, sizeof params);
            item->GetPitchEnvelope()->InsertPointAt(60.0f, 1, 4.0 * i + 1.0);
            lane->GetVolumeEnvelope()->InsertPointAt(float(i % 100), 1, 4.0 * i + 2.0);
        }
        for (int e = 0; e < 8; ++e) {
            CSpecEffect* effect = lane->AddEffect();
            effect->Init(kEffectId, CStr(u"Echo"), lane->IsPictureLane() ? kSpecEffectVideo : kSpecEffectAudio);
            effect->SetParams(params, sizeof params);
            effect->SetTimeRange(100.0 * e + 50.0, 100.0 * e);
        }
    }
    return root;
}

std::vector<uint8_t> Write(CSpecTimeline* root)
{
    CBinArchive out;
    out.OpenMemoryWrite(0);
    root->Serialize(out);
    return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetLength());
}

void BM_MixBodyRoundTrip(benchmark::State& state)
{
    CSpecTimeline* mix = BuildMix();
    const std::vector<uint8_t> bytes = Write(mix);
    std::vector<uint8_t> there(bytes.size()), back(bytes.size());
    double body = 0, copy = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        std::vector<uint8_t> written = Write(mix);
        CSpecTimeline* loaded = CSpecTimeline::New(kSpecDocMix);
        CBinArchive in;
        in.OpenMemoryRead(written.data(), written.size());
        loaded->Serialize(in);
        benchmark::DoNotOptimize(loaded->GetLaneCount());
        loaded->Release();
        auto middle = std::chrono::steady_clock::now();
        std::memcpy(there.data(), bytes.data(), bytes.size());
        benchmark::ClobberMemory();
        std::memcpy(back.data(), there.data(), there.size());
        benchmark::ClobberMemory();
        auto end = std::chrono::steady_clock::now();
        body += std::chrono::duration<double>(middle - start).count();
        copy += std::chrono::duration<double>(end - middle).count();
    }
    mix->Release();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    state.counters["ratio"] = copy > 0 ? body / copy : 0;
    state.counters["body_bytes"] = double(bytes.size());
    state.counters["copy_ms"] = benchmark::Counter(copy * 1000, benchmark::Counter::kAvgIterations);
}

}  // namespace

BENCHMARK(BM_MixBodyRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(5);
