// The playable timeline over media made by sox, on the null audio device with the
// clock in test mode: ticks, transport, lane ends, undo, saving and loading, render
// mode, and scrub.
#include <gtest/gtest.h>

#include <atomic>

#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "EngineTestEnv.h"
#include "TestHome.h"
#include "ToolRun.h"
#include "analysis/AudioParseJob.h"
#include "analysis/LevelMeter.h"
#include "analysis/MediaFile.h"
#include "analysis/ParseEntry.h"
#include "analysis/SyntMgr.h"
#include "engine/AudioIO.h"
#include "engine/AudioMixer.h"
#include "engine/ScrubCtrl.h"
#include "engine/Timeline.h"
#include "engine/TimelineCtrl.h"
#include "engine/VideoView.h"
#include "effects/tables/AudioFxCatalogue.h"
#include "effects/tables/VideoFxCatalogue.h"
#include "export/EncoderMgr.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Guid.h"
#include "foundation/Log.h"
#include "foundation/SysTimer.h"
#include "media/AudioFormat.h"
#include "media/FileTypes.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecFactory.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/SpecTrackFx.h"
#include "mixdoc/UndoRedoMgr.h"
#include "platform/audio/AudioOut.h"
#include "platform/audio/AudioTap.h"
#include "platform/dialogs/ScriptedDialogHost.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

// The deleter drops one reference instead of deleting, since a document is reference counted. A
// TimelineRef therefore owns a single reference, and resetting it destroys the timeline unless
// somebody else still holds one.
struct Releaser {
    void operator()(CRefObject* object) const { object->Release(); }
};
using TimelineRef = std::unique_ptr<CTimeline, Releaser>;

// Amplitude of one frequency in the left channel of interleaved 16-bit samples (Goertzel).
double ToneLevel(const std::vector<int16_t>& samples, int64_t from, int64_t n, double frequency)
{
    // The phase step per frame at 44100 frames a second. The frequency enters directly, so it need
    // not fall on a transform bin; 440 Hz gives about 0.0627 radians a frame.
    const double w = 2.0 * M_PI * frequency / 44100.0;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (int64_t i = 0; i < n; ++i) {
        // Index 2 * frame is the left sample of an interleaved pair. There is no bounds check, so
        // the caller must know that from + n frames were recorded.
        const double s = samples[size_t(2 * (from + i))] / 32768.0 + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // The last two filter states give the squared magnitude, which rounding can push slightly
    // below zero for an absent tone, hence the clamp before the root. Scaling by 2 / n returns the
    // sine's amplitude: a tone of amplitude 0.5 measures close to 0.5.
    return 2.0 * std::sqrt(std::max(s1 * s1 + s2 * s2 - coeff * s1 * s2, 0.0)) / double(n);
}

int16_t Peak(const std::vector<int16_t>& samples, int64_t from, int64_t n)
{
    // Both from and n count frames, and the loop visits the samples of both channels. It stops at
    // the end of the recording, so a range past the end gives the peak of what is there, or 0. The
    // cap at 32767 is for -32768, whose absolute value does not fit in int16_t.
    int16_t peak = 0;
    for (int64_t i = 2 * from; i < 2 * (from + n) && i < int64_t(samples.size()); ++i)
        peak = int16_t(std::max<int>(peak, std::min(32767, std::abs(int(samples[size_t(i)])))));
    return peak;
}

// Counts the codes a document sends.
class Counter : public CSpecListener {
public:
    // The event code indexes the array unchecked, so a Counter may be subscribed only to codes
    // below kSpecEventCount.
    void OnSpecEvent(const CSpecEvent* event) override { ++counts[event->code]; }
    int counts[kSpecEventCount] = {};
};

class TimelineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal assertion inside a helper merely returns from that helper; this wrapper makes
        // SetUp stop as well, so no test runs on a half-started engine.
        ASSERT_NO_FATAL_FAILURE(EngineTest_Start(&dialogs, "tlcache-", cache));
        AudioOut_SetTap(&tap);
        // The directory carries the test's name because tests reuse file names such as a.wav with
        // different lengths and must not read one another's media.
        media = TestHome() / ("tlmedia-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(media);
    }
    void TearDown() override
    {
        // The hook is process-wide. Clearing it here rather than in the test body also covers a
        // test that leaves early on a failed assertion.
        Timeline_SetMissingFilesHook(nullptr);
        EngineTest_Stop();
    }

    static TimelineRef Make(bool threads = false, bool undo = false, CEncoderMgr* encoder = nullptr,
                            CTimelineOwner* owner = nullptr)
    {
        // The view argument is always null here; a test that needs a view calls the pool itself.
        // With the defaults there are no threads, journal, encoder or owner, and the test drives
        // the engine through Tick.
        return TimelineRef(
            SpecPool_NewDocument<CTimeline>(kSpecDocMix, threads, 320, 240, undo, nullptr, encoder, owner));
    }

    // A stereo sine made by sox without dither, parsed into the cache.
    CStr Tone(const std::string& name, double frequency, double seconds, double amplitude = 0.5)
    {
        return EngineTest_SoxTone(media / (name + ".wav"), frequency, seconds, amplitude);
    }

    static CSpecLane* AudioLane(CTimeline* t)
    {
        CSpecLane* lane = t->AddLane(kSpecLaneAudio);
        lane->SetStretchMode(0);
        return lane;
    }

    // One tick of the given engine side at the clock's time, then the clock moves on.
    static void Tick(CTimeline* t, bool audio, uint32_t stepMs = 50)
    {
        // The context is built by hand with the clock's present time, so a tick sees the time
        // before this call's step. Repeated calls with the default step give ticks at 0, 50, 100
        // ms and so on.
        ThreadTickCtx ctx;
        ctx.now = SysTimer_GetSeconds();
        ctx.thread = audio ? t->GetAudioThread() : t->GetVideoThread();
        if (audio) t->AudioTick(ctx);
        else t->VideoTick(ctx);
        // A tick asks to be called again after 50 ms, which is also the default step, so the
        // hand-driven clock keeps the pace the engine asks for.
        EXPECT_EQ(ctx.wait, 50);
        // A step of 0 leaves the clock where it is, for callers that move it themselves or need
        // ticks without time passing.
        if (stepMs) SysTimer_TestStep(stepMs);
    }

    // Live play reads what the cache loader brought into memory: play each second of a
    // two-second mix until it sounds, then stop and let the output drain and stop.
    void Warm(CTimeline* t)
    {
        // Up to 5000 tries for each second, with at least a real millisecond between them, because
        // the loader works in real time while the test clock moves only when stepped.
        for (double at : {0.0, 1.0}) {
            int16_t peak = 0;
            for (int i = 0; i < 5000 && peak < 1000; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                // The detour of half a second makes the second call a real seek. A seek to almost
                // the present position is ignored, so asking for the same place alone might do
                // nothing on a retry.
                t->SetPlayPosition(at + 0.5);
                t->SetPlayPosition(at);
                SysTimer_TestStep(200);
                t->Play();
                // Remembering the frame count first limits the peak to what these two ticks add. A
                // tone of amplitude 0.5 peaks near 16384, so the threshold of 1000 separates sound
                // from silence clearly.
                const int64_t from = tap.GetFrames();
                Tick(t, true);
                Tick(t, true);
                peak = Peak(tap.GetSamples(), from, tap.GetFrames() - from);
            }
            EXPECT_GE(peak, 1000) << "the cache did not load";
        }
        t->Stop();
        // Thirty ticks move the clock 1.5 seconds, time for the stopped output to run empty before
        // a test begins its own play.
        for (int i = 0; i < 30; ++i) Tick(t, true);
    }

    // Returns a copy of the archive's buffer, since the archive goes out of scope here. The
    // document name matches Load's default, so a round trip presents the same mix path on both
    // sides.
    std::vector<uint8_t> Save(CTimeline* t)
    {
        CBinArchive archive;
        archive.OpenMemoryWrite(0);
        t->Serialize(archive, nullptr, nullptr, CStr(u"/mixes/a.vmix"));
        return std::vector<uint8_t>(archive.GetBuffer(), archive.GetBuffer() + archive.GetLength());
    }

    // The result is that of Serialize: 1 for a mix that loaded, 0 for one that was abandoned, as
    // when the missing-files question is cancelled. The bytes must stay alive until this returns.
    int Load(CTimeline* t, const std::vector<uint8_t>& bytes, const CStr& name = CStr(u"/mixes/a.vmix"))
    {
        CBinArchive archive;
        archive.OpenMemoryRead(bytes.data(), bytes.size());
        return t->Serialize(archive, nullptr, nullptr, name);
    }

    // The engine is given pointers to dialogs and tap. They stay valid until it stops, because
    // TearDown runs before the fixture's members are destroyed.
    ScriptedDialogHost dialogs;
    CMemoryAudioTap tap;
    fs::path cache;
    fs::path media;
};

}  // namespace

