// The audio mixer over parsed media. First the time of one 6250-frame tick (the render
// timeline's, 142 ms of sound) with 1, 4 and 16 audio lanes of two crossfaded items each,
// unstretched and beat-locked through stretch engines 0, 2 and 3 (engine 3 also with
// every item's pitch moved, and on one thread beside the lane pool): median and worst
// tick against the tick itself, the real-time budget. Then 60 s of two lanes, a crossfade
// on one and a volume envelope on the other, beside ffmpeg's acrossfade, volume and amix
// filters in float in the same run. The media are 16-bit WAVs already in the cache's form,
// so ours reads the very files ffmpeg decodes (checked: no cache copy was made); both
// step the envelope every 2048 frames, and the two mixes are compared per 100 ms first.
// One line per figure: ours, the peer, ours / peer, and what was checked.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchTools.h"
#include "analysis/MediaFile.h"
#include "analysis/ParseEntry.h"
#include "analysis/ParseJob.h"
#include "analysis/ParsingMgr.h"
#include "analysis/SyntMgr.h"
#include "engine/AudioMixer.h"
#include "engine/LanePool.h"
#include "foundation/SysTimer.h"
#include "media/AudioBuffer.h"
#include "media/FileTypes.h"
#include "media/MemMgr.h"
#include "mixdoc/SpecCurveTables.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecTimeline.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/SpecTrackFx.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

constexpr int32_t kTick = 6250;
constexpr int32_t kTicks = 40;
constexpr double kTickSeconds = double(kTick) / 44100.0;

// Keeps the settings records and every file of the run out of the real home folder.
CBenchHome s_home{"velmor_bench_audiomixer"};

struct DocReleaser {
    void operator()(CSpecTimeline* doc) const { doc->Release(); }
};
using DocRef = std::unique_ptr<CSpecTimeline, DocReleaser>;

bool Sox(const std::string& arguments) { return std::system(("sox " + arguments).c_str()) == 0; }

// A stereo tone under a click on every beat at 100 BPM, so the tempo analysis finds beats.
bool MakeBeatTrack(const fs::path& path, int frequency, double seconds)
{
    const std::string fmt = " -r 44100 -c 2 -b 16 ";
    const std::string click = path.string() + ".click.wav", clicks = path.string() + ".clicks.wav",
                      tone = path.string() + ".tone.wav";
    const int beats = int(seconds / 0.6);
    return Sox("-n" + fmt + "'" + click + "' synth 0.015 sine 2000 vol 0.4 pad 0 0.585") &&
           Sox("'" + click + "' '" + clicks + "' repeat " + std::to_string(beats - 1)) &&
           Sox("-n" + fmt + "'" + tone + "' synth " + std::to_string(beats * 0.6) + " sine " +
               std::to_string(frequency) + " vol 0.3") &&
           Sox("-m -v 1 '" + tone + "' -v 1 '" + clicks + "'" + fmt + "'" + path.string() + "'");
}

// Two tones over quiet noise, different for each seed.
bool MakeTrack(const fs::path& path, int frequency, double seconds)
{
    return Sox("-n -r 44100 -c 2 -b 16 '" + path.string() + "' synth " + std::to_string(seconds) + " sine " +
               std::to_string(frequency) + " sine " + std::to_string(frequency * 3 / 2) + " pinknoise vol 0.25");
}

