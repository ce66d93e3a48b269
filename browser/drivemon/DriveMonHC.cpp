/*
 * Finds changes in watched folders by comparing a fresh listing with the entries remembered from
 * the last one. Watch registers a folder, or raises its use count, and hands back the remembered
 * entries; Unwatch lowers the count and drops the watch at zero. On the worker thread Tick runs
 * Poll, which calls Rescan for the watches whose option is on, and Rescan calls List, which queues
 * the notices, when the folder may have changed. m_listLock guards the list and the options, while
 * each watch has its own lock for its contents. Code holding both takes the list lock first.
 */
#include "browser/drivemon/DriveMonHC.h"

#include <algorithm>

#include "browser/drivemon/DriveMon.h"
#include "foundation/DirEnum.h"
#include "foundation/FileSys.h"
#include "media/FileTypes.h"
#include "platform/fs/FileAttributes.h"
#include "platform/fs/Mounts.h"

namespace velmor {
namespace {

// A new file needs two matching polls, so its notice comes at least one interval after it is first
// seen.
constexpr int32_t kPollMs = 2000;

bool IsShareText(const CStr& path)
{
    return path.GetLength() >= 2 && path[0] == u'/' && path[1] == u'/';
}

// The local path a folder is read through: a share's through its mount.
std::string LocalPath(const CStr& path)
{
    const std::string text = path.ToUtf8();
    return IsShareText(path) ? Mount_ResolveShare(text) : text;
}

bool IsFolder(const std::string& local)
{
    const uint32_t attributes = local.empty() ? kFileAttrInvalid : Fs_GetAttributes(local);
    return attributes != kFileAttrInvalid && (attributes & kFileAttrDirectory);
}

// Adds a slash only where the folder lacks one: "/" and "a.mp3" give "/a.mp3", "/m" and "a.mp3"
// give "/m/a.mp3".
CStr Join(const CStr& folder, const std::u16string& name)
{
    CStr path = folder;
    if (path.IsEmpty() || path[path.GetLength() - 1] != u'/') path += u"/";
    return path + CStr(name.c_str());
}

}  // namespace

CDriveMonHC::CDriveMonHC(bool startThread) : CThreadBase(u"CDriveMonHC", false)
{
    if (startThread) Start(1);
}

CDriveMonHC::~CDriveMonHC()
{
    // The worker stops before the list is cleared, because its Tick uses these members through
    // Poll. m_listLock is not yet held here, since a round in progress needs it to finish.
    StopAll();
    CCritLock lock(m_listLock);
    m_watches.clear();
}

void CDriveMonHC::SetMonitoring(bool local, bool network)
{
    // Poll copies both options under this lock, so a change applies from the next round.
    CCritLock lock(m_listLock);
    m_monitorLocal = local ? 1 : 0;
    m_monitorNetwork = network ? 1 : 0;
}

bool CDriveMonHC::GetMonitorLocal()
{
    CCritLock lock(m_listLock);
    return m_monitorLocal != 0;
}

bool CDriveMonHC::GetMonitorNetwork()
{
    CCritLock lock(m_listLock);
    return m_monitorNetwork != 0;
}

bool CDriveMonHC::PassesFilter(const CStr& name, bool folder)
{
    if (name.IsEmpty() || name[0] == u'.') return false;  // dots and hidden names
    if (folder) return true;
    return CMediaFileType().FromPath(name) >= 0;
}

// The caller holds m_listLock. The comparison is exact, so two spellings of one folder get
// separate watches.
std::shared_ptr<CDriveMonHC::FolderWatch> CDriveMonHC::Find(const CStr& path)
{
    for (const auto& watch : m_watches)
        if (watch->path.Compare(path) == 0) return watch;
    return nullptr;
}

void CDriveMonHC::List(FolderWatch& watch, bool initial)
{
    // Entries still present are marked again during the pass; those left at 0 are removed at the
    // end.
    for (auto& [name, entry] : watch.entries) entry.seen = 0;
    const std::string local = LocalPath(watch.path);
    CFileDirEnum files(CStr(local.c_str()));
    if (!local.empty() && files.Open(CStr(u"*"))) {
        while (files.Next()) {
            if (files.IsDots() || files.IsHidden() || files.IsSystem()) continue;
            const bool folder = files.IsDirectory();
            if (!PassesFilter(files.GetName(), folder)) continue;
            const std::u16string name(files.GetName().GetString(), size_t(files.GetName().GetLength()));
            auto known = watch.entries.find(name);
            if (known != watch.entries.end()) {
                // The entry keeps seen at 0, so the loop below reports it removed in this same
                // pass. A name that turned from a file into a folder is one such case.
                if (known->second.attributes != files.GetAttributes()) continue;  // removed now, added later
                known->second.seen = 1;
                if (known->second.writeTime != files.GetWriteTime()) {
                    known->second.writeTime = files.GetWriteTime();
                    if (!folder) DriveMon_QueueFileEvent(Join(watch.path, name), kDriveMonFileModified);
                }
                continue;
            }
            if (!initial && !folder) {
                // A file being copied in opens fine here, so it counts only once its
                // size and time stayed the same between two polls.
                Pending now{files.GetWriteTime(), files.GetSize()};
                // With sizes of 4, 9 and 9 MB on three polls and the same time on the last two,
                // the file waits twice and is added on the third.
                auto waiting = watch.pending.find(name);
                if (waiting == watch.pending.end() || waiting->second.writeTime != now.writeTime ||
                    waiting->second.size != now.size) {
                    watch.pending[name] = now;
                    // Rescan stored the folder's time just before this call. Clearing it makes the
                    // next poll list again even if that time stays the same; otherwise the waiting
                    // file would not be looked at.
                    watch.folderTime = 0;
                    continue;
                }
                watch.pending.erase(waiting);
            }
            watch.entries[name] = Entry{files.GetWriteTime(), files.GetAttributes(), 1};
            if (!initial) DriveMon_QueueFileEvent(Join(watch.path, name), kDriveMonFileAdded);
        }
    }
    if (initial) return;
    for (auto it = watch.entries.begin(); it != watch.entries.end();) {
        if (it->second.seen) {
            ++it;
            continue;
        }
        DriveMon_QueueFileEvent(Join(watch.path, it->first), kDriveMonFileRemoved);
        it = watch.entries.erase(it);
    }
    // A file that went while still being written never counted.
    for (auto it = watch.pending.begin(); it != watch.pending.end();)
        it = File_GetWriteTime(Join(watch.path, it->first)) ? std::next(it) : watch.pending.erase(it);
}

bool CDriveMonHC::Watch(const CFilePathPtr& folder, std::vector<CFilePathPtr>& entries, bool watchAlways)
{
    entries.clear();
    if (folder.IsNull()) return false;
    const CStr path = folder.GetText();
    const std::string local = LocalPath(path);
    if (!IsFolder(local)) return false;

    std::shared_ptr<FolderWatch> watch;
    bool fresh = false;
    {
        CCritLock listLock(m_listLock);
        watch = Find(path);
        if (watch) {
            CCritLock watchLock(watch->lock);
            ++watch->useCount;
            // Stays set once one view asks for it, until the watch itself is dropped.
            if (watchAlways) watch->watchAlways = 1;
        } else {
            watch = std::make_shared<FolderWatch>();
            watch->path = path;
            watch->watchAlways = watchAlways ? 1 : 0;
            const std::vector<MountEntry> mounts = Mount_List();
            const std::string root = Mount_FindRoot(mounts, local);
            std::string fsType;
            // A folder with an ordinary local path also counts as a share when its mount has a
            // share name, and then follows the network option in Poll.
            bool share = IsShareText(path);
            for (const MountEntry& m : mounts)
                if (m.mountPoint == root) {
                    fsType = m.fsType;
                    share = share || !Mount_ShareName(m).empty();
                }
            watch->network = share ? 1 : 0;
            watch->everyPoll = (root == local || share || DriveMon_FsKind(fsType) == kDriveMonFsFat) ? 1 : 0;
            m_watches.push_back(watch);
            fresh = true;
        }
    }
    CCritLock watchLock(watch->lock);
    if (fresh) {
        // Read before the listing, so that a change made while List runs shows as a different time
        // at the next poll. Read afterwards, it could hide that change.
        watch->folderTime = File_GetWriteTime(CStr(local.c_str()));
        List(*watch, true);
    }
    // The map orders names by UTF-16 code unit, so "B" comes before "a".
    for (const auto& [name, entry] : watch->entries) entries.emplace_back(Join(path, name), entry.attributes);
    return true;
}

void CDriveMonHC::Unwatch(const CFilePathPtr& folder)
{
    if (folder.IsNull()) return;
    CCritLock listLock(m_listLock);
    std::shared_ptr<FolderWatch> watch = Find(folder.GetText());
    if (!watch) return;
    {
        CCritLock watchLock(watch->lock);
        // With two views, the first call stops here at 1 and the second reaches 0 and drops the
        // watch.
        if (--watch->useCount > 0) return;
    }
    m_watches.erase(std::find(m_watches.begin(), m_watches.end(), watch));
}

int32_t CDriveMonHC::GetUseCount(const CStr& folder)
{
    CCritLock listLock(m_listLock);
    std::shared_ptr<FolderWatch> watch = Find(folder);
    if (!watch) return 0;
    CCritLock watchLock(watch->lock);
    return watch->useCount;
}

// The caller holds the watch's lock. Without everyPoll, an unchanged folder time skips the
// listing; with it, the folder only has to exist to be listed.
bool CDriveMonHC::Rescan(FolderWatch& watch)
{
    if (!watch.everyPoll) {
        const FileTime time = File_GetWriteTime(CStr(LocalPath(watch.path).c_str()));
        if (time == 0) return false;
        if (time == watch.folderTime) return true;
        watch.folderTime = time;
    } else if (!IsFolder(LocalPath(watch.path))) {
        return false;
    }
    List(watch, false);
    return true;
}

void CDriveMonHC::Poll()
{
    // The copied pointers let the scans run without the list lock, and keep a watch alive if it is
    // unwatched during the round.
    std::vector<std::shared_ptr<FolderWatch>> watches;
    bool local = false;
    bool network = false;
    {
        CCritLock listLock(m_listLock);
        watches = m_watches;
        local = m_monitorLocal != 0;
        network = m_monitorNetwork != 0;
    }
    for (const std::shared_ptr<FolderWatch>& watch : watches) {
        bool gone = false;
        {
            CCritLock watchLock(watch->lock);
            if (!(watch->watchAlways || (watch->network ? network : local))) continue;
            gone = !Rescan(*watch);
        }
        if (!gone) continue;
        // The watch's lock is released by now. Taking the list lock while holding it would reverse
        // the order used in Watch and Unwatch and could deadlock.
        CCritLock listLock(m_listLock);
        auto it = std::find(m_watches.begin(), m_watches.end(), watch);
        if (it == m_watches.end()) continue;  // unwatched meanwhile
        // The watch goes whatever its use count, so the removal is queued once and later Unwatch
        // calls find nothing and return.
        m_watches.erase(it);
        DriveMon_QueueFileEvent(watch->path, kDriveMonFileRemoved);
    }
}

void CDriveMonHC::Tick(ThreadTickCtx& ctx)
{
    Poll();
    ctx.wait = kPollMs;
}

}  // namespace velmor
