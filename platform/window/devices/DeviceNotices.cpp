/*
 * Turns device changes into posted kMsgDeviceChange messages. The mount, video node and disc
 * watches each run a CWatchThread that sleeps in poll with a wake event among its descriptors, so
 * a stop is one write to that event and a join. Mount and disc changes go to the main window
 * alone, with lParam pointing at a record from DeviceNotices_Record; node changes, which the sound
 * watch reports too, also go to the listeners and carry no pointer. The record table and the
 * listener list are reached from several threads, each under its own lock.
 */
#include "platform/window/devices/DeviceNotices.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/audio/SoundDeviceWatch.h"
#include "platform/cd/CdDrive.h"
#include "platform/fs/Mounts.h"
#include "platform/post/WindowPost.h"
#include "platform/text/WideText.h"
#include "platform/window/WinMessages.h"

namespace velmor {
namespace {

// The record's mountPoint points into the string beside it, so the two stay together in one heap
// object that is never moved.
struct KeptRecord {
    std::u16string mountPoint;
    DevVolumeRecord record;
};

std::mutex g_recordLock;
std::map<std::string, std::unique_ptr<KeptRecord>>& Records()
{
    static auto* records = new std::map<std::string, std::unique_ptr<KeptRecord>>;  // outlives late notices
    return *records;
}

std::vector<std::string> MountPoints()
{
    std::vector<std::string> points;
    for (const MountEntry& mount : Mount_List()) points.push_back(mount.mountPoint);
    return points;
}

std::mutex g_listenerLock;
std::vector<WindowId> g_listeners;

// Device nodes came or went: the main window and every window that asked hear of it.
void PostNodesChanged()
{
    // A main window that is also in the listener list gets the notice twice.
    Post_Message(Post_GetMainWindow(), kMsgDeviceChange, kDevEventNodesChanged, 0);
    // Held over the posts, so once DeviceNotices_RemoveListener has returned, no further notice to
    // that window starts here. The lock is not recursive: nothing called under it may add or
    // remove a listener.
    std::lock_guard lock(g_listenerLock);
    for (WindowId window : g_listeners) Post_Message(window, kMsgDeviceChange, kDevEventNodesChanged, 0);
}

void PostSoundChange(void*) { PostNodesChanged(); }

// A watch's thread and the event that ends it.
class CWatchThread {
public:
    ~CWatchThread() { Stop(); }
    // The event is made before the thread because run polls Wake() from its first step. Start
    // needs a stopped watch: assigning over a std::thread that is still joinable ends the process.
    bool Start(std::function<void()> run)
    {
        m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_wake < 0) return false;
        m_thread = std::thread(std::move(run));
        return true;
    }
    // The event is never read, so it stays readable and the thread sees it even when busy at the
    // time of the write. It is closed only after the join, else the thread could poll a closed or
    // reused descriptor. A second call does nothing.
    void Stop()
    {
        if (m_thread.joinable()) {
            const uint64_t one = 1;
            (void)!write(m_wake, &one, sizeof one);
            m_thread.join();
        }
        if (m_wake >= 0) close(m_wake);
        m_wake = -1;
    }
    int Wake() const { return m_wake; }

private:
    int m_wake = -1;
    std::thread m_thread;
};

// Cameras appear as /dev/videoN: the folder of every node is watched for those names.
class CVideoNodeWatch {
public:
    ~CVideoNodeWatch() { Stop(); }
    bool Start()
    {
        m_notify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        // A failure at any of the three steps goes through Stop, which copes with a thread that
        // never ran and a descriptor of -1.
        if (m_notify < 0 || inotify_add_watch(m_notify, "/dev", IN_CREATE | IN_DELETE) < 0 ||
            !m_thread.Start([this] { Run(); })) {
            Stop();
            return false;
        }
        return true;
    }
    void Stop()
    {
        // The thread goes first, since it reads m_notify until it has been joined.
        m_thread.Stop();
        if (m_notify >= 0) close(m_notify);
        m_notify = -1;
    }

private:
    void Run()
    {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            pollfd fds[2] = {{m_thread.Wake(), POLLIN, 0}, {m_notify, POLLIN, 0}};
            // A poll interrupted by a signal is simply repeated.
            if (poll(fds, 2, -1) < 0) continue;
            if (fds[0].revents) return;
            const ssize_t n = read(m_notify, buffer, sizeof buffer);
            bool video = false;
            // One read can return several events of varying length: each is a header followed by
            // len bytes of padded name. A failed read has n below zero and skips the loop.
            for (ssize_t at = 0; n > 0 && at + ssize_t(sizeof(inotify_event)) <= n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && std::string_view(event->name).starts_with("video")) video = true;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
            // One notice covers the whole batch, however many video nodes it names.
            if (video) PostNodesChanged();
        }
    }

    int m_notify = -1;
    CWatchThread m_thread;
};

