/*
 * Turns inotify events below the registered roots into added and removed notices for media files.
 * Start records a root and places a kernel watch on its folder, or on its whole tree when
 * recursive; m_wds leads from each watch descriptor back to the root and local path. Task drains
 * the kernel's queue, extends the watches to new subfolders, and sends named events through
 * NoticePath and FilterChange before queueing them. m_lock guards the maps and the options.
 */
#include "browser/drivemon/DriveMonRootWatcher.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>

#include "browser/drivemon/DriveMon.h"
#include "foundation/FilePath.h"
#include "foundation/Log.h"
#include "foundation/SysInfo.h"
#include "foundation/SysTimer.h"
#include "media/FileTypes.h"

namespace velmor {
namespace {

// Content changes are not requested, so a file rewritten in place gives no event. The last two
// flags make the kernel refuse files and symbolic links.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW;

void RunTask(double, void* user) { static_cast<CDriveMonRootWatcher*>(user)->Task(); }

// Strictly below: for the folder "/a/b", "/a/b/c" matches, while "/a/bc" and "/a/b" itself do not.
// The folder must come without a trailing slash.
bool IsUnder(const CStr& path, const CStr& folder)
{
    const int n = folder.GetLength();
    return n > 0 && path.GetLength() > n && path.Left(n).Compare(folder) == 0 && path[n] == u'/';
}

}  // namespace

CDriveMonRootWatcher::CDriveMonRootWatcher(bool registerTask)
{
    // Task reads until nothing is left, so a blocking descriptor would hang it with m_lock held.
    // If this fails, roots are still recorded but AddFolder and Task do nothing.
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (registerTask) m_registered = PeriodicMaint_Register(this, &RunTask);
}

CDriveMonRootWatcher::~CDriveMonRootWatcher()
{
    if (m_registered) PeriodicMaint_Unregister(&RunTask);
    CCritLock lock(m_lock);
    m_wds.clear();
    m_roots.clear();
    if (m_fd >= 0) close(m_fd);  // drops every watch
}

void CDriveMonRootWatcher::SetMonitoring(bool local, bool network)
{
    CCritLock lock(m_lock);
    m_monitorLocal = local ? 1 : 0;
    m_monitorNetwork = network ? 1 : 0;
}

bool CDriveMonRootWatcher::GetMonitorLocal()
{
    CCritLock lock(m_lock);
    return m_monitorLocal != 0;
}

bool CDriveMonRootWatcher::GetMonitorNetwork()
{
    CCritLock lock(m_lock);
    return m_monitorNetwork != 0;
}

// The caller holds m_lock and must not keep the pointer past Remove. Share names ignore case,
// local paths do not; key is written only on a match.
CDriveMonRootWatcher::Root* CDriveMonRootWatcher::FindRoot(const CStr& root, int* key)
{
    const bool share = root.GetLength() >= 2 && root[0] == u'/' && root[1] == u'/';
    for (auto& [k, r] : m_roots) {
        if (share ? r.root.CompareNoCase(root) != 0 : r.root.Compare(root) != 0) continue;
        if (key) *key = k;
        return &r;
    }
    return nullptr;
}

size_t CDriveMonRootWatcher::TreeFolders() const
{
    size_t n = 0;
    for (const auto& [k, r] : m_roots)
        if (r.recursive) n += r.folders;
    return n;
}

// The root must already be in m_roots, or the count below would create an empty one.
bool CDriveMonRootWatcher::AddFolder(int rootKey, const std::string& folder)
{
    if (m_fd < 0) return false;
    const int wd = inotify_add_watch(m_fd, folder.c_str(), kWatchMask);
    if (wd < 0) return false;
    // The kernel returns the same descriptor for a folder it already watches. The entry then takes
    // the new path without being counted twice, which is how a renamed folder gets its current
    // name.
    auto [it, added] = m_wds.insert_or_assign(wd, Wd{rootKey, folder});
    (void)it;
    if (added) ++m_roots[rootKey].folders;
    return true;
}

void CDriveMonRootWatcher::AddTree(int rootKey, const std::string& folder)
{
    std::deque<std::string> queue{folder};
    while (!queue.empty()) {
        // The limit is shared by all recursive roots. The walk goes level by level, so the deepest
        // folders of a tree are the ones left out.
        if (TreeFolders() >= kDriveMonMaxTreeFolders) {
            if (!m_capLogged)
                Log_Write(0, "CDriveMonRootWatcher::AddTree", __LINE__,
                          u"Folder watch limit of %d reached: folders beyond it are not watched",
                          int(kDriveMonMaxTreeFolders));
            m_capLogged = true;
            return;
        }
        const std::string current = std::move(queue.front());
        queue.pop_front();
        // The watch is placed before the folder is read, so a subfolder created in between is
        // still reported by an event. A folder that cannot be watched is skipped with its subtree,
        // and the walk goes on.
        if (!AddFolder(rootKey, current)) continue;
        DIR* dir = opendir(current.c_str());
        if (!dir) continue;
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            const std::string child = current == "/" ? "/" + name : current + "/" + name;
            bool isDir = entry->d_type == DT_DIR;
            // Some file systems do not fill in the type. lstat does not follow links, so linked
            // folders stay out and cannot cause a loop.
            if (entry->d_type == DT_UNKNOWN) {
                struct stat st {};
                isDir = lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            }
            if (isDir) queue.push_back(child);
        }
        closedir(dir);
    }
}

