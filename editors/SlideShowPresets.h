// The slide-show preset store: every ".spr" file of the built-in and the user presets
// folders loaded into one list, built-in entries first (0 .. N-1), then the user's.
// User presets are added, overwritten and deleted here; changed ones are written back
// to their files when the module ends. UI thread only; the store takes no lock.
#pragma once

#include <cstdint>

#include "foundation/Str.h"

namespace velmor {

class CBinArchive;
class CSpecSlideShowPreset;

struct CSlideShowPresetEntry {
    CSpecSlideShowPreset* preset = nullptr;  // one reference, released with the entry
    int32_t builtIn = 0;
    int32_t changed = 0;  // created or overwritten since loading: written at the end
    CStr path;
    CStr name;  // the file name without its extension
};

inline constexpr char16_t kPresetHeaderText[] = u"Velmor Slide Show Preset created with Velmor ";
inline constexpr char16_t kPresetExtension[] = u"spr";
// A preset's file name (name + ".spr") may hold at most this many bytes.
inline constexpr int32_t kPresetMaxFileNameBytes = 255;

// ---- the module ----
// The folders come from the application options.
void SlideShowPresets_Init();
// Saves the changed entries, then frees the list. 1.
int SlideShowPresets_Term();
// Sets the two folders and loads them, built-in first; also used by tools and tests.
void SlideShowPresets_InitFolders(const CStr& builtInFolder, const CStr& userFolder);
const CStr& SlideShowPresets_GetUserFolder();

// Appends the folder's ".spr" files (exact extension, any letter case) and loads
// them; files that fail to load are dropped from the list and left untouched. With
// builtIn set, N becomes the number of built-in entries in the list.
void SlideShowPresets_LoadFolder(const CStr& folder, int32_t builtIn);
// (Re)loads the entry's preset from its path; false on any failure.
bool SlideShowPresets_LoadFile(CSlideShowPresetEntry& entry);
// Writes every changed entry, each as a whole new file renamed over the old one. The
// first failure ends the save with a log line; 1, or 0 after a failure.
int SavePresets();

// ---- the file format ----
// Header text, version, the preset's serialised form, CRC trailer. Throws CExcptFile.
void SlideShowPresets_WriteArchive(CBinArchive& archive, CSpecSlideShowPreset& preset);
// The file at path replaced whole by the preset; a failure leaves the old file as it
// was. Throws CExcptFile.
void SlideShowPresets_WriteFile(const CStr& path, CSpecSlideShowPreset& preset);
// Checks the trailer first, then reads header, version and preset. Throws CExcptFile.
void SlideShowPresets_ReadArchive(CBinArchive& archive, CSpecSlideShowPreset& preset);

// ---- names ----
// Empty when the name (its extension already removed) can become a file of the user
// folder; else why not, as the name dialog shows it.
CStr SlideShowPresets_CheckName(const CStr& name);

// ---- the list ----
// "Save As Preset": the name without its extension overwrites the user preset of that
// name or becomes a new one (the list sorted). 1; 0 for a name that cannot be a file
// of the user folder, which stores nothing. Files are written by SavePresets.
int SlideShowPresets_Store(const CStr& name, const CSpecSlideShowPreset* preset);
// Deletes the user preset of that name: its file (a link itself, never its target),
// its object and its entry. False when the user part has no such name.
bool SlideShowPresets_Delete(const CStr& name);
// The first entry of the chosen part whose name equals this one ignoring case; -1.
int32_t SlideShowPresets_Find(const CStr& name, int32_t builtIn);
// That entry's preset with a reference added for the caller; null when there is none.
CSpecSlideShowPreset* SlideShowPresets_GetPreset(int32_t builtIn, const CStr& name);
bool SlideShowPresets_Exists(const CStr& name);
// The first entry in list order whose preset has that content hash; -1.
int32_t SlideShowPresets_FindMatch(int64_t fingerprint);
int32_t SlideShowPresets_GetCount();
int32_t SlideShowPresets_GetBuiltInCount();
CStr SlideShowPresets_GetName(int32_t index);    // empty out of range
int32_t SlideShowPresets_IsBuiltIn(int32_t index);  // 0 out of range
// Null out of range; no reference added.
const CSlideShowPresetEntry* SlideShowPresets_GetEntry(int32_t index);
void SlideShowPresets_Sort();
// Built-in before user entries, then by name ignoring case: -1, 0 or 1.
int SlideShowPresets_Compare(const CSlideShowPresetEntry& a, const CSlideShowPresetEntry& b);

void SlideShowPresets_Append(const CSlideShowPresetEntry& entry);
// Releases the entry's preset and moves the tail down.
void SlideShowPresets_RemoveAt(int32_t index);
// Shrinking releases the presets of the entries that go; growing adds empty entries.
void SlideShowPresets_SetCount(int32_t count);
void SlideShowPresets_FreeList();

}  // namespace velmor
