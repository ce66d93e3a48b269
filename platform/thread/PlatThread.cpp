/*
 * Starts detached threads and adjusts their scheduling through the system thread id. The shared
 * handle carries that id and the end event, and both the thread and its owners keep it alive.
 */
#include "platform/thread/PlatThread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

namespace velmor {

PlatThreadPtr PlatThread_Start(std::function<void()> body, const char* name)
{
    auto handle = std::make_shared<PlatThreadHandle>();
    PlatEvent started(true, false);
    // Linux limits a thread name to 16 bytes with its terminator and refuses longer ones.
    std::string threadName = name ? std::string(name).substr(0, 15) : std::string();
    try {
        std::thread t([handle, &started, threadName, body = std::move(body)]() mutable {
            handle->m_tid.store(int(syscall(SYS_gettid)));
            if (!threadName.empty()) pthread_setname_np(pthread_self(), threadName.c_str());
            started.Set();
            body();
            body = nullptr;  // release what the body holds before the end is marked
            handle->m_ended.Set();
        });
        t.detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    // The thread refers to started on this stack, so the call must stay until it is set. It also
    // means the returned handle already has its system id.
    started.Wait(kWaitForever);
    return handle;
}

bool PlatThread_SetPriority(const PlatThreadHandle& thread, int level)
{
    static const int kNice[7] = {19, 10, 5, 0, -5, -10, -15};
    int nice = (level >= 0 && level <= 6) ? kNice[level] : 0;
    int tid = thread.SystemId();
    if (tid == 0 || thread.HasEnded()) return false;
    // Raising above normal needs a privilege the process may lack; step down until allowed.
    for (int n = nice;; ++n) {
        if (setpriority(PRIO_PROCESS, id_t(tid), n) == 0) break;
        if ((errno != EACCES && errno != EPERM) || n >= 0) break;
    }
    return true;
}

void PlatThread_PinToFirstCpu(const PlatThreadHandle& thread)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(0, &set);
    if (thread.SystemId() != 0) sched_setaffinity(thread.SystemId(), sizeof set, &set);
}

void PlatThread_Yield() { sched_yield(); }

}  // namespace velmor
