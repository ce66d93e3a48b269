#include "platform/instance/EndSignals.h"

#include <signal.h>

#include <atomic>
#include <ctime>
#include <thread>

namespace velmor {
namespace {

std::thread g_watcher;
std::atomic<bool> g_stop{false};

sigset_t EndSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

void EndSignals_Block()
{
    const sigset_t set = EndSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void EndSignals_Unblock()
{
    const sigset_t set = EndSet();
    // One that came while the program was ending already asked for what was done: taken
    // with its default action now, it would end a clean exit as killed.
    const timespec none{0, 0};
    while (sigtimedwait(&set, nullptr, &none) > 0) {}
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

bool EndSignals_Watch(void (*handler)())
{
    EndSignals_Stop();
    g_stop = false;
    g_watcher = std::thread([handler] {
        const sigset_t set = EndSet();
        const timespec poll{0, 100 * 1000 * 1000};
        while (!g_stop)
            if (sigtimedwait(&set, nullptr, &poll) > 0 && handler) handler();
    });
    return true;
}

void EndSignals_Stop()
{
    g_stop = true;
    if (g_watcher.joinable()) g_watcher.join();
}

}  // namespace velmor
