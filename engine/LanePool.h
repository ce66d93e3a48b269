// CLanePool: a few worker threads that share out the lanes of one mixing tick with the
// thread that asks; Run returns once every lane is done. Handing out a tick neither
// allocates nor waits for a worker to wake: the asking thread takes lanes too.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace velmor {

class CLanePool {
public:
    using Task = void (*)(void* context, int32_t index);

    // threads: how many run tasks, the asking thread included; 0 sizes the pool to the
    // processors this process may use.
    explicit CLanePool(int32_t threads = 0);
    ~CLanePool();
    CLanePool(const CLanePool&) = delete;
    CLanePool& operator=(const CLanePool&) = delete;

    int32_t GetThreads() const { return int32_t(m_workers.size()) + 1; }
    // Runs task(context, i) for every i in 0..count-1, each once, and returns when all
    // have returned. One caller at a time.
    void Run(int32_t count, Task task, void* context);

    // Processors the process may run on (its affinity), at least 1.
    static int32_t UsableProcessors();

private:
    void Work();
    // Takes tasks of the current round until none is left; hold is locked around it.
    void Drain(std::unique_lock<std::mutex>& hold);

    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    uint64_t m_round = 0;
    bool m_quit = false;
    Task m_task = nullptr;
    void* m_context = nullptr;
    int32_t m_count = 0;
    int32_t m_next = 0;
    int32_t m_finished = 0;
};

}  // namespace velmor
