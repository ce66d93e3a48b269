// The module "Maintenance": leftovers of an earlier run deleted at start, old text
// caches at exit, the "CacheMaint" record (the age chosen last), the drive listener that
// warns when the cache folder's volume goes and deletes the cache of an edited media
// file, and the age menu of the cache dialog.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "foundation/Str.h"
#include "platform/fs/Mounts.h"
#include "platform/post/WindowPost.h"
#include "toolkit/draw/RectV.h"

namespace velmor {

class CCacheMissingDlg;

// "CacheMaint": 208 bytes, then their CRC-32 in the registry value.
inline constexpr size_t kCacheMaintRecordBytes = 208;
struct CacheMaintRecord {
    uint32_t version = 0;
    int32_t menuIndex = 2;
    std::array<uint8_t, 200> reserved{};
};
void CacheMaint_EncodeRecord(const CacheMaintRecord& record, uint8_t (&out)[kCacheMaintRecordBytes]);
// Defaults (the running version, index 2) unless the bytes are exactly one record; an
// index outside the menu is taken as 2.
CacheMaintRecord CacheMaint_DecodeRecord(std::span<const uint8_t> bytes);
// The record the module holds (read at init, written at kill).
CacheMaintRecord& CacheMaint_Record();

// Module functions; always 1.
int Maintenance_Init();
int Maintenance_Kill();

// The age menu: 24 entries, hours -1 for the separators, 0 for "all".
struct CacheAgeEntry {
    int32_t hours;
    const char16_t* label;
};
inline constexpr int32_t kCacheAgeEntries = 24;
extern const CacheAgeEntry kCacheAgeMenu[kCacheAgeEntries];

// The menu's item texts by entry (empty for a separator): the first label before entry
// 0's, sixteen spaces before the others, the all label for the last.
CStr CacheMaint_AgeItemText(int32_t entry, const CStr& firstLabel, const CStr& allLabel);
// A command of the menu (entry + 1) taken: its index is remembered and its hours given
// back; -1 for nothing chosen or a separator.
int32_t CacheMaint_TakeAgeChoice(int32_t command);
// Shows the menu below the rectangle (screen coordinates) with the remembered entry
// checked; the hours chosen, or -1.
int32_t CacheMaint_ChooseAge(const CRectV& screenRect, WindowId window, const CStr& firstLabel, const CStr& allLabel);

// The cache lies where other computers may use it: a network path, or a folder on a
// mounted network file system.
bool CacheMaint_IsSharedLocation(const CStr& folder, const std::vector<MountEntry>& mounts);
// Whether root (a mount point or "//server/share") holds the folder: the root is the
// folder or one of its parents, compared exactly.
bool CacheMaint_RootHolds(const CStr& root, const CStr& folder);

// The drive monitor's notice, as the module's listener hears it (code and path).
void CacheMaint_OnDriveEvent(int32_t code, const CStr& path);
// The missing-repository window shown now, else null.
CCacheMissingDlg* CacheMaint_GetMissingDlg();

// The cache dialog, modal over the owner.
void CacheMaint_ShowDlg(WindowId owner);

}  // namespace velmor
