/*
 * Samples the time and cursor position on one thread and publishes them as a shared clock, while a
 * second thread runs registered tasks against that clock. ClockTick adds the measured step to the
 * window timers, posts to those that expire while armed, then publishes the new sample.
 * PeriodicTick compares the published seconds with each task's due time, so while the clock stands
 * still a task that has run does not fall due again. The state sits in one ClockModule, with
 * separate locks for the sample, the timers and the tasks.
 */
#include "foundation/SysTimer.h"

#include <atomic>

#include "foundation/CritSection.h"
#include "foundation/PoolList.h"
#include "foundation/ThreadBase.h"
#include "platform/thread/PlatClock.h"

namespace velmor {

struct CWindowTimer {
    WindowId window;
    uint32_t interval;  // always 10 ms
    uint32_t elapsed;   // since the last expiry
    int32_t armed;      // posts at the next expiry; posting disarms
};

namespace {

struct PeriodicEntry {
    PeriodicTask task;
    double interval;  // always 1 s
    // Absolute time on the seconds clock; it starts at 0, so a new task runs on the next periodic
    // tick.
    double due;
    void* user;
};

// Lock order: the timer-list lock before the clock lock.
struct ClockModule {
    CCritSection clockLock;
    uint64_t lastMs = 0;  // 64 bits: the seconds clock never wraps
    double lastSeconds = 0;
    std::atomic<double> seconds{0};  // lastSeconds for readers that take no lock
    int32_t cursorX = 0, cursorY = 0;

    CCritSection timerLock;
    CPoolList<CWindowTimer> timers;

    CCritSection taskLock;
    CPoolList<PeriodicEntry> tasks;

    CThreadBase* cwt = nullptr;
    CThreadBase* cpmt = nullptr;

