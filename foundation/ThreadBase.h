// CThreadBase: a named object owning one or more worker threads, each calling Tick
// again and again with a short wait between, and paused, resumed, woken and stopped
// from other threads through events.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/CritSection.h"
#include "foundation/PoolList.h"
#include "foundation/RefObject.h"
#include "foundation/Str.h"
#include "platform/thread/PlatEvent.h"
#include "platform/thread/PlatThread.h"

namespace velmor {

class CThreadBase;
struct CThreadRec;

// An entry of an object's thread list: what Start returns and the other calls take.
using ThreadEntry = CPoolList<CThreadRec*>::Node;

// The record of one running thread, deleted when its thread ends. It is reference
// counted so that a caller waiting on its events never outlives them.
struct CThreadRec : CRefObject {
    CThreadBase* owner = nullptr;
    ThreadEntry* entry = nullptr;
    PlatThreadPtr thread;
    int32_t level = -1;
    bool selfPaused = false;  // the thread paused itself and has not yet acknowledged; under the owner's lock
    PlatEvent stop, pause, paused, resume, running, wake;  // all manual reset
};

// Built on the thread's stack and passed to the hooks.
struct ThreadTickCtx {
    ThreadEntry* thread = nullptr;
    double now = 0;      // the shared clock, read just before the tick
    double elapsed = 0;  // seconds since the previous tick's now
    int32_t wait = 50;   // milliseconds to wait after this tick; 0 polls and ticks again
    int32_t stop = 0;    // set by a tick to end its thread
};

// The text a worker thread posts to the main window when it runs out of memory.
extern const char16_t kThreadMemoryText[];

class CThreadBase {
public:
    CThreadBase(const char16_t* name, bool autoDelete);
    CThreadBase(const CThreadBase&) = delete;
    CThreadBase& operator=(const CThreadBase&) = delete;
    // Stops every thread. A subclass whose Tick touches its own members must call
    // StopAll in its own destructor, before those members go.
    virtual ~CThreadBase();

    ThreadEntry* Start(int32_t level);
    // Called by a thread on itself, Stop and Pause return at once: the thread ends, or
    // pauses, after the tick in progress, and a Resume of its own before then cancels
    // the pause. Called on another thread, both wait for it to acknowledge.
    bool Stop(ThreadEntry* entry);
    bool StopAll();
    bool Pause(ThreadEntry* entry);
    bool Resume(ThreadEntry* entry);
    bool Wake(ThreadEntry* entry);
    bool SetPriority(ThreadEntry* entry, int32_t level);
    bool SetPriorityAll(int32_t level);

    // An interruptible sleep inside a tick: true when the whole time passed.
    static bool Sleep(ThreadTickCtx& ctx, int32_t ms);

    int32_t GetThreadCount();
    ThreadEntry* GetFirstThread();
    PlatThreadHandle* GetThreadHandle(ThreadEntry* entry);
    const CStr& GetName() const { return m_name; }

protected:
    virtual void OnStart(ThreadTickCtx& /*ctx*/) {}
    virtual void OnStop(ThreadTickCtx& /*ctx*/) {}
    virtual void Tick(ThreadTickCtx& ctx) = 0;

private:
    static void ThreadProc(CThreadRec* rec);
    void Run(CThreadRec* rec);
    friend class CThreadPause;
    // The record of an entry still in the list, with a reference for the caller.
    CThreadRec* AcquireRec(ThreadEntry* entry);
    std::vector<ThreadEntry*> GetEntries();

    int32_t m_autoDelete;
    CStr m_name;
    CPoolList<CThreadRec*> m_threads;
    CCritSection m_lock;
};

// Pauses one thread of an object, or every thread not yet paused, for its lifetime.
class CThreadPause {
public:
    CThreadPause(CThreadBase& object, ThreadEntry* entry);
    explicit CThreadPause(CThreadBase& object);
    CThreadPause(const CThreadPause&) = delete;
    CThreadPause& operator=(const CThreadPause&) = delete;
    ~CThreadPause() { Release(); }
    void Release();
    // Forget the thread: it was stopped while the guard was held.
    void Forget() { m_paused = false; }

private:
    CThreadBase& m_object;
    ThreadEntry* m_entry;
    bool m_all;
    bool m_paused;
};

}  // namespace velmor
