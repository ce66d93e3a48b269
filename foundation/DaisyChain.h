// CThreadDaisyChain: one worker thread that steps a queue of jobs, one step each per
// tick. Its thread runs exactly while the queue holds a job.
#pragma once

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

    // Both pause the chain's thread around the change, so they must not be called from
    // a job's own step. After RemoveJob returns, no step of that job runs.
    bool AddJob(CDaisyJob* job);
    bool RemoveJob(CDaisyJob* job);

    int32_t GetJobCount() const { return m_jobs.GetCount(); }

protected:
    void Tick(ThreadTickCtx& ctx) override;

private:
    int32_t m_level;
    ThreadEntry* m_thread = nullptr;
    CPoolList<CDaisyJob*> m_jobs;
};

}  // namespace velmor