// The mount table changes are signalled on the open table as an exceptional condition.
class CMountWatch {
public:
    ~CMountWatch() { Stop(); }
    bool Start()
    {
        m_table = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        if (m_table < 0) return false;
        // Listed after the table is opened, so a mount made in between still signals and shows up
        // in the next comparison. From the thread's start on, only the thread touches m_known.
        m_known = MountPoints();
        if (!m_thread.Start([this] { Run(); })) {
            Stop();
            return false;
        }
        return true;
    }
    void Stop()
    {
        m_thread.Stop();
        if (m_table >= 0) close(m_table);
        m_table = -1;
    }

private:
    void Run()
    {
        for (;;) {
            pollfd fds[2] = {{m_table, POLLPRI, 0}, {m_thread.Wake(), POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) return;
            if (!(fds[0].revents & (POLLPRI | POLLERR))) continue;
            // The signal does not say what changed, so the whole list is read again and compared
            // with the last one.
            std::vector<std::string> now = MountPoints();
            for (const MountChange& change : DeviceNotices_Diff(m_known, now))
                Post_Message(Post_GetMainWindow(), kMsgDeviceChange, change.arrival ? kDevEventArrival : kDevEventRemoved,
                             reinterpret_cast<intptr_t>(DeviceNotices_Record(change.mountPoint)));
            m_known = std::move(now);
        }
    }

    int m_table = -1;
    std::vector<std::string> m_known;
    CWatchThread m_thread;
};

// CD drives tell no one of a changed disc: each is asked once a second.
class CDiscWatch {
public:
    bool Start() { return m_thread.Start([this] { Run(); }); }
    void Stop() { m_thread.Stop(); }

private:
    void Run()
    {
        // The drives are opened on the thread and belong to it; the set is fixed until the watch
        // is started again.
        std::vector<std::unique_ptr<CCdDrive>> drives;
        for (const std::string& path : CCdDrive::DevicePaths())
            if (auto drive = CCdDrive::Open(path)) drives.push_back(std::move(drive));
        for (;;) {
            pollfd wake{m_thread.Wake(), POLLIN, 0};
            // The timeout is the clock: 0 after a second without a wake leads to the next round, a
            // positive result means Stop was called.
            if (poll(&wake, 1, 1000) > 0) return;
            for (auto& drive : drives) DeviceNotices_CheckDisc(*drive);
        }
    }

    CWatchThread m_thread;
};

CSoundDeviceWatch g_sound;
CMountWatch g_mounts;
CVideoNodeWatch g_video;
CDiscWatch g_discs;

}  // namespace

bool DeviceNotices_Start()
{
    // Each result is kept in a variable before the || below, which would otherwise skip the
    // remaining watches after the first success.
    const bool sound = g_sound.Start(CSoundDeviceWatch::kSoundDeviceFolder, PostSoundChange, nullptr);
    const bool mounts = g_mounts.Start();
    const bool discs = g_discs.Start();
    const bool video = g_video.Start();
    return sound || mounts || discs || video;
}

void DeviceNotices_Stop()
{
    g_sound.Stop();
    g_mounts.Stop();
    g_discs.Stop();
    g_video.Stop();
}

// Window 0 and a window already listed are ignored, so one removal is enough however often it was
// added.
void DeviceNotices_AddListener(WindowId window)
{
    std::lock_guard lock(g_listenerLock);
    if (window && std::find(g_listeners.begin(), g_listeners.end(), window) == g_listeners.end())
        g_listeners.push_back(window);
}

void DeviceNotices_RemoveListener(WindowId window)
{
    std::lock_guard lock(g_listenerLock);
    std::erase(g_listeners, window);
}

bool DeviceNotices_CheckDisc(CCdDrive& drive)
{
    // Only an answer of 1 counts as a change; any other posts nothing.
    if (drive.MediaChanged() != 1) return false;
    CdToc toc;
    // The table of contents is read just to learn whether there is a readable disc; its contents
    // are dropped. The record posted names the drive's path in place of a mount point.
    const bool present = drive.ReadToc(toc);
    Post_Message(Post_GetMainWindow(), kMsgDeviceChange, present ? kDevEventArrival : kDevEventRemoved,
                 reinterpret_cast<intptr_t>(DeviceNotices_Record(drive.GetPath())));
    return true;
}

// Compares by name alone: a second mount on a point already listed is no change, and unmounting
// one of two is none either. From {a, b} to {b, c} gives c arriving, then a leaving.
std::vector<MountChange> DeviceNotices_Diff(const std::vector<std::string>& before,
                                            const std::vector<std::string>& after)
{
    std::vector<MountChange> changes;
    auto has = [](const std::vector<std::string>& list, const std::string& point) {
        return std::find(list.begin(), list.end(), point) != list.end();
    };
    for (const std::string& point : after)
        if (!has(before, point)) changes.push_back({point, true});
    for (const std::string& point : before)
        if (!has(after, point)) changes.push_back({point, false});
    return changes;
}

// Called from the mount and the disc thread. The first call for a name builds its record and later
// ones return the same pointer, so the table grows only with the number of different names.
const DevVolumeRecord* DeviceNotices_Record(const std::string& mountPoint)
{
    std::lock_guard<std::mutex> lock(g_recordLock);
    std::unique_ptr<KeptRecord>& kept = Records()[mountPoint];
    if (!kept) {
        kept = std::make_unique<KeptRecord>();
        kept->mountPoint = Wide_FromAnsi(mountPoint);
        // Taken after the string has its final value, since assigning to it could move its
        // characters.
        kept->record.mountPoint = kept->mountPoint.c_str();
    }
    return &kept->record;
}

}  // namespace velmor