// A timeline made with a view is one of its sources from construction to destruction;
// without a compositor, picture changes clear its frame and a refresh brings it in front.
TEST_F(TimelineTest, ATimelineMadeWithAViewRegistersUntilItGoes)
{
    // The root and the view are declared before the timelines, so they outlive them even if an
    // assertion ends the test early; a timeline's destructor takes itself out of the view.
    CGrob root(nullptr, false);
    CVideoView view(&root);
    TimelineRef first(SpecPool_NewDocument<CTimeline>(kSpecDocMix, false, 320, 240, false, &view, nullptr, nullptr));
    ASSERT_TRUE(first);
    EXPECT_TRUE(view.IsFrontSource(first.get()));
    TimelineRef second(SpecPool_NewDocument<CTimeline>(kSpecDocMix, false, 320, 240, false, &view, nullptr, nullptr));
    EXPECT_TRUE(view.IsFrontSource(second.get())) << "the newest of equal priority stands in front";
    first->RefreshVideo();
    EXPECT_TRUE(view.IsFrontSource(first.get()));

    CVideoBuffer* frame = MemMgr_GetVideoBuffer(CPointV(8, 8), kPixelRgb32);
    ASSERT_NE(frame, nullptr);
    // Each code starts with the frame put back, so every pass proves its own clearing and cannot
    // profit from the one before.
    for (int32_t code : {int32_t(kSpecEvtItemMediaRange), int32_t(kSpecEvtItemMediaFacts), int32_t(kTimelineEvtPicture),
                         int32_t(kSpecEvtTextChanged)}) {
        view.SetFrame(first.get(), frame);
        // GetFrontFrame hands out a reference, which is released once compared; otherwise the
        // reference count checked at the end would be off.
        CVideoBuffer* shown = view.GetFrontFrame();
        EXPECT_EQ(shown, frame);
        if (shown) shown->Release();
        // The event is built by hand and delivered straight to the handler, so the test does not
        // depend on which edit would send it.
        const CSpecEvent event{code, first.get()};
        first->OnEvent(&event);
        EXPECT_EQ(view.GetFrontFrame(), nullptr) << "event " << code << " clears the frame";
    }
    first.reset();
    EXPECT_TRUE(view.IsFrontSource(second.get())) << "the destroyed timeline left the view";
    // The count is taken after the last frame was cleared and before the second timeline goes. An
    // equal count afterwards shows that its destruction neither drops a reference it does not own
    // nor takes a new one.
    const int32_t refs = frame->GetRefCount();
    second.reset();
    EXPECT_EQ(view.GetFrontPlayer(), nullptr);
    EXPECT_EQ(frame->GetRefCount(), refs);
    frame->Release();
}