// Parses the file into the cache and waits for it.
bool Parse(const fs::path& path)
{
    CParseEntry* entry = CParseEntry::GetOrCreate(CStr(path.c_str()), true, nullptr);
    if (!entry) return false;
    while (!entry->IsComplete() && !entry->HasFailedJob()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const bool ok = entry->IsJobComplete(kParseAudio);
    entry->Release();
    return ok;
}

struct TickFigures {
    double median = 0.0;
    double worst = 0.0;
    double level = 0.0;  // RMS of the last tick, to see that sound was made
    double cpu = 0.0;    // processor seconds of all threads per tick, steady on a busy machine
};

double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Lanes of two crossfaded items; engine < 0: unstretched, else beat-locked through that
// engine at a tempo scale of 1.1, every item at the pitch percent (50: unchanged).
// threads: the mixer's lane threads (0: the pool's own choice).
TickFigures TimeTicks(const std::vector<CStr>& tracks, int32_t lanes, int32_t engine, float percent = 50.0f,
                      int32_t threads = 0)
{
    TickFigures figures;
    DocRef doc(CSpecTimeline::New(kSpecDocMix));
    if (!doc) return figures;
    if (engine >= 0) doc->SetTempoScale(1.1f);
    double overlapStart = 0.0;
    for (int32_t l = 0; l < lanes; ++l) {
        CSpecLane* lane = doc->AddLane(kSpecLaneAudio);
        lane->SetStretchMode(engine >= 0 ? 1 : 0);
        const CStr& first = tracks[size_t(l) % tracks.size()];
        const CStr& second = tracks[size_t(l + 1) % tracks.size()];
        CSpecTrack* out = lane->AddItem(kSpecMediaAudio, first, 0.0, 0.0, 20.0, 0.0);
        if (!out) return figures;
        CSpecTrack* in = lane->AddItem(kSpecMediaAudio, second, out->GetEnd() - 8.0, 0.0, 20.0, 0.0);
        if (!in) return figures;
        in->GetFxPtr()->LinkPrevious(out, 1);
        overlapStart = in->GetStart();
        if (engine >= 0)
            for (CSpecTrack* item : {out, in}) {
                if (CMediaFile* media = item->GetMediaFile()) {
                    media->SetBpmMode(engine);
                    media->Release();
                }
                if (percent != 50.0f) {
                    CSpecEnvelope* pitch = item->GetPitchEnvelope();
                    pitch->InsertPointAt(percent, kSpecCurveLinear, item->GetStart());
                    pitch->SetEnabled(true);
                }
            }
    }
    doc->SetLoopRegion(0.0, 40.0);
    CAudioMixer mixer(doc.get(), 1);
    mixer.SetMixThreads(threads);
    mixer.SetRunning(1);
    mixer.Seek(overlapStart + 0.2);
    CAudioBuffer* out = MemMgr_GetAudioBuffer(2, 44100, kTick, true);
    std::vector<double> ticks;
    double cpu = 0.0;
    for (int32_t t = 0; t < kTicks + 3; ++t) {
        out->SetRange(0, 0);
        const double cpuBefore = ProcessCpuSeconds();
        const double seconds = Bench_Seconds([&] { mixer.Mix(*out, kTick, nullptr); });
        if (t >= 3) {
            ticks.push_back(seconds);  // the first ticks fill the stretchers
            cpu += ProcessCpuSeconds() - cpuBefore;
        }
    }
    figures.cpu = cpu / kTicks;
    double sum = 0.0;
    for (int32_t i = 0; i < out->GetValidFrames(); ++i) sum += double(out->GetPlaneFloat(0)[i]) * out->GetPlaneFloat(0)[i];
    figures.level = out->GetValidFrames() > 0 ? std::sqrt(sum / out->GetValidFrames()) : 0.0;
    out->Release();
    std::sort(ticks.begin(), ticks.end());
    figures.median = ticks[ticks.size() / 2];
    figures.worst = ticks.back();
    return figures;
}

std::vector<float> ReadFloats(const fs::path& path)
{
    const std::vector<uint8_t> bytes = Bench_ReadFile(path.string());
    std::vector<float> samples(bytes.size() / 4);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    return samples;
}

}  // namespace

