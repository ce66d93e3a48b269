#include "browser/DirViewPool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/SysInfo.h"

namespace velmor {

namespace {

class Pool {
public:
    Pool()
    {
        const int32_t count = std::max<int32_t>(1, SysInfo_GetProcessorCount());
        for (int32_t i = 0; i < count; ++i) m_threads.emplace_back([this] { Run(); });
    }
    ~Pool()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (std::thread& thread : m_threads) thread.join();
    }

    void Queue(DirViewPoolJob* job)
    {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(job);
        }
        m_wake.notify_one();
    }

    bool Unqueue(DirViewPoolJob* job)
    {
        std::lock_guard lock(m_mutex);
        auto found = std::find(m_jobs.begin(), m_jobs.end(), job);
        if (found == m_jobs.end()) return false;
        m_jobs.erase(found);
        return true;
    }

    int32_t GetThreadCount() const { return int32_t(m_threads.size()); }

private:
    void Run()
    {
        for (;;) {
            DirViewPoolJob* job = nullptr;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                // Queued jobs still run at the end: their owners wait for them.
                if (m_jobs.empty()) return;
                job = m_jobs.front();
                m_jobs.pop_front();
            }
            job->run(job->user);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<DirViewPoolJob*> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

// Never destroyed: a pool thread that touched a library with thread-local state (Qt's
// locale and text code) would otherwise end after that library's globals were gone at
// exit and crash in its thread-local destructor. Owners wait for their jobs before they
// go, so nothing runs at exit; the idle threads end with the process.
Pool& ThePool()
{
    static Pool& pool = *new Pool;
    return pool;
}

}  // namespace

void DirViewPool_Queue(DirViewPoolJob* job) { ThePool().Queue(job); }
bool DirViewPool_Unqueue(DirViewPoolJob* job) { return ThePool().Unqueue(job); }
int32_t DirViewPool_GetThreadCount() { return ThePool().GetThreadCount(); }

}  // namespace velmor