TEST_F(TimelineTest, TwoItemsPlayToTheEndOnTheNullDeviceThenSilence)
{
    const CStr a = Tone("a", 440.0, 1.0);
    const CStr b = Tone("b", 1000.0, 1.0);
    TimelineRef t = Make();
    CSpecLane* lane = AudioLane(t.get());
    ASSERT_NE(lane->AddItem(kSpecMediaAudio, a, 0.0, 0.0, 1.0, 0.0), nullptr);
    ASSERT_NE(lane->AddItem(kSpecMediaAudio, b, 1.0, 0.0, 1.0, 0.0), nullptr);
    t->SetLoopRegion(0.0, 2.0);
    ASSERT_NE(t->GetMixer(), nullptr);
    ASSERT_NE(t->GetOutput(), nullptr);
    EXPECT_EQ(t->IsPlaying(), 0);
    Warm(t.get());
    t->GoToStart();
    // Past the mixer's settling time after a seek, with the output stopped and drained.
    SysTimer_TestStep(200);
    // The test clock runs faster than real time: both tones are in memory before play,
    // and every tick waits until the blocks it asked for are read.
    const std::vector<CAudioParseJob*> jobs = EngineTest_AudioJobs({a, b});
    ASSERT_EQ(jobs.size(), 2u);
    // The request covers 44100 frames, the whole one-second file, so a block cannot arrive late
    // merely because the test clock outruns the disk.
    for (CAudioParseJob* job : jobs) CAudioReader::RequestBlocks(*job, 0, 44100, false);
    EngineTest_SettleLoads(jobs);
    // The miss counts may already be above zero from Warm, which plays before the cache is filled.
    // The test therefore compares with this baseline instead of expecting zero.
    std::vector<int64_t> misses;
    for (CAudioParseJob* job : jobs) misses.push_back(CAudioReader::GetCacheMisses(*job));
    tap.Clear();
    EXPECT_EQ(t->Play(), 1);
    EXPECT_EQ(t->IsPlaying(), 1);

    // The first tick fills the whole buffer, each later one what 50 ms played.
    double last = -1.0;
    // The limit of 100 ticks is 5 seconds of clock time for a 2 second mix, so a transport that
    // fails to stop ends the loop and fails below instead of hanging.
    int ticks = 0;
    for (; ticks < 100 && t->IsPlaying(); ++ticks) {
        Tick(t.get(), true);
        EngineTest_SettleLoads(jobs);
        // The position must rise strictly on ticks that leave the mix playing. The tick that
        // reaches the end stops the transport, and its position is checked after the loop.
        if (t->IsPlaying()) {
            EXPECT_GT(t->GetPlayPosition(), last);
            last = t->GetPlayPosition();
        }
    }
    EXPECT_EQ(t->IsPlaying(), 0);
    EXPECT_NEAR(t->GetPlayPosition(), 2.0, 1e-6);
    // Two seconds are 88200 frames. If the first tick takes 6250 of them and later ones about 2205
    // each, roughly 38 ticks are needed; a count of 30 or fewer would mean the mix ran faster than
    // the clock.
    EXPECT_GT(ticks, 30);
    for (int i = 0; i < 40; ++i) {
        Tick(t.get(), true);
        EngineTest_SettleLoads(jobs);
    }
    for (size_t i = 0; i < jobs.size(); ++i) {
        EXPECT_EQ(CAudioReader::GetCacheMisses(*jobs[i]), misses[i]) << "blocks played as silence";
        // The jobs came with a reference each, returned once the miss count has been read.
        jobs[i]->Release();
    }

    // The tones follow each other for a second each from the first sound on, then silence.
    const std::vector<int16_t> s = tap.GetSamples();
    const auto frames = int64_t(s.size()) / 2;
    // The output may begin with silence, so times are counted from the first left sample of at
    // least 1000. At amplitude 0.5 a 440 Hz sine gets there within a frame or two, which places
    // the onset closely enough for the windows below.
    int64_t onset = 0;
    while (onset < frames && std::abs(int(s[size_t(2 * onset)])) < 1000) ++onset;
    ASSERT_GE(frames, onset + 88200 + 11025);  // then the output drains and stops
    // Over 30870 frames 440 Hz completes 308 whole cycles and 1000 Hz exactly 700. With whole
    // cycles of both, one tone adds almost nothing to the other's reading, which permits the tight
    // limit of 0.01.
    const int64_t n = 30870;  // 0.7 s
    // The window starts 4410 frames into the tone and ends at 35280 of 44100, so it stays clear of
    // the onset and of the join between the items.
    EXPECT_NEAR(ToneLevel(s, onset + 4410, n, 440.0), 0.5, 0.02);
    EXPECT_LT(ToneLevel(s, onset + 4410, n, 1000.0), 0.01);
    EXPECT_NEAR(ToneLevel(s, onset + 44100 + 4410, n, 1000.0), 0.5, 0.02);
    EXPECT_LT(ToneLevel(s, onset + 44100 + 4410, n, 440.0), 0.01);
    // After 441 frames of grace, 10 ms, the rest must be exactly zero in both channels, not merely
    // quiet.
    EXPECT_EQ(Peak(s, onset + 88200 + 441, frames - onset - 88200 - 441), 0);
}

TEST_F(TimelineTest, PositionAndRunningStateComeFromTheCacheAndTinySeeksDoNothing)
{
    const CStr a = Tone("a", 440.0, 3.0);
    TimelineRef t = Make();
    // The counter is destroyed before the timeline, being declared after it, so it has to be
    // unsubscribed at the end of the test or the timeline would keep a dangling listener.
    Counter counter;
    t->Subscribe(kSpecEvtPosition, &counter);
    t->Subscribe(kSpecEvtPlay, &counter);
    t->Subscribe(kSpecEvtStop, &counter);

    // Without a mixer there is nothing to play or position.
    EXPECT_EQ(t->GetPlayPosition(), 0.0);
    Tick(t.get(), true);
    Tick(t.get(), false);
    EXPECT_EQ(t->IsPlaying(), 0);

    AudioLane(t.get())->AddItem(kSpecMediaAudio, a, 0.0, 0.0, 3.0, 0.0);
    t->SetLoopRegion(0.0, 3.0);
    t->SetPlayPosition(1.0);
    EXPECT_EQ(counter.counts[kSpecEvtPosition], 1);
    EXPECT_DOUBLE_EQ(t->GetPlayPosition(), 1.0);
    // A move of 0.05 ms counts as no move: no event is sent and the mixer keeps exactly 1.0.
    t->SetPlayPosition(1.00005);
    EXPECT_EQ(counter.counts[kSpecEvtPosition], 1);
    EXPECT_DOUBLE_EQ(t->GetMixer()->GetPosition(), 1.0);

    t->Play();
    // The second call finds the mix already playing and must not announce it again.
    t->Play();
    EXPECT_EQ(counter.counts[kSpecEvtPlay], 1);
    Tick(t.get(), true);
    // The first tick fills the whole output buffer, 6250 frames or about 0.142 s, so the position
    // goes from 1.0 to about 1.142.
    EXPECT_NEAR(t->GetPlayPosition(), 1.0 + 6250.0 / 44100.0, 1e-6);
    // A reader never waits for a tick: the cached value holds while the mixer is held.
    {
        CSpecLock hold(kSpecLockAudio, t.get());
        EXPECT_NEAR(t->GetPlayPosition(), 1.0 + 6250.0 / 44100.0, 1e-6);
    }
    t->Stop();
    EXPECT_EQ(t->IsPlaying(), 0);
    EXPECT_EQ(counter.counts[kSpecEvtStop], 1);
    t->GoToEnd();
    EXPECT_DOUBLE_EQ(t->GetPlayPosition(), 3.0);
    t->Unsubscribe(&counter);
}

TEST_F(TimelineTest, LaneEndsAreRecomputedAQuarterSecondAfterTheLastItemChange)
{
    const CStr a = Tone("a", 440.0, 2.0);
    TimelineRef t = Make();
    CSpecLane* lane = AudioLane(t.get());
    // Moves the clock a second past construction, so nothing still pending from adding the lane
    // falls into the intervals measured below.
    Tick(t.get(), false, 1000);
    CSpecTrack* first = lane->AddItem(kSpecMediaAudio, a, 0.0, 0.0, 2.0, 0.0);
    Tick(t.get(), false, 100);  // notes the change
    Tick(t.get(), false, 100);
    // The later change moves the due time: the second item fades over the first only
    // once the lane's crossfades are relinked, a quarter second after it.
    CSpecTrack* second = lane->AddItem(kSpecMediaAudio, a, 1.0, 0.0, 1.5, 0.0);
    ASSERT_TRUE(first && second);
    // Counting from the first item: it was noted at 0 ms, the second item is noted by this tick at
    // 200 ms, and the next tick comes at 400 ms. That is more than a quarter second after the
    // first change but just 200 ms after the second, so the items must still be unlinked.
    Tick(t.get(), false, 200);
    Tick(t.get(), false, 0);
    EXPECT_EQ(second->GetFxPtr()->GetPrevious(), nullptr);
    // Now 260 ms have passed since the second change was noted, just over the quarter second, and
    // the next tick does the relinking.
    SysTimer_TestStep(60);
    Tick(t.get(), false, 0);
    EXPECT_EQ(second->GetFxPtr()->GetPrevious(), first);
    // The second item starts at 1.0 and lasts 1.5, so it ends at 2.5, after the first one's 2.0.
    EXPECT_NEAR(lane->GetEndTime(), 2.5, 1e-6);
}