void CDriveMonRootWatcher::Start(const CStr& root, const std::string& localPath, bool network, bool recursive)
{
    CCritLock lock(m_lock);
    if (FindRoot(root, nullptr)) return;
    const int key = m_nextRoot++;
    m_roots[key] = Root{root, localPath, network, recursive, 0};
    // A root without a local path stays recorded: IsWatched is true and its folder count is 0.
    if (localPath.empty()) return;
    if (recursive) AddTree(key, localPath);
    else AddFolder(key, localPath);
}

void CDriveMonRootWatcher::Remove(const CStr& root)
{
    CCritLock lock(m_lock);
    int key = 0;
    if (!FindRoot(root, &key)) return;
    for (auto it = m_wds.begin(); it != m_wds.end();) {
        if (it->second.root != key) {
            ++it;
            continue;
        }
        // Events still queued for this descriptor are dropped by Task, which no longer finds it in
        // m_wds.
        inotify_rm_watch(m_fd, it->first);
        it = m_wds.erase(it);
    }
    m_roots.erase(key);
}

bool CDriveMonRootWatcher::IsWatched(const CStr& root)
{
    CCritLock lock(m_lock);
    return FindRoot(root, nullptr) != nullptr;
}

size_t CDriveMonRootWatcher::GetFolderCount(const CStr& root)
{
    CCritLock lock(m_lock);
    const Root* r = FindRoot(root, nullptr);
    return r ? r->folders : 0;
}

// With the root "//nas/music" mounted at "/mnt/m", "/mnt/m/a/b.mp3" becomes "//nas/music/a/b.mp3".
CStr CDriveMonRootWatcher::NoticePath(const Root& root, const std::string& local) const
{
    // A share's changes are named below the share's own name.
    if (root.network && local.compare(0, root.local.size(), root.local) == 0)
        return root.root + CStr(local.substr(root.local.size()).c_str());
    return CStr(local.c_str());
}

int32_t CDriveMonRootWatcher::FilterChange(bool network, DriveMonAction action, const CStr& path, bool folder)
{
    {
        // Task already holds m_lock when it calls this, so the lock must allow the same thread to
        // enter again.
        CCritLock lock(m_lock);
        if (!(network ? m_monitorNetwork : m_monitorLocal)) return 0;
    }
    if (folder || CMediaFileType().FromPath(path) < 0) return 0;
    if (SysInfo_IsRecycleBinPath(CFilePathPtr(path))) return 0;
    const CFilePathPtr system = SysInfo_GetWindowsFolder();
    if (!system.IsNull() && IsUnder(path, system.GetText())) return 0;
    switch (action) {
    case DriveMonAction::Added:
    case DriveMonAction::RenamedNew: {
        const int slash = path.ReverseFind(u'/');
        // Only additions look at the leading dot: renaming ".x.mp3" to "x.mp3" gives a removal of
        // the old name and an addition of the new one.
        const bool hidden = slash + 1 < path.GetLength() && path[slash + 1] == u'.';
        return hidden ? 0 : kDriveMonFileAdded;
    }
    case DriveMonAction::Removed:
    case DriveMonAction::RenamedOld: return kDriveMonFileRemoved;
    default: return 0;
    }
}

// Events are read and dropped even while monitoring is off, so turning it on later does not
// release a backlog, and new subfolders are still picked up.
void CDriveMonRootWatcher::Task()
{
    CCritLock lock(m_lock);
    if (m_fd < 0) return;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n <= 0) return;  // EAGAIN: drained
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Events vary in length: a 16-byte header with a 16-byte padded name moves on by 32.
            // Advancing here lets each continue below reach the next event.
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                // The kernel's queue overflowed: those changes are lost, as designed.
                Log_Write(1, "CDriveMonRootWatcher::Task", __LINE__, u"Change queue overflowed");
                continue;
            }
            auto wd = m_wds.find(event->wd);
            if (wd == m_wds.end()) continue;
            // The kernel has already ended this watch, for instance because the folder was
            // deleted, so only the bookkeeping is left to undo.
            if (event->mask & IN_IGNORED) {
                auto root = m_roots.find(wd->second.root);
                if (root != m_roots.end() && root->second.folders) --root->second.folders;
                m_wds.erase(wd);
                continue;
            }
            // Without a name the event concerns the watched folder itself, not an entry in it.
            if (!event->len) continue;
            auto rootIt = m_roots.find(wd->second.root);
            if (rootIt == m_roots.end()) continue;
            const Root& root = rootIt->second;
            // Built before AddTree adds to m_wds, because wd points into that map.
            const std::string local =
                (wd->second.local == "/" ? std::string() : wd->second.local) + "/" + event->name;
            const bool folder = event->mask & IN_ISDIR;
            if (folder && root.recursive && (event->mask & (IN_CREATE | IN_MOVED_TO))) AddTree(rootIt->first, local);
            DriveMonAction action = DriveMonAction::Modified;
            // A rename arrives as two separate events that are not paired, so a file moved in from
            // outside the watched folders is simply an addition.
            if (event->mask & IN_CREATE) action = DriveMonAction::Added;
            else if (event->mask & IN_MOVED_TO) action = DriveMonAction::RenamedNew;
            else if (event->mask & IN_DELETE) action = DriveMonAction::Removed;
            else if (event->mask & IN_MOVED_FROM) action = DriveMonAction::RenamedOld;
            const CStr path = NoticePath(root, local);
            if (const int32_t code = FilterChange(root.network, action, path, folder))
                DriveMon_QueueFileEvent(path, code);
        }
    }
}

}  // namespace velmor