int main()
{
    if (s_home.path.empty()) return 1;
    SysTimer_Init();
    PeriodicMaint_Init();
    MemMgr_Init();
    FileTypes_Init();
    const fs::path home(s_home.path);
    const fs::path cache = home / "cache";
    fs::create_directories(cache);
    if (!Reader_Init(CStr(cache.c_str()), CStr((cache / "text").c_str()))) return 1;

    // ---- ticks ----
    std::vector<CStr> beatTracks;
    for (int i = 0; i < 4; ++i) {
        const fs::path path = home / ("beat" + std::to_string(i) + ".wav");
        if (!MakeBeatTrack(path, 220 + 110 * i, 24.0) || !Parse(path)) {
            std::printf("audio mixer: could not make or parse %s\n", path.c_str());
            return 1;
        }
        beatTracks.emplace_back(path.c_str());
    }
    std::printf("one tick of %d frames = %.1f ms of sound (render mode, cache file read directly); lane threads: "
                "%d\n",
                kTick, kTickSeconds * 1000.0, CLanePool::UsableProcessors());
    struct Row {
        int32_t engine, lanes;
        float percent;
        int32_t threads;
    };
    std::vector<Row> rows;
    for (int32_t engine : {-1, kSyntEngineResample, kSyntEngineSoloist, kSyntEngineLibrary})
        for (int32_t lanes : {1, 4, 16}) rows.push_back({engine, lanes, 50.0f, 0});
    rows.push_back({kSyntEngineLibrary, 16, 50.0f, 1});
    rows.push_back({kSyntEngineLibrary, 16, 55.0f, 0});
    for (const Row& r : rows) {
        const TickFigures f = TimeTicks(beatTracks, r.lanes, r.engine, r.percent, r.threads);
        if (f.level < 0.01) {
            std::printf("audio mixer: silent mix (engine %d, %d lanes)\n", r.engine, r.lanes);
            return 1;
        }
        char what[96];
        std::snprintf(what, sizeof what, "stretch %s, %d lanes%s%s",
                      r.engine < 0 ? "none" : r.engine == 0 ? "0 resampler" : r.engine == 2 ? "2 soloist" : "3 library",
                      r.lanes, r.percent != 50.0f ? ", pitch 1.1" : "", r.threads == 1 ? ", one thread" : "");
        std::printf("%-44s ours median %8.3f ms, worst %8.3f ms (processor %8.3f ms)  peer: the tick %.1f ms  ratio "
                    "worst/tick %.3f  checked: sound made (RMS %.3f)\n",
                    what, f.median * 1000.0, f.worst * 1000.0, f.cpu * 1000.0, kTickSeconds * 1000.0,
                    f.worst / kTickSeconds, f.level);
    }

    // ---- 60 s beside ffmpeg ----
    const fs::path a = home / "a.wav", b = home / "b.wav", c = home / "c.wav";
    if (!MakeTrack(a, 200, 35.0) || !MakeTrack(b, 330, 35.0) || !MakeTrack(c, 510, 60.0) || !Parse(a) || !Parse(b) ||
        !Parse(c))
        return 1;
    // Sources in the cache's form are read in place: a ".~amd" copy would mean ours reads
    // another file than ffmpeg.
    const char* sameFiles = "; both read the same WAV files";
    for (const auto& entry : fs::recursive_directory_iterator(cache))
        if (entry.path().extension() == ".~amd") sameFiles = "; NOTE: ours read a cache copy";
    DocRef doc(CSpecTimeline::New(kSpecDocMix));
    CSpecLane* first = doc->AddLane(kSpecLaneAudio);
    CSpecLane* second = doc->AddLane(kSpecLaneAudio);
    first->SetStretchMode(0);
    second->SetStretchMode(0);
    CSpecTrack* out = first->AddItem(kSpecMediaAudio, CStr(a.c_str()), 0.0, 0.0, 35.0, 0.0);
    CSpecTrack* in = first->AddItem(kSpecMediaAudio, CStr(b.c_str()), 25.0, 0.0, 35.0, 0.0);
    CSpecTrack* under = second->AddItem(kSpecMediaAudio, CStr(c.c_str()), 0.0, 0.0, 60.0, 0.0);
    if (!out || !in || !under) return 1;
    in->GetFxPtr()->LinkPrevious(out, 1);
    CSpecEnvelope* env = second->GetVolumeEnvelope();
    env->InsertPointAt(100.0f, kSpecCurveLinear, 0.0);
    env->InsertPointAt(50.0f, kSpecCurveLinear, 60.0);
    env->SetEnabled(true);
    doc->SetLoopRegion(0.0, 60.0);

    constexpr int32_t kFrames = 60 * 44100;
    CAudioBuffer* mixed = MemMgr_GetAudioBuffer(2, 44100, kFrames, true);
    auto mixAll = [&] {
        CAudioMixer mixer(doc.get(), 1);
        mixer.SetRunning(1);
        mixer.Seek(0.0);
        mixed->SetRange(0, 0);
        while (mixed->GetValidFrames() < kFrames && mixer.IsRunning())
            mixer.Mix(*mixed, std::min(kTick, kFrames - mixed->GetValidFrames()), nullptr);
    };
    const std::string inputs = " -i '" + a.string() + "' -i '" + b.string() + "' -i '" + c.string() + "'";
    const std::string graph =
        "[0]aformat=sample_fmts=fltp[a];[1]aformat=sample_fmts=fltp[b];[2]aformat=sample_fmts=fltp[c];"
        "[a][b]acrossfade=d=10:c1=tri:c2=tri[x];[c]asetnsamples=n=2048:p=0,volume=1-0.5*t/60:eval=frame[y];"
        "[x][y]amix=inputs=2:normalize=0";
    const std::string ffmpeg = "ffmpeg -v error -nostdin -y -threads 1 -filter_threads 1" + inputs +
                               " -filter_complex '" + graph + "'";

    // The outputs first: per 100 ms RMS of the left channel.
    mixAll();
    const fs::path peerRaw = home / "peer.raw";
    if (std::system((ffmpeg + " -ac 2 -ar 44100 -f f32le '" + peerRaw.string() + "'").c_str()) != 0) return 1;
    const std::vector<float> peer = ReadFloats(peerRaw);
    if (mixed->GetValidFrames() != kFrames || peer.size() != size_t(kFrames) * 2) {
        std::printf("audio mixer: %d frames mixed, ffmpeg made %zu\n", mixed->GetValidFrames(), peer.size() / 2);
        return 1;
    }
    double worstDiff = 0.0;
    for (int32_t w = 0; w < 600; ++w) {
        double ours = 0.0, theirs = 0.0;
        for (int32_t i = w * 4410; i < (w + 1) * 4410; ++i) {
            ours += double(mixed->GetPlaneFloat(0)[i]) * mixed->GetPlaneFloat(0)[i];
            theirs += double(peer[size_t(i) * 2]) * peer[size_t(i) * 2];
        }
        worstDiff = std::max(worstDiff, std::fabs(std::sqrt(ours / 4410) - std::sqrt(theirs / 4410)));
    }
    if (worstDiff > 0.02) return 1;

    // ffmpeg's start-up, measured with the same graph over 0.1 s of output.
    double ours = 1e300, theirs = 1e300, start = 1e300;
    for (int run = 0; run < 3; ++run) {
        ours = std::min(ours, Bench_Seconds(mixAll));
        theirs = std::min(theirs, Bench_Seconds([&] { (void)std::system((ffmpeg + " -f null -").c_str()); }));
        start = std::min(start, Bench_Seconds([&] { (void)std::system((ffmpeg + " -t 0.1 -f null -").c_str()); }));
    }
    const char* checked = "checked: 100 ms RMS within 0.02 of ffmpeg's";
    std::printf("60 s, two lanes (crossfade, volume ramp): ours %.3f s (%.0fx real time)  ffmpeg %.3f s  ratio %.3f  %s "
                "(worst %.4f)%s\n",
                ours, 60.0 / ours, theirs, ours / theirs, checked, worstDiff, sameFiles);
    std::printf("60 s, two lanes (crossfade, volume ramp): ours %.3f s  ffmpeg without its start-up %.3f s  ratio %.3f  "
                "%s\n",
                ours, std::max(theirs - start, 1e-6), ours / std::max(theirs - start, 1e-6), checked);
    mixed->Release();
    doc.reset();
    ParseRegistry_PurgeExpired(true, 0.0);
    Reader_Kill();
    return 0;
}
