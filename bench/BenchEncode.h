// Shared by the writer benchmarks: rendering a repeated one-second stereo block through
// CEncoderMgr, and timing that against an outside tool doing the same encode.
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BenchTools.h"
#include "export/EncoderMgr.h"
#include "media/AudioBuffer.h"
#include "media/AudioFormat.h"
#include "media/MemMgr.h"
#include "media/VideoFormat.h"

namespace velmor {

// Renders `second` (interleaved 16-bit stereo, one second at rate) `seconds` times into
// path with the given writer (the default one when null) and preset (none when < 0).
inline bool Bench_RenderPcm(const std::string& path, const char16_t* writer, int preset,
                            const std::vector<int16_t>& second, int32_t rate, int32_t seconds)
{
    CEncoderMgr mgr(true, false, false);
    mgr.SetOutputPath(CStr(path.c_str()));
    if (writer && !mgr.CreateWriter(CStr(writer))) return false;
    if (preset >= 0) mgr.SelectPreset(0, preset);
    CAudioFormat audio;
    audio.SetDefaultPcm();
    CStr error;
    if (!mgr.Open(error, audio, CVideoFormat(), 0, -1.0)) return false;
    CAudioBuffer* block = MemMgr_GetAudioBuffer(2, rate, rate, false);
    bool ok = block != nullptr;
    for (int32_t s = 0; s < seconds && ok; ++s) {
        block->SetRange(0, 0);
        ok = block->SetFromPcmBytes(16, 2, reinterpret_cast<const uint8_t*>(second.data()),
                                    int32_t(second.size() * sizeof(int16_t))) &&
             mgr.CanWriteAudio(false, s) && mgr.WriteSamples(block) == 1;
    }
    if (block) block->Release();
    mgr.WriteSamples(static_cast<CAudioBuffer*>(nullptr));
    return mgr.Close() == 1 && ok;
}

// What a render benchmark says when a step fails, and the name of the tool's counter.
struct BenchRenderTexts {
    const char* toolFailed;
    const char* checkFailed;
    std::string toolCounter;
};

// Each iteration: the tool's encode (untimed), our render (timed), then both outputs checked
// and removed. Sets "ratio" (our time / the tool's) and the tool's time per iteration.
template <class Tool, class Render, class Check>
void Bench_CompareRender(benchmark::State& state, const std::string& ours, const std::string& peer, Tool tool,
                         Render render, Check check, const BenchRenderTexts& texts)
{
    double oursSeconds = 0, peerSeconds = 0;
    for (auto _ : state) {
        bool ok = false;
        state.PauseTiming();
        peerSeconds += Bench_Seconds([&] { ok = tool(); });
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError(texts.toolFailed);
            break;
        }
        oursSeconds += Bench_Seconds([&] { ok = render(); });
        if (!ok) {
            state.SkipWithError("the render failed");
            break;
        }
        state.PauseTiming();
        const bool checked = check(ours) && check(peer);
        unlink(ours.c_str());
        unlink(peer.c_str());
        state.ResumeTiming();
        if (!checked) {
            state.SkipWithError(texts.checkFailed);
            break;
        }
    }
    state.counters["ratio"] = peerSeconds > 0 ? oursSeconds / peerSeconds : 0;
    state.counters[texts.toolCounter] = benchmark::Counter(peerSeconds * 1000, benchmark::Counter::kAvgIterations);
}

}  // namespace velmor
