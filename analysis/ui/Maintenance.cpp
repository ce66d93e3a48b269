/*
 * Looks after the cache between start and exit, and runs the age menu. Init loads the saved
 * record, clears leftovers and registers a drive listener; Kill undoes the registration, saves the
 * record and deletes old text caches. That one record is shared: the menu checks the entry it
 * names, and a choice overwrites it until Kill writes it out. Drive notices pass through a single
 * function, which opens or closes the missing-volume window or drops the cache of one media file.
 */
#include "analysis/ui/Maintenance.h"

#include <cstring>

#include "analysis/CacheMaint.h"
#include "analysis/ui/CacheDlg.h"
#include "browser/drivemon/DriveMon.h"
#include "foundation/AppDataFolder.h"
#include "foundation/AppVersion.h"
#include "foundation/FileSys.h"
#include "shell/appopts/AppOpts.h"
#include "shell/settings/Registry.h"
#include "toolkit/PopupMenu.h"

namespace velmor {
namespace {

constexpr const char16_t* kRecordName = u"CacheMaint";
constexpr int32_t kDefaultMenuIndex = 2;
// Text pages not used for this long go at exit.
constexpr int32_t kTextCacheHours = 200;

// Starts out with the defaults, so the menu also works if it is used before Maintenance_Init has
// read the stored record.
CacheMaintRecord& Record()
{
    static CacheMaintRecord record{GetAppVersion(), kDefaultMenuIndex, {}};
    return record;
}

struct Listener : CDriveMonListener {
    void OnDriveMonEvent(const CDriveMonNotice& notice) override
    {
        CacheMaint_OnDriveEvent(notice.code, notice.item.GetText());
    }
};

std::unique_ptr<Listener> g_listener;
std::unique_ptr<CCacheMissingDlg> g_missing;

void CloseMissing()
{
    if (!g_missing) return;
    // Ownership moves to a local first, so g_missing is already null if Close leads back here, and
    // the object lives until Close has returned.
    std::unique_ptr<CCacheMissingDlg> closing = std::move(g_missing);
    closing->Close(0);
}

// Puts the bytes together in little-endian order whatever the machine: 08 01 00 00 gives 264.
uint32_t ReadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

bool IsExistingFile(const CStr& path)
{
    FsFileInfo info;
    return !path.IsEmpty() && Fs_Stat(path.ToUtf8(), info) && !info.isFolder;
}

}  // namespace

// A row's position is saved as menuIndex and, plus one, serves as the menu command, so inserting
// or moving rows changes what stored records mean. Index 2, the default, is 3 hours. Months are
// rounded to days: 720 hours are 30 days, 2184 are 91.
const CacheAgeEntry kCacheAgeMenu[kCacheAgeEntries] = {
    {1, u"1  Hour"},    {2, u"2  Hours"},    {3, u"3  Hours"},    {4, u"4  Hours"},    {8, u"8  Hours"},
    {12, u"12 Hours"},  {-1, nullptr},       {24, u"1  Day"},     {48, u"2  Days"},    {72, u"3  Days"},
    {96, u"4  Days"},   {120, u"5  Days"},   {144, u"6  Days"},   {-1, nullptr},       {168, u"1  Week"},
    {336, u"2  Weeks"}, {504, u"3  Weeks"},  {-1, nullptr},       {720, u"1  Month"},  {2184, u"3  Months"},
    {4368, u"6  Months"}, {8760, u"12 Months"}, {-1, nullptr},    {0, nullptr},
};

// Version at 0, index at 4, the reserved bytes from 8 to 207. The reserved part is carried along,
// so what was read at start is written back unchanged.
void CacheMaint_EncodeRecord(const CacheMaintRecord& record, uint8_t (&out)[kCacheMaintRecordBytes])
{
    PutU32(out, record.version);
    PutU32(out + 4, uint32_t(record.menuIndex));
    std::memcpy(out + 8, record.reserved.data(), record.reserved.size());
}

CacheMaintRecord CacheMaint_DecodeRecord(std::span<const uint8_t> bytes)
{
    CacheMaintRecord record{GetAppVersion(), kDefaultMenuIndex, {}};
    // Init also uses this path on purpose: with no stored value it passes an empty span to get the
    // defaults.
    if (bytes.size() != kCacheMaintRecordBytes) return record;
    record.version = ReadU32(bytes.data());
    record.menuIndex = int32_t(ReadU32(bytes.data() + 4));
    std::memcpy(record.reserved.data(), bytes.data() + 8, record.reserved.size());
    // The range tests must precede the table lookup, as a stored index can be any number.
    // Separators, at 6, 13, 17 and 22, are refused too.
    if (record.menuIndex < 0 || record.menuIndex >= kCacheAgeEntries || kCacheAgeMenu[record.menuIndex].hours < 0)
        record.menuIndex = kDefaultMenuIndex;
    return record;
}

CacheMaintRecord& CacheMaint_Record() { return Record(); }

int Maintenance_Init()
{
    std::vector<uint8_t> bytes;
    Record() = Registry_ReadBlob(CStr(kRecordName), bytes) ? CacheMaint_DecodeRecord(bytes)
                                                           : CacheMaint_DecodeRecord({});
    // Journals and stores of a run that ended without closing them; a second instance
    // never starts, so none of these is live.
    CacheMaint_DeleteLeftovers(AppDataFolder_Get());
    // A repeated Init keeps the listener it has instead of registering a second one.
    if (!g_listener) {
        g_listener = std::make_unique<Listener>();
        DriveMon_AddListener(g_listener.get());
    }
    return 1;
}

int Maintenance_Kill()
{
    // The monitor holds a plain pointer, so the listener is removed before it is destroyed. Doing
    // this before CloseMissing also keeps a late notice from opening the window again.
    if (g_listener) {
        DriveMon_RemoveListener(g_listener.get());
        g_listener.reset();
    }
    CloseMissing();
    uint8_t bytes[kCacheMaintRecordBytes];
    CacheMaint_EncodeRecord(Record(), bytes);
    Registry_WriteBlob(CStr(kRecordName), bytes);
    const CStr kinds[] = {CStr(u"~tskm"), CStr(u"~pft")};
    const CStr& defaultFolder = AppOpts_GetDefaultCacheFolder();
    const CStr& mediaFolder = AppOpts_GetCacheFolder();
    if (!defaultFolder.IsEmpty()) CacheMaint_DeleteOldFiles(defaultFolder, kTextCacheHours, kinds);
    // When both settings name the same folder, it is swept only once.
    if (!mediaFolder.IsEmpty() && !mediaFolder.Equals(defaultFolder))
        CacheMaint_DeleteOldFiles(mediaFolder, kTextCacheHours, kinds);
    return 1;
}

CStr CacheMaint_AgeItemText(int32_t entry, const CStr& firstLabel, const CStr& allLabel)
{
    if (entry < 0 || entry >= kCacheAgeEntries) return CStr();
    const CacheAgeEntry& row = kCacheAgeMenu[entry];
    if (row.hours < 0) return CStr();
    // The last row has a null label, so it must be handled before the lines that append row.label.
    if (entry == kCacheAgeEntries - 1) return allLabel;
    if (entry == 0) return firstLabel + u" \t" + row.label;
    return CStr(u"                \t") + row.label;
}

int32_t CacheMaint_TakeAgeChoice(int32_t command)
{
    // Command 0 becomes entry -1 and is refused, while command 3 is entry 2 and gives 3 hours. A
    // refused command leaves the remembered index alone.
    const int32_t entry = command - 1;
    if (entry < 0 || entry >= kCacheAgeEntries || kCacheAgeMenu[entry].hours < 0) return -1;
    Record().menuIndex = entry;
    return kCacheAgeMenu[entry].hours;
}

int32_t CacheMaint_ChooseAge(const CRectV& screenRect, WindowId window, const CStr& firstLabel, const CStr& allLabel)
{
    CPopupMenu menu;
    // Starting with true drops a separator at the top, and setting it after each separator drops a
    // second one in a row.
    bool lastSeparator = true;
    for (int32_t entry = 0; entry < kCacheAgeEntries; ++entry) {
        if (kCacheAgeMenu[entry].hours < 0) {
            if (!lastSeparator) menu.AppendSeparator();
            lastSeparator = true;
            continue;
        }
        const CStr text = CacheMaint_AgeItemText(entry, firstLabel, allLabel);
        menu.AppendItem(entry + 1, text.GetString());
        lastSeparator = false;
    }
    menu.CheckItem(Record().menuIndex + 1, true);
    return CacheMaint_TakeAgeChoice(menu.Track(CPointV(screenRect.left, screenRect.bottom), window));
}

bool CacheMaint_RootHolds(const CStr& root, const CStr& folder)
{
    if (root.IsEmpty() || folder.IsEmpty()) return false;
    // Trailing slashes are cut so that "/mnt/a/" and "/mnt/a" act alike; the loop stops at one
    // character, which keeps "/" itself.
    CStr base = root;
    while (base.GetLength() > 1 && base.GetAt(base.GetLength() - 1) == u'/') base = base.Left(base.GetLength() - 1);
    // The file system root needs its own case: the test below would look for a slash after "/" and
    // refuse "/home".
    if (base.Equals(CStr(u"/"))) return folder.GetAt(0) == u'/';
    if (folder.GetLength() < base.GetLength() || folder.Left(base.GetLength()).NotEqual(base)) return false;
    // The character after the root must be a slash, so "/mnt/a" holds "/mnt/a/cache" but not
    // "/mnt/ab".
    return folder.GetLength() == base.GetLength() || folder.GetAt(base.GetLength()) == u'/';
}

bool CacheMaint_IsSharedLocation(const CStr& folder, const std::vector<MountEntry>& mounts)
{
    if (folder.Left(2).Equals(CStr(u"//"))) return true;
    const std::string root = Mount_FindRoot(mounts, folder.ToUtf8());
    for (const MountEntry& mount : mounts) {
        // Several mounts can share one mount point; a single network type among them is enough.
        if (mount.mountPoint != root) continue;
        static const char* const kNetworkTypes[] = {"cifs", "smb3", "smbfs", "nfs", "nfs4", "fuse.sshfs", "davfs"};
        for (const char* type : kNetworkTypes)
            if (mount.fsType == type) return true;
    }
    return false;
}

void CacheMaint_OnDriveEvent(int32_t code, const CStr& path)
{
    switch (code) {
    case kDriveMonDriveAdded:
        if (CacheMaint_RootHolds(path, AppOpts_GetCacheFolder())) CloseMissing();
        break;
    case kDriveMonDriveRemoved: {
        const CStr folder = AppOpts_GetCacheFolder();
        if (!CacheMaint_RootHolds(path, folder)) break;
        // An earlier notice is closed first, so there is at most one such window.
        CloseMissing();
        CStr text;
        text.Format(u"The media cache repository located at: \r\n\r\n %s \r\n\r\napppears to no longer exist. "
                    u"\r\n\r\nIt is recommended that you close all your mixes and restart the application.",
                    folder.GetString());
        g_missing = std::make_unique<CCacheMissingDlg>(text, kCacheMissingWarning);
        // If the window cannot be created, the object is dropped at once.
        if (!g_missing->Create(true)) g_missing.reset();
        break;
    }
    // A removal notice counts only if a file exists at the path again, as when it was replaced. If
    // the file is really gone, its cache stays here.
    case kDriveMonFileRemoved:
    case kDriveMonFileModified:
        // An edited media file's cache describes content it no longer has.
        if (IsExistingFile(path)) MediaCache_DeleteFiles(path);
        break;
    default: break;
    }
}

// The object can outlast its window, so the window handle is tested as well as the pointer.
CCacheMissingDlg* CacheMaint_GetMissingDlg() { return g_missing && g_missing->GetWindow() ? g_missing.get() : nullptr; }

void CacheMaint_ShowDlg(WindowId owner)
{
    CCacheDlg dialog(owner);
    dialog.DoModal();
}

}  // namespace velmor
