#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/DaisyChain.h"
#include "foundation/Exceptions.h"
#include "foundation/SysTimer.h"
#include "foundation/ThreadBase.h"

using namespace velmor;

namespace {

// A worker whose ticks a test steers: counts ticks, chooses the wait, stops after a
// given count, or throws.
class Worker : public CThreadBase {
public:
    explicit Worker(bool autoDelete = false, std::atomic<int>* deleted = nullptr)
        : CThreadBase(u"Worker", autoDelete), m_deleted(deleted) {}
    ~Worker() override
    {
        StopAll();
        if (m_deleted) ++*m_deleted;
    }

    std::atomic<int> ticks{0};
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::atomic<int> wait{50};
    std::atomic<int> stopAfter{-1};
    std::atomic<bool> throwMemory{false};
    std::atomic<bool> throwOther{false};
    PlatEvent ticked{false, false};
    std::function<void(ThreadTickCtx&, int tick)> steer;  // set before Start

protected:
    void OnStart(ThreadTickCtx&) override { ++starts; }
    void OnStop(ThreadTickCtx&) override { ++stops; }
    void Tick(ThreadTickCtx& ctx) override
    {
        if (throwMemory) throw CExcptMemory(kMemCannotGrow);
        if (throwOther) throw 42;
        int n = ++ticks;
        ctx.wait = wait;
        if (stopAfter >= 0 && n >= stopAfter) ctx.stop = 1;
        if (steer) steer(ctx, n);
        ticked.Set();
    }

private:
    std::atomic<int>* m_deleted;
};

bool WaitFor(const std::function<bool()>& cond)
{
    for (int i = 0; i < 5000 && !cond(); ++i) {
        PlatEvent never;
        never.Wait(1);
    }
    return cond();
}

struct PostRecorder {
    std::mutex lock;
    std::vector<PostedMessage> messages;
    PostRecorder()
    {
        Post_SetMainWindow(99);
        Post_SetSink(
            [](const PostedMessage& m, void* ctx) {
                auto* self = static_cast<PostRecorder*>(ctx);
                std::lock_guard<std::mutex> g(self->lock);
                self->messages.push_back(m);
                return true;
            },
            this);
    }
    ~PostRecorder() { Post_SetSink(nullptr, nullptr); }
    size_t Count(uint32_t message, WindowId window)
    {
        std::lock_guard<std::mutex> g(lock);
        size_t n = 0;
        for (const auto& m : messages) n += m.message == message && m.window == window;
        return n;
    }
};

}  // namespace

TEST(ThreadBase, TickThatStopsEndsItsThreadAndRunsOnStop)
{
    Worker w;
    w.wait = 0;  // yield and tick again at once
    w.stopAfter = 25;
    ThreadEntry* e = w.Start(3);
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(WaitFor([&] { return w.GetThreadCount() == 0; }));
    EXPECT_EQ(w.ticks, 25);
    EXPECT_EQ(w.starts, 1);
    EXPECT_EQ(w.stops, 1);
    EXPECT_TRUE(w.Stop(e));  // an entry no longer listed: true, waits for nothing
    EXPECT_FALSE(w.Stop(nullptr));
}

TEST(ThreadBase, PauseResumeHandshakes)
{
    Worker w;
    w.wait = 60000;  // between commands the thread only waits
    ThreadEntry* e = w.Start(3);
    ASSERT_TRUE(w.ticked.Wait(kWaitForever));
    EXPECT_TRUE(w.Pause(e));
    EXPECT_FALSE(w.Pause(e));  // already paused
    int before = w.ticks;
    EXPECT_TRUE(w.Resume(e));
    EXPECT_FALSE(w.Resume(e));  // running
    ASSERT_TRUE(WaitFor([&] { return w.ticks == before + 1; }));  // one tick at once after resume
    EXPECT_TRUE(w.Wake(e));
    ASSERT_TRUE(WaitFor([&] { return w.ticks == before + 2; }));

    EXPECT_TRUE(w.Pause(e));
    EXPECT_TRUE(w.Stop(e));  // stop while paused
    EXPECT_EQ(w.GetThreadCount(), 0);
    EXPECT_EQ(w.stops, 1);
    EXPECT_FALSE(w.Pause(e));
    EXPECT_FALSE(w.Wake(e));
}

