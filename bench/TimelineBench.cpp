// The playable timeline in real time on the null audio device: 60 s of playback (or
// VELMOR_BENCH_SECONDS) with 1, 4 and 16 lanes, its audio tick run every 50 ms as the
// engine thread runs it. Reported: underruns (ticks that found the whole buffer free
// while playing) and the worst and median tick, beside the same mix's Mix calls run back
// to back without the thread for the same length of sound. "ratio" is the ticking's total
// time over the back-to-back mix's.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchTools.h"
#include "analysis/ParseEntry.h"
#include "analysis/ParseJob.h"
#include "analysis/ParsingMgr.h"
#include "analysis/SyntMgr.h"
#include "engine/AudioIO.h"
#include "engine/AudioMixer.h"
#include "engine/Timeline.h"
#include "foundation/SysTimer.h"
#include "media/AudioBuffer.h"
#include "media/FileTypes.h"
#include "media/MemMgr.h"
#include "mixdoc/SpecFactory.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecTrack.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

CBenchHome s_home{"velmor_bench_timeline"};

// Lets unique_ptr hold a counted object by giving up one reference instead of deleting it.
// unique_ptr skips its deleter when empty, so object is never null here.
struct Releaser {
    void operator()(CRefObject* object) const { object->Release(); }
};
using TimelineRef = std::unique_ptr<CTimeline, Releaser>;

// Polls every 2 ms until the entry is complete or one of its jobs has failed. The result depends
// on the audio job alone, so a failure elsewhere can still return true. The reference from
// GetOrCreate is given back only after that state has been read.
bool Parse(const fs::path& path)
{
    CParseEntry* entry = CParseEntry::GetOrCreate(CStr(path.c_str()), true, nullptr);
    if (!entry) return false;
    while (!entry->IsComplete() && !entry->HasFailedJob()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const bool ok = entry->IsJobComplete(kParseAudio);
    entry->Release();
    return ok;
}

// Returns an empty reference when the document or an item cannot be made; a half-built timeline is
// released on the way out. tracks must not be empty, since the lane number is taken modulo its
// size: with 4 tracks, lane 5 plays track 1 again.
TimelineRef MakeMix(const std::vector<CStr>& tracks, int32_t lanes, double seconds, CEncoderMgr* encoder)
{
    TimelineRef t(SpecPool_NewDocument<CTimeline>(kSpecDocMix, false, 320, 240, false, nullptr, encoder, nullptr));
    if (!t) return t;
    for (int32_t l = 0; l < lanes; ++l) {
        CSpecLane* lane = t->AddLane(kSpecLaneAudio);
        lane->SetStretchMode(0);
        // The lane volumes add up to 100 whatever their number: 100 for one lane, 25 each for 4,
        // 6.25 each for 16.
        lane->SetVolume(100.0f / float(lanes));
        if (!lane->AddItem(kSpecMediaAudio, tracks[size_t(l) % tracks.size()], 0.0, 0.0, seconds, 0.0)) return {};
    }
    t->SetLoopRegion(0.0, seconds);
    return t;
}

// Times are in seconds and become milliseconds only when printed. Zero ticks means that nothing
// was played.
struct Figures {
    int32_t ticks = 0;
    int32_t underruns = 0;
    double worst = 0.0;
    double median = 0.0;
    double total = 0.0;
};

// Stands in for the engine thread by calling AudioTick itself and sleeping between calls, so it
// takes about as long as the sound lasts.
Figures PlayLive(const std::vector<CStr>& tracks, int32_t lanes, double seconds)
{
    Figures f;
    TimelineRef t = MakeMix(tracks, lanes, seconds, nullptr);
    if (!t || !t->GetOutput()) return f;
    t->GoToStart();
    t->Play();
    std::vector<double> ticks;
    // Deadlines are added to this fixed start, not to the time each tick ended, so tick time and
    // late wake-ups do not pile up. After a late tick, sleep_until returns at once and the loop
    // catches up.
    auto next = std::chrono::steady_clock::now();
    while (t->IsPlaying()) {
        ThreadTickCtx ctx;
        ctx.now = SysTimer_GetSeconds();
        // Read before the tick, which would refill the buffer and hide the gap. The first tick is
        // left out because nothing has been queued yet.
        const bool starved = f.ticks > 0 && AudioIO_GetFreeFrames(t->GetOutput()) >= CTimeline::kMixFrames;
        const double s = Bench_Seconds([&] { t->AudioTick(ctx); });
        if (starved) ++f.underruns;
        ticks.push_back(s);
        ++f.ticks;
        next += std::chrono::milliseconds(ctx.wait);
        std::this_thread::sleep_until(next);
    }
    std::sort(ticks.begin(), ticks.end());
    if (!ticks.empty()) {
        f.worst = ticks.back();
        // With an even count this takes the upper of the two middle values: index 600 of 1200
        // ticks.
        f.median = ticks[ticks.size() / 2];
        for (double s : ticks) f.total += s;
    }
    return f;
}

// The same sound mixed by the mixer alone, 2205-frame calls back to back.
double MixBackToBack(const std::vector<CStr>& tracks, int32_t lanes, double seconds)
{
    TimelineRef t = MakeMix(tracks, lanes, seconds, nullptr);
    // A negative time marks failure, which main tells apart from a real measurement.
    if (!t || !t->GetMixer()) return -1.0;
    CAudioMixer& mixer = *t->GetMixer();
    // The mixer is driven directly, without Play, so it has to be placed at the start and set
    // running by hand.
    mixer.Seek(0.0);
    mixer.SetRunning(1);
    CAudioBuffer* out = MemMgr_GetAudioBuffer(2, 44100, CTimeline::kMixFrames, true);
    const double total = Bench_Seconds([&] {
        // Only Mix can end this loop, by stopping the mixer. A call covers 2205 / 44100 = 0.05 s,
        // so 60 s of sound takes about 1200 calls.
        while (mixer.IsRunning()) {
            out->ResetForUse();
            mixer.Mix(*out, 2205, nullptr);
        }
    });
    out->Release();
    return total;
}

}  // namespace

