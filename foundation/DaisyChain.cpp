#include "foundation/DaisyChain.h"

namespace velmor {

CThreadDaisyChain::CThreadDaisyChain(int32_t level) : CThreadBase(u"CThreadDaisyChain", false), m_level(level) {}

CThreadDaisyChain::~CThreadDaisyChain()
{
    // The thread steps the queue: it must end before the queue goes.
    StopAll();
    m_thread = nullptr;
    m_jobs.RemoveAll();
}

bool CThreadDaisyChain::AddJob(CDaisyJob* job)
{
    CCritLock lock(m_lock);
    if (m_thread && !GetThreadHandle(m_thread)) m_thread = nullptr;  // it ended on a failure
    if (m_jobs.AddTail(job)) m_jobCount.fetch_add(1, std::memory_order_relaxed);
    // The new thread's first tick waits for the lock, so it sees m_thread set. A failed
    // start is tried again at the next AddJob.
    if (!m_thread) m_thread = Start(m_level);
    else Wake(m_thread);
    return true;
}

bool CThreadDaisyChain::RemoveJob(CDaisyJob* job)
{
    ThreadEntry* ending = nullptr;
    {
        CCritLock lock(m_lock);
        for (auto* node = m_jobs.GetHead(); node; node = node->next) {
            if (*node->Data() != job) continue;
            if (node == m_next) m_next = node->next;
            m_jobs.RemoveNode(node);
            m_jobCount.fetch_sub(1, std::memory_order_relaxed);
            break;
        }
        if (m_jobs.IsEmpty() && m_thread) {
            ending = m_thread;
            m_thread = nullptr;
        }
    }
    // Outside the lock, which the ending thread's tick may be waiting for; called from
    // that thread itself, Stop returns at once and the thread ends after this tick.
    if (ending) Stop(ending);
    return true;
}

void CThreadDaisyChain::WakeNow()
{
    CCritLock lock(m_lock);
    if (m_thread) Wake(m_thread);
}

void CThreadDaisyChain::Tick(ThreadTickCtx& ctx)
{
    CCritLock lock(m_lock);
    if (ctx.thread != m_thread) {
        // A thread RemoveJob let go of: it steps nothing more.
        ctx.stop = 1;
        return;
    }
    bool busy = false;
    uint32_t smallest = UINT32_MAX;  // unsigned, so that -1 (none) never wins
    for (auto* node = m_jobs.GetHead(); node; node = m_next) {
        m_next = node->next;
        DaisyJobCtx jobCtx;
        static_cast<ThreadTickCtx&>(jobCtx) = ctx;
        (*node->Data())->Process(jobCtx);
        if (jobCtx.busy) busy = true;
        if (uint32_t(jobCtx.wantedWait) < smallest) smallest = uint32_t(jobCtx.wantedWait);
    }
    m_next = nullptr;
    if (busy) ctx.wait = 0;
    else if (smallest != UINT32_MAX) ctx.wait = int32_t(smallest);
    else ctx.wait = 1000;
}

}  // namespace velmor
