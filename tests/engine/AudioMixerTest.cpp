// The audio mixer over media made by sox and parsed into the cache: gains and pans at
// known levels, the two latest items of a block, the play range's stop and wrap, mute,
// playing backwards and scrubbing, and no heap call in Mix once warm.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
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
#include "analysis/SyntMgr.h"
#include "effects/AudioFX.h"
#include "effects/tables/AudioFxCatalogue.h"
#include "engine/AudioMixer.h"
#include "foundation/SysTimer.h"
#include "media/AudioBuffer.h"
#include "media/FileTypes.h"
#include "media/MemMgr.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecTimeline.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/SpecTrackFx.h"

namespace {
// Only the thread that mixes counts: the cache loader and the parse workers allocate on
// their own threads by design.
thread_local bool g_countHeap = false;
std::atomic<int64_t> g_heapCalls{0};
// Under ThreadSanitizer the runtime's allocator stays: a replacement here would carry every
// allocation of Qt's own threads through instrumented code, where their hand-overs (made
// under Qt's locks, which the race check cannot see) look like races. The heap counts are
// checked by the other builds.
#if defined(__SANITIZE_THREAD__)
constexpr bool kHeapCounted = false;
#else
constexpr bool kHeapCounted = true;
#endif
}  // namespace

#if !defined(__SANITIZE_THREAD__)
// Counts heap calls of the mixing thread while a test asks for it.
void* operator new(std::size_t size)
{
    if (g_countHeap) g_heapCalls.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The nothrow form too (Qirn's specs use it): every plain delete here frees with free.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (g_countHeap) g_heapCalls.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
#endif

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

// Stereo planar float of what ffmpeg makes of a filter graph over WAV inputs.
struct Stereo {
    std::vector<float> left, right;
    int32_t Frames() const { return int32_t(left.size()); }
};

Stereo FfmpegMix(const std::string& inputs, const std::string& graph)
{
    ToolDir dir;
    Stereo out;
    if (!Ffmpeg(inputs + " -filter_complex '" + graph + "' -ac 2 -ar 44100 -f f32le " + dir.Quoted("mix.raw")))
        return out;
    const std::vector<uint8_t> bytes = ReadBytes(dir / "mix.raw");
    const size_t frames = bytes.size() / 8;
    out.left.resize(frames);
    out.right.resize(frames);
    for (size_t i = 0; i < frames; ++i) {
        std::memcpy(&out.left[i], &bytes[i * 8], 4);
        std::memcpy(&out.right[i], &bytes[i * 8 + 4], 4);
    }
    return out;
}

// The mix as a 32-bit float WAV, for sox to measure.
void WriteFloatWav(const fs::path& path, const CAudioBuffer& buffer)
{
    const uint32_t frames = uint32_t(buffer.GetValidFrames());
    std::vector<uint8_t> bytes;
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
    };
    auto tag = [&](const char* t) { bytes.insert(bytes.end(), t, t + 4); };
    tag("RIFF");
    put(36 + frames * 8, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(3, 2);  // IEEE float
    put(2, 2);
    put(44100, 4);
    put(44100 * 8, 4);
    put(8, 2);
    put(32, 2);
    tag("data");
    put(frames * 8, 4);
    const float* planes[2] = {buffer.GetPlaneFloat(0), buffer.GetPlaneFloat(1)};
    for (uint32_t i = 0; i < frames; ++i)
        for (const float* plane : planes) {
            uint32_t v;
            std::memcpy(&v, &plane[buffer.GetStartFrame() + i], 4);
            put(v, 4);
        }
    WriteBytes(path, bytes);
}

// The RMS amplitude sox's stat reports for one channel of a WAV.
double SoxRms(const fs::path& path, int channel)
{
    const std::string text =
        ToolOutput("sox '" + path.string() + "' -n remix " + std::to_string(channel + 1) + " stat 2>&1");
    const size_t at = text.find("RMS     amplitude:");
    return at == std::string::npos ? -1.0 : std::atof(text.c_str() + at + 18);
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

    // A stereo sine made by sox, parsed into the cache before it is used. sox makes every
    // file without dither, so each run mixes the same samples.
    CStr Tone(const std::string& name, double frequency, double seconds, double amplitude)
    {
        const fs::path path = media / (name + ".wav");
        const std::string cmd = "sox -D -n -r 44100 -c 2 -b 16 '" + path.string() + "' synth " +
                                std::to_string(seconds) + " sine " + std::to_string(frequency) + " vol " +
                                std::to_string(amplitude);
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return Parse(path);
    }

    // A 440 Hz sine under short 2 kHz clicks on every beat, for the tempo analysis.
    CStr BeatTone(const std::string& name, double bpm, int32_t beats)
    {
        const fs::path click = media / (name + "-click.wav");
        const fs::path clicks = media / (name + "-clicks.wav");
        const fs::path tone = media / (name + "-tone.wav");
        const fs::path path = media / (name + ".wav");
        const std::string fmt = " -r 44100 -c 2 -b 16 ";
        for (const std::string& cmd :
             {"sox -D -n" + fmt + "'" + click.string() + "' synth 0.015 sine 2000 vol 0.5 pad 0 " +
                  std::to_string(60.0 / bpm - 0.015),
              "sox -D '" + click.string() + "' '" + clicks.string() + "' repeat " + std::to_string(beats - 1),
              "sox -D -n" + fmt + "'" + tone.string() + "' synth " + std::to_string(beats * 60.0 / bpm) +
                  " sine 440 vol 0.3",
              "sox -D -m -v 1 '" + tone.string() + "' -v 1 '" + clicks.string() + "'" + fmt + "'" + path.string() + "'"})
            EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return Parse(path);
    }

    CStr Parse(const fs::path& path)
    {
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
        // sox measures the same levels in a WAV of the mix.
        ToolDir dir;
        WriteFloatWav(dir / "mix.wav", *out);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR(SoxRms(dir / "mix.wav", ch), Rms(out->GetPlaneFloat(ch), 44100), 0.001) << "channel " << ch;
        EXPECT_NEAR(mixer->GetPosition(), 1.5, 1e-6);
    }
}

TEST_F(AudioMixerTest, LaneAudioEffectsWithoutAnInstancePassTheSoundUnchanged)
{
    // Effects without a catalogued class get no instance from the lane's manager, and
    // the mixer passes them over, before and after the mixer exists.
    const CStr tone = Tone("a440", 440.0, 2.0, 0.5);
    CSpecLane* lane = NewLane();
    Add(lane, tone, 0.0, 2.0);
    doc->SetLoopRegion(0.0, 2.0);
    CSpecEffect* before = lane->AddEffect();
    ASSERT_NE(before, nullptr);
    before->SetType(0);
    before->SetTimeRange(2.0, 0.0);
    MakeMixer();
    CSpecEffect* after = lane->AddEffect();
    ASSERT_NE(after, nullptr);
    after->SetType(0);
    after->SetTimeRange(2.0, 0.0);
    EXPECT_EQ(before->GetRunningInstance(), nullptr);
    EXPECT_EQ(after->GetRunningInstance(), nullptr);
    EXPECT_EQ(AudioFX_GetCount(), 0);
    EXPECT_EQ(AudioFX_FindByName(u"Echo"), nullptr);
    mixer->Seek(0.5);
    BufferRef out = Mix(22050);
    ASSERT_EQ(out->GetValidFrames(), 22050);
    EXPECT_NEAR(Rms(out->GetPlaneFloat(0), 22050), 0.5 / std::sqrt(2.0), 0.005);
    EXPECT_EQ(lane->RemoveEffect(after), 1);
}

TEST_F(AudioMixerTest, ASeekClearsTheEffectsOfEveryLane)
{
    // Each lane carries a pure 0.25 s delay line: after a seek its first 0.25 s is silent,
    // whatever the line held before.
    AudioFX_Scan({"/usr/lib/ladspa"}, "");
    Guid delay{};
    ASSERT_TRUE(AudioFX_GetGuidByName(u"Simple Delay Line", delay));
    const CStr tone = Tone("a440", 440.0, 3.0, 0.5);
    doc->SetLoopRegion(0.0, 3.0);
    for (int lane = 0; lane < 2; ++lane) {
        CSpecLane* l = NewLane();
        Add(l, tone, 0.0, 3.0);
        CSpecEffect* effect = l->AddEffect();
        ASSERT_TRUE(AudioFX_InitEffect(delay, effect));
        effect->SetTimeRange(3.0, 0.0);
        effect->SetEnvelopeEnabled(false);
        const float values[2] = {0.25f, 1.0f};
        effect->SetParams(values, sizeof values);
    }
    MakeMixer();
    mixer->Seek(0.0);
    BufferRef first = Mix(66150);  // 1.5 s: both lines full of the tone
    ASSERT_EQ(first->GetValidFrames(), 66150);
    EXPECT_GT(Rms(first->GetPlaneFloat(0) + 44100, 22050), 0.3);
    mixer->Seek(1.0);
    BufferRef after = Mix(8820);  // 0.2 s
    ASSERT_EQ(after->GetValidFrames(), 8820);
    EXPECT_LT(Rms(after->GetPlaneFloat(0), 8820), 1e-4);
    EXPECT_LT(Rms(after->GetPlaneFloat(1), 8820), 1e-4);
    BufferRef later = Mix(22050);  // the delayed tone comes back 0.25 s after the seek
    EXPECT_GT(Rms(later->GetPlaneFloat(0) + 4410, 11025), 0.3);
    mixer.reset();
    AudioFX_Term();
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
    // A tone has no beats of its own and plays at the default 120 BPM, where a length of
    // one beat (0.5 s) stays as given.
    Add(lane, mid, 0.525, 0.5);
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
    doc->SetClipReversed(1);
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
    doc->SetClipReversed(1);
    mixer->Seek(1.02);
    BufferRef back = Mix(4410, nullptr, 4410);
    EXPECT_EQ(back->GetValidFrames(), 4410);
    EXPECT_NEAR(mixer->GetPosition(), 1.02, 1e-6);
    EXPECT_GT(Rms(back->GetPlaneFloat(0), 4410), 0.2);

    // Scrubbing backwards in a mix that plays forwards never repeats, whatever the
    // repeat setting.
    doc->SetClipReversed(0);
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
    if (kHeapCounted) {
        EXPECT_EQ(g_heapCalls.load(), 0);
    }
}

TEST_F(AudioMixerTest, CrossfadesAndFadesFollowFfmpegsLinearCrossfade)
{
    // Two 2 s tones, the second starting at 1 s: crossfaded within one lane, then faded
    // across two lanes. ffmpeg's acrossfade of the same WAVs with linear curves is the
    // reference; the mixer holds a fade level over each sub-block, so allow one
    // sub-block's step of the level.
    const CStr low = Tone("x300", 300.0, 2.0, 0.5);
    const CStr high = Tone("x1000", 1000.0, 2.0, 0.5);
    const Stereo peer = FfmpegMix("-i '" + (media / "x300.wav").string() + "' -i '" + (media / "x1000.wav").string() + "'",
                                  "[0][1]acrossfade=d=1:c1=tri:c2=tri");
    ASSERT_EQ(peer.Frames(), 3 * 44100);
    doc->SetLoopRegion(0.0, 3.0);
    const double step = 0.5 / std::sqrt(2.0) * (2048.0 / 44100.0);
    for (bool linked : {true, false}) {
        mixer.reset();
        while (doc->GetLaneCount() > 0) doc->RemoveLane(doc->GetLaneAt(0));
        CSpecLane* first = NewLane();
        CSpecTrack* out = Add(first, low, 0.0, 2.0);
        CSpecTrack* in = Add(linked ? first : NewLane(), high, 1.0, 2.0);
        ASSERT_TRUE(out && in);
        if (linked) {
            in->GetFxPtr()->LinkPrevious(out, 1);
        } else {
            out->GetFxPtr()->SetFadeOut(1.0);
            in->GetFxPtr()->SetFadeIn(1.0);
        }
        ASSERT_EQ(in->GetFxPtr()->GetFadeInShape(), kSpecCurveLinear);
        ASSERT_NEAR(in->GetFxPtr()->GetFadeIn(), 1.0, 1e-9);
        ASSERT_NEAR(out->GetFxPtr()->GetFadeOut(), 1.0, 1e-9);
        // Forwards, and backwards from the end, where window w of the peer is heard
        // as window 29 - w.
        for (int32_t reverse : {0, 1}) {
            MakeMixer();
            doc->SetClipReversed(reverse);
            mixer->Seek(reverse ? 3.0 : 0.0);
            BufferRef mixed = Mix(3 * 44100);
            ASSERT_EQ(mixed->GetValidFrames(), 3 * 44100);
            for (int32_t w = 0; w < 30; ++w)
                for (int ch = 0; ch < 2; ++ch) {
                    const float* ours = mixed->GetPlaneFloat(ch) + (reverse ? 29 - w : w) * 4410;
                    const float* theirs = (ch ? peer.right.data() : peer.left.data()) + w * 4410;
                    EXPECT_NEAR(Rms(ours, 4410), Rms(theirs, 4410), step)
                        << (linked ? "crossfade" : "two lanes") << (reverse ? " backwards" : "") << " at " << w * 0.1
                        << " s, channel " << ch;
                }
        }
    }
}

TEST_F(AudioMixerTest, ALaneVolumeEnvelopeFollowsFfmpegsVolumeRamp)
{
    // 100 % to 50 % over 5 s, against ffmpeg's volume filter with the same ramp evaluated
    // every 10 ms.
    const CStr tone = Tone("e440", 440.0, 6.0, 0.5);
    CSpecLane* lane = NewLane();
    Add(lane, tone, 0.0, 6.0);
    CSpecEnvelope* env = lane->GetVolumeEnvelope();
    ASSERT_NE(env, nullptr);
    env->InsertPointAt(100.0f, kSpecCurveLinear, 0.0);
    env->InsertPointAt(50.0f, kSpecCurveLinear, 5.0);
    env->SetEnabled(true);
    doc->SetLoopRegion(0.0, 6.0);
    const Stereo peer =
        FfmpegMix("-i '" + (media / "e440.wav").string() + "'", "asetnsamples=n=441,volume=1-0.1*min(t\\,5):eval=frame");
    ASSERT_EQ(peer.Frames(), 6 * 44100);
    MakeMixer();
    mixer->Seek(0.0);
    BufferRef mixed = Mix(6 * 44100);
    ASSERT_EQ(mixed->GetValidFrames(), 6 * 44100);
    const double step = 0.5 / std::sqrt(2.0) * 0.1 * (2048.0 / 44100.0);
    for (int32_t w = 0; w < 60; ++w) {
        const double ours = Rms(mixed->GetPlaneFloat(0) + w * 4410, 4410);
        EXPECT_NEAR(ours, Rms(peer.left.data() + w * 4410, 4410), step + 0.002) << w * 0.1 << " s";
    }
    EXPECT_NEAR(Rms(mixed->GetPlaneFloat(1) + 55 * 4410, 4410), 0.25 / std::sqrt(2.0), 0.003);
}

TEST_F(AudioMixerTest, ItemsFollowingTheBeatLastTheirLengthThroughEveryStretchEngine)
{
    // Ten beats at 100 BPM: beat-locked, 0.5 s per beat, so 5 s of timeline, played at
    // the mix's tempo scale, forwards and backwards. The resampler moves the pitch with
    // the speed; the soloist and the library stretcher keep the 440 Hz of the media.
    const CStr beat = BeatTone("b100", 100.0, 20);
    struct Case {
        int32_t engine;
        float tempo;
        int32_t reverse;
    };
    for (const Case c : {Case{kSyntEngineResample, 1.0f, 0}, Case{kSyntEngineSoloist, 1.0f, 0},
                         Case{kSyntEngineLibrary, 1.0f, 0}, Case{kSyntEngineResample, 0.8f, 0},
                         Case{kSyntEngineSoloist, 1.25f, 0}, Case{kSyntEngineLibrary, 0.8f, 0},
                         Case{kSyntEngineResample, 1.0f, 1}, Case{kSyntEngineSoloist, 1.0f, 1},
                         Case{kSyntEngineLibrary, 1.25f, 1}}) {
        mixer.reset();
        while (doc->GetLaneCount() > 0) doc->RemoveLane(doc->GetLaneAt(0));
        doc->SetTempoScale(c.tempo);
        CSpecLane* lane = doc->AddLane(kSpecLaneAudio);
        lane->SetStretchMode(1);
        CSpecTrack* item = Add(lane, beat, 1.0, 6.0);
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->IsBeatLocked());
        ASSERT_NEAR(item->GetLength(), 5.0, 0.02) << "tempo found: " << item->GetBpm();
        CMediaFile* file = item->GetMediaFile();
        ASSERT_NE(file, nullptr);
        file->SetBpmMode(c.engine);
        file->Release();
        doc->SetLoopRegion(0.0, item->GetEnd() + 1.0);
        doc->SetClipReversed(c.reverse);
        MakeMixer();
        const double from = c.reverse ? item->GetEnd() + 0.5 : 0.5;
        mixer->Seek(from);
        const int32_t frames = int32_t(std::lround((item->GetEnd() + 0.5) / c.tempo * 44100));
        BufferRef out = Mix(frames);
        ASSERT_EQ(out->GetValidFrames(), frames);
        const std::string what = "engine " + std::to_string(c.engine) + " tempo " + std::to_string(c.tempo) +
                                 (c.reverse ? " backwards" : "");

        // Heard from the item's start to its end, in 10 ms windows, with no gap. (The
        // pitch-preserving engines may dip around the clicks, never to silence.)
        const float* left = out->GetPlaneFloat(0);
        int32_t firstHeard = -1, lastHeard = -1, gaps = 0;
        for (int32_t w = 0; w < frames / 441; ++w) {
            if (Rms(left + w * 441, 441) < 0.05) continue;
            if (firstHeard < 0) firstHeard = w;
            gaps += w - lastHeard - 1 > 0 && lastHeard >= 0 ? w - lastHeard - 1 : 0;
            lastHeard = w;
        }
        const double expected = item->GetLength() / c.tempo * 44100.0;
        EXPECT_NEAR((lastHeard - firstHeard + 1) * 441.0, expected, 2 * 441.0) << what;
        EXPECT_NEAR(firstHeard * 441.0, 0.5 / c.tempo * 44100.0, 441.0) << what;
        EXPECT_EQ(gaps, 0) << what;

        // The tone between the clicks of three beats, over 100 ms from 0.2 s into each.
        const double speed = 6.0 / item->GetLength() * c.tempo;
        const double pitch = c.engine == kSyntEngineResample ? 440.0 * speed : 440.0;
        const double other = c.engine == kSyntEngineResample ? 440.0 : 440.0 * speed;
        for (int32_t k : {1, 5, 8}) {
            const double beatAt = item->GetStart() + 0.5 * k + 0.2;
            const double at = c.reverse ? (from - beatAt - 0.1 * c.tempo) / c.tempo : (beatAt - from) / c.tempo;
            const float* window = left + std::lround(at * 44100.0);
            EXPECT_GT(ToneLevel(window, 4410, pitch), 0.2) << what << " beat " << k;
            EXPECT_LT(ToneLevel(window, 4410, other), 0.05) << what << " beat " << k;
        }
    }
}

TEST_F(AudioMixerTest, LiveMixMakesNoHeapCallsOnceWarm)
{
    // Live: blocks come from the loader's memory, the read-ahead asks once a second, and
    // repeat wraps the range; none of it may reach the heap on the mixing thread.
    const CStr tone = Tone("a440", 440.0, 10.0, 0.5);
    CSpecLane* lane = NewLane();
    Add(lane, tone, 0.0, 6.0);
    Add(lane, tone, 4.0, 6.0);
    doc->SetLoopRegion(0.0, 10.0);
    // Two delay lines of one plug-in at different settings share an instance that reloads
    // for each of them in every block (no delay, so the sound stays as loud).
    AudioFX_Scan({"/usr/lib/ladspa"}, "");
    Guid delay{};
    ASSERT_TRUE(AudioFX_GetGuidByName(u"Simple Delay Line", delay));
    for (const float balance : {0.3f, 0.7f}) {
        CSpecEffect* effect = lane->AddEffect();
        ASSERT_TRUE(AudioFX_InitEffect(delay, effect));
        effect->SetTimeRange(10.0, 0.0);
        const float values[2] = {0.0f, balance};
        effect->SetParams(values, sizeof values);
    }
    MakeMixer(0);
    mixer->SetRepeat(1);
    BufferRef out(MemMgr_GetAudioBuffer(2, 44100, 2205, true));
    auto play = [&](int32_t ticks, bool wait) {
        double heard = 0.0;
        for (int32_t i = 0; i < ticks; ++i) {
            if (wait) std::this_thread::sleep_for(std::chrono::microseconds(200));
            SysTimer_TestStep(50);
            out->SetRange(0, 0);
            mixer->Mix(*out, 2205, nullptr);
            heard = std::max(heard, Rms(out->GetPlaneFloat(0), out->GetValidFrames()));
        }
        return heard;
    };
    // Twice round the range at least, until the loader has caught up.
    mixer->Seek(0.0);
    double heard = play(400, true);
    for (int32_t round = 0; round < 50 && heard <= 0.3; ++round) heard = play(200, true);
    EXPECT_GT(heard, 0.3);
    g_heapCalls = 0;
    g_countHeap = true;
    play(300, false);
    g_countHeap = false;
    EXPECT_TRUE(mixer->IsRunning());
    if (kHeapCounted) {
        EXPECT_EQ(g_heapCalls.load(), 0);
    }
    mixer.reset();
    AudioFX_Term();
}

}  // namespace

