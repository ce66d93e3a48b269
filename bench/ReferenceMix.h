// The reference mix of the render benchmarks, built headless from the clips of
// bench/make_reference_mix.sh: clip A on lane 1 over 0..100 s, clip B on lane 2 over
// 90..190 s, A fading out and B fading in linearly over 90..100 s, both lanes under one
// volume envelope; and ffmpeg's filter graph for the same sound.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "analysis/ParseEntry.h"
#include "analysis/ParseJob.h"
#include "engine/Timeline.h"
#include "mixdoc/SpecCurveTables.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecFactory.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/SpecTrackFx.h"

namespace velmor {

inline constexpr double kReferenceMixLength = 190.0;

struct ReferenceMixReleaser {
    void operator()(CRefObject* object) const { object->Release(); }
};
using ReferenceMixRef = std::unique_ptr<CTimeline, ReferenceMixReleaser>;

// Parses both files at once, as a drop of two files does, and waits for them.
inline bool ReferenceMix_Parse(const std::vector<CStr>& paths)
{
    std::vector<CParseEntry*> entries;
    for (const CStr& path : paths)
        if (CParseEntry* entry = CParseEntry::GetOrCreate(path, true, nullptr)) entries.push_back(entry);
    bool ok = entries.size() == paths.size();
    for (CParseEntry* entry : entries) {
        while (!entry->IsComplete() && !entry->HasFailedJob()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ok = ok && entry->IsJobComplete(kParseAudio);
        entry->Release();
    }
    return ok;
}

// The ffmpeg expression of a lane's volume envelope as a factor: between two points the
// second point's curve table (Linear: step i of 1000 is i / 999), flat outside the points.
inline std::string ReferenceMix_VolumeExpression(const CSpecEnvelope& env)
{
    const int32_t count = env.GetPointCount();
    auto at = [&](int32_t i) { return env.GetStart() + env.GetPoint(i).time * env.GetLength(); };
    auto value = [&](int32_t i) { return double(env.GetPoint(i).value) * 0.01; };
    char text[256];
    std::snprintf(text, sizeof text, "%.9g", value(count - 1));
    std::string expression = text;
    for (int32_t i = count - 2; i >= 0; --i) {
        const double t0 = at(i), t1 = at(i + 1), v0 = value(i), v1 = value(i + 1);
        std::string segment;
        if (t1 - t0 < 1e-9) {
            std::snprintf(text, sizeof text, "%.9g", v1);
            segment = text;
        } else {
            std::snprintf(text, sizeof text, "%.9g+(%.9g)*min(floor((t-%.9g)*%.9g),999)/999", v0, v1 - v0, t0,
                          1000.0 / (t1 - t0));
            segment = text;
        }
        std::snprintf(text, sizeof text, "if(lt(t,%.9g),", t1);
        expression = text + segment + "," + expression + ")";
    }
    std::snprintf(text, sizeof text, "if(lt(t,%.9g),%.9g,", at(0), value(0));
    return text + expression + ")";
}

// The mix over the two parsed clips (the envelope: -30 dB at 0 s up to 0 dB at 3 s, down
// to -6 dB over 40..45 s, back to 0 dB over 60..65 s, down to -30 dB over 185..190 s);
// null when it cannot be built. volume: the envelope as ffmpeg's volume expression.
inline ReferenceMixRef ReferenceMix_Build(const CStr& a, const CStr& b, std::string& volume)
{
    ReferenceMixRef mix(SpecPool_NewDocument<CTimeline>(kSpecDocMix, false, 320, 240, false, nullptr, nullptr, nullptr));
    if (!mix) return nullptr;
    CSpecLane* one = mix->AddLane(kSpecLaneAudio);
    CSpecLane* two = mix->AddLane(kSpecLaneAudio);
    one->SetStretchMode(0);
    two->SetStretchMode(0);
    CSpecTrack* first = one->AddItem(kSpecMediaAudio, a, 0.0, 0.0, -1.0, 0.0);
    CSpecTrack* second = two->AddItem(kSpecMediaAudio, b, 90.0, 0.0, -1.0, 0.0);
    if (!first || !second || std::fabs(second->GetEnd() - kReferenceMixLength) > 1e-6) return nullptr;
    first->GetFxPtr()->SetFadeOut(10.0);
    second->GetFxPtr()->SetFadeIn(10.0);
    const struct {
        double time, db;
    } points[] = {{0.0, -30.0}, {3.0, 0.0}, {40.0, 0.0}, {45.0, -6.0},
                  {60.0, -6.0}, {65.0, 0.0}, {185.0, 0.0}, {190.0, -30.0}};
    for (CSpecLane* lane : {one, two}) {
        CSpecEnvelope* env = lane->GetVolumeEnvelope();
        for (const auto& p : points)
            env->InsertPointAt(float(100.0 * std::pow(10.0, p.db / 20.0)), kSpecCurveLinear, p.time);
        env->SetEnabled(true);
    }
    volume = ReferenceMix_VolumeExpression(*one->GetVolumeEnvelope());
    return mix;
}

// ffmpeg's graph of the mix's sound from inputs in0 and in1 to the label out: acrossfade
// with triangular (linear) curves, then the volume stepped every 2048 frames as our mixer
// steps it.
inline std::string ReferenceMix_FfmpegAudioGraph(const std::string& in0, const std::string& in1,
                                                 const std::string& volume, const std::string& out)
{
    return "[" + in0 + "]aformat=sample_fmts=fltp[ra];[" + in1 + "]aformat=sample_fmts=fltp[rb];" +
           "[ra][rb]acrossfade=d=10:c1=tri:c2=tri,asetnsamples=n=2048:p=0,volume='" + volume + "':eval=frame" +
           (out.empty() ? "" : "[" + out + "]");
}

}  // namespace velmor
