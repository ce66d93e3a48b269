// A parse job for the parsing manager's tests: a fixed number of steps, held (running
// without progress), failing every time, or waiting in its preparation.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "analysis/ParseJob.h"

namespace velmor::test {

// A job of a fixed number of steps; it can be held (it runs without progress), made to
// fail every time, or given a start progress.
class CWorkJob : public CParseJob {
public:
    CWorkJob(const CStr& path, int32_t kind, int steps = 4) : CParseJob(path, kind), m_steps(steps) {}
    explicit CWorkJob(int steps = 4) : CWorkJob(CStr(u"/media/still.png"), kParseImage, steps) {}

    void Prepare(const CStr& folder) override
    {
        ++prepared;
        for (int i = 0; i < 10000 && holdPrepare; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        CParseJob::Prepare(folder);
    }
    void Step(double now, uint32_t paused) override
    {
        CCritLock lock(m_lock);
        if (IsRemote()) {
            UpdateProgress(now, 0, 0, 0);
            return;
        }
        const int32_t state = GetState() == kJobPending || GetState() == kJobFailed ? kJobRunning : GetState();
        if (paused || hold) {
            UpdateProgress(now, paused, state, GetProgress());
            return;
        }
        ++steps;
        if (fail) {
            UpdateProgress(now, 0, kJobFailed, 0);
            return;
        }
        const float progress = std::min(100.0f, GetProgress() + 100.0f / float(m_steps));
        UpdateProgress(now, 0, progress >= 100.0f ? kJobFinalising : kJobRunning, progress);
    }

    std::atomic<bool> hold{false};
    std::atomic<bool> holdPrepare{false};  // the preparation waits (10 s at most)
    std::atomic<bool> fail{false};
    std::atomic<int> prepared{0};
    std::atomic<int> steps{0};

private:
    int m_steps;
};

}  // namespace velmor::test
