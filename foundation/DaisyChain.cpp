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
    if (m_thread && !GetThreadHandle(m_thread)) m_thread = nullptr;  // it ended on a failure
    CThreadPause pause(*this, m_thread);
    m_jobs.AddTail(job);
    if (!m_thread) m_thread = Start(m_level);  // a failed start is tried again at the next AddJob
    return true;
}

bool CThreadDaisyChain::RemoveJob(CDaisyJob* job)
{
    CThreadPause pause(*this, m_thread);
    for (auto* node = m_jobs.GetHead(); node; node = node->next) {
        if (*node->Data() != job) continue;
        m_jobs.RemoveNode(node);
        break;
    }
    if (m_jobs.IsEmpty() && m_thread) {
        Stop(m_thread);
        m_thread = nullptr;
        pause.Forget();
    }
    return true;
}

void CThreadDaisyChain::Tick(ThreadTickCtx& ctx)
{
    bool busy = false;
    uint32_t smallest = UINT32_MAX;  // unsigned, so that -1 (none) never wins
    for (auto* node = m_jobs.GetHead(); node;) {
        auto* next = node->next;
        DaisyJobCtx jobCtx;
        static_cast<ThreadTickCtx&>(jobCtx) = ctx;
        (*node->Data())->Process(jobCtx);
        if (jobCtx.busy) busy = true;
        if (uint32_t(jobCtx.wantedWait) < smallest) smallest = uint32_t(jobCtx.wantedWait);
        node = next;
    }
    if (busy) ctx.wait = 0;
    else if (smallest != UINT32_MAX) ctx.wait = int32_t(smallest);
    else ctx.wait = 1000;
}

}  // namespace velmor