TEST_F(TimelineTest, TheUndoFlagGivesAJournalThatUndoesAnEdit)
{
    {
        TimelineRef plain = Make();
        EXPECT_EQ(plain->GetUndoMgr(), nullptr);
    }
    TimelineRef t = Make(true, true);
    CUndoRedoMgr* undo = t->GetUndoMgr();
    ASSERT_NE(undo, nullptr);
    {
        // This timeline runs its own threads, so the journal is touched under both document locks,
        // here and for the undo request.
        CSpecLock lock(kSpecLockBoth, t.get());
        undo->Reset();
    }
    t->Play();
    // The journal's thread runs one tick at a time between pauses.
    auto pause = std::make_unique<CThreadPause>(undo->GetThread());
    // The clock is stepped while the journal's thread is still paused, so the thread wakes to the
    // complete new time. The real sleep of 120 ms gives it room to run before the new pause stops
    // it; shortening it risks a step without a tick.
    auto tick = [&](uint32_t ms) {
        SysTimer_TestStep(ms);
        pause.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        pause = std::make_unique<CThreadPause>(undo->GetThread());
    };
    tick(6000);
    t->SetOutputLevels(50.0f, 200.0f);
    tick(1100);
    ASSERT_TRUE(undo->CanUndo());
    {
        CSpecLock lock(kSpecLockBoth, t.get());
        // This merely files the request; the journal's own thread carries it out, which is why
        // another tick follows before the level is read.
        undo->RequestUndo();
    }
    tick(100);
    // The edit set the level to 50, so 100 here is the level from before it, brought back by the
    // journal.
    EXPECT_FLOAT_EQ(t->GetOutputLevel(), 100.0f);
    pause.reset();
    // Destroyed while its threads run: the journal goes first, then the threads.
}

