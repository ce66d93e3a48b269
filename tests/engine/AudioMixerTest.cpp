// The audio mixer over media made by sox and parsed into the cache: gains and pans at
// known levels, the two latest items of a block, the play range's stop and wrap, mute,
// playing backwards and scrubbing, and no heap call in Mix once warm.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "TestHome.h"
#include "ToolRun.h"
#include "analysis/AudioParseJob.h"
#include "analysis/MediaFile.h"
#include "analysis/ParseEntry.h"
#include "engine/AudioMixer.h"
#include "foundation/SysTimer.h"
#include "media/AudioBuffer.h"
#include "media/FileTypes.h"
#include "media/MemMgr.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecTimeline.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/SpecTrackFx.h"

namespace {
std::atomic<bool> g_countHeap{false};
std::atomic<int64_t> g_heapCalls{0};
}  // namespace

// Counts heap calls while a test asks for it.
void* operator new(std::size_t size)
{
    if (g_countHeap.load(std::memory_order_relaxed)) g_heapCalls.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace velmor;
namespace fs = std::filesystem;

namespace {

struct Releaser {
    void operator()(CRefObject* object) const { object->Release(); }
};
using DocRef = std::unique_ptr<CSpecTimeline, Releaser>;

struct BufferReleaser {
    void operator()(CAudioBuffer* buffer) const { buffer->Release(); }
};
using BufferRef = std::unique_ptr<CAudioBuffer, BufferReleaser>;

double Rms(const float* samples, int32_t n)
{
    double sum = 0.0;
    for (int32_t i = 0; i < n; ++i) sum += double(samples[i]) * samples[i];
    return n > 0 ? std::sqrt(sum / n) : 0.0;
}

// Amplitude of one frequency in the samples (Goertzel), normalised to a sine's peak.
double ToneLevel(const float* samples, int32_t n, double frequency)
{
    const double w = 2.0 * M_PI * frequency / 44100.0;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        const double s = samples[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2.0 * std::sqrt(std::max(power, 0.0)) / n;
}

class AudioMixerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SysTimer_SetTestMode(true, 9000000);
        ASSERT_TRUE(SysTimer_Init());
        ASSERT_EQ(FileTypes_Init(), 1);
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        cache = TestHome() / ("mixcache-" + name);
        media = TestHome() / ("mixmedia-" + name);
        fs::create_directories(cache);
        fs::create_directories(media);
        ASSERT_TRUE(Reader_Init(CStr(cache.c_str()), CStr((cache / "text").c_str())));
        doc.reset(CSpecTimeline::New(kSpecDocMix));
        ASSERT_NE(doc, nullptr);
    }
    void TearDown() override
    {
        mixer.reset();
        doc.reset();
        ParseRegistry_PurgeExpired(true, 0.0);
        Reader_Kill();
        MediaInfoCache_Kill();
        SysTimer_Kill();
        SysTimer_SetTestMode(false);
    }

    // A stereo sine made by sox, parsed into the cache before it is used.
    CStr Tone(const std::string& name, double frequency, double seconds, double amplitude)
    {
        const fs::path path = media / (name + ".wav");
        const std::string cmd = "sox -n -r 44100 -c 2 -b 16 '" + path.string() + "' synth " +
                                std::to_string(seconds) + " sine " + std::to_string(frequency) + " vol " +
                                std::to_string(amplitude);
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        const CStr file(path.c_str());
        CParseEntry* entry = CParseEntry::GetOrCreate(file, true, nullptr);
        EXPECT_NE(entry, nullptr);
        CAudioParseJob* job = entry ? entry->GetAudioJob() : nullptr;
        EXPECT_NE(job, nullptr);
        // The parsing workers run on their own threads; poll for them.
        for (int i = 0; job && i < 60000 && !job->IsComplete() && job->GetRetryCount() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(job && job->IsComplete());
        // The items take entries of their own.
        if (job) job->Release();
        if (entry) entry->Release();
        return file;
    }

    // Items at their media's own pace.
    CSpecLane* NewLane()
    {
        CSpecLane* lane = doc->AddLane(kSpecLaneAudio);
        lane->SetStretchMode(0);
        return lane;
    }

    CSpecTrack* Add(CSpecLane* lane, const CStr& path, double start, double length)
    {
        CSpecTrack* item = lane->AddItem(kSpecMediaAudio, path, start, 0.0, length, 0.0);
        EXPECT_NE(item, nullptr);
        return item;
    }

    void MakeMixer(int32_t render = 1)
    {
        // The engine state word of each object has one owner.
        mixer.reset();
        mixer = std::make_unique<CAudioMixer>(doc.get(), render);
        mixer->SetRunning(1);
    }

    BufferRef Mix(int32_t frames, const AudioMixOptions* options = nullptr, int32_t chunk = 6250)
    {
        BufferRef out(MemMgr_GetAudioBuffer(2, 44100, std::max(frames, 2048), true));
        while (frames > 0) {
            const int32_t before = out->GetValidFrames();
            mixer->Mix(*out, std::min(chunk, frames), options);
            const int32_t made = out->GetValidFrames() - before;
            if (made <= 0) break;
            frames -= made;
        }
        return out;
    }

    fs::path cache;
    fs::path media;
    DocRef doc;
    std::unique_ptr<CAudioMixer> mixer;
};

TEST_F(AudioMixerTest, ItemLaneAndMasterGainsAndPansGiveTheExpectedLevels)
{
    const CStr tone = Tone("a440", 440.0, 3.0, 0.5);
    CSpecLane* lane = NewLane();
    CSpecTrack* item = Add(lane, tone, 0.0, 3.0);
    ASSERT_NE(item, nullptr);
    doc->SetLoopRegion(0.0, 3.0);
    struct Case {
        float itemPan, laneVolume, lanePan, master, masterPan;
    };
    for (const Case& c : {Case{0, 100, 0, 100, 0}, Case{0, 50, -50, 80, 0}, Case{40, 100, 0, 100, -30},
                          Case{0, 150, 0, 100, 0}}) {
        item->SetPan(c.itemPan);
        lane->SetVolumeBound(200);
        lane->SetVolume(c.laneVolume);
        lane->SetPan(c.lanePan);
        doc->SetOutputLevel(c.master);
        doc->SetMasterPan(c.masterPan);
        mixer.reset();
        MakeMixer();
        mixer->Seek(0.5);
        BufferRef out = Mix(44100);
        ASSERT_EQ(out->GetValidFrames(), 44100);
        auto side = [](float pan, bool left) { return left ? (pan > 0 ? 1 - pan / 100 : 1) : (pan < 0 ? 1 + pan / 100 : 1); };
        for (int ch = 0; ch < 2; ++ch) {
            const bool left = ch == 0;
            const double want = 0.5 / std::sqrt(2.0) * side(c.itemPan, left) * c.laneVolume / 100 *
                                side(c.lanePan, left) * c.master / 100 * side(c.masterPan, left);
            EXPECT_NEAR(Rms(out->GetPlaneFloat(ch), 44100), want, 0.005)
                << "channel " << ch << " lane " << c.laneVolume << " pan " << c.lanePan;
        }
        EXPECT_NEAR(mixer->GetPosition(), 1.5, 1e-6);
    }
}

TEST_F(AudioMixerTest, OnlyTheTwoLatestStartingItemsOfABlockAreHeard)
{
    const CStr low = Tone("t300", 300.0, 4.0, 0.3);
    const CStr mid = Tone("t1000", 1000.0, 4.0, 0.3);
    const CStr high = Tone("t3000", 3000.0, 4.0, 0.3);
    CSpecLane* lane = NewLane();
    doc->SetLoopRegion(0.0, 4.0);
    // One 2048-frame block from 1.0 s: the first item spans it, the second covers its
    // first part and the third its last part.
    Add(lane, low, 0.0, 3.0);
    Add(lane, mid, 0.5, 0.525);
    Add(lane, high, 1.0236, 2.0);
    MakeMixer();
    mixer->Seek(1.0);
    BufferRef out = Mix(2048, nullptr, 2048);
    ASSERT_EQ(out->GetValidFrames(), 2048);
    const float* left = out->GetPlaneFloat(0);
    // The second item's part (first 1000 frames) and the third's (last 900 frames).
    EXPECT_GT(ToneLevel(left, 1000, 1000.0), 0.2);
    EXPECT_GT(ToneLevel(left + 1148, 900, 3000.0), 0.2);
    EXPECT_LT(ToneLevel(left, 2048, 300.0), 0.02);
}

TEST_F(AudioMixerTest, ACrossfadeKeepsTheOutgoingItemUnderTheIncomingOne)
{
    const CStr low = Tone("t300", 300.0, 4.0, 0.3);
    const CStr high = Tone("t3000", 3000.0, 4.0, 0.3);
    doc->SetLoopRegion(0.0, 4.0);
    for (int32_t crossfade : {1, 0}) {
        mixer.reset();
        while (doc->GetLaneCount() > 0) doc->RemoveLane(doc->GetLaneAt(0));
        CSpecLane* lane = NewLane();
        CSpecTrack* out = Add(lane, low, 0.0, 2.0);
        CSpecTrack* in = Add(lane, high, 1.0, 2.0);
        ASSERT_TRUE(out && in);
        in->GetFxPtr()->LinkPrevious(out, crossfade);
        MakeMixer();
        mixer->Seek(1.45);
        BufferRef mixed = Mix(4096, nullptr, 4096);
        ASSERT_EQ(mixed->GetValidFrames(), 4096);
        const float* left = mixed->GetPlaneFloat(0);
        EXPECT_GT(ToneLevel(left, 4096, 3000.0), 0.05) << crossfade;
        if (crossfade) EXPECT_GT(ToneLevel(left, 4096, 300.0), 0.05);
        else EXPECT_LT(ToneLevel(left, 4096, 300.0), 0.01);
    }
}

TEST_F(AudioMixerTest, LivePlayPlaysSilenceUntilTheReadAheadHasLoadedTheCache)
{
    const CStr tone = Tone("a440", 440.0, 6.0, 0.5);
    CSpecLane* lane = NewLane();
    Add(lane, tone, 0.0, 6.0);
    doc->SetLoopRegion(0.0, 6.0);
    MakeMixer(0);
    mixer->Seek(2.0);
    SysTimer_TestStep(1100);
    BufferRef first = Mix(2048, nullptr, 2048);
    EXPECT_EQ(Rms(first->GetPlaneFloat(0), 2048), 0.0);
    // The loader runs on its own chain; poll until the block at 2 s plays.
    double level = 0.0;
    for (int i = 0; i < 20000 && level < 0.3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        mixer->Seek(2.0);
        SysTimer_TestStep(200);
        mixer->SetRunning(1);
        BufferRef again = Mix(2048, nullptr, 2048);
        level = Rms(again->GetPlaneFloat(0) + 1024, 1024);
    }
    EXPECT_GT(level, 0.3);
}

TEST_F(AudioMixerTest, BackwardsPlaysTheItemInReverseAtItsLevel)
{
    const CStr tone = Tone("a440", 440.0, 3.0, 0.5);
    Add(NewLane(), tone, 0.0, 3.0);
    doc->SetLoopRegion(0.0, 3.0);
    MakeMixer();
    mixer->SetReverse(1);
    mixer->Seek(2.0);
    BufferRef out = Mix(44100);
    ASSERT_EQ(out->GetValidFrames(), 44100);
    EXPECT_NEAR(mixer->GetPosition(), 1.0, 1e-6);
    for (int part = 0; part < 10; ++part)
        EXPECT_NEAR(Rms(out->GetPlaneFloat(0) + part * 4410, 4410), 0.5 / std::sqrt(2.0), 0.01) << part;
}

TEST_F(AudioMixerTest, PlayRangeStopsWrapsAndMuteStaysSilentButAdvances)
{
    const CStr tone = Tone("a440", 440.0, 3.0, 0.5);
    CSpecLane* lane = NewLane();
    Add(lane, tone, 0.0, 3.0);

    // Without repeat the end stops the mixer; with it, one call wraps to the start.
    doc->SetLoopRegion(1.0, 1.1);
    MakeMixer();
    mixer->Seek(1.05);
    BufferRef stop = Mix(6250);
    EXPECT_EQ(stop->GetValidFrames(), 2205);
    EXPECT_FALSE(mixer->IsRunning());
    MakeMixer();
    mixer->SetRepeat(1);
    mixer->Seek(1.05);
    BufferRef wrapped = Mix(4410, nullptr, 4410);
    EXPECT_EQ(wrapped->GetValidFrames(), 4410);
    EXPECT_NEAR(mixer->GetPosition(), 1.05, 1e-6);
    EXPECT_TRUE(mixer->IsRunning());

    // Backwards with repeat wraps from the start to the end.
    mixer->SetReverse(1);
    mixer->Seek(1.02);
    BufferRef back = Mix(4410, nullptr, 4410);
    EXPECT_EQ(back->GetValidFrames(), 4410);
    EXPECT_NEAR(mixer->GetPosition(), 1.02, 1e-6);
    EXPECT_GT(Rms(back->GetPlaneFloat(0), 4410), 0.2);

    // Scrubbing backwards never repeats, whatever the repeat setting.
    mixer->Seek(1.02);
    AudioMixOptions scrub;
    scrub.reverse = 1;
    BufferRef scrubbed = Mix(4410, &scrub, 4410);
    EXPECT_EQ(scrubbed->GetValidFrames(), 882);
    EXPECT_FALSE(mixer->IsRunning());

    // Muted: silence, and the position still moves on.
    doc->SetLoopRegion(0.0, 3.0);
    doc->SetAudioMuted(1);
    MakeMixer();
    mixer->Seek(0.5);
    BufferRef muted = Mix(4410);
    EXPECT_EQ(muted->GetValidFrames(), 4410);
    EXPECT_EQ(Rms(muted->GetPlaneFloat(0), 4410), 0.0);
    EXPECT_NEAR(mixer->GetPosition(), 0.6, 1e-6);
}

TEST_F(AudioMixerTest, ItemsAddedAfterTheMixerAreHeardAndMixMakesNoHeapCallsOnceWarm)
{
    const CStr tone = Tone("a440", 440.0, 10.0, 0.5);
    doc->SetLoopRegion(0.0, 10.0);
    MakeMixer();
    CSpecLane* lane = NewLane();
    Add(lane, tone, 0.0, 6.0);
    Add(lane, tone, 4.0, 6.0);
    BufferRef out(MemMgr_GetAudioBuffer(2, 44100, 6250, true));
    mixer->Mix(*out, 6250, nullptr);
    EXPECT_GT(Rms(out->GetPlaneFloat(0), 6250), 0.3);
    mixer->Seek(3.0);
    for (int i = 0; i < 10; ++i) {
        out->SetRange(0, 0);
        mixer->Mix(*out, 6250, nullptr);
    }
    g_heapCalls = 0;
    g_countHeap = true;
    for (int i = 0; i < 300 && mixer->IsRunning(); ++i) {
        out->SetRange(0, 0);
        mixer->Mix(*out, 1024, nullptr);
    }
    g_countHeap = false;
    EXPECT_EQ(g_heapCalls.load(), 0);
}

}  // namespace
