/*
 * Keeps the list of slide-show presets in memory and moves it between there and the preset files.
 * Init fills the list from the built-in folder and then the user folder; Store and Delete change
 * user presets only, and Term writes the changed ones back before it frees the list. Built-in
 * entries stand in front of the user entries, and the lookups by name depend on that split. A file
 * holds a header text, a version number and the preset's own data, checked through a trailer.
 */
#include "editors/SlideShowPresets.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

#include "foundation/AppVersion.h"
#include "foundation/ArchiveReplace.h"
#include "foundation/BinArchive.h"
#include "foundation/DirEnum.h"
#include "foundation/Exceptions.h"
#include "foundation/FileStream.h"
#include "foundation/Log.h"
#include "foundation/PathText.h"
#include "mixdoc/SpecSlideShowPreset.h"
#include "shell/appopts/AppOpts.h"

namespace velmor {
namespace {

// The list owns one reference on each preset it holds, given back when the entry is removed or cut
// off.
std::vector<CSlideShowPresetEntry> g_entries;
// Length of the built-in run at the front of g_entries, and so also the index of the first user
// preset.
int32_t g_builtInCount = 0;
CStr g_userFolder;

bool IsValidIndex(int32_t index) { return index >= 0 && index < int32_t(g_entries.size()); }

void ReleaseEntry(CSlideShowPresetEntry& entry) { RefPtr_Release(entry.preset); }

}  // namespace

// ---- the module ----

void SlideShowPresets_Init()
{
    SlideShowPresets_InitFolders(AppOpts_GetPresetsFolder(), AppOpts_GetUserPresetsFolder());
}

void SlideShowPresets_InitFolders(const CStr& builtInFolder, const CStr& userFolder)
{
    // Emptied first so that a second call does not list the presets twice. The built-in folder has
    // to be loaded before the user folder to keep its entries in front.
    SlideShowPresets_FreeList();
    g_userFolder = userFolder;
    SlideShowPresets_LoadFolder(builtInFolder, 1);
    SlideShowPresets_LoadFolder(userFolder, 0);
}

int SlideShowPresets_Term()
{
    // Has to come before the list is freed, since changes made by Store exist only in memory until
    // now.
    SavePresets();
    SlideShowPresets_FreeList();
    return 1;
}

const CStr& SlideShowPresets_GetUserFolder() { return g_userFolder; }

void SlideShowPresets_LoadFolder(const CStr& folder, int32_t builtIn)
{
    // Only entries appended by this call are loaded below; those from an earlier folder are left
    // alone.
    const int32_t first = SlideShowPresets_GetCount();
    if (!folder.IsEmpty()) {
        DirEnum e = DirEnum_Open(folder, CStr(u"*.") + kPresetExtension);
        while (DirEnum_Next(e)) {
            if (DirEnum_IsDots(e)) continue;
            CSlideShowPresetEntry entry;
            entry.builtIn = builtIn;
            entry.path = DirEnum_GetFullPath(e);
            entry.name = DirEnum_GetTitle(e);
            SlideShowPresets_Append(entry);
        }
    }
    for (int32_t i = first; i < SlideShowPresets_GetCount();) {
        // A file that fails to load loses its entry and the next one slides into its place, so i
        // stays put. If entry 4 of 3, 4 and 5 fails, the old 5 is tried next as 4.
        if (SlideShowPresets_LoadFile(g_entries[size_t(i)]))
            ++i;
        else
            SlideShowPresets_RemoveAt(i);
    }
    // Counted after the loading loop, so built-in files that could not be read are not included.
    if (builtIn) {
        g_builtInCount = 0;
        for (const CSlideShowPresetEntry& entry : g_entries) g_builtInCount += entry.builtIn ? 1 : 0;
    }
}

bool SlideShowPresets_LoadFile(CSlideShowPresetEntry& entry)
{
    ReleaseEntry(entry);
    CFileStream stream;
    if (!stream.Open(entry.path, kOpenReadOnly | kOpenShareNone, false)) return false;
    CSpecSlideShowPreset* preset = SpecSlideShowPreset_New(nullptr);
    if (!preset) return false;
    try {
        CBinArchive archive;
        archive.Attach(CBinArchive::kLoad, true, &stream);
        SlideShowPresets_ReadArchive(archive, *preset);
    } catch (const CExcptFile& e) {
        if (Log_IsOn()) Log_Write(2, "SlideShowPresets_LoadFile", __LINE__, u"File error %d", int(e.GetCode()));
        preset->Release();
        return false;
    } catch (const std::bad_alloc&) {
        preset->Release();
        return false;
    }
    // Set only once the whole file has been read; the error paths above release the half-read
    // preset instead.
    entry.preset = preset;
    return true;
}

int SavePresets()
{
    // The first write that fails ends the loop, leaving later changed presets unwritten.
    for (CSlideShowPresetEntry& entry : g_entries) {
        // Built-in presets ship with the program and are never written.
        if (!entry.changed || entry.builtIn || !entry.preset) continue;
        try {
            SlideShowPresets_WriteFile(entry.path, *entry.preset);
        } catch (const CExcptFile&) {
            Log_Write(1, "SavePresets", 492, u"Failed to save one or more slide show presets");
            return 0;
        } catch (const std::bad_alloc&) {
            Log_Write(1, "SavePresets", 492, u"Failed to save one or more slide show presets");
            return 0;
        }
    }
    return 1;
}

// ---- the file format ----

namespace {

// Everything before the trailer.
void WriteBody(CBinArchive& archive, CSpecSlideShowPreset& preset)
{
    const uint32_t version = GetAppVersion();
    // The order of text, number and preset must match the reads in SlideShowPresets_ReadArchive.
    archive.WriteString(CStr(kPresetHeaderText) + FormatVersion(version));
    int32_t number = int32_t(version);
    archive.Exchange32(number);
    preset.Serialize(archive);
}

}  // namespace

void SlideShowPresets_WriteArchive(CBinArchive& archive, CSpecSlideShowPreset& preset)
{
    WriteBody(archive, preset);
    archive.CrcTrailer();
}

void SlideShowPresets_WriteFile(const CStr& path, CSpecSlideShowPreset& preset)
{
    BinArchive_WriteReplacing(path, [&](CBinArchive& archive) { WriteBody(archive, preset); });
}

void SlideShowPresets_ReadArchive(CBinArchive& archive, CSpecSlideShowPreset& preset)
{
    // The whole file is checked before anything is sized from it; the header text and
    // the version are read but decide nothing, the preset's chunks do.
    archive.CrcTrailer();
    CStr header;
    archive.ReadString(header);
    int32_t version = 0;
    archive.Exchange32(version);
    preset.Serialize(archive);
}

// ---- names ----

CStr SlideShowPresets_CheckName(const CStr& name)
{
    // An empty result means the name is accepted. Testing for an empty name first also ensures
    // that GetAt(0) below has a character to read.
    if (name.IsEmpty()) return CStr(u"Enter a name for the preset");
    for (int i = 0; i < name.GetLength(); ++i) {
        const char16_t c = name.GetAt(i);
        if (c == u'/' || c == u'\\') return CStr(u"A preset name cannot contain / or \\");
        if (c < 0x20 || c == 0x7F) return CStr(u"A preset name cannot contain control characters");
    }
    if (name.GetAt(0) == u'.') return CStr(u"A preset name cannot start with a dot");
    // The limit is in bytes, so the name is measured as UTF-8, where an accented letter takes two.
    // The 1 is the dot; the extension is counted in UTF-16 units, which equals its bytes only
    // while it is plain ASCII.
    if (int32_t(name.ToUtf8().size()) + 1 + int32_t(std::char_traits<char16_t>::length(kPresetExtension)) >
        kPresetMaxFileNameBytes)
        return CStr(u"The preset name is too long");
    return CStr();
}

// ---- the list ----

int SlideShowPresets_Store(const CStr& name, const CSpecSlideShowPreset* preset)
{
    if (!preset) return 0;
    CStr title(name);
    Path_RemoveExtension(title);
    if (!SlideShowPresets_CheckName(title).IsEmpty() || g_userFolder.IsEmpty()) return 0;

    const int32_t found = SlideShowPresets_Find(title, 0);
    // An existing user preset is overwritten in place and keeps its path and spelling: storing
    // "SUNSET" over "Sunset" leaves the name "Sunset". The order does not change, so no sort is
    // needed.
    if (found >= 0) {
        CSlideShowPresetEntry& entry = g_entries[size_t(found)];
        if (!entry.preset) {
            entry.preset = SpecSlideShowPreset_New(nullptr);
            if (!entry.preset) return 0;
        }
        entry.preset->CopyFrom(preset);
        entry.changed = 1;
        return 1;
    }
    CSlideShowPresetEntry entry;
    entry.preset = SpecSlideShowPreset_New(nullptr);
    if (!entry.preset) return 0;
    entry.preset->CopyFrom(preset);
    // Nothing is written here; the flag makes SavePresets create the file.
    entry.changed = 1;
    entry.path = g_userFolder + u"/" + title + u"." + kPresetExtension;
    entry.name = title;
    g_entries.push_back(entry);  // takes the reference
    // Both the push and the sort can move entries, so indexes and entry pointers obtained earlier
    // no longer hold.
    SlideShowPresets_Sort();
    return 1;
}

bool SlideShowPresets_Delete(const CStr& name)
{
    // Searches the user part only, so a built-in preset of the same name is never deleted.
    const int32_t index = SlideShowPresets_Find(name, 0);
    if (index < 0) return false;
    // The entry's own path only: a symbolic link there goes, the file it names stays.
    std::error_code ignored;
    // The error is ignored because a preset stored but not yet saved has no file; the entry leaves
    // the list either way.
    std::filesystem::remove(std::filesystem::path(g_entries[size_t(index)].path.ToUtf8()), ignored);
    SlideShowPresets_RemoveAt(index);
    return true;
}

int32_t SlideShowPresets_Find(const CStr& name, int32_t builtIn)
{
    // With 4 built-in presets among 7 entries, a built-in search covers indexes 0 to 3 and a user
    // search 4 to 6.
    const int32_t from = builtIn ? 0 : g_builtInCount;
    const int32_t to = builtIn ? std::min(g_builtInCount, SlideShowPresets_GetCount()) : SlideShowPresets_GetCount();
    for (int32_t i = from; i < to; ++i)
        if (g_entries[size_t(i)].name.CompareNoCase(name.GetString()) == 0) return i;
    return -1;
}

CSpecSlideShowPreset* SlideShowPresets_GetPreset(int32_t builtIn, const CStr& name)
{
    const int32_t index = SlideShowPresets_Find(name, builtIn);
    if (index < 0) return nullptr;
    CSpecSlideShowPreset* preset = g_entries[size_t(index)].preset;
    // The caller gets a reference of its own and has to release it.
    if (preset) preset->AddRef();
    return preset;
}

bool SlideShowPresets_Exists(const CStr& name) { return SlideShowPresets_Find(name, 0) >= 0; }

int32_t SlideShowPresets_FindMatch(int64_t fingerprint)
{
    // Runs from the front, so a built-in preset wins over a user preset with the same content
    // hash.
    for (size_t i = 0; i < g_entries.size(); ++i)
        if (g_entries[i].preset && g_entries[i].preset->GetContentHash() == fingerprint) return int32_t(i);
    return -1;
}

int32_t SlideShowPresets_GetCount() { return int32_t(g_entries.size()); }
int32_t SlideShowPresets_GetBuiltInCount() { return g_builtInCount; }

CStr SlideShowPresets_GetName(int32_t index) { return IsValidIndex(index) ? g_entries[size_t(index)].name : CStr(); }

int32_t SlideShowPresets_IsBuiltIn(int32_t index) { return IsValidIndex(index) ? g_entries[size_t(index)].builtIn : 0; }

const CSlideShowPresetEntry* SlideShowPresets_GetEntry(int32_t index)
{
    // Points into the vector, so it is good only until the list next changes.
    return IsValidIndex(index) ? &g_entries[size_t(index)] : nullptr;
}

void SlideShowPresets_Sort()
{
    std::stable_sort(g_entries.begin(), g_entries.end(),
                     [](const CSlideShowPresetEntry& a, const CSlideShowPresetEntry& b) {
                         return SlideShowPresets_Compare(a, b) < 0;
                     });
}

int SlideShowPresets_Compare(const CSlideShowPresetEntry& a, const CSlideShowPresetEntry& b)
{
    // Built-in presets come first whatever their names, so a built-in "Zoom" precedes a user
    // "Album". Without this rule a sort would break the split that g_builtInCount describes.
    if ((a.builtIn != 0) != (b.builtIn != 0)) return a.builtIn ? -1 : 1;
    const int order = a.name.CompareNoCase(b.name.GetString());
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

void SlideShowPresets_Append(const CSlideShowPresetEntry& entry)
{
    g_entries.push_back(entry);
    // The list takes its own reference here and the caller keeps the one it had; Store pushes
    // directly instead, to hand its reference over.
    if (CSpecSlideShowPreset* preset = g_entries.back().preset) preset->AddRef();
}

void SlideShowPresets_RemoveAt(int32_t index)
{
    if (!IsValidIndex(index)) return;
    ReleaseEntry(g_entries[size_t(index)]);
    g_entries.erase(g_entries.begin() + index);
    // Removing index 2 of 4 built-in presets moves the boundary to 3, while removing a user entry
    // leaves it alone.
    if (index < g_builtInCount) --g_builtInCount;
}

void SlideShowPresets_SetCount(int32_t count)
{
    count = std::max(count, 0);
    // Resizing does not give back references, so the entries about to be cut off are released
    // first.
    for (int32_t i = count; i < SlideShowPresets_GetCount(); ++i) ReleaseEntry(g_entries[size_t(i)]);
    g_entries.resize(size_t(count));
    g_builtInCount = std::min(g_builtInCount, count);
}

void SlideShowPresets_FreeList()
{
    SlideShowPresets_SetCount(0);
    g_builtInCount = 0;
}

}  // namespace velmor
