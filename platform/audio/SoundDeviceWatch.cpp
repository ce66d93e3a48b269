#include "platform/audio/SoundDeviceWatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace velmor {

bool CSoundDeviceWatch::Start(const std::string& folder, Callback callback, void* user)
{
    Stop();
    if (!callback) return false;
    m_notify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_notify < 0 || m_wake < 0 ||
        inotify_add_watch(m_notify, folder.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR) < 0) {
        Stop();
        return false;
    }
    m_callback = callback;
    m_user = user;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void CSoundDeviceWatch::Stop()
{
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        if (write(m_wake, &one, sizeof one) != sizeof one) {
            // The counter cannot overflow from one write; the thread still wakes.
        }
        m_thread.join();
    }
    if (m_notify >= 0) close(m_notify);
    if (m_wake >= 0) close(m_wake);
    m_notify = m_wake = -1;
}

void CSoundDeviceWatch::Run()
{
    alignas(inotify_event) char events[4096];
    for (;;) {
        pollfd fds[2] = {{m_notify, POLLIN, 0}, {m_wake, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        bool changed = false;
        while (read(m_notify, events, sizeof events) > 0) changed = true;
        if (changed) m_callback(m_user);
    }
}

}  // namespace velmor