TEST_F(TimelineTest, RealThreadsPlayAndStop)
{
    const CStr a = Tone("a", 440.0, 2.0);
    TimelineRef t = Make(true);
    ASSERT_TRUE(t->IsThreaded());
    ASSERT_NE(t->GetAudioThread(), nullptr);
    ASSERT_NE(t->GetVideoThread(), nullptr);
    {
        // Edits of a document whose threads run hold its locks.
        CSpecLock both(kSpecLockBoth, t.get());
        AudioLane(t.get())->AddItem(kSpecMediaAudio, a, 0.0, 0.0, 2.0, 0.0);
        t->SetLoopRegion(0.0, 2.0);
    }
    t->Play();
    // The clock stands still unless stepped, so the loop advances it while the real threads do the
    // work. It gives up after about 5 seconds of real time.
    for (int i = 0; i < 500 && t->GetPlayPosition() <= 0.0; ++i) {
        SysTimer_TestStep(50);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(t->GetPlayPosition(), 0.0);
    t->Stop();
    EXPECT_EQ(t->IsPlaying(), 0);
}

// The journal images the whole document while the engine threads tick and keep their own
// state; a picture lane joins mid-play, so its compositor is handed to a running video
// thread. Run under ThreadSanitizer this is where the two meet.
TEST_F(TimelineTest, UndoSnapshotsOfAPlayingMixRestoreItsEdits)
{
    const CStr a = Tone("a", 440.0, 2.0);
    TimelineRef t = Make(true, true);
    CUndoRedoMgr* undo = t->GetUndoMgr();
    ASSERT_NE(undo, nullptr);
    CSpecTrack* item = nullptr;
    {
        CSpecLock both(kSpecLockBoth, t.get());
        item = AudioLane(t.get())->AddItem(kSpecMediaAudio, a, 0.0, 0.0, 2.0, 0.0);
        // The region ends at 3.0 and the mix repeats. The rounds below move the clock 8 * 1100 +
        // 16 * 400 = 15200 ms, several times the region, and without the repeat the mix would have
        // stopped long before the final check.
        t->SetLoopRegion(0.0, 3.0);
        t->SetRepeat(1);
        undo->Reset();
    }
    ASSERT_NE(item, nullptr);
    t->Play();

    // The journal's restore writes the level under the document locks.
    auto level = [&t] {
        CSpecLock both(kSpecLockBoth, t.get());
        return t->GetOutputLevel();
    };
    // The list starts with the level before any edit, because an undo may legitimately go back
    // that far.
    std::vector<float> levels{level()};
    bool moved = false;
    for (int round = 0; round < 24; ++round) {
        {
            CSpecLock both(kSpecLockBoth, t.get());
            // Levels run from 60 to 83 without repeating, so a level found after the undo points
            // to one particular edit.
            const float level = 60.0f + float(round);
            t->SetOutputLevels(level, 200.0f);
            levels.push_back(level);
            item->SetStart(round % 2 ? 0.25 : 0.0);
            // Added in the fourth round, when the engine threads have been ticking for a while,
            // under the same locks as the other edits.
            if (round == 3) t->AddLane(kSpecLaneVideo);
        }
        // Every third round jumps 1100 ms and the others 400, so edits meet the journal at varying
        // distances from its last image.
        SysTimer_TestStep(round % 3 ? 400 : 1100);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        moved = moved || t->GetPlayPosition() > 0.0;
    }
    EXPECT_TRUE(moved) << "the mix played while it was imaged";
    ASSERT_NE(t->GetCompositor(), nullptr);
    EXPECT_FALSE(undo->HasFailed());

    // Let the journal image the last edit, then step back one image while the mix plays.
    bool settled = false;
    for (int i = 0; i < 100 && !settled; ++i) {
        SysTimer_TestStep(1100);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // With the journal's thread paused the saved count cannot move during the comparison. The
        // pause ends with the iteration, so the thread is free again during the next sleep.
        CThreadPause pause(undo->GetThread());
        settled = undo->GetSavedChangeCount() == t->GetChangeCount();
    }
    ASSERT_TRUE(settled);
    ASSERT_TRUE(undo->CanUndo());
    EXPECT_FLOAT_EQ(level(), levels.back());
    {
        CSpecLock both(kSpecLockBoth, t.get());
        undo->RequestUndo();
    }
    // The undo happens on the journal's thread at some later tick, so the test polls for up to 200
    // rounds of 10 ms. The clock moves on in small steps meanwhile, keeping the mix alive.
    for (int i = 0; i < 200 && level() == levels.back(); ++i) {
        SysTimer_TestStep(50);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const float restored = level();
    EXPECT_NE(restored, levels.back());
    // The search leaves out the last element, the level just undone. It does not demand the one
    // before, since the journal may have gathered several quick edits into one image.
    EXPECT_NE(std::find(levels.begin(), levels.end() - 1, restored), levels.end() - 1)
        << "an undo brings back a level the mix had: " << restored;
    EXPECT_EQ(t->IsPlaying(), 1);
    t->Stop();
}

TEST_F(TimelineTest, RenderModeWritesWholeBlocksOnlyWhileRunningAndEndsTheStreams)
{
    const CStr a = Tone("a", 440.0, 2.0);
    const fs::path out = TestHome() / "render.wav";
    // A file left by an earlier run would otherwise be able to satisfy the sample count at the
    // end.
    fs::remove(out);
    CEncoderMgr encoder(true, false, false);
    encoder.SetOutputPath(CStr(out.c_str()));
    CAudioFormat format;
    format.SetDefaultPcm();
    CStr error;
    ASSERT_EQ(encoder.Open(error, format, CVideoFormat(), 0, -1.0), 1) << error.ToUtf8();
    {
        // Threads are requested, yet an encoder makes the timeline unthreaded: in render mode the
        // caller drives the ticks. The enclosing scope destroys the timeline before the encoder is
        // closed, and that order has to stay.
        TimelineRef t = Make(true, false, &encoder);
        EXPECT_FALSE(t->IsThreaded());
        AudioLane(t.get())->AddItem(kSpecMediaAudio, a, 0.0, 0.0, 2.0, 0.0);
        t->SetLoopRegion(0.0, 2.0);
        EXPECT_EQ(t->GetOutput(), nullptr);
        // Ticks of a stopped timeline must write nothing, not even silence, or the file would
        // begin with a gap.
        for (int i = 0; i < 3; ++i) Tick(t.get(), true, 0);
        EXPECT_EQ(encoder.GetWrittenDuration(), 0.0);
        t->Play();
        // The clock does not move here, so the amount written depends on the ticks alone: ten
        // blocks of 6250 frames make 62500, about 1.417 s and still short of the region's end at
        // 2.0.
        for (int i = 0; i < 10; ++i) Tick(t.get(), true, 0);
        EXPECT_NEAR(encoder.GetWrittenDuration(), 62500.0 / 44100.0, 1e-6);
        t->Stop();
        Tick(t.get(), true, 0);
        EXPECT_NEAR(encoder.GetWrittenDuration(), 62500.0 / 44100.0, 1e-6);
    }
    // The streams were ended with the timeline: the file closes whole.
    EXPECT_EQ(encoder.Close(), 1);
    // soxi -s prints the frame count. Error output is folded in, so a missing tool or a damaged
    // file shows its message in the failed comparison.
    EXPECT_EQ(ToolOutput("soxi -s '" + out.string() + "' 2>&1"), "62500\n");
}

TEST_F(TimelineTest, SavedMixLoadsWithItsPositionAndItemSettings)
{
    const CStr a = Tone("a", 440.0, 1.0);
    const CStr b = Tone("b", 880.0, 1.0);
    std::vector<uint8_t> bytes;
    {
        TimelineRef t = Make();
        CSpecLane* lane = AudioLane(t.get());
        lane->AddItem(kSpecMediaAudio, a, 0.0, 0.0, 1.0, 0.0);
        CSpecTrack* itemB = lane->AddItem(kSpecMediaAudio, b, 1.0, 0.0, 1.0, 0.0);
        t->SetLoopRegion(0.0, 2.0);
        t->SetPlayPosition(1.5);
        CMediaFile* media = itemB->GetMediaFile();
        ASSERT_NE(media, nullptr);
        // The orientation belongs to the media record, which exists outside this timeline. That is
        // why it has to be unset after saving; otherwise the loaded mix would find it there
        // regardless of what was saved.
        media->SetOrientation(1);
        bytes = Save(t.get());
        // Unset again, so only the mix carries B's setting.
        media->SetOrientation(-1);
        media->Release();
    }
    // A's file is gone, so its item has no record when loading.
    fs::remove(a.ToUtf8());
    TimelineRef u = Make();
    ASSERT_EQ(Load(u.get(), bytes), 1);
    EXPECT_NEAR(u->GetPlayPosition(), 1.5, 1e-9);
    CSpecLane* lane = u->GetLaneAt(0);
    ASSERT_NE(lane, nullptr);
    CSpecTrack* itemB = nullptr;
    // B is looked up by path, so the check does not care whether A's item was kept or dropped and
    // shifted the indexes.
    for (int32_t i = 0; i < lane->GetItemCount(); ++i)
        if (lane->GetItemAt(i)->GetPath() == b) itemB = lane->GetItemAt(i);
    ASSERT_NE(itemB, nullptr);
    CMediaFile* media = itemB->GetMediaFile();
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->GetOrientation(), 1);
    media->Release();
}

namespace {

// A mix chunk as an older program wrote it: the header of that version, for 2.0.108 the
// inner chunk of four values, the body and the play position, and no item settings.
std::vector<uint8_t> OldMix(uint32_t version, const std::vector<uint8_t>& body, double position)
{
    std::vector<uint8_t> out;
    // Appends raw bytes in the machine's own byte order, with no padding between the fields.
    auto put = [&](const void* p, size_t n) {
        auto* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    };
    const uint32_t magic = kChunkMagic;
    put(&magic, 4);
    put(&version, 4);
    // 0x0200006C reads as 2, 0 and 108, since 0x6C is 108. This version alone gets a nested chunk
    // with its own magic and version and 16 bytes of values. No check looks at 7 to 10; they just
    // have to be stepped over for the body to be found.
    if (version == 0x0200006C) {
        put(&magic, 4);
        put(&version, 4);
        const int32_t values[4] = {7, 8, 9, 10};
        put(values, sizeof values);
    }
    put(body.data(), body.size());
    put(&position, 8);
    return out;
}

std::vector<uint8_t> BodyOf(CSpecTimeline* doc)
{
    // Writes the body without a header around it, so OldMix can put an older one in front.
    CBinArchive archive;
    archive.OpenMemoryWrite(0);
    doc->SerializeBody(archive, nullptr, nullptr);
    return std::vector<uint8_t>(archive.GetBuffer(), archive.GetBuffer() + archive.GetLength());
}

int g_missingAnswer = 1;
// Whether the document's two sections were free while the question was up: another
// thread (a playing mix's audio or video thread) could take them.
std::atomic<int> g_sectionsFree{-1};

int MissingFiles(CTimeline* mix, const CStr&, int32_t* listed)
{
    *listed = 1;
    // The try has to come from a second thread: if the sections are re-entrant, the thread that is
    // loading could take them again even while holding them, and the answer would prove nothing. A
    // try does not wait, so the join cannot hang when they are taken.
    CSpecLockRecord* record = mix->GetLockRecord();
    std::thread other([record] {
        CCritLock audio(record->GetAudioSection(), CCritLock::kTry);
        CCritLock video(record->GetVideoSection(), CCritLock::kTry);
        g_sectionsFree = audio.IsHeld() && video.IsHeld() ? 1 : 0;
    });
    other.join();
    return g_missingAnswer;
}

}  // namespace

TEST_F(TimelineTest, OlderMixesLoadWithoutTheirMissingFields)
{
    const CStr a = Tone("a", 440.0, 1.0);
    std::vector<uint8_t> body;
    {
        TimelineRef source = Make();
        AudioLane(source.get())->AddItem(kSpecMediaAudio, a, 0.0, 0.0, 1.0, 0.0);
        source->SetLoopRegion(0.0, 1.0);
        body = BodyOf(source.get());
    }
    // The same body goes behind both headers, so a failure in just one of them points to the
    // handling of that version's header.
    for (uint32_t version : {0x0200006Cu, 0x04000064u}) {
        SCOPED_TRACE(version);
        TimelineRef t = Make();
        ASSERT_EQ(Load(t.get(), OldMix(version, body, 0.25)), 1);
        ASSERT_EQ(t->GetLaneCount(), 1);
        EXPECT_EQ(t->GetLaneAt(0)->GetItemCount(), 1);
        EXPECT_NEAR(t->GetPlayPosition(), 0.25, 1e-9);
    }
}

TEST_F(TimelineTest, ACancelledMissingFilesAnswerAbandonsTheLoad)
{
    const CStr a = Tone("a", 440.0, 2.0);
    std::vector<uint8_t> bytes;
    {
        TimelineRef t = Make();
        AudioLane(t.get())->AddItem(kSpecMediaAudio, a, 0.0, 0.0, 2.0, 0.0);
        t->SetLoopRegion(0.0, 2.0);
        t->SetPlayPosition(1.25);
        bytes = Save(t.get());
    }
    Timeline_SetMissingFilesHook(&MissingFiles);
    // The file itself still exists; the hook claims a listed file on its own. Answer 0 cancels,
    // giving result 0 and a position still at 0.0, while 1 goes on and restores 1.25.
    for (int answer : {0, 1}) {
        g_missingAnswer = answer;
        TimelineRef t = Make();
        // Set back to -1 before each load, so a hook that was not called cannot pass on the
        // previous round's result.
        g_sectionsFree = -1;
        EXPECT_EQ(Load(t.get(), bytes), answer);
        EXPECT_EQ(t->HadMissingFiles(), 1);
        EXPECT_EQ(g_sectionsFree, 1) << "the question came while the document was locked";
        EXPECT_NEAR(t->GetPlayPosition(), answer ? 1.25 : 0.0, 1e-9);
    }
}

TEST_F(TimelineTest, UndecodableItemsAndUncataloguedEffectsAreRemovedAndNamed)
{
    const CStr good = Tone("good", 440.0, 1.0);
    AudioFX_Scan({"/usr/lib/ladspa"}, "");
    TimelineRef t = Make();
    CSpecLane* lane = AudioLane(t.get());
    lane->AddItem(kSpecMediaAudio, good, 0.0, 0.0, 1.0, 0.0);
    CSpecEffect* audioFx = lane->AddEffect();
    // Init gives the effect a class id and name directly, without the catalogue lookup of
    // AddLaneEffect. That is how an effect unknown to this machine gets into the mix.
    audioFx->Init(Guid{0x11111111, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}}, CStr(u"Some Echo"), kSpecEffectAudio);
    const AudioFxRow* amp = AudioFX_GetRow(0);
    ASSERT_NE(amp, nullptr);
    ASSERT_NE(t->AddLaneEffect(lane, kSpecEffectAudio, amp->name.GetString(), 0.0, 1.0), nullptr);
    CSpecLane* video = t->AddLane(kSpecLaneVideo);
    // Two effects of the same name go in, and the name must appear once in the removed list: the
    // expected count of 2 is one audio and one video name.
    for (const char16_t* name : {u"Ghost FX", u"Ghost FX"}) {
        CSpecEffect* fx = video->AddEffect();
        fx->Init(Guid{0x22222222, 3, 4, {8, 7, 6, 5, 4, 3, 2, 1}}, CStr(name), kSpecEffectVideo);
    }
    // Items whose media has no parse entry go: two of the same file, and one that
    // differs only in case, which is another file.
    const CStr lost(u"/nowhere/Lost.wav");
    const CStr lower(u"/nowhere/lost.wav");
    // Three items but two files. The message must list Lost.wav once although two items used it,
    // and lost.wav on its own line because paths are compared with case.
    for (const CStr* path : {&lost, &lost, &lower}) {
        CSpecTrack* item = lane->AddItem(kSpecMediaAudio, *path, 2.0, 0.0, 1.0, 0.0);
        if (!item) GTEST_SKIP() << "items of missing media are refused";
    }
    ASSERT_EQ(t->CheckMediaOnLoad(CStr(u"/mixes/party.vmix")), 1);
    EXPECT_EQ(lane->GetItemCount(), 1);
    // The catalogued plug-in stays; the one this machine lacks goes like the video effect.
    ASSERT_EQ(lane->GetEffectCount(), 1);
    EXPECT_EQ(lane->GetEffectAt(0)->GetClassId(), amp->clsid);
    EXPECT_EQ(video->GetEffectCount(), 0);
    ASSERT_EQ(t->GetRemovedEffectNames().GetCount(), 2);
    EXPECT_EQ(t->GetRemovedEffectNames()[0], CStr(u"Some Echo"));
    EXPECT_EQ(t->GetRemovedEffectNames()[1], CStr(u"Ghost FX"));
    AudioFX_Term();
    // A single message covers all removed files, so loading a mix with many lost files does not
    // raise a row of dialogs.
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "VelmorPC");
    EXPECT_EQ(dialogs.messages[0].text,
              "All segments in mix \"/mixes/party.vmix\" that reference the following media files have been "
              "removed as the media files could not be properly decoded.\r\n\r\n"
              "Lost.wav  [ /nowhere ]\r\nlost.wav  [ /nowhere ]\r\n");
}

