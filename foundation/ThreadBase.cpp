#include "foundation/ThreadBase.h"

#include <new>

#include "foundation/Exceptions.h"
#include "foundation/SysTimer.h"
#include "platform/post/WindowPost.h"

namespace velmor {
namespace {

// The record of the calling thread when it is one of a CThreadBase's threads.
thread_local CThreadRec* t_currentRec = nullptr;

}  // namespace

const char16_t kThreadMemoryText[] =
    u"Insufficient memory is available for normal operation. \r\nIt is recommended that the application be shutdown and restarted.";

CThreadBase::CThreadBase(const char16_t* name, bool autoDelete) : m_autoDelete(autoDelete ? 1 : 0), m_name(name) {}

CThreadBase::~CThreadBase()
{
    StopAll();
}

CThreadRec* CThreadBase::AcquireRec(ThreadEntry* entry)
{
    if (!entry) return nullptr;
    CCritLock lock(m_lock);
    for (ThreadEntry* e = m_threads.GetHead(); e; e = e->next) {
        if (e != entry) continue;
        CThreadRec* rec = *e->Data();
        rec->AddRef();
        return rec;
    }
    return nullptr;
}

ThreadEntry* CThreadBase::Start(int32_t level)
{
    // The lock is held until the thread runs with its priority, so that a thread ending
    // at once cannot remove its entry while Start still uses it.
    CCritLock lock(m_lock);
    auto* rec = new CThreadRec;
    rec->owner = this;
    ThreadEntry* entry = m_threads.AddTail(rec);
    if (!entry) {
        rec->Release();
        return nullptr;
    }
    rec->entry = entry;
    std::string name = m_name.ToUtf8();
    rec->thread = PlatThread_Start([rec] { ThreadProc(rec); }, name.c_str());
    if (!rec->thread) {
        m_threads.RemoveNode(entry);
        rec->Release();
        return nullptr;
    }
    SetPriority(entry, level);
    return entry;
}

void CThreadBase::ThreadProc(CThreadRec* rec) { rec->owner->Run(rec); }

void CThreadBase::Run(CThreadRec* rec)
{
    t_currentRec = rec;
    double previous = SysTimer_GetSeconds();
    ThreadTickCtx ctx;
    ctx.thread = rec->entry;
    ctx.now = previous;
    ctx.wait = 0;
    ctx.stop = 0;

    // Whatever escapes a hook ends this thread with one message to the main window; the
    // process and the object's other threads go on.
    bool failed = false;
    auto guarded = [&](auto&& hook) {
        if (failed) return;
        try {
            hook();
        } catch (...) {
            failed = true;
            Post_Message(Post_GetMainWindow(), kMsgErrorText, reinterpret_cast<uintptr_t>(kThreadMemoryText), 0);
        }
    };

    guarded([&] { OnStart(ctx); });
    PlatEvent* waitSet[] = {&rec->stop, &rec->pause, &rec->wake};
    PlatEvent* pausedSet[] = {&rec->stop, &rec->resume};
    while (!failed) {
        ctx.now = SysTimer_GetSeconds();
        ctx.elapsed = ctx.now - previous;
        previous = ctx.now;
        ctx.wait = 50;
        ctx.stop = 0;
        guarded([&] { Tick(ctx); });
        if (failed || ctx.stop) break;
        // A busy tick (wait 0) only polls the events: giving the processor away on every
        // step would slow a working chain, and an idle one waits on its events below.
        int which = PlatEvent_WaitAny(waitSet, 3, ctx.wait < 0 ? kWaitForever : ctx.wait);
        if (which == 0) break;
        if (which == 2) {
            rec->wake.Reset();
            continue;
        }
        if (which == 1) {
            {
                CCritLock lock(m_lock);
                rec->selfPaused = false;  // acknowledged: only a Resume from elsewhere ends it now
            }
            rec->paused.Set();
            rec->running.Reset();
            int how = PlatEvent_WaitAny(pausedSet, 2, kWaitForever);
            rec->pause.Reset();
            rec->paused.Reset();
            rec->running.Set();
            if (how == 0) break;
        }
    }
    // Ending always runs OnStop; a failure there ends quietly, the message is sent once.
    try {
        OnStop(ctx);
    } catch (...) {
        if (!failed) Post_Message(Post_GetMainWindow(), kMsgErrorText, reinterpret_cast<uintptr_t>(kThreadMemoryText), 0);
    }

    // Once the entry is gone the owner may destroy the object: touch nothing of it after
    // the lock unless this thread deletes it itself.
    bool deleteSelf;
    {
        CCritLock lock(m_lock);
        if (!m_threads.IsFrozen()) m_threads.RemoveNode(rec->entry);
        rec->entry = nullptr;
        deleteSelf = m_autoDelete && m_threads.IsEmpty();
    }
    // Waiters still holding the record keep its events until they let go.
    rec->paused.Set();
    rec->running.Set();
    t_currentRec = nullptr;
    rec->Release();
    if (deleteSelf) delete this;
}

bool CThreadBase::Stop(ThreadEntry* entry)
{
    if (!entry) return false;
    PlatThreadPtr thread;
    {
        CCritLock lock(m_lock);
        for (ThreadEntry* e = m_threads.GetHead(); e; e = e->next) {
            if (e != entry) continue;
            CThreadRec* rec = *e->Data();
            rec->stop.Set();
            // A thread cannot wait for its own end: it ends after this tick.
            if (rec != t_currentRec) thread = rec->thread;
            break;
        }
    }
    // Wait through our own reference to the thread's handle, never through the record.
    if (thread) thread->WaitEnded(kWaitForever);
    return true;
}

bool CThreadBase::StopAll()
{
    for (;;) {
        PlatThreadPtr thread;
        {
            CCritLock lock(m_lock);
            ThreadEntry* first = m_threads.GetHead();
            if (!first) return true;
            CThreadRec* rec = *first->Data();
            rec->stop.Set();
            thread = rec->thread;
        }
        thread->WaitEnded(kWaitForever);
    }
}

bool CThreadBase::Pause(ThreadEntry* entry)
{
    CThreadRec* rec = AcquireRec(entry);
    if (!rec) return false;
    bool done = false;
    if (rec == t_currentRec) {
        // The thread is in its own tick: it pauses at the wait after it.
        CCritLock lock(m_lock);
        if (!rec->pause.IsSet()) {
            rec->resume.Reset();
            rec->running.Reset();
            rec->pause.Set();
            rec->selfPaused = true;
            done = true;
        }
    } else if (rec->thread) {
        rec->wake.Set();
        if (!rec->paused.IsSet()) {
            {
                // From here the pause is this caller's: the thread can no longer cancel it.
                CCritLock lock(m_lock);
                rec->selfPaused = false;
                rec->resume.Reset();
                rec->paused.Reset();
                rec->running.Reset();
                rec->pause.Set();
            }
            // A thread that ends instead of pausing also releases the caller.
            PlatEvent* until[] = {&rec->paused, &rec->thread->EndedEvent()};
            PlatEvent_WaitAny(until, 2, kWaitForever);
            done = true;
        }
    }
    rec->Release();
    return done;
}

bool CThreadBase::Resume(ThreadEntry* entry)
{
    CThreadRec* rec = AcquireRec(entry);
    if (!rec) return false;
    bool done = false;
    if (rec == t_currentRec) {
        // Only a pause the thread asked of itself is still pending here.
        CCritLock lock(m_lock);
        if (rec->selfPaused) {
            rec->selfPaused = false;
            rec->pause.Reset();
            rec->running.Set();
            done = true;
        }
    } else if (rec->thread && rec->paused.IsSet()) {
        // The wake left by Pause goes before the thread runs again: reset after the
        // resume, it could give the resumed thread a second tick at once.
        rec->wake.Reset();
        rec->resume.Set();
        PlatEvent* until[] = {&rec->running, &rec->thread->EndedEvent()};
        PlatEvent_WaitAny(until, 2, kWaitForever);
        done = true;
    }
    rec->Release();
    return done;
}

bool CThreadBase::Wake(ThreadEntry* entry)
{
    CThreadRec* rec = AcquireRec(entry);
    if (!rec) return false;
    bool ok = rec->thread != nullptr;
    if (ok) rec->wake.Set();
    rec->Release();
    return ok;
}

bool CThreadBase::SetPriority(ThreadEntry* entry, int32_t level)
{
    CThreadRec* rec = AcquireRec(entry);
    if (!rec) return false;
    bool ok = false;
    if (rec->thread && rec->level != level && PlatThread_SetPriority(*rec->thread, level)) {
        rec->level = level;
        ok = true;
    }
    rec->Release();
    return ok;
}

bool CThreadBase::SetPriorityAll(int32_t level)
{
    CCritLock lock(m_lock);
    for (ThreadEntry* e = m_threads.GetHead(); e; e = e->next) {
        CThreadRec* rec = *e->Data();
        if (rec->level != level && rec->thread && PlatThread_SetPriority(*rec->thread, level)) rec->level = level;
    }
    return true;
}

bool CThreadBase::Sleep(ThreadTickCtx& ctx, int32_t ms)
{
    if (!ctx.thread) return false;
    CThreadRec* rec = *ctx.thread->Data();
    if (ms > 0) {
        rec->wake.Reset();
        PlatEvent* any[] = {&rec->stop, &rec->wake, &rec->pause};
        return PlatEvent_WaitAny(any, 3, ms) < 0;
    }
    PlatThread_Yield();
    PlatEvent* any[] = {&rec->stop, &rec->pause};
    return PlatEvent_WaitAny(any, 2, 0) < 0;
}

int32_t CThreadBase::GetThreadCount()
{
    CCritLock lock(m_lock);
    return m_threads.GetCount();
}

ThreadEntry* CThreadBase::GetFirstThread()
{
    CCritLock lock(m_lock);
    return m_threads.GetHead();
}

PlatThreadHandle* CThreadBase::GetThreadHandle(ThreadEntry* entry)
{
    if (!entry) return nullptr;
    CCritLock lock(m_lock);
    for (ThreadEntry* e = m_threads.GetHead(); e; e = e->next)
        if (e == entry) return (*e->Data())->thread.get();
    return nullptr;
}

// ---- CThreadPause ----------------------------------------------------------------

CThreadPause::CThreadPause(CThreadBase& object, ThreadEntry* entry)
    : m_object(object), m_entry(entry), m_all(false), m_paused(entry && object.Pause(entry))
{
}

std::vector<ThreadEntry*> CThreadBase::GetEntries()
{
    CCritLock lock(m_lock);
    std::vector<ThreadEntry*> entries;
    for (ThreadEntry* e = m_threads.GetHead(); e; e = e->next) entries.push_back(e);
    return entries;
}

CThreadPause::CThreadPause(CThreadBase& object) : m_object(object), m_entry(nullptr), m_all(true), m_paused(true)
{
    // Pause skips threads already paused or gone.
    for (ThreadEntry* e : object.GetEntries()) object.Pause(e);
}

void CThreadPause::Release()
{
    if (!m_paused) return;
    m_paused = false;
    if (!m_all) {
        m_object.Resume(m_entry);
        return;
    }
    for (ThreadEntry* e : m_object.GetEntries()) m_object.Resume(e);
}

}  // namespace velmor
