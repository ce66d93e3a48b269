/*
 * Tests a pool that hands out reference-counted audio, raw and video buffers and takes them back
 * on the last release. A returned buffer keeps its memory, so many tests release one, ask again,
 * and compare addresses or a marker left inside. The rules for which pooled buffer may serve a
 * request differ by kind. The clock stands still for the whole run, and the pool is emptied around
 * each test, because a leftover buffer could answer a request that should make a new one. The
 * later tests request, release and purge from several threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "foundation/Exceptions.h"
#include "foundation/SysTimer.h"
#include "media/AudioBuffer.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "media/XBuffer.h"

using namespace velmor;

namespace {

// The shared clock in test mode: it stands still unless a test steps it, and the
// periodic tasks (the idle purge among them) run only inside those steps.
class ClockEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Test mode is set before the timer starts, and the timer and the periodic tasks are up
        // before the pool, whose idle purge is one of those tasks. TearDown goes through them in
        // reverse.
        SysTimer_SetTestMode(true, 1000000);
        SysTimer_Init();
        PeriodicMaint_Init();
        MemMgr_Init();
    }
    void TearDown() override
    {
        MemMgr_Kill();
        PeriodicMaint_Kill();
        SysTimer_Kill();
        SysTimer_SetTestMode(false);
    }
};
// This runs during static initialisation, so the environment is registered before RUN_ALL_TESTS.
// GoogleTest takes ownership of the object and deletes it; the variable exists for its
// initialiser's side effect.
[[maybe_unused]] const auto* const kClock = ::testing::AddGlobalTestEnvironment(new ClockEnvironment);

// SetUp clears what code outside this fixture may have pooled, TearDown what the test itself left.
class MemMgr : public ::testing::Test {
protected:
    void SetUp() override { MemMgr_FreeAll(); }
    void TearDown() override { MemMgr_FreeAll(); }
};

TEST_F(MemMgr, LastReleasePoolsTheBufferForTheNextRequestOfItsShape)
{
    CAudioBuffer* audio = MemMgr_GetAudioBuffer(2, 44100, 1000, false);
    ASSERT_NE(audio, nullptr);
    audio->SetUserValue(7);
    audio->AppendSilence(10);
    audio->SetStartTime(3.0);
    audio->SetRawLayout(24);
    EXPECT_EQ(audio->Release(), 0);
    // Reading the buffer after its count reached 0 works because the pool still holds it and no
    // other thread is asking for one.
    EXPECT_EQ(audio->GetRefCount(), 0);  // pooled, not deleted

    CAudioBuffer* again = MemMgr_GetAudioBuffer(2, 44100, 1000, false);
    EXPECT_EQ(again, audio);
    EXPECT_EQ(again->GetRefCount(), 1);
    // The user value survives reuse in an audio buffer, while frames, times and layout are reset.
    // A raw buffer, below, loses its user value too. The purge tests depend on the audio behaviour
    // to tell a reused buffer from a new one.
    EXPECT_EQ(again->GetUserValue(), 7);
    EXPECT_EQ(again->GetValidFrames(), 0);
    EXPECT_EQ(again->GetStartTime(), 0.0);
    EXPECT_EQ(again->GetLayout(), kLayoutPlanarFloat);
    EXPECT_EQ(again->GetSampleBits(), 32);
    again->Release();

    CXBuffer* raw = MemMgr_GetXBuffer(100, true);
    raw->SetUserValue(9);
    uint8_t bytes[4] = {1, 2, 3, 4};
    raw->SetData(bytes, 4);
    raw->SetTimes(1.0, 2.0);
    raw->Release();
    CXBuffer* rawAgain = MemMgr_GetXBuffer(100, true);
    EXPECT_EQ(rawAgain, raw);
    EXPECT_EQ(rawAgain->GetUserValue(), 0);
    EXPECT_EQ(rawAgain->GetLength(), 0);
    EXPECT_EQ(rawAgain->GetStartTime(), 0.0);
    rawAgain->Release();
}

TEST_F(MemMgr, AudioRequestsFitOnStorageSize)
{
    CAudioBuffer* stereo = MemMgr_GetAudioBuffer(2, 44100, 1000, true);
    // The sizes fit planes of 4-byte samples rounded up to 32 bytes, plus 1024 bytes: 2 * 4000 +
    // 1024 = 9024 here, and 1001 frames take 4004, rounded to 4032, + 1024 = 5056.
    EXPECT_EQ(stereo->GetStorageSize(), 9024);
    CAudioBuffer* mono = MemMgr_GetAudioBuffer(1, 44100, 1001, true);
    EXPECT_EQ(mono->GetStorageSize(), 5056);
    // Mono goes back first, which makes it the oldest returned buffer when the loose request
    // comes.
    mono->Release();
    stereo->Release();

    // 999 frames round up to the same plane size as 1000.
    CAudioBuffer* same = MemMgr_GetAudioBuffer(2, 48000, 999, true);
    EXPECT_EQ(same, stereo);
    EXPECT_EQ(same->GetCapacity(), 999);
    EXPECT_EQ(same->GetFrameRate(), 48000);
    same->Release();
    // 992 frames make planes of 3968 bytes, one 32-byte step below 4000, so an exact request must
    // pass over the stereo buffer although it is large enough.
    CAudioBuffer* smaller = MemMgr_GetAudioBuffer(2, 44100, 992, true);
    EXPECT_NE(smaller, stereo);
    EXPECT_NE(smaller, mono);
    smaller->Release();

    // Without the exact flag the oldest returned buffer that is large enough serves,
    // laid out again for the request.
    CAudioBuffer* loose = MemMgr_GetAudioBuffer(1, 22050, 1000, false);
    // The request needs 4000 + 1024 = 5024 bytes and mono has 5056. The other two pooled buffers
    // are larger still, but came back later.
    EXPECT_EQ(loose, mono);
    EXPECT_EQ(loose->GetChannels(), 1);
    EXPECT_EQ(loose->GetCapacity(), 1000);
    EXPECT_EQ(loose->GetPlaneFloat(0), reinterpret_cast<float*>(loose->GetStorage()));
    EXPECT_EQ(loose->GetPlaneFloat(1), nullptr);
    loose->Release();

    // Large enough buffers are in the pool at this point, so null comes from the zero frames,
    // channels or rate and not from a lack of memory.
    EXPECT_EQ(MemMgr_GetAudioBuffer(2, 44100, 0, false), nullptr);
    EXPECT_EQ(MemMgr_GetAudioBuffer(0, 44100, 10, false), nullptr);
    EXPECT_EQ(MemMgr_GetAudioBuffer(2, 0, 10, false), nullptr);
}

TEST_F(MemMgr, RawRequestsFitByCapacity)
{
    // An exact request takes an equal capacity and nothing else. Otherwise the buffer must be
    // large enough, and a big one may be at most twice the request: 30000 serves 15000 but 30001
    // does not. A buffer of 19999 bytes is exempt from that limit and serves even a request for
    // 10.
    struct Case {
        int32_t pooled, request;
        bool exact, reused;
    } cases[] = {
        {19999, 15000, false, true}, {30000, 15000, false, true},  {30001, 15000, false, false},
        {101, 100, true, false},     {100, 100, true, true},       {19999, 10, false, true},
        {99, 100, false, false},     {40000, 20000, false, true},  {40000, 19999, false, false},
    };
    for (const Case& c : cases) {
        MemMgr_FreeAll();
        CXBuffer* pooled = MemMgr_GetXBuffer(c.pooled, true);
        pooled->Release();
        CXBuffer* got = MemMgr_GetXBuffer(c.request, c.exact);
        // A pooled buffer that was passed over still exists, so a new one cannot share its address
        // and comparing pointers is enough.
        EXPECT_EQ(got == pooled, c.reused) << c.pooled << " for " << c.request << (c.exact ? " exact" : "");
        EXPECT_GE(got->GetCapacity(), c.request);
        got->Release();
    }
}

TEST_F(MemMgr, VideoRequestsReuseOnlyIdenticalFramesNewestFirst)
{
    CVideoBuffer* a = MemMgr_GetVideoBuffer(CPointV(640, 480), kPixelRgb32);
    CVideoBuffer* b = MemMgr_GetVideoBuffer(CPointV(640, 480), kPixelRgb32);
    CVideoBuffer* other = MemMgr_GetVideoBuffer(CPointV(640, 480), kPixelYuv420);
    a->SetTopDown(false);
    a->SetVisibleSize(600, 400);
    a->SetTimes(1.0, 1.04);
    a->Release();
    b->Release();
    other->Release();

    CVideoBuffer* first = MemMgr_GetVideoBuffer(CPointV(640, 480), kPixelRgb32);
    // b was released after a, so the newest-first order gives b now and a next.
    EXPECT_EQ(first, b);
    CVideoBuffer* second = MemMgr_GetVideoBuffer(*first);
    EXPECT_EQ(second, a);
    // Orientation and visible size return to their defaults on reuse but times do not, so a caller
    // that relies on the times must set them.
    EXPECT_TRUE(second->IsTopDown());
    EXPECT_EQ(second->GetVisibleWidth(), 640);
    EXPECT_EQ(second->GetVisibleHeight(), 480);
    EXPECT_EQ(second->GetEndTime(), 1.04);  // times stay as returned

    CVideoBuffer* rgb24 = MemMgr_GetVideoBuffer(CPointV(640, 480), kPixelRgb24);
    CVideoBuffer* smaller = MemMgr_GetVideoBuffer(CPointV(320, 480), kPixelYuv420);
    EXPECT_NE(rgb24, other);
    EXPECT_NE(smaller, other);
    for (CVideoBuffer* f : {first, second, rgb24, smaller}) f->Release();
}

TEST_F(MemMgr, WrappersServeOnlyWrapperRequests)
{
    uint8_t callerBytes[16] = {};
    // The type of the second argument picks the overload: a void pointer asks for a wrapper around
    // the caller's bytes, a bool for a buffer with its own storage.
    CXBuffer* wrapper = MemMgr_GetXBuffer(16, static_cast<void*>(callerBytes));
    EXPECT_TRUE(wrapper->IsWrapper());
    EXPECT_EQ(wrapper->GetData(), callerBytes);
    EXPECT_EQ(wrapper->GetLength(), 16);
    wrapper->Release();

    CXBuffer* owned = MemMgr_GetXBuffer(16, false);
    // Serving this request with the pooled wrapper would let its user write into callerBytes,
    // which belong to someone else.
    EXPECT_NE(owned, wrapper);
    EXPECT_FALSE(owned->IsWrapper());

    uint8_t other[8] = {};
    CXBuffer* again = MemMgr_GetXBuffer(8, static_cast<void*>(other));
    EXPECT_EQ(again, wrapper);
    EXPECT_EQ(again->GetData(), other);
    // The wrapper object is reused, but its address and capacity come from the new request: 8, not
    // the earlier 16.
    EXPECT_EQ(again->GetCapacity(), 8);
    again->Release();
    owned->Release();

    // A wrapper without bytes to wrap is refused with an exception, unlike the zero-sized audio
    // requests, which give null.
    EXPECT_THROW(MemMgr_GetXBuffer(8, static_cast<void*>(nullptr)), CExcptMemory);
}

TEST_F(MemMgr, PurgeFreesOnlyBuffersIdleForMoreThanFiveSeconds)
{
    // The clock does not move, so all releases in this test happen at t, and the purge is told the
    // time as an argument.
    const double t = SysTimer_GetSeconds();
    CAudioBuffer* audio = MemMgr_GetAudioBuffer(2, 44100, 512, true);
    audio->SetUserValue(11);  // kept on reuse, 0 in a new buffer
    audio->Release();
    CXBuffer* raw = MemMgr_GetXBuffer(19999, true);
    raw->Release();

    // Exactly 5 s idle is still within the limit; the second purge, at 5.1 s, is past it.
    MemMgr_PurgeIdle(t + 5.0, nullptr);
    audio = MemMgr_GetAudioBuffer(2, 44100, 512, true);
    EXPECT_EQ(audio->GetUserValue(), 11);
    raw = MemMgr_GetXBuffer(15000, false);
    // A capacity of 19999 proves reuse, as a new buffer for this request gets 15000. The address
    // would not prove it, since the heap may place a new object where a freed one was.
    EXPECT_EQ(raw->GetCapacity(), 19999);
    audio->Release();
    raw->Release();

    MemMgr_PurgeIdle(t + 5.1, nullptr);
    audio = MemMgr_GetAudioBuffer(2, 44100, 512, true);
    EXPECT_EQ(audio->GetUserValue(), 0);
    raw = MemMgr_GetXBuffer(15000, false);
    EXPECT_EQ(raw->GetCapacity(), 15000);
    audio->Release();
    raw->Release();
}

TEST_F(MemMgr, PeriodicTaskPurgesAsTheClockAdvances)
{
    CAudioBuffer* audio = MemMgr_GetAudioBuffer(1, 8000, 64, true);
    audio->SetUserValue(5);
    audio->Release();

    SysTimer_TestStep(4900);
    audio = MemMgr_GetAudioBuffer(1, 8000, 64, true);
    EXPECT_EQ(audio->GetUserValue(), 5);
    audio->Release();

    // Returned again just now: it survives 4.9 s, and the task, which runs once a
    // second, frees it within the next 1.2 s.
    SysTimer_TestStep(4900);
    // The buffer passes 5 s of idling 0.1 s into this step. That leaves 1.1 s, enough for a task
    // that runs once a second to run at least once.
    SysTimer_TestStep(1200);
    audio = MemMgr_GetAudioBuffer(1, 8000, 64, true);
    EXPECT_EQ(audio->GetUserValue(), 0);
    audio->Release();
}

TEST_F(MemMgr, BuffersInUseAtKillReturnToTheEmptiedLists)
{
    CXBuffer* pooled = MemMgr_GetXBuffer(300, true);
    pooled->Release();
    CXBuffer* inUse = MemMgr_GetXBuffer(200, true);

    // Kill frees the pooled buffers, but a caller still holds inUse. That buffer must be able to
    // come back later, and requests must go on working between Kill and Init.
    MemMgr_Kill();
    CXBuffer* fresh = MemMgr_GetXBuffer(300, true);
    fresh->Release();  // pooled again, and the old one was freed: ASan sees no leak
    inUse->Release();
    CXBuffer* back = MemMgr_GetXBuffer(200, true);
    EXPECT_EQ(back, inUse);
    back->Release();
    // Restores the pool for the tests that follow and gives the environment's closing Kill a
    // matching Init.
    MemMgr_Init();
}

TEST_F(MemMgr, ThreadsRequestAndReleaseConcurrently)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // This body checks nothing itself: a failure shows as a crash, a hang or a sanitizer
        // report.
        threads.emplace_back([t] {
            for (int i = 0; i < 2000; ++i) {
                // 1 to 3 channels and 256 to 512 frames, exact and loose in turn, make the threads
                // compete for each other's buffers.
                CAudioBuffer* audio = MemMgr_GetAudioBuffer(1 + (i + t) % 3, 44100, 256 + (i % 5) * 64, i % 2 == 0);
                audio->AppendSilence(audio->GetCapacity());
                CXBuffer* raw = MemMgr_GetXBuffer(100 + (i % 7) * 1000, false);
                // 100 bytes fit on both sides: the smallest audio request holds 256 four-byte
                // samples, the smallest raw one 100 bytes.
                raw->SetData(audio->GetStorage(), 100);
                // Ten seconds ahead is past the 5 s limit, so pooled buffers are really freed
                // while other threads search the lists.
                if (i % 50 == 0) MemMgr_PurgeIdle(SysTimer_GetSeconds() + 10.0, nullptr);
                raw->Release();
                audio->Release();
            }
        });
    }
    for (std::thread& th : threads) th.join();
}

TEST_F(MemMgr, BuffersReleasedOnOneThreadServeRequestsOnAnother)
{
    // A decoder thread makes frames and blocks that another thread releases: the
    // requests that follow reuse them instead of making new ones.
    CVideoBuffer* frame = nullptr;
    CAudioBuffer* audio = nullptr;
    CXBuffer* raw = nullptr;
    // join orders this thread's writes before the reads that follow it, so the plain pointers need
    // no lock.
    std::thread([&] {
        frame = MemMgr_GetVideoBuffer(CPointV(320, 240), kPixelYuv420);
        audio = MemMgr_GetAudioBuffer(2, 48000, 1024, true);
        raw = MemMgr_GetXBuffer(4096, true);
    }).join();
    frame->Release();
    audio->Release();
    raw->Release();
    std::thread([&] {
        EXPECT_EQ(MemMgr_GetVideoBuffer(CPointV(320, 240), kPixelYuv420), frame);
        EXPECT_EQ(MemMgr_GetAudioBuffer(2, 48000, 1024, true), audio);
        EXPECT_EQ(MemMgr_GetXBuffer(4096, true), raw);
    }).join();
    frame->Release();
    audio->Release();
    raw->Release();
}

TEST_F(MemMgr, ManyThreadsShareFramesWithoutLosingOrDoublingAny)
{
    // Eight threads take and give back frames of three shapes, passing some to a
    // neighbour to release, while the purge walks the lists. Every frame has one holder
    // at a time (its contents mark the holder), and the pool makes no more frames of a
    // shape than were in use at once: one that lost frames would keep making new ones.
    constexpr int kThreads = 8;
    constexpr int kRounds = 1500;
    // Shapes 0 and 2 share a size but not a format, shapes 0 and 1 a format but not a size, so a
    // match on one property alone would mix them up.
    const CPointV sizes[3] = {CPointV(64, 48), CPointV(32, 32), CPointV(64, 48)};
    const int32_t formats[3] = {kPixelRgb32, kPixelRgb32, kPixelYuv420};
    std::vector<std::vector<CVideoBuffer*>> handed(kThreads);
    std::vector<std::mutex> handLocks(kThreads);
    std::atomic<bool> clash{false};
    std::atomic<int> inUse[3] = {}, peak[3] = {};
    std::mutex seenLock;
    std::set<CVideoBuffer*> seen[3];
    auto take = [&](int shape) {
        CVideoBuffer* f = MemMgr_GetVideoBuffer(sizes[shape], formats[shape]);
        // Counted after the frame is taken and, in give, uncounted before it is released. The
        // count can therefore fall short of the frames really held, by at most one per thread, but
        // not exceed it.
        const int n = ++inUse[shape];
        // Raises the peak to n. A failed exchange reloads p, so the loop ends once this thread has
        // stored n or another has stored at least as much.
        for (int p = peak[shape]; n > p && !peak[shape].compare_exchange_weak(p, n);) {
        }
        return f;
    };
    auto give = [&](CVideoBuffer* f) {
        // Works the shape out from the frame, because the releasing thread may not be the one that
        // took it. The format is tested first, as shapes 0 and 2 are equally wide.
        --inUse[f->GetPixelFormat() == kPixelYuv420 ? 2 : f->GetWidth() == 32 ? 1 : 0];
        f->Release();
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::set<CVideoBuffer*> mine[3];
            for (int i = 0; i < kRounds; ++i) {
                const int shape = (i + t) % 3;
                CVideoBuffer* held[2];
                for (CVideoBuffer*& f : held) {
                    f = take(shape);
                    mine[shape].insert(f);
                    uint8_t* p = f->GetPlane(0);
                    // Thread number and round mark the holder. Another holder writing to the same
                    // frame before the check below would change them.
                    p[0] = uint8_t(t);
                    p[1] = uint8_t(i);
                }
                for (CVideoBuffer* f : held) {
                    const uint8_t* p = f->GetPlane(0);
                    if (p[0] != uint8_t(t) || p[1] != uint8_t(i)) clash = true;
                }
                {
                    // Each slot has its own lock, so a thread contends here just with the
                    // neighbour that empties the slot.
                    std::lock_guard lock(handLocks[(t + 1) % kThreads]);
                    handed[(t + 1) % kThreads].push_back(held[1]);
                }
                give(held[0]);
                std::vector<CVideoBuffer*> given;
                {
                    std::lock_guard lock(handLocks[t]);
                    // The swap takes the whole list under the lock, and the frames are released
                    // after it is dropped.
                    given.swap(handed[t]);
                }
                for (CVideoBuffer* f : given) give(f);
                // One second ahead stays within the 5 s limit. The remainder test gives each
                // thread 15 purges, in rounds that differ from thread to thread.
                if (i % 100 == t) MemMgr_PurgeIdle(SysTimer_GetSeconds() + 1.0, nullptr);  // frees nothing
            }
            std::lock_guard lock(seenLock);
            // No frame is freed during the test, so an address stands for one frame, and the size
            // of a merged set is the number of frames made in that shape.
            for (int s = 0; s < 3; ++s) seen[s].insert(mine[s].begin(), mine[s].end());
        });
    }
    for (std::thread& th : threads) th.join();
    // A thread may have ended its loop before its neighbour handed over the last frames. These are
    // released here, after the joins, without a lock.
    for (auto& list : handed)
        for (CVideoBuffer* f : list) give(f);
    EXPECT_FALSE(clash);
    // A few more than the peak: a frame released just as another thread looks may be
    // missed by that thread.
    for (int s = 0; s < 3; ++s) EXPECT_LE(int(seen[s].size()), peak[s] + kThreads) << s;
}

}  // namespace