// The mix renders exactly as long as its play range lasts at the mix's rate.
TEST_F(AudioMixerTest, TheMixLastsItsLengthToTheSampleAtEveryRate)
{
    const CStr tone = Tone("a440", 440.0, 3.0, 0.5);
    CSpecLane* lane = NewLane();
    Add(lane, tone, 0.0, 3.0);
    for (const float rate : {0.25f, 0.5f, 1.0f, 1.25f, 2.0f}) {
        SCOPED_TRACE(rate);
        doc->SetTempoScale(rate);
        doc->SetLoopRegion(0.5, 1.7);
        MakeMixer();
        mixer->Seek(0.5);
        const int64_t expected = std::llround((1.7 - 0.5) / double(rate) * 44100);
        int64_t made = 0;
        // Odd chunk sizes, so that the end falls inside a block.
        BufferRef out(MemMgr_GetAudioBuffer(2, 44100, 6250, true));
        while (mixer->IsRunning()) {
            out->SetRange(0, 0);
            mixer->Mix(*out, 6250, nullptr);
            made += out->GetValidFrames();
            if (out->GetValidFrames() == 0) break;
        }
        EXPECT_EQ(made, expected);
    }
}

TEST_F(AudioMixerTest, ARenderOfStretchedLanesIsTheSameOnOneThreadAsOnThePool)
{
    // Six lanes of beat-locked items through the library stretcher (one with a pitch
    // glide) and the soloist, two of them sharing one media, at another tempo: the lanes
    // mixed side by side must add up to the very samples one thread makes.
    const CStr library = BeatTone("b100", 100.0, 12);
    const CStr soloist = BeatTone("b120", 120.0, 14);
    doc->SetTempoScale(0.9f);
    for (int32_t l = 0; l < 6; ++l) {
        CSpecLane* lane = doc->AddLane(kSpecLaneAudio);
        lane->SetStretchMode(1);
        CSpecTrack* item = Add(lane, l % 2 ? soloist : library, 0.2 * l, 6.0);
        ASSERT_NE(item, nullptr);
        CMediaFile* file = item->GetMediaFile();
        ASSERT_NE(file, nullptr);
        file->SetBpmMode(l % 2 ? kSyntEngineSoloist : kSyntEngineLibrary);
        file->Release();
        if (l == 2) {
            CSpecEnvelope* pitch = item->GetPitchEnvelope();
            ASSERT_NE(pitch, nullptr);
            pitch->InsertPointAt(50.0f, kSpecCurveLinear, item->GetStart() + 1.0);
            pitch->InsertPointAt(60.0f, kSpecCurveLinear, item->GetStart() + 3.0);
            pitch->SetEnabled(true);
        }
    }
    doc->SetLoopRegion(0.0, 8.0);
    const int32_t frames = 5 * 44100;
    std::vector<float> planes[2][2];
    for (const int32_t threads : {1, 4}) {
        MakeMixer();
        mixer->SetMixThreads(threads);
        mixer->Seek(0.0);
        BufferRef out = Mix(frames);
        ASSERT_EQ(out->GetValidFrames(), frames);
        EXPECT_GT(Rms(out->GetPlaneFloat(0) + 2 * 44100, 44100), 0.05);
        for (int32_t c = 0; c < 2; ++c)
            planes[threads == 1 ? 0 : 1][c].assign(out->GetPlaneFloat(c), out->GetPlaneFloat(c) + frames);
    }
    for (int32_t c = 0; c < 2; ++c) {
        const auto& one = planes[0][c];
        const auto& pool = planes[1][c];
        const auto differ = std::mismatch(one.begin(), one.end(), pool.begin(), [](float x, float y) {
            return std::memcmp(&x, &y, sizeof x) == 0;
        });
        EXPECT_EQ(differ.first, one.end()) << "channel " << c << " differs from frame " << (differ.first - one.begin());
    }
}
