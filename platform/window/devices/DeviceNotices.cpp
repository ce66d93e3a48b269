#include "platform/window/devices/DeviceNotices.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/audio/SoundDeviceWatch.h"
#include "platform/cd/CdDrive.h"
#include "platform/fs/Mounts.h"
#include "platform/post/WindowPost.h"
#include "platform/text/WideText.h"
#include "platform/window/WinMessages.h"

namespace velmor {
namespace {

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

void PostSoundChange(void*) { Post_Message(Post_GetMainWindow(), kMsgDeviceChange, kDevEventNodesChanged, 0); }

// The mount table changes are signalled on the open table as an exceptional condition.
class CMountWatch {
public:
    ~CMountWatch() { Stop(); }
    bool Start()
    {
        m_table = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_table < 0 || m_wake < 0) {
            Stop();
            return false;
        }
        m_known = MountPoints();
        m_thread = std::thread([this] { Run(); });
        return true;
    }
    void Stop()
    {
        if (m_thread.joinable()) {
            const uint64_t one = 1;
            (void)!write(m_wake, &one, sizeof one);
            m_thread.join();
        }
        if (m_table >= 0) close(m_table);
        if (m_wake >= 0) close(m_wake);
        m_table = m_wake = -1;
    }

private:
    void Run()
    {
        for (;;) {
            pollfd fds[2] = {{m_table, POLLPRI, 0}, {m_wake, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) return;
            if (!(fds[0].revents & (POLLPRI | POLLERR))) continue;
            std::vector<std::string> now = MountPoints();
            for (const MountChange& change : DeviceNotices_Diff(m_known, now))
                Post_Message(Post_GetMainWindow(), kMsgDeviceChange, change.arrival ? kDevEventArrival : kDevEventRemoved,
                             reinterpret_cast<intptr_t>(DeviceNotices_Record(change.mountPoint)));
            m_known = std::move(now);
        }
    }

    int m_table = -1;
    int m_wake = -1;
    std::vector<std::string> m_known;
    std::thread m_thread;
};

// CD drives tell no one of a changed disc: each is asked once a second.
class CDiscWatch {
public:
    ~CDiscWatch() { Stop(); }
    bool Start()
    {
        m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_wake < 0) return false;
        m_thread = std::thread([this] { Run(); });
        return true;
    }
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

private:
    void Run()
    {
        std::vector<std::unique_ptr<CCdDrive>> drives;
        for (const std::string& path : CCdDrive::DevicePaths())
            if (auto drive = CCdDrive::Open(path)) drives.push_back(std::move(drive));
        for (;;) {
            pollfd wake{m_wake, POLLIN, 0};
            if (poll(&wake, 1, 1000) > 0) return;
            for (auto& drive : drives) DeviceNotices_CheckDisc(*drive);
        }
    }

    int m_wake = -1;
    std::thread m_thread;
};

CSoundDeviceWatch g_sound;
CMountWatch g_mounts;
CDiscWatch g_discs;

}  // namespace

bool DeviceNotices_Start()
{
    const bool sound = g_sound.Start(CSoundDeviceWatch::kSoundDeviceFolder, PostSoundChange, nullptr);
    const bool mounts = g_mounts.Start();
    const bool discs = g_discs.Start();
    return sound || mounts || discs;
}

void DeviceNotices_Stop()
{
    g_sound.Stop();
    g_mounts.Stop();
    g_discs.Stop();
}

bool DeviceNotices_CheckDisc(CCdDrive& drive)
{
    if (drive.MediaChanged() != 1) return false;
    CdToc toc;
    const bool present = drive.ReadToc(toc);
    Post_Message(Post_GetMainWindow(), kMsgDeviceChange, present ? kDevEventArrival : kDevEventRemoved,
                 reinterpret_cast<intptr_t>(DeviceNotices_Record(drive.GetPath())));
    return true;
}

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

const DevVolumeRecord* DeviceNotices_Record(const std::string& mountPoint)
{
    std::lock_guard<std::mutex> lock(g_recordLock);
    std::unique_ptr<KeptRecord>& kept = Records()[mountPoint];
    if (!kept) {
        kept = std::make_unique<KeptRecord>();
        kept->mountPoint = Wide_FromAnsi(mountPoint);
        kept->record.mountPoint = kept->mountPoint.c_str();
    }
    return &kept->record;
}

}  // namespace velmor