TEST(ThreadBase, AThreadPausesOrStopsItselfAfterItsTick)
{
    // Pause on itself returns at once; the thread pauses at the wait after that tick
    // and stays there until a Resume from elsewhere.
    {
        Worker w;
        w.wait = 0;
        std::atomic<int> paused{-1}, again{-1};
        w.steer = [&](ThreadTickCtx& ctx, int tick) {
            if (tick != 3) return;
            paused = w.Pause(ctx.thread);
            again = w.Pause(ctx.thread);  // one is pending already
        };
        ThreadEntry* e = w.Start(3);
        ASSERT_TRUE(WaitFor([&] { return again != -1; }));
        w.Pause(e);  // false when the thread is paused already, else it waits until it is
        EXPECT_EQ(w.ticks, 3);
        EXPECT_EQ(paused, 1);
        EXPECT_EQ(again, 0);
        EXPECT_TRUE(w.Resume(e));
        ASSERT_TRUE(WaitFor([&] { return w.ticks > 3; }));
    }
    // Its own Resume within the same tick cancels the pause.
    {
        Worker w;
        w.wait = 0;
        std::atomic<int> resumed{-1};
        w.steer = [&](ThreadTickCtx& ctx, int tick) {
            if (tick != 3) return;
            CThreadPause pause(w, ctx.thread);
            pause.Release();
            resumed = w.Resume(ctx.thread);  // nothing pending any more
        };
        w.Start(3);
        ASSERT_TRUE(WaitFor([&] { return w.ticks >= 20; }));
        EXPECT_EQ(resumed, 0);
    }
    // Stop on itself returns at once and the thread ends after the tick.
    {
        Worker w;
        w.wait = 0;
        std::atomic<int> stopped{-1};
        w.steer = [&](ThreadTickCtx& ctx, int tick) {
            if (tick == 3) stopped = w.Stop(ctx.thread);
        };
        w.Start(3);
        ASSERT_TRUE(WaitFor([&] { return w.GetThreadCount() == 0; }));
        EXPECT_EQ(stopped, 1);
        EXPECT_EQ(w.ticks, 3);
        EXPECT_EQ(w.stops, 1);
    }
}

TEST(ThreadBase, PriorityLevels)
{
    Worker w;
    w.wait = 60000;
    ThreadEntry* e = w.Start(3);
    EXPECT_FALSE(w.SetPriority(e, 3));  // already applied
    EXPECT_TRUE(w.SetPriority(e, 7));   // any other level: normal
    EXPECT_TRUE(w.SetPriority(e, 1));
    EXPECT_FALSE(w.SetPriority(nullptr, 2));
    EXPECT_TRUE(w.SetPriorityAll(1));
    EXPECT_NE(w.GetThreadHandle(e), nullptr);
    EXPECT_TRUE(w.StopAll());
    EXPECT_EQ(w.GetThreadCount(), 0);
}

TEST(ThreadBase, AutoDeleteWaitsForTheLastThread)
{
    std::atomic<int> deleted{0};
    auto* w = new Worker(true, &deleted);
    w->wait = 60000;
    ThreadEntry* a = w->Start(3);
    ThreadEntry* b = w->Start(3);
    ASSERT_TRUE(WaitFor([&] { return w->ticks >= 2; }));
    // Each thread ends itself by a stop on its own record, as its owner would ask.
    (*a->Data())->stop.Set();
    ASSERT_TRUE(WaitFor([&] { return w->GetThreadCount() == 1; }));
    EXPECT_EQ(deleted, 0);
    PlatThreadPtr last = (*b->Data())->thread;
    (*b->Data())->stop.Set();
    last->WaitEnded(kWaitForever);
    EXPECT_EQ(deleted, 1);
}

