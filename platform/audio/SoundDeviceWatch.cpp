/*
 * Runs a thread that sleeps in poll on two descriptors: inotify for changes in the folder, and an
 * eventfd that Stop writes to end it. The parent is watched as well, so the folder may be missing
 * at the start or vanish and return. Stop joins the thread, so the callback must not call it.
 */
#include "platform/audio/SoundDeviceWatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>

namespace velmor {

namespace {

constexpr uint32_t kEntryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

}  // namespace

bool CSoundDeviceWatch::Start(const std::string& folder, Callback callback, void* user)
{
    Stop();
    if (!callback || folder.empty()) return false;
    m_folder = folder;
    while (m_folder.size() > 1 && m_folder.back() == '/') m_folder.pop_back();
    const size_t slash = m_folder.rfind('/');
    // "/dev/snd" gives parent "/dev" and name "snd"; "/snd" gives "/", and a bare "snd" gives ".".
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : m_folder.substr(0, slash);
    m_name = slash == std::string::npos ? m_folder : m_folder.substr(slash + 1);
    m_notify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_notify < 0 || m_wake < 0) {
        Stop();
        return false;
    }
    // Fails when the folder does not exist yet; the parent's watch alone is then enough, and Run
    // adds this one when the folder appears.
    m_folderWatch = inotify_add_watch(m_notify, m_folder.c_str(), kEntryEvents | IN_ONLYDIR);
    m_parentWatch = inotify_add_watch(m_notify, parent.c_str(), kEntryEvents | IN_ONLYDIR);
    if (m_folderWatch < 0 && m_parentWatch < 0) {
        Stop();
        return false;
    }
    // Set before the thread starts, since Run reads them without a lock.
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
    m_notify = m_wake = m_folderWatch = m_parentWatch = -1;
}

void CSoundDeviceWatch::Run()
{
    alignas(inotify_event) char events[4096];
    for (;;) {
        pollfd fds[2] = {{m_notify, POLLIN, 0}, {m_wake, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        // Checked before the events are read, so a stop wins over pending changes.
        if (fds[1].revents) return;
        bool changed = false;
        ssize_t n;
        // Reads until the non-blocking descriptor is empty, so a burst of events ends in one
        // callback.
        while ((n = read(m_notify, events, sizeof events)) > 0) {
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                // Records vary in length with their name. Stepping on here keeps the continue
                // below from looping on the same one.
                at += ssize_t(sizeof(inotify_event) + e->len);
                if (e->wd == m_folderWatch && !(e->mask & IN_IGNORED)) changed = true;
                if (e->wd != m_parentWatch || e->len == 0 || m_name != e->name) continue;
                // The folder itself came or went.
                changed = true;
                // A watch follows the directory itself, not its path, so a newly made folder needs
                // a new one.
                if (e->mask & (IN_CREATE | IN_MOVED_TO))
                    m_folderWatch = inotify_add_watch(m_notify, m_folder.c_str(), kEntryEvents | IN_ONLYDIR);
            }
        }
        if (changed) m_callback(m_user);
    }
}

}  // namespace velmor