namespace {

class Owner : public CTimelineOwner {
public:
    // Key 32 is answered with 1 and others with 0, so the test can see that the transport passes
    // the owner's answer through unchanged.
    int OnPlayerKey(const PlayerKey& key) override { return key.key == 32 ? 1 : 0; }
    void GetName(CStr& name) override { name = u"Party mix"; }
};

}  // namespace

TEST_F(TimelineTest, TimelineCtrlAnswersForItsTimeline)
{
    const CStr a = Tone("a", 440.0, 4.0);
    Owner owner;
    // The owner is declared before the timeline and so outlives it; the timeline is handed a plain
    // pointer.
    TimelineRef t = Make(false, false, nullptr, &owner);
    CSpecLane* lane = AudioLane(t.get());
    lane->AddItem(kSpecMediaAudio, a, 0.0, 0.0, 4.0, 0.0);
    t->SetLoopRegion(1.0, 3.0);
    CPlayerCtrl* ctrl = t->GetPlayerCtrl();
    ASSERT_NE(ctrl, nullptr);

    struct Row {
        const char* what;
        double got, want;
    };
    CStr name;
    ctrl->GetName(name);
    EXPECT_EQ(name, CStr(u"Party mix"));
    // The order of the rows matters. A braced list is evaluated from left to right, so the calls
    // form a script: the state queries come before SetPosition, SetVolume and Play, and the rows
    // after them read the new state. The whole script has run before the first comparison.
    const Row rows[] = {
        {"IsPlaying", double(ctrl->IsPlaying()), 0},  {"IsPaused", double(ctrl->IsPaused()), 1},
        {"Refresh", double(ctrl->Refresh()), 0},      {"GetStart", ctrl->GetStart(), 1.0},
        {"GetEnd", ctrl->GetEnd(), 3.0},              {"ScaleTime", ctrl->ScaleTime(2.0), 2.0},
        {"GetVolume", ctrl->GetVolume(), 100},        {"GetMaxVolume", ctrl->GetMaxVolume(), 200},
        {"HasPlaylist", double(ctrl->HasPlaylist()), 0}, {"PlayNext", double(ctrl->PlayNext()), 0},
        {"PlayPrevious", double(ctrl->PlayPrevious()), 0}, {"CanShowLag", double(ctrl->CanShowLag()), 0},
        {"GetVideoLag", ctrl->GetVideoLag(), 0},      {"GetPreviewVolume", double(ctrl->GetPreviewVolume()), 100},
        {"SetPreviewVolume", double(ctrl->SetPreviewVolume(10)), 0},
        {"SeeksImmediately", double(ctrl->SeeksImmediately()), 1},
        {"OnKey space", double(ctrl->OnKey(PlayerKey{32, 0, 1})), 1},
        {"OnKey other", double(ctrl->OnKey(PlayerKey{65, 0, 1})), 0},
        {"SetPosition", double(ctrl->SetPosition(2.0)), 1}, {"GetPosition", ctrl->GetPosition(), 2.0},
        {"SetVolume", double(ctrl->SetVolume(250.0f, 150.0f)), 1}, {"volume clamped", ctrl->GetVolume(), 150},
        {"maximum", ctrl->GetMaxVolume(), 150},      {"Play", double(ctrl->Play()), 1},
        {"playing", double(ctrl->IsPlaying()), 1},   {"Pause", double(ctrl->Pause()), 1},
        {"paused", double(ctrl->IsPaused()), 1},     {"SaveSnapshot", double(ctrl->SaveSnapshot()), 1},
    };
    for (const Row& row : rows) EXPECT_DOUBLE_EQ(row.got, row.want) << row.what;
    CLevelMeter* meter = ctrl->GetLevelMeter();
    EXPECT_NE(meter, nullptr);
    if (meter) meter->Release();
    CLevelMeter* laneMeter = t->GetLaneLevelMeter(lane);
    EXPECT_NE(laneMeter, nullptr);
    if (laneMeter) laneMeter->Release();
    // At double tempo two seconds of mix take one second to play, so ScaleTime(2.0) falls from 2.0
    // to 1.0.
    t->SetTempoScale(2.0f);
    EXPECT_DOUBLE_EQ(ctrl->ScaleTime(2.0), 1.0);
    // The transport outlives its timeline while a holder keeps it.
    t.reset();
    ctrl->Release();
}