int main()
{
    if (s_home.path.empty()) return 1;
    // Has to come before AudioIO_Init; the last argument replaces any value already set.
    setenv("VELMOR_AUDIO", "null", 1);
    const char* env = std::getenv("VELMOR_BENCH_SECONDS");
    // atof gives 0 for text that is not a number, so such a value ends up as the 2-second minimum.
    const double seconds = env ? std::max(2.0, std::atof(env)) : 60.0;
    SysTimer_Init();
    PeriodicMaint_Init();
    MemMgr_Init();
    FileTypes_Init();
    AudioIO_Init();
    const fs::path home(s_home.path);
    const fs::path cache = home / "cache";
    fs::create_directories(cache);
    if (!Reader_Init(CStr(cache.c_str()), CStr((cache / "text").c_str()))) return 1;

    std::vector<CStr> tracks;
    for (int i = 0; i < 4; ++i) {
        const fs::path path = home / ("t" + std::to_string(i) + ".wav");
        // Each source lasts one second longer than the region played, so it does not run out
        // before the end. The tones are 220, 330, 440 and 550 Hz.
        const std::string cmd = "sox -n -r 44100 -c 2 -b 16 '" + path.string() + "' synth " +
                                std::to_string(seconds + 1.0) + " sine " + std::to_string(220 + 110 * i) +
                                " pinknoise vol 0.25";
        // The parse is tried only if sox succeeded.
        if (std::system(cmd.c_str()) != 0 || !Parse(path)) {
            std::printf("timeline: could not make or parse %s\n", path.c_str());
            return 1;
        }
        tracks.emplace_back(path.c_str());
    }
    std::printf("%.0f s of playback, audio tick every 50 ms on the null device\n", seconds);
    std::printf("%6s %6s %10s %11s %11s %12s %12s %8s\n", "lanes", "ticks", "underruns", "median ms", "worst ms",
                "ticking ms", "mix-only ms", "ratio");
    for (int32_t lanes : {1, 4, 16}) {
        const Figures f = PlayLive(tracks, lanes, seconds);
        const double mixOnly = MixBackToBack(tracks, lanes, seconds);
        // Catches both failure signs, and also keeps the ratio below from dividing by zero.
        if (f.ticks == 0 || mixOnly <= 0.0) {
            std::printf("timeline: %d lanes did not play\n", lanes);
            return 1;
        }
        std::printf("%6d %6d %10d %11.3f %11.3f %12.1f %12.1f %8.2f\n", lanes, f.ticks, f.underruns,
                    f.median * 1000.0, f.worst * 1000.0, f.total * 1000.0, mixOnly * 1000.0, f.total / mixOnly);
    }
    Reader_Kill();
    AudioIO_Term();
    return 0;
}