TEST(ThreadBase, FailureInATickPostsOneMessageAndEndsOnlyThatThread)
{
    PostRecorder posts;
    Worker w;
    w.wait = 5;
    ThreadEntry* failing = w.Start(3);
    ASSERT_TRUE(w.ticked.Wait(kWaitForever));
    w.throwMemory = true;
    ASSERT_TRUE(WaitFor([&] { return w.GetThreadCount() == 0; }));
    EXPECT_EQ(posts.Count(kMsgErrorText, 99), 1u);
    EXPECT_EQ(w.stops, 1);
    {
        std::lock_guard<std::mutex> g(posts.lock);
        EXPECT_EQ(posts.messages.back().wParam, reinterpret_cast<uintptr_t>(kThreadMemoryText));
    }
    (void)failing;

    // Any other exception is caught the same way; a second thread of the object goes on.
    w.throwMemory = false;
    ThreadEntry* keeps = w.Start(3);
    ThreadEntry* fails = w.Start(3);
    ASSERT_TRUE(WaitFor([&] { return w.ticks > 3; }));
    w.Pause(keeps);
    w.throwOther = true;
    ASSERT_TRUE(WaitFor([&] { return w.GetThreadCount() == 1; }));
    EXPECT_EQ(posts.Count(kMsgErrorText, 99), 2u);
    w.throwOther = false;
    EXPECT_TRUE(w.Resume(keeps));
    EXPECT_EQ(w.GetFirstThread(), keeps);
    (void)fails;
}

namespace {

class CountingJob : public CDaisyJob {
public:
    explicit CountingJob(int wanted = -1, bool busy = false) : m_wanted(wanted), m_busy(busy) {}
    void Process(DaisyJobCtx& ctx) override
    {
        ++steps;
        ctx.wantedWait = m_wanted;
        ctx.busy = m_busy;
    }
    std::atomic<int> steps{0};

private:
    int m_wanted;
    bool m_busy;
};

class InspectableChain : public CThreadDaisyChain {
public:
    InspectableChain() : CThreadDaisyChain(3) {}
    using CThreadDaisyChain::Tick;
};

}  // namespace

TEST(DaisyChain, WaitRules)
{
    struct Case {
        std::vector<std::pair<int, bool>> jobs;  // wanted wait, busy
        int wait;
    };
    const Case cases[] = {
        {{{40, false}, {25, false}}, 25},
        {{{-1, false}, {-1, false}}, 1000},
        {{{-1, false}, {30, false}}, 30},
        {{{500, false}, {-1, true}}, 0},
    };
    for (const Case& c : cases) {
        InspectableChain chain;
        std::vector<std::unique_ptr<CountingJob>> jobs;
        for (auto [wanted, busy] : c.jobs) {
            jobs.push_back(std::make_unique<CountingJob>(wanted, busy));
            chain.AddJob(jobs.back().get());
        }
        CThreadPause pause(chain);  // the chain's own thread stays out of the way
        ThreadTickCtx ctx;
        ctx.thread = chain.GetFirstThread();  // the tick as the chain's thread runs it
        chain.Tick(ctx);
        EXPECT_EQ(ctx.wait, c.wait);
        pause.Release();
        for (auto& j : jobs) chain.RemoveJob(j.get());
    }
    InspectableChain empty;
    ThreadTickCtx ctx;
    empty.Tick(ctx);
    EXPECT_EQ(ctx.wait, 1000);
}

TEST(DaisyChain, ThreadRunsExactlyWhileJobsAreQueued)
{
    CThreadDaisyChain chain(3);
    EXPECT_EQ(chain.GetThreadCount(), 0);
    CountingJob busy(-1, true);
    CountingJob idle;
    chain.AddJob(&busy);
    chain.AddJob(&idle);
    EXPECT_EQ(chain.GetThreadCount(), 1);
    ASSERT_TRUE(WaitFor([&] { return busy.steps > 50; }));  // busy: ticks without waiting

    chain.RemoveJob(&busy);
    int after = busy.steps;  // a real barrier: no step of a removed job runs any more
    chain.RemoveJob(&idle);
    EXPECT_EQ(chain.GetThreadCount(), 0);
    EXPECT_EQ(busy.steps, after);

    chain.AddJob(&idle);
    EXPECT_EQ(chain.GetThreadCount(), 1);
    ASSERT_TRUE(WaitFor([&] { return idle.steps > 0; }));
    chain.RemoveJob(&idle);
    EXPECT_EQ(chain.GetThreadCount(), 0);
}