TEST_F(TimelineTest, ScrubSpeedFollowsTheDistanceWithinItsLimits)
{
    struct Case {
        double distance;
        float speed;
    };
    // The expected values agree with three times the distance between two limits: 1.0 gives 3,
    // while 5.0 would give 15 and is held at 10. A small distance such as 0.01 would give 0.03 and
    // is raised to 0.1, but 0.002 is near enough to the target for no motion at all. Negative
    // distances mirror this.
    for (const Case& c : {Case{0.002, 0.0f}, Case{-0.002, 0.0f}, Case{0.01, 0.1f}, Case{-0.02, -0.1f},
                          Case{1.0, 3.0f}, Case{-1.0, -3.0f}, Case{5.0, 10.0f}, Case{-100.0, -10.0f}})
        EXPECT_FLOAT_EQ(CScrubCtrl::SpeedForDistance(c.distance), c.speed) << c.distance;
}

TEST_F(TimelineTest, ScrubMovesByColumnsWithinThePlayRangeAndPlaysTowardsTheTarget)
{
    const CStr a = Tone("a", 440.0, 20.0);
    TimelineRef t = Make();
    CSpecLane* lane = AudioLane(t.get());
    lane->AddItem(kSpecMediaAudio, a, 10.0, 0.0, 10.0, 0.0);
    t->SetMixRangeRaw(10.0, 20.0);
    t->SetLoopRegion(11.0, 15.0);
    t->SetPlayPosition(12.0);
    t->EnableScrub(1);
    CScrubCtrl* scrub = t->GetScrubCtrl();
    ASSERT_NE(scrub, nullptr);
    // The bounds come from the loop region, 11 to 15, and not from the wider mix range of 10 to
    // 20.
    EXPECT_DOUBLE_EQ(scrub->GetLowerBound(), 11.0);
    EXPECT_DOUBLE_EQ(scrub->GetUpperBound(), 15.0);
    const double perPixel = t->GetTimeScale();
    // One column moves by one column's time, however late the mix starts.
    t->ScrubStep(1);
    EXPECT_NEAR(scrub->GetTarget(), 12.0 + perPixel, 1e-9);
    t->ScrubStep(-1);
    EXPECT_NEAR(scrub->GetTarget(), 12.0, 1e-9);
    // A million columns overshoot either end by far, so the target must stop exactly on the bound.
    t->ScrubStep(1000000);
    EXPECT_DOUBLE_EQ(scrub->GetTarget(), 15.0);
    t->ScrubStep(-1000000);
    EXPECT_DOUBLE_EQ(scrub->GetTarget(), 11.0);

    // Backwards to the lower bound: the position falls, stops there and never wraps.
    double last = t->GetPlayPosition();
    // The target is now 11.0 and the position still 12.0, so the ticks play backwards. A wrap to
    // the region's end would jump to about 15 and fail the comparison at once. Forty ticks are 2
    // seconds of clock time for one second of distance.
    for (int i = 0; i < 40; ++i) {
        Tick(t.get(), true);
        EXPECT_LE(t->GetPlayPosition(), last + 1e-9);
        last = t->GetPlayPosition();
    }
    EXPECT_NEAR(t->GetPlayPosition(), 11.0, 0.01);
    t->EnableScrub(0);
    EXPECT_EQ(t->GetScrubCtrl(), nullptr);
    EXPECT_EQ(t->IsPlaying(), 0);
}

TEST_F(TimelineTest, AMissingFileIsLoggedOnceOverManyRefreshesAndBindsWhenItComesBack)
{
    ASSERT_TRUE(Log_Init(true, 1, u"Corvelund", u"VelmorPC", u"Build for tests", true));
    // Counts the message from a given log offset on, so lines written before that point are left
    // out.
    auto failures = [](int64_t from) {
        CStr text;
        Log_ReadText(text, from, Log_GetSize());
        const std::string log = text.ToUtf8();
        const std::string line = "Failed to generate a media signature for file";
        size_t count = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
        return count;
    };
    const fs::path file = media / "later.wav";
    const CStr path(file.c_str());
    TimelineRef t = Make();
    CSpecLane* lane = AudioLane(t.get());
    // Taken before the item is added, because adding it may already try the file and log the
    // failure that is to be counted once.
    const int64_t logged = Log_GetSize();
    CSpecTrack* item = lane->AddItem(kSpecMediaAudio, path, 0.0, 0.0, 1.0, 0.0);
    ASSERT_NE(item, nullptr);
    // Each second some media fact changes and the timeline refreshes its items.
    auto refresh = [&] {
        // The bumped stamp tells the timeline that some media fact changed, and the full second
        // puts each refresh clearly apart from the last. The tick itself does not step the clock
        // again.
        MediaInfoCache_BumpStamp();
        SysTimer_TestStep(1000);
        Tick(t.get(), false, 0);
    };
    for (int i = 0; i < 10; ++i) refresh();
    EXPECT_EQ(failures(logged), 1u);
    EXPECT_EQ(item->GetParseEntry(), nullptr);

    // The file is made by calling sox directly. Tone would also parse it into the cache, and then
    // the refresh would not have to discover the returned file by itself.
    const std::string cmd = "sox -D -n -r 44100 -c 2 -b 16 '" + file.string() + "' synth 1 sine 440";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    refresh();
    EXPECT_NE(item->GetParseEntry(), nullptr);
    // The timeline goes before the log is shut down, so its destruction can still write to it.
    t.reset();
    Log_Kill();
}

