/*
 * Drives events, threads, the millisecond clock and the posting of window messages through their
 * public calls, with real threads where blocking matters. The event tests cover both reset modes,
 * which index a wait on several events answers, and waits under contention; the thread test then
 * uses an event to keep a thread alive. The message sink and the published cursor position belong
 * to no object, so a test that sets a sink has to take it away again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/post/WindowPost.h"
#include "platform/thread/PlatClock.h"
#include "platform/thread/PlatEvent.h"
#include "platform/thread/PlatThread.h"

using namespace velmor;

TEST(PlatEvent, ManualAndAutomaticReset)
{
    PlatEvent manual(true, false);
    EXPECT_FALSE(manual.Wait(0));
    manual.Set();
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0));  // stays set
    manual.Reset();
    EXPECT_FALSE(manual.IsSet());

    PlatEvent automatic(false, true);
    EXPECT_TRUE(automatic.Wait(0));
    EXPECT_FALSE(automatic.Wait(0));  // taken by the first wait
}

TEST(PlatEvent, WaitAnyReportsTheLowestSignalledIndexAndTimesOut)
{
    PlatEvent a, b, c;
    PlatEvent* all[] = {&a, &b, &c};
    EXPECT_EQ(PlatEvent_WaitAny(all, 3, 0), -1);
    EXPECT_EQ(PlatEvent_WaitAny(all, 3, 5), -1);
    c.Set();
    b.Set();
    // c was set before b, yet the answer is b's index 1: the place in the array decides, not the
    // order of setting.
    EXPECT_EQ(PlatEvent_WaitAny(all, 3, kWaitForever), 1);

    PlatEvent late;
    PlatEvent* one[] = {&a, &late};
    // The event may be set before the wait begins or during it, and both must answer 1.
    std::thread setter([&] { late.Set(); });
    EXPECT_EQ(PlatEvent_WaitAny(one, 2, kWaitForever), 1);
    setter.join();
}

TEST(PlatEvent, ManyWaitersInOppositeOrdersNeverDeadlock)
{
    PlatEvent x, y;
    std::atomic<int> woken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            // Odd threads pass x, y and even ones y, x. A wait that locked its events in array
            // order could block against another thread here.
            PlatEvent* order[] = {i % 2 ? &x : &y, i % 2 ? &y : &x};
            // These timed waits only race with the Set and Reset calls below, so their results are
            // ignored.
            for (int k = 0; k < 200; ++k) PlatEvent_WaitAny(order, 2, 1);
            if (PlatEvent_WaitAny(order, 2, kWaitForever) >= 0) ++woken;
        });
    for (int k = 0; k < 2000; ++k) {
        x.Set();
        x.Reset();
    }
    // Leaves x set for good. Without it, a thread that reaches its endless wait after the last
    // Reset would never wake, and join would hang.
    x.Set();
    for (auto& t : threads) t.join();
    EXPECT_EQ(woken, 8);
}

TEST(PlatThread, OwnersWaitThroughTheirOwnHandle)
{
    std::atomic<bool> ran{false};
    PlatThreadPtr handle = PlatThread_Start([&] { ran = true; }, "TestThread");
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(handle->SystemId(), 0);
    // Has to come before ran is read, and before the local that the thread holds by reference goes
    // away.
    EXPECT_TRUE(handle->WaitEnded(kWaitForever));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(PlatThread_SetPriority(*handle, 3));  // ended threads take no priority

    PlatEvent release;
    // Blocks on release so that the thread is surely still running while its priority is changed.
    PlatThreadPtr busy = PlatThread_Start([&] { release.Wait(kWaitForever); }, "Busy");
    for (int level : {0, 3, 6, 7, -1}) EXPECT_TRUE(PlatThread_SetPriority(*busy, level)) << level;
    release.Set();
    busy->WaitEnded(kWaitForever);
}

TEST(PlatClock, IsMonotonic)
{
    uint64_t a = PlatClock_NowMs();
    uint64_t b = PlatClock_NowMs();
    EXPECT_LE(a, b);
}

TEST(WindowPost, GoesThroughTheConnectedSink)
{
    struct Seen {
        std::vector<PostedMessage> messages;
    } seen;
    EXPECT_FALSE(Post_Message(1, kMsgClockTick, 0, 0));  // no sink yet
    // The sink gets a bare pointer to seen, so it must be disconnected before seen goes out of
    // scope. Its own answer is what Post_Message returns: window 7 is accepted, 8 is refused.
    Post_SetSink(
        [](const PostedMessage& m, void* ctx) {
            if (m.window != 7) return false;  // unknown window
            static_cast<Seen*>(ctx)->messages.push_back(m);
            return true;
        },
        &seen);
    EXPECT_TRUE(Post_Message(7, kMsgErrorText, 42, -1));
    EXPECT_FALSE(Post_Message(8, kMsgClockTick, 0, 0));
    EXPECT_FALSE(Post_Message(0, kMsgClockTick, 0, 0));
    Post_SetSink(nullptr, nullptr);
    ASSERT_EQ(seen.messages.size(), 1u);
    // Compared with the number itself, so a renumbered kMsgErrorText shows up here.
    EXPECT_EQ(seen.messages[0].message, 0x403u);
    EXPECT_EQ(seen.messages[0].wParam, 42u);

    Cursor_Publish(-5, 1200);
    int32_t x, y;
    Cursor_GetPublished(x, y);
    EXPECT_EQ(x, -5);
    EXPECT_EQ(y, 1200);
}
