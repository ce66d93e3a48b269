// CThreadDaisyChain: one worker thread that steps a queue of jobs, one step each per
// tick. Its thread runs exactly while the queue holds a job.
#pragma once

#include <atomic>

#include "foundation/ThreadBase.h"

namespace velmor {

struct DaisyJobCtx : ThreadTickCtx {
    int32_t busy = 0;         // set by a job that has more work to do at once
    int32_t wantedWait = -1;  // milliseconds until the job's next step; -1 for none
};

class CDaisyJob {
public:
    virtual void Process(DaisyJobCtx& ctx) = 0;

protected:
    ~CDaisyJob() = default;
};

class CThreadDaisyChain : public CThreadBase {
public:
    explicit CThreadDaisyChain(int32_t level);
    ~CThreadDaisyChain() override;

    // Both may be called from any thread at once, and from inside a job's own step. From
    // another thread they wait for the step in progress to end: after RemoveJob returns,
    // no step of that job runs. So a step must never wait for a thread that adds or
    // removes a job. A new job's first step comes at once.
    bool AddJob(CDaisyJob* job);
    bool RemoveJob(CDaisyJob* job);

    // Ends the thread's wait at once: a job that was idle has work again.
    void WakeNow();

    int32_t GetJobCount() const { return m_jobCount.load(std::memory_order_relaxed); }

protected:
    void Tick(ThreadTickCtx& ctx) override;

private:
    using JobList = CPoolList<CDaisyJob*>;

    int32_t m_level;
    // Held around every change of the queue or the thread entry and across each tick's
    // steps, which is what makes RemoveJob a barrier. Recursive, so a step may call in.
    CCritSection m_lock;
    ThreadEntry* m_thread = nullptr;
    JobList m_jobs;
    JobList::Node* m_next = nullptr;  // the tick's next job, moved on when that job goes
    std::atomic<int32_t> m_jobCount{0};
};

}  // namespace velmor