namespace {

// A job that is busy while it has work left, then waits for more (as a parse job waits
// for a lock another thread holds).
class BurstJob : public CDaisyJob {
public:
    void Process(DaisyJobCtx& ctx) override
    {
        if (work > 0) {
            --work;
            ctx.busy = 1;
        } else {
            ctx.wantedWait = 1;
        }
    }
    std::atomic<int> work{0};
};

double ProcessSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace

TEST(DaisyChain, AWorkingChainStepsFastAndAnIdleOneCostsNoProcessor)
{
    CThreadDaisyChain chain(3);
    BurstJob job;
    job.work = 20000;
    chain.AddJob(&job);
    // Busy steps follow each other without giving the processor away between them.
    ASSERT_TRUE(WaitFor([&] { return job.work == 0; }));

    // Idle, the chain sleeps on its events: two seconds cost next to no processor time.
    const double before = ProcessSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double spent = ProcessSeconds() - before;
    EXPECT_LT(spent, 0.3) << "seconds of processor time while idle";
    chain.RemoveJob(&job);
}

namespace {

// A busy job that runs a hook at each of its steps.
class HookJob : public CDaisyJob {
public:
    void Process(DaisyJobCtx& ctx) override
    {
        const int n = ++steps;
        ctx.busy = 1;
        if (atStep) atStep(n);
    }
    std::function<void(int step)> atStep;
    std::atomic<int> steps{0};
};

// Counts the steps that run after its RemoveJob returned.
class WatchedJob : public CDaisyJob {
public:
    void Process(DaisyJobCtx& ctx) override
    {
        if (gone) ++late;
        ++steps;
        ctx.busy = 1;
    }
    std::atomic<bool> gone{true};
    std::atomic<int> steps{0};
    std::atomic<int> late{0};
};

}  // namespace

TEST(DaisyChain, AJobRemovesItselfOrTheNextFromItsOwnStep)
{
    CThreadDaisyChain chain(3);
    HookJob self, other, victim;
    CountingJob keeps(-1, true);
    self.atStep = [&](int n) {
        if (n == 2) chain.RemoveJob(&self);
    };
    other.atStep = [&](int n) {
        if (n == 1) chain.RemoveJob(&victim);  // the job stepped right after it
    };
    // The job that keeps the thread runs first: a first job that removed itself before
    // the pause would end the thread, and the next AddJob's new thread could step other
    // before victim was queued.
    chain.AddJob(&keeps);
    {
        CThreadPause pause(chain);  // the rest are queued before the next tick
        chain.AddJob(&self);
        chain.AddJob(&other);
        chain.AddJob(&victim);
    }
    const int queued = keeps.steps;
    ASSERT_TRUE(WaitFor([&] { return keeps.steps > queued + 20; }));
    EXPECT_EQ(self.steps, 2);
    EXPECT_EQ(victim.steps, 0);
    EXPECT_EQ(chain.GetJobCount(), 2);
    chain.RemoveJob(&other);
    chain.RemoveJob(&keeps);
    EXPECT_EQ(chain.GetThreadCount(), 0);

    // The last job removing itself ends the chain's thread; a new job starts another.
    HookJob last;
    last.atStep = [&](int) { chain.RemoveJob(&last); };
    chain.AddJob(&last);
    ASSERT_TRUE(WaitFor([&] { return chain.GetThreadCount() == 0; }));
    EXPECT_EQ(last.steps, 1);
    EXPECT_EQ(chain.GetJobCount(), 0);
    chain.AddJob(&keeps);
    const int before = keeps.steps;
    ASSERT_TRUE(WaitFor([&] { return keeps.steps > before; }));
    chain.RemoveJob(&keeps);
    EXPECT_EQ(chain.GetThreadCount(), 0);
}

TEST(DaisyChain, JobsComeAndGoFromSeveralThreadsWhileItRuns)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 150;
    CThreadDaisyChain chain(3);
    std::vector<std::unique_ptr<WatchedJob>> jobs;
    std::vector<std::unique_ptr<HookJob>> oneShots;
    std::vector<std::unique_ptr<std::atomic<bool>>> oneShotDone;
    for (int t = 0; t < kThreads; ++t) {
        jobs.push_back(std::make_unique<WatchedJob>());
        jobs.push_back(std::make_unique<WatchedJob>());
        oneShots.push_back(std::make_unique<HookJob>());
        oneShotDone.push_back(std::make_unique<std::atomic<bool>>(false));
        HookJob* job = oneShots.back().get();
        std::atomic<bool>* done = oneShotDone.back().get();
        job->atStep = [&chain, job, done](int) {
            chain.RemoveJob(job);
            *done = true;
        };
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            WatchedJob& a = *jobs[2 * t];
            WatchedJob& b = *jobs[2 * t + 1];
            for (int round = 0; round < kRounds; ++round) {
                a.gone = false;
                chain.AddJob(&a);
                b.gone = false;
                chain.AddJob(&b);
                if (round % 10 == 0) {
                    *oneShotDone[t] = false;
                    chain.AddJob(oneShots[t].get());
                    WaitFor([&] { return oneShotDone[t]->load(); });
                }
                chain.RemoveJob(&a);
                a.gone = true;
                chain.RemoveJob(&b);
                b.gone = true;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    int steps = 0;
    for (const auto& job : jobs) {
        EXPECT_EQ(job->late, 0);
        steps += job->steps;
    }
    EXPECT_GT(steps, 0);
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_TRUE(*oneShotDone[t]);
        EXPECT_EQ(oneShots[t]->steps, kRounds / 10);
    }
    EXPECT_EQ(chain.GetJobCount(), 0);
    EXPECT_EQ(chain.GetThreadCount(), 0);
}

namespace {

// The clock in test mode: no threads, time moved by hand.
class ClockTest : public ::testing::Test {
protected:
    void Start(uint64_t startMs = 1000)
    {
        SysTimer_SetTestMode(true, startMs);
        ASSERT_TRUE(SysTimer_Init());
        ASSERT_TRUE(PeriodicMaint_Init());
    }
    void TearDown() override
    {
        PeriodicMaint_Kill();
        SysTimer_Kill();
        SysTimer_SetTestMode(false);
    }
    PostRecorder posts;
};

}  // namespace

TEST_F(ClockTest, WindowsGetOneTickUntilTheyRearm)
{
    Start();
    CWindowTimer* a = SysTimer_AddWindow(1);
    CWindowTimer* b = SysTimer_AddWindow(2);
    ASSERT_NE(a, nullptr);
    for (int i = 0; i < 5; ++i) {
        SysTimer_TestStep(10);
        SysTimer_RearmWindow(a);  // a handles every tick, b never does
    }
    EXPECT_EQ(posts.Count(kMsgClockTick, 1), 5u);
    EXPECT_EQ(posts.Count(kMsgClockTick, 2), 1u);
    SysTimer_RemoveWindow(a);
    SysTimer_TestStep(50);
    EXPECT_EQ(posts.Count(kMsgClockTick, 1), 5u);
    SysTimer_RemoveWindow(b);
}

TEST_F(ClockTest, SecondsStandStillBetweenTicksAndSurviveTheWrap)
{
    Start(0xFFFFFFFFull - 25);  // the 32-bit millisecond count wraps within a few steps
    CWindowTimer* w = SysTimer_AddWindow(3);
    double s0 = SysTimer_GetSeconds();
    EXPECT_EQ(SysTimer_GetSeconds(), s0);
    for (int i = 0; i < 6; ++i) {
        SysTimer_TestStep(10);
        SysTimer_RearmWindow(w);
        EXPECT_NEAR(SysTimer_GetSeconds() - s0, 0.01 * (i + 1), 1e-9);
    }
    EXPECT_EQ(posts.Count(kMsgClockTick, 3), 6u);
    SysTimer_RemoveWindow(w);
}

TEST_F(ClockTest, PeriodicTasksRunOncePerSecondWithoutBursts)
{
    Start();
    struct Counter {
        int calls = 0;
    } counter;
    PeriodicTask task = [](double, void* user) { ++static_cast<Counter*>(user)->calls; };
    PeriodicMaint_Register(&counter, task);
    PeriodicMaint_Register(&counter, task);
    SysTimer_TestStep(100);  // first tick after registration
    EXPECT_EQ(counter.calls, 2);
    SysTimer_TestStep(900);
    EXPECT_EQ(counter.calls, 2);
    SysTimer_TestStep(100);
    EXPECT_EQ(counter.calls, 4);

    SysTimer_TestStep(3000, true);  // the task thread held up for 3 s
    SysTimer_TestStep(100);
    EXPECT_EQ(counter.calls, 6);  // each task once, not once per missed second
    SysTimer_TestStep(900);
    EXPECT_EQ(counter.calls, 6);

    PeriodicMaint_Unregister(task);  // removes one of the two
    SysTimer_TestStep(1000);
    EXPECT_EQ(counter.calls, 7);
    PeriodicMaint_Unregister(task);
    SysTimer_TestStep(1000);
    EXPECT_EQ(counter.calls, 7);
}
