/*
 * Shares numbered tasks between worker threads and the calling thread. Run publishes a round under
 * the mutex and wakes the workers; they and the caller take indices in Drain, and whoever finishes
 * the last task signals the waiting caller.
 */
#include "engine/LanePool.h"

#include <sched.h>

#include <algorithm>

namespace velmor {

int32_t CLanePool::UsableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
    return int32_t(std::max(1u, std::thread::hardware_concurrency()));
}

CLanePool::CLanePool(int32_t threads)
{
    if (threads <= 0) threads = UsableProcessors();
    // More threads than lanes a mix plays at once would only wait.
    threads = std::clamp(threads, 1, 16);
    m_workers.reserve(size_t(threads - 1));
    // The caller counts as one thread: 4 threads start 3 workers, and 1 starts none, so Run loops
    // by itself.
    for (int32_t i = 1; i < threads; ++i) m_workers.emplace_back([this] { Work(); });
}

CLanePool::~CLanePool()
{
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    for (auto& worker : m_workers) worker.join();
}

void CLanePool::Drain(std::unique_lock<std::mutex>& hold)
{
    // A worker that wakes after the round is over finds m_next equal to m_count and never touches
    // the cleared task.
    while (m_next < m_count) {
        const int32_t index = m_next++;
        // Copied under the lock, which is released while the task runs so that others can take the
        // next index.
        const Task task = m_task;
        void* context = m_context;
        hold.unlock();
        task(context, index);
        hold.lock();
        if (++m_finished == m_count) m_done.notify_all();
    }
}

void CLanePool::Work()
{
    std::unique_lock<std::mutex> hold(m_mutex);
    uint64_t seen = m_round;
    for (;;) {
        m_wake.wait(hold, [&] { return m_quit || m_round != seen; });
        if (m_quit) return;
        seen = m_round;
        Drain(hold);
    }
}

void CLanePool::Run(int32_t count, Task task, void* context)
{
    if (count <= 0 || !task) return;
    if (m_workers.empty() || count == 1) {
        for (int32_t i = 0; i < count; ++i) task(context, i);
        return;
    }
    std::unique_lock<std::mutex> hold(m_mutex);
    m_task = task;
    m_context = context;
    m_count = count;
    m_next = 0;
    m_finished = 0;
    ++m_round;
    m_wake.notify_all();
    Drain(hold);
    m_done.wait(hold, [&] { return m_finished == m_count; });
    m_task = nullptr;
    m_context = nullptr;
}

}  // namespace velmor