TEST_F(TimelineTest, LaneEffectsComeFromTheirCatalogueRow)
{
    TimelineRef t = Make();
    CSpecLane* video = t->AddLane(kSpecLaneVideo);
    const VideoFxRow* row = VideoFX_GetRow(0);
    ASSERT_NE(row, nullptr);
    CSpecEffect* fx = t->AddLaneEffect(video, kSpecEffectVideo, row->name, 2.0, 5.0);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->GetClassId(), row->clsid);
    EXPECT_EQ(fx->GetName(), CStr(row->name));
    EXPECT_DOUBLE_EQ(fx->GetStart(), 2.0);
    EXPECT_DOUBLE_EQ(fx->GetEnd(), 5.0);
    EXPECT_EQ(video->GetEffectCount(), 1);
    // A name no catalogue knows leaves the class id zero.
    CSpecEffect* unknown = t->AddLaneEffect(video, kSpecEffectVideo, u"No Such Effect", 0.0, 1.0);
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->GetClassId(), Guid{});
    EXPECT_EQ(unknown->GetType(), kSpecEffectVideo);

    // An audio plug-in's row: its class, its default values as the blob, the triangle.
    AudioFX_Scan({"/usr/lib/ladspa"}, "");
    CSpecLane* audio = AudioLane(t.get());
    const AudioFxRow* delay = nullptr;
    for (int32_t i = 0; i < AudioFX_GetCount(); ++i)
        if (AudioFX_GetRow(i)->name == CStr(u"Simple Delay Line")) delay = AudioFX_GetRow(i);
    ASSERT_NE(delay, nullptr);
    // The name is given in lower case while the catalogue row reads "Simple Delay Line", so the
    // lookup has to ignore case.
    CSpecEffect* echo = t->AddLaneEffect(audio, kSpecEffectAudio, u"simple delay line", 0.0, 4.0);
    ASSERT_NE(echo, nullptr);
    EXPECT_EQ(echo->GetClassId(), delay->clsid);
    EXPECT_EQ(echo->GetType(), kSpecEffectAudio);
    // Two control values of four bytes each. They are copied out with memcpy because the parameter
    // blob is plain bytes without a promised float alignment.
    ASSERT_EQ(echo->GetParamsSize(), 8);  // analyseplugin: defaults 1 and 0.5
    float values[2];
    std::memcpy(values, echo->GetParams(), sizeof values);
    EXPECT_EQ(values[0], 1.0f);
    EXPECT_EQ(values[1], 0.5f);
    // The effect runs from 0 to 4, so the triangle stands at 100 in the middle, 2.0, and at 0 at
    // the start.
    EXPECT_NEAR(echo->GetEnvelope()->GetValueAt(2.0), 100.0f, 0.5f);
    EXPECT_NEAR(echo->GetEnvelope()->GetValueAt(0.0), 0.0f, 0.5f);
    AudioFX_Term();
}

namespace {

double g_limit = 60.0;
int g_uploadOpened = 0;
// Starts at a value that is not a valid position, so the check for 1.5 cannot pass unless the
// dialog hook was called.
double g_stillTime = -2.0;

double UploadLimit(CStr& text)
{
    // The limit goes out twice: the number is what the length is compared with, the text is what
    // the message quotes. The two must agree, here 60 seconds and 00:01:00.
    text = u"00:01:00";
    return g_limit;
}
int OpenUpload(CTimeline*, const CStr& mediaPath, int32_t, uintptr_t)
{
    ++g_uploadOpened;
    // Succeeds for an empty media path alone, so the expected 1 also shows that the length check
    // hands over no file yet.
    return mediaPath.IsEmpty() ? 1 : 0;
}
int RenderDialog(CTimeline*, const CStr&, uintptr_t, double stillTime)
{
    g_stillTime = stillTime;
    return 1;
}

}  // namespace

TEST_F(TimelineTest, UploadLengthIsCheckedAndSnapshotsGoThroughTheRenderDialog)
{
    const CStr a = Tone("a", 440.0, 2.0);
    TimelineRef t = Make();
    AudioLane(t.get())->AddItem(kSpecMediaAudio, a, 0.0, 0.0, 2.0, 0.0);
    // Without the upload services nothing opens and nothing is said.
    EXPECT_EQ(t->CheckUploadLength(0), 0);
    EXPECT_TRUE(dialogs.messages.empty());

    TimelineUploadHooks hooks;
    hooks.getPlayLengthLimit = &UploadLimit;
    hooks.openUploadDialog = &OpenUpload;
    Timeline_SetUploadHooks(hooks);
    struct Case {
        double length;
        int opened;
    };
    // The play length is that of the loop region, although the item lasts just 2 seconds. Exactly
    // 60 is allowed, 0.05 ms more still counts as equal, and 75 is refused and shown as 00:01:15.
    for (const Case& c : {Case{60.0, 1}, Case{60.00005, 1}, Case{75.0, 0}}) {
        SCOPED_TRACE(c.length);
        t->SetLoopRegion(0.0, c.length);
        // The counter and the messages are cleared in each round, so a refused length must show no
        // dialog of its own instead of inheriting the previous one.
        g_uploadOpened = 0;
        dialogs.messages.clear();
        EXPECT_EQ(t->CheckUploadLength(0), c.opened);
        EXPECT_EQ(g_uploadOpened, c.opened);
        if (!c.opened) {
            ASSERT_EQ(dialogs.messages.size(), 1u);
            EXPECT_EQ(dialogs.messages[0].text,
                      "Cannot upload because the current play length of the mix ( 00:01:15 ) is too long.\r\n\r\n"
                      "The maximum allowed is 00:01:00");
        }
    }
    // These hooks are process-wide and TearDown does not clear them, so the test puts the empty
    // set back itself, as it does with the render dialog hook below.
    Timeline_SetUploadHooks(TimelineUploadHooks{});

    t->SetPlayPosition(1.5);
    CPlayerCtrl* ctrl = t->GetPlayerCtrl();
    Timeline_SetRenderDialogHook(&RenderDialog);
    EXPECT_EQ(ctrl->SaveSnapshot(), 1);
    // The snapshot must ask for the still at the present play position, which was set to 1.5
    // above.
    EXPECT_DOUBLE_EQ(g_stillTime, 1.5);
    Timeline_SetRenderDialogHook(nullptr);
    ctrl->Release();
}
