/*
 * Keeps the list of drives, shares and media folders and tells listeners about changes to them and
 * to files. File events and volume changes are only queued under their own locks;
 * DriveMon_DispatchEvents drains the queues on the UI thread, where the drive and listener lists
 * are used without a lock. Adding a drive updates the list, notifies and then starts its root
 * watch, while removing one takes these back. DriveMon_Init creates the watchers before it fills
 * the list, and DriveMon_Term empties the list before it destroys them. Without the watchers the
 * options, listings and disk space calls still work.
 */
#include "browser/drivemon/DriveMon.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

#include "browser/drivemon/DriveMonHC.h"
#include "browser/drivemon/DriveMonRootWatcher.h"
#include "browser/drivemon/DriveMonScanNW.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/CritSection.h"
#include "foundation/DirEnum.h"
#include "foundation/Exceptions.h"
#include "platform/folders/Folders.h"
#include "platform/fs/Mounts.h"
#include "platform/sysinfo/Volumes.h"
#include "shell/appopts/AppOpts.h"
#include "shell/settings/Registry.h"

namespace velmor {

namespace {

constexpr const char16_t* kRecordName = u"DriveMon_3";

// Plain strings: notices still queued at exit outlive the program's string manager.
struct QueuedNotice {
    std::u16string path;
    int32_t code;
};

// Guards g_notices alone and is never held while a listener runs.
CCritSection g_noticeLock;
std::vector<QueuedNotice> g_notices;

struct VolumeChange {
    std::u16string mountPoint;
    bool arrival;
};
// Guards g_volumeChanges alone.
CCritSection g_volumeLock;
std::vector<VolumeChange> g_volumeChanges;

// UI thread only.
std::vector<std::unique_ptr<CDriveMonDrive>> g_drives;
// Not owned: a listener has to remove itself before it is destroyed, as CScanTab does in its
// destructor.
std::vector<CDriveMonListener*> g_listeners;

// Null before DriveMon_Init and after DriveMon_Term, so each use checks first.
std::unique_ptr<CDriveMonHC> g_hc;
std::unique_ptr<CDriveMonRootWatcher> g_rootWatcher;
std::unique_ptr<CDriveMonScanNW> g_scanner;

// The options while the module is not running, and what its objects start with.
int32_t g_monitorLocal = 1;
int32_t g_monitorNetwork = 0;

bool IsShareText(const CStr& path)
{
    // "//nas/music" is a share, "/mnt/music" is a local path.
    return path.GetLength() >= 2 && path[0] == u'/' && path[1] == u'/';
}

bool SameRoot(const CStr& a, const CStr& b)
{
    // Share names ignore case; paths do not.
    if (IsShareText(a) && IsShareText(b)) return a.CompareNoCase(b.GetString()) == 0;
    // "/mnt/A" and "/mnt/a" are two roots, while "//NAS/Music" and "//nas/music" are one. A share
    // and a local path are compared exactly and so never match.
    return a.Compare(b) == 0;
}

void Notify(const CFilePathPtr& item, int32_t code)
{
    const CDriveMonNotice notice{item, code};
    // A copy: a listener may add or remove listeners while it is called.
    const std::vector<CDriveMonListener*> listeners = g_listeners;
    // Each listener is looked up in the live list again before its call, because an earlier one
    // may have removed and destroyed it. One added during the round first hears the next notice.
    for (CDriveMonListener* listener : listeners)
        if (std::find(g_listeners.begin(), g_listeners.end(), listener) != g_listeners.end())
            listener->OnDriveMonEvent(notice);
}

std::string LastComponent(const std::string& path)
{
    // "/media/u/STICK" gives "STICK". A trailing slash would give an empty name, so
    // DriveMon_AddLocalEntry strips it beforehand.
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void StartRootWatch(const CDriveMonDrive& drive, const std::string& local)
{
    if (!g_rootWatcher) return;
    // Mount roots alone; the user's media folders with everything below them.
    g_rootWatcher->Start(drive.root, local, drive.network != 0, drive.special != 0);
}

void ApplyOptions()
{
    // While the module is not running this does nothing and the values simply stay in the globals.
    if (g_hc) g_hc->SetMonitoring(g_monitorLocal != 0, g_monitorNetwork != 0);
    if (g_rootWatcher) g_rootWatcher->SetMonitoring(g_monitorLocal != 0, g_monitorNetwork != 0);
}

}  // namespace

uint8_t DriveMon_FsKind(const std::string& fsType)
{
    // The type must match exactly and in lower case; a name in neither list, such as "nfs", counts
    // as other.
    if (fsType == "vfat" || fsType == "msdos" || fsType == "exfat") return kDriveMonFsFat;
    for (const char* kind : {"ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "ntfs3", "tmpfs"})
        if (fsType == kind) return kDriveMonFsNtfs;
    return kDriveMonFsOther;
}

// ---- notices ----

void DriveMon_QueueFileEvent(const CStr& path, int32_t code)
{
    CCritLock lock(g_noticeLock);
    // The text is copied into a plain string here, so the caller's string may go away at once.
    g_notices.push_back(QueuedNotice{std::u16string(path.GetString(), size_t(path.GetLength())), code});
}

void DriveMon_TakeFileEvents(std::vector<DriveMonFileEvent>& events)
{
    events.clear();
    std::vector<QueuedNotice> taken;
    {
        CCritLock lock(g_noticeLock);
        // The swap empties the queue in one step and keeps the lock short; the strings are
        // converted after it is released. Events taken this way no longer reach the listeners
        // through DriveMon_DispatchEvents.
        taken.swap(g_notices);
    }
    for (const QueuedNotice& notice : taken) events.push_back(DriveMonFileEvent{CStr(notice.path.c_str()), notice.code});
}

int32_t DriveMon_DispatchEvents(bool oneSecond)
{
    int32_t handed = 0;
    for (;;) {
        QueuedNotice notice;
        {
            // One notice is taken at a time and the lock is released before listeners run, so they
            // and other threads can queue more. Notices queued meanwhile are handed out in this
            // same call.
            CCritLock lock(g_noticeLock);
            if (g_notices.empty()) break;
            notice = std::move(g_notices.front());
            g_notices.erase(g_notices.begin());
        }
        Notify(CFilePathPtr(CStr(notice.path.c_str())), notice.code);
        // Only file notices are counted; volume and share changes below do not add to the result.
        ++handed;
    }
    if (!oneSecond) return handed;
    std::vector<VolumeChange> volumes;
    {
        CCritLock lock(g_volumeLock);
        // Changes are taken as a batch and applied in the order they came, so an arrival followed
        // by a removal leaves no drive. Any queued while this batch runs wait for the next
        // one-second call.
        volumes.swap(g_volumeChanges);
    }
    for (const VolumeChange& change : volumes) {
        const CStr mountPoint(change.mountPoint.c_str());
        if (change.arrival) DriveMon_AddLocalEntry(mountPoint, 0);
        else DriveMon_RemoveDrive(mountPoint);
    }
    // Found shares are added before lost ones are removed, so a share waiting in both lists ends
    // up removed.
    if (g_scanner) {
        CDriveMonNetNode node;
        while (g_scanner->PopFound(node)) DriveMon_AddDrive(node.remoteName, node.displayName, node.provider);
        while (g_scanner->PopLost(node)) DriveMon_RemoveDrive(node.remoteName);
    }
    return handed;
}

// ---- the module ----

int DriveMon_Serialize(CBinArchive& archive)
{
    CArchiveChunk outer(archive);
    if (archive.IsStoring()) {
        // DriveMon_Term saves before it drops the scanner, or this would be 0 at every exit.
        archive.WriteInt(g_scanner ? 1 : 0);
        // The same pair is written twice, each in its own chunk; loading reads both and keeps the
        // second.
        for (int i = 0; i < 2; ++i) {
            CArchiveChunk chunk(archive);
            archive.WriteInt(g_monitorLocal);
            archive.WriteInt(g_monitorNetwork);
            chunk.End();
        }
    } else {
        // Read whole before anything is kept: a cut record leaves the defaults.
        archive.ReadInt();  // the scanner is made at every start
        int32_t values[2][2];
        for (auto& pair : values) {
            CArchiveChunk chunk(archive);
            pair[0] = archive.ReadInt();
            pair[1] = archive.ReadInt();
            chunk.End();
        }
        outer.End();
        // The root watcher's pair is the one the menu last set for both.
        g_monitorLocal = values[1][0] ? 1 : 0;
        // Any value but 0 counts as on, so the globals hold just 0 or 1.
        g_monitorNetwork = values[1][1] ? 1 : 0;
        ApplyOptions();
        return 1;
    }
    outer.End();
    return 1;
}

int DriveMon_Init()
{
    // Leftover entries go without notices to listeners.
    g_drives.clear();
    g_hc = std::make_unique<CDriveMonHC>(true);
    g_rootWatcher = std::make_unique<CDriveMonRootWatcher>(true);
    g_scanner = std::make_unique<CDriveMonScanNW>(Folder_Get(FolderKind::Program) + "/Drovik",
                                                   std::vector<std::string>{"/NetworkScan"}, true);
    // The defaults are set before loading, so they remain when there is no usable record: local
    // monitoring on, network monitoring off.
    g_monitorLocal = 1;
    g_monitorNetwork = 0;
    CSerializeFunc serializer(&DriveMon_Serialize);
    Registry_LoadObject(CStr(kRecordName), serializer);
    // The options must reach the watchers before the drive list is built, since each drive added
    // there starts a root watch at once.
    ApplyOptions();
    DriveMon_BuildDriveList();
    return 1;
}

int DriveMon_Term()
{
    // The state is saved first, while the objects it describes still exist.
    CSerializeFunc serializer(&DriveMon_Serialize);
    Registry_SaveObject(serializer, CStr(kRecordName));
    g_scanner.reset();
    while (!g_drives.empty()) DriveMon_RemoveDrive(g_drives.back()->root);
    g_hc.reset();
    g_rootWatcher.reset();
    return 1;
}

// Takes ownership and destroys the former scanner; null leaves the module without one.
void DriveMon_SetScanner(std::unique_ptr<CDriveMonScanNW> scanner) { g_scanner = std::move(scanner); }

void DriveMon_SetMonitoring(bool local, bool network)
{
    g_monitorLocal = local ? 1 : 0;
    g_monitorNetwork = network ? 1 : 0;
    ApplyOptions();
}

// The other option is passed on unchanged, since DriveMon_SetMonitoring sets both.
void DriveMon_SetMonitorLocal(bool on) { DriveMon_SetMonitoring(on, g_monitorNetwork != 0); }
void DriveMon_SetMonitorNetwork(bool on) { DriveMon_SetMonitoring(g_monitorLocal != 0, on); }
bool DriveMon_GetMonitorLocal() { return g_monitorLocal != 0; }
bool DriveMon_GetMonitorNetwork() { return g_monitorNetwork != 0; }

void DriveMon_AddListener(CDriveMonListener* listener)
{
    // Null and repeated listeners are ignored, so no listener is called twice for one notice.
    if (listener && std::find(g_listeners.begin(), g_listeners.end(), listener) == g_listeners.end())
        g_listeners.push_back(listener);
}

void DriveMon_RemoveListener(CDriveMonListener* listener)
{
    g_listeners.erase(std::remove(g_listeners.begin(), g_listeners.end(), listener), g_listeners.end());
}

// ---- the drive list ----

void DriveMon_BuildDriveList()
{
    const std::vector<VolumeInfo> volumes = Volume_List();
    // Roots are collected first and removed afterwards, because DriveMon_RemoveDrive erases from
    // the very list this loop walks.
    std::vector<CStr> gone;
    for (const auto& drive : g_drives) {
        // Media folders and shares are not looked for in the volume list, so their absence there
        // says nothing about them.
        if (drive->special || drive->network) continue;
        const std::string root = drive->root.ToUtf8();
        if (std::none_of(volumes.begin(), volumes.end(), [&](const VolumeInfo& v) { return v.mountPoint == root; }))
            gone.push_back(drive->root);
    }
    for (const CStr& root : gone) DriveMon_RemoveDrive(root);
    // Roots already listed are refused by DriveMon_AddLocalEntry, so a rebuild adds only what is
    // new. A volume that is also a media folder stays a volume, because volumes come first.
    for (const VolumeInfo& volume : volumes) DriveMon_AddLocalEntry(CStr(volume.mountPoint.c_str()), 0);
    for (FolderKind kind : {FolderKind::Music, FolderKind::Pictures, FolderKind::Videos})
        DriveMon_AddLocalEntry(CStr(Folder_Get(kind).c_str()), 1);
    if (!AppOpts_GetMediaFolder().IsEmpty()) DriveMon_AddLocalEntry(AppOpts_GetMediaFolder(), 1);
}

void DriveMon_UpdateDrives(const CStr& mountPoint, bool arrival)
{
    // Only queues the change; the drive list belongs to the UI thread and is updated by the next
    // one-second dispatch.
    CCritLock lock(g_volumeLock);
    g_volumeChanges.push_back(VolumeChange{std::u16string(mountPoint.GetString(), size_t(mountPoint.GetLength())), arrival});
}

bool DriveMon_AddLocalEntry(const CStr& path, int32_t special)
{
    if (path.IsEmpty() || DriveMon_FindDrive(path)) return false;
    std::string local = path.ToUtf8();
    while (local.size() > 1 && local.back() == '/') local.pop_back();
    struct stat st {};
    // Only an existing directory with an absolute path can become an entry.
    if (local.empty() || local[0] != '/' || stat(local.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;

    auto drive = std::make_unique<CDriveMonDrive>();
    drive->root = CStr(local.c_str());
    drive->item = CFilePathPtr(drive->root);
    drive->special = special ? 1 : 0;
    const std::vector<MountEntry> mounts = Mount_List();
    // A folder has the file system of the mount it lies on: "/home/u/Music" takes the type of
    // "/home" if that is a mount of its own, otherwise that of "/".
    const std::string mountRoot = Mount_FindRoot(mounts, local);
    std::string fsType;
    for (const MountEntry& m : mounts)
        if (m.mountPoint == mountRoot) fsType = m.fsType;
    if (fsType.empty()) return false;  // the volume cannot be read
    drive->fsKind = DriveMon_FsKind(fsType);
    if (special) {
        drive->displayName = CStr(LastComponent(local).c_str());
        const std::pair<FolderKind, DriveMonIcon> icons[] = {{FolderKind::Music, DriveMonIcon::Music},
                                                             {FolderKind::Pictures, DriveMonIcon::Pictures},
                                                             {FolderKind::Videos, DriveMonIcon::Videos}};
        // The general media icon stays for a folder that is none of the three standard ones, such
        // as the media folder from the options.
        drive->icon = DriveMonIcon::Media;
        for (const auto& [kind, icon] : icons)
            if (Folder_Get(kind) == local) drive->icon = icon;
    } else {
        std::string label;
        for (const VolumeInfo& v : Volume_List())
            if (v.mountPoint == local) label = v.label;
        // An unlabelled volume is named after its last path part; "/" has none and gets a fixed
        // name.
        if (!label.empty()) drive->displayName = CStr(label.c_str());
        else drive->displayName = CStr(local == "/" ? "File System" : LastComponent(local).c_str());
        // A search limited to position 0 tests for a prefix, so "/data/media/x" does not count as
        // removable.
        const bool removable = local.rfind("/media/", 0) == 0 || local.rfind("/run/media/", 0) == 0;
        drive->icon = removable ? DriveMonIcon::Removable : DriveMonIcon::Disk;
    }
    const CFilePathPtr item = drive->item;
    // The entry joins the list before the notice, so listeners can already look it up.
    g_drives.push_back(std::move(drive));
    Notify(item, kDriveMonDriveAdded);
    StartRootWatch(*g_drives.back(), local);
    return true;
}

bool DriveMon_AddDrive(const CStr& remoteName, const CStr& displayName, const CStr& provider)
{
    // Only share names are accepted here; a share already listed in other letter case is refused
    // too.
    if (!IsShareText(remoteName) || DriveMon_FindDrive(remoteName)) return false;
    auto drive = std::make_unique<CDriveMonDrive>();
    drive->root = remoteName;
    drive->item = CFilePathPtr(remoteName);
    drive->displayName = displayName;
    drive->extra = provider;
    drive->icon = DriveMonIcon::Network;
    drive->network = 1;
    drive->fsKind = kDriveMonFsFat;  // folder times of a share may be cached: rescanned every poll
    const CFilePathPtr item = drive->item;
    g_drives.push_back(std::move(drive));
    Notify(item, kDriveMonDriveAdded);
    // The watch needs the local folder where the share is mounted, while the list keeps the share
    // name.
    StartRootWatch(*g_drives.back(), Mount_ResolveShare(remoteName.ToUtf8()));
    return true;
}

void DriveMon_RemoveDrive(const CStr& rootText)
{
    const CStr root = rootText;  // the text may be the entry's own
    auto it = std::find_if(g_drives.begin(), g_drives.end(),
                           [&](const std::unique_ptr<CDriveMonDrive>& d) { return SameRoot(d->root, root); });
    if (it == g_drives.end()) return;
    // The watch is ended with the entry's own text, which for a share may differ in case from the
    // caller's, and before the erase destroys that text.
    if (g_rootWatcher) g_rootWatcher->Remove((*it)->root);
    g_drives.erase(it);
    // Listeners are told after the erase, so a lookup during the notice no longer finds the drive.
    Notify(CFilePathPtr(root), kDriveMonDriveRemoved);
}

// The pointer belongs to the list and is valid until that drive is removed. Adding others does not
// move it, since the list holds pointers to the entries.
const CDriveMonDrive* DriveMon_FindDrive(const CStr& root)
{
    for (const auto& drive : g_drives)
        if (SameRoot(drive->root, root)) return drive.get();
    return nullptr;
}

std::vector<const CDriveMonDrive*> DriveMon_GetDrives()
{
    std::vector<const CDriveMonDrive*> drives;
    for (const auto& drive : g_drives) drives.push_back(drive.get());
    return drives;
}

CStr DriveMon_GetDriveRootByName(const CStr& displayName)
{
    // Display names need not be unique; the first match in list order wins, and an unknown name
    // gives an empty root.
    for (const auto& drive : g_drives)
        if (drive->displayName.CompareNoCase(displayName.GetString()) == 0) return drive->root;
    return CStr();
}

// ---- folders ----

bool DriveMon_WatchFolder(const CFilePathPtr& folder, std::vector<CFilePathPtr>& entries, bool watchAlways)
{
    if (g_hc) return g_hc->Watch(folder, entries, watchAlways);
    // Not running: a listing alone, through the same filter.
    entries.clear();
    if (folder.IsNull()) return false;
    CFileDirEnum files(folder.GetText());
    if (!files.Open(CStr(u"*"))) return false;
    while (files.Next()) {
        if (files.IsDots() || files.IsHidden() || files.IsSystem()) continue;
        // Using the same filter as the watcher gives callers the same kind of entries whether or
        // not the module runs.
        if (CDriveMonHC::PassesFilter(files.GetName(), files.IsDirectory()))
            entries.emplace_back(files.GetFullPath(), files.GetAttributes());
    }
    return true;
}

void DriveMon_UnwatchFolder(const CFilePathPtr& folder)
{
    if (g_hc) g_hc->Unwatch(folder);
}

void DriveMon_ReleaseFolder(CFilePathPtr& holder)
{
    // The watch has to end first, because the holder is what names the folder.
    DriveMon_UnwatchFolder(holder);
    holder.Release();
}

bool DriveMon_ListFolder(std::vector<CFilePathPtr>& entries, CFilePathPtr& holder, const CStr& folder,
                         bool sortByName, bool watchAlways)
{
    // The holder is set even when the listing fails.
    holder = CFilePathPtr(folder);
    if (!DriveMon_WatchFolder(holder, entries, watchAlways)) return false;
    if (sortByName) {
        // Names that differ only in case keep one order on every file system.
        std::sort(entries.begin(), entries.end(), [](const CFilePathPtr& a, const CFilePathPtr& b) {
            const CStr nameA = a.GetLastName();
            const CStr nameB = b.GetLastName();
            const int order = nameA.CompareNoCase(nameB.GetString());
            // Exact case only breaks ties: "a.wav" and "A.wav" come before "b.wav" and always in
            // the same order.
            return order != 0 ? order < 0 : nameA.Compare(nameB) < 0;
        });
    }
    return true;
}

// ---- disk space ----

namespace {
std::atomic<DriveMonFreeSpaceQuery> g_freeSpaceQuery{nullptr};
}  // namespace

void DriveMon_SetFreeSpaceQuery(DriveMonFreeSpaceQuery query) { g_freeSpaceQuery = query; }

uint64_t DriveMon_GetFreeSpace(const CStr& path)
{
    // The pointer is loaded once, so the test and the call use the same function even if another
    // thread changes it between them.
    if (DriveMonFreeSpaceQuery query = g_freeSpaceQuery.load()) return query(path);
    std::string local = path.ToUtf8();
    if (IsShareText(path)) local = Mount_ResolveShare(local);  // empty when not mounted
    struct statvfs st;
    if (local.empty() || statvfs(local.c_str(), &st) != 0) return 0;
    // Counts the blocks open to ordinary users: 1000 blocks of 4096 bytes give 4096000. Both
    // factors are widened first, so the product does not overflow 32 bits.
    return uint64_t(st.f_bavail) * uint64_t(st.f_frsize);
}

bool DriveMon_IsDiskSpaceLow(const CStr& path)
{
    constexpr uint64_t kLowBytes = 50000000;
    // A query's answer is taken as it is: its 0 counts as low, without the check made below.
    if (DriveMonFreeSpaceQuery query = g_freeSpaceQuery.load()) return query(path) < kLowBytes;
    const uint64_t free = DriveMon_GetFreeSpace(path);
    // 0 is also what an unreadable volume answers; only a full one is low then.
    if (free == 0) {
        std::string local = path.ToUtf8();
        if (IsShareText(path)) local = Mount_ResolveShare(local);
        struct statvfs st;
        // If the volume can be read, the 0 was real and the disk is full; if not, nothing is known
        // and it is not reported as low.
        return !local.empty() && statvfs(local.c_str(), &st) == 0;
    }
    // Exactly 50000000 bytes is not low yet, 49999999 is.
    return free < kLowBytes;
}

}  // namespace velmor