    std::atomic<bool> testMode{false};
    std::atomic<uint64_t> testMs{0};
    uint32_t testSinceTasks = 0;
};

ClockModule& Module()
{
    static ClockModule module;
    return module;
}

uint64_t NowMs()
{
    ClockModule& m = Module();
    return m.testMode ? m.testMs.load() : PlatClock_NowMs();
}

void ClockTick()
{
    ClockModule& m = Module();
    CCritLock timerLock(m.timerLock);
    uint64_t ms = NowMs();
    int32_t x, y;
    Cursor_GetPublished(x, y);
    uint32_t step;
    {
        CCritLock clockLock(m.clockLock);
        // Stays right when the low 32 bits wrap: from 0xFFFFFFFB to 0x100000005 the step is 5 -
        // 0xFFFFFFFB = 10.
        step = uint32_t(ms) - uint32_t(m.lastMs);  // wrapping subtraction
    }
    for (auto* node = m.timers.GetHead(); node;) {
        auto* next = node->next;
        CWindowTimer* t = node->Data();
        t->elapsed += step;
        if (t->elapsed >= t->interval) {
            // The excess is dropped, not carried over: a late step of 35 ms gives one post, not
            // three. A disarmed entry restarts its count here too.
            t->elapsed = 0;
            if (t->window && t->armed) {
                t->armed = 0;
                Post_Message(t->window, kMsgClockTick, 0, 0);  // a stale window is a no-op
            }
        }
        node = next;
    }
    // Time and cursor change under one lock, so SysTimer_GetSample returns values of the same
    // tick.
    CCritLock clockLock(m.clockLock);
    m.lastMs = ms;
    m.lastSeconds = double(ms) * 0.001;
    m.seconds.store(m.lastSeconds, std::memory_order_relaxed);
    m.cursorX = x;
    m.cursorY = y;
}

void PeriodicTick(double now)
{
    ClockModule& m = Module();
    CCritLock lock(m.taskLock);
    for (auto* node = m.tasks.GetHead(); node;) {
        auto* next = node->next;
        PeriodicEntry* e = node->Data();
        // A stalled thread runs each task once, not once per missed second.
        if (now >= e->due) {
            e->task(now, e->user);
            // Counted from the actual run, so the schedule drifts: due at 5.00 but run at 5.04,
            // the next is due at 6.04.
            e->due = e->interval + now;
        }
        node = next;
    }
}

class CWT final : public CThreadBase {
public:
    CWT() : CThreadBase(u"CWT", false)
    {
        // The mode is read only here and in CPMT's constructor, so switching it on later leaves a
        // started thread running.
        if (Module().testMode) return;
        if (ThreadEntry* entry = Start(4)) PlatThread_PinToFirstCpu(*GetThreadHandle(entry));
    }
    // The thread has to end while this class's Tick still exists; the base destructor would stop
    // it too late.
    ~CWT() override { StopAll(); }

protected:
    void Tick(ThreadTickCtx& ctx) override
    {
        ClockTick();
        ctx.wait = 10;
    }
};

class CPMT final : public CThreadBase {
public:
    CPMT() : CThreadBase(u"CPMT", false)
    {
        if (!Module().testMode) Start(1);
    }
    ~CPMT() override { StopAll(); }

protected:
    void Tick(ThreadTickCtx& ctx) override
    {
        PeriodicTick(ctx.now);
        ctx.wait = 100;
    }
};

}  // namespace

bool SysTimer_Init()
{
    ClockModule& m = Module();
    uint64_t ms = NowMs();
    {
        CCritLock lock(m.clockLock);
        // Seeded before the thread starts, or the first step would count from 0 and early readers
        // would see 0 seconds.
        m.lastMs = ms;
        m.lastSeconds = double(ms) * 0.001;
        m.seconds.store(m.lastSeconds, std::memory_order_relaxed);
    }
    if (!m.cwt) m.cwt = new CWT;
    return true;
}

void SysTimer_Kill()
{
    ClockModule& m = Module();
    // Ends the thread before the timer lock is taken: ClockTick needs that lock, so holding it
    // here would deadlock.
    delete m.cwt;
    m.cwt = nullptr;
    CCritLock lock(m.timerLock);
    m.timers.RemoveAll();
}

uint32_t SysTimer_GetMs() { return uint32_t(NowMs()); }

double SysTimer_GetSeconds()
{
    // Read by every buffer release: no lock.
    return Module().seconds.load(std::memory_order_relaxed);
}

void SysTimer_GetSample(int32_t& cursorX, int32_t& cursorY, double& seconds)
{
    ClockModule& m = Module();
    CCritLock lock(m.clockLock);
    cursorX = m.cursorX;
    cursorY = m.cursorY;
    seconds = m.lastSeconds;
}

CWindowTimer* SysTimer_AddWindow(WindowId window)
{
    ClockModule& m = Module();
    CCritLock lock(m.timerLock);
    auto* node = m.timers.AddTail(CWindowTimer{window, 10, 0, 1});
    return node ? node->Data() : nullptr;
}

// Looks the entry up by address before writing to it, and leaves elapsed alone, so the next post
// can come less than 10 ms after rearming.
bool SysTimer_RearmWindow(CWindowTimer* entry)
{
    ClockModule& m = Module();
    CCritLock lock(m.timerLock);
    for (auto* node = m.timers.GetHead(); node; node = node->next)
        if (node->Data() == entry) entry->armed = 1;
    return true;
}

// ClockTick posts under the same lock, so no further tick is posted for the entry after this
// returns; one already posted is not taken back.
bool SysTimer_RemoveWindow(CWindowTimer* entry)
{
    ClockModule& m = Module();
    CCritLock lock(m.timerLock);
    for (auto* node = m.timers.GetHead(); node; node = node->next) {
        if (node->Data() != entry) continue;
        m.timers.RemoveNode(node);
        break;
    }
    return true;
}

bool PeriodicMaint_Init()
{
    ClockModule& m = Module();
    if (!m.cpmt) m.cpmt = new CPMT;
    return true;
}

// The task list is kept, so tasks still registered run again after another PeriodicMaint_Init.
void PeriodicMaint_Kill()
{
    ClockModule& m = Module();
    delete m.cpmt;
    m.cpmt = nullptr;
}

bool PeriodicMaint_Register(void* user, PeriodicTask task)
{
    ClockModule& m = Module();
    CCritLock lock(m.taskLock);
    m.tasks.AddTail(PeriodicEntry{task, 1.0, 0.0, user});
    return true;
}

// Matches the function alone, not the user pointer: of several registrations of one task, the
// earliest goes.
bool PeriodicMaint_Unregister(PeriodicTask task)
{
    ClockModule& m = Module();
    CCritLock lock(m.taskLock);
    for (auto* node = m.tasks.GetHead(); node; node = node->next) {
        if (node->Data()->task != task) continue;
        m.tasks.RemoveNode(node);
        break;
    }
    return true;
}

void SysTimer_SetTestMode(bool on, uint64_t startMs)
{
    ClockModule& m = Module();
    m.testMode = on;
    m.testMs = startMs;
    m.testSinceTasks = 0;
}

bool SysTimer_IsTestMode() { return Module().testMode; }

void SysTimer_TestStep(uint32_t ms, bool tasksStalled)
{
    ClockModule& m = Module();
    // A remainder below 10 is dropped: 25 ms makes two steps, 20 ms.
    for (uint32_t done = 0; done + 10 <= ms; done += 10) {
        m.testMs += 10;
        ClockTick();
        if (tasksStalled) continue;
        // Carries over between calls: after two calls of 60 ms the tasks' tick has run once, at
        // 100 ms, with 20 left.
        m.testSinceTasks += 10;
        if (m.testSinceTasks >= 100) {
            m.testSinceTasks = 0;
            if (m.cpmt) PeriodicTick(SysTimer_GetSeconds());
        }
    }
}

}  // namespace velmor
