// The audio effect catalogue: the LADSPA plug-ins found at start that can sit in a stereo
// chain, sorted by name, offered in the menus as commands 42000 + row, each with the
// class id that names it in mix documents.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Guid.h"
#include "foundation/Str.h"

namespace velmor {

class CLadspaPlugin;

struct AudioFxRow {
    CStr name;
    Guid clsid{};
    int32_t kind = 0;  // 2: parameters as 32-bit values
    std::string path;  // the plug-in's library
    std::shared_ptr<CLadspaPlugin> plugin;
};

inline constexpr int32_t kAudioFxMenuBase = 42000;

// The namespace of the class ids: a plug-in's id is the name-based UUID of its unique id
// and label ("1181:amp_mono"), the same on every machine and scan.
Guid AudioFX_ClassIdOf(uint32_t uniqueId, const std::string& label);

// The start step: the absolute folders of LADSPA_PATH (the default folders when unset),
// then the program folder's "ladspa" folder. True; the catalogue may be empty.
bool AudioFX_Init();
// The catalogue made from the folders in that order, replacing what was there; rows whose
// library lies in programFolder get their names cleaned. Returns the row count.
int32_t AudioFX_Scan(const std::vector<std::string>& folders, const std::string& programFolder);
// 0 frees the catalogue; a smaller count drops the last rows.
void AudioFX_SetCatalogueSize(int32_t count);
void AudioFX_Term();

int32_t AudioFX_GetCount();
// The row; null outside 0..count - 1.
const AudioFxRow* AudioFX_GetRow(int32_t row);
// The first row with the class id or the name (compared ignoring case); null when missing.
const AudioFxRow* AudioFX_FindByGuid(const Guid& clsid);
const AudioFxRow* AudioFX_FindByName(const char16_t* name);
bool AudioFX_IsKnown(const Guid& clsid);
// False, with the out value unchanged, when there is no such row.
bool AudioFX_GetNameByIndex(int32_t row, CStr& name);
bool AudioFX_GetName(const Guid& clsid, CStr& name);
bool AudioFX_GetGuidByName(const char16_t* name, Guid& clsid);

// A plug-in name as the catalogue lists it when its library ships with the program.
CStr AudioFX_CleanName(const CStr& name);

// Appends every row as command 42000 + row, none checked. Returns 1.
template <class Menu>
int AudioFX_BuildMenu(Menu& menu)
{
    const int32_t count = AudioFX_GetCount();
    for (int32_t row = 0; row < count; ++row) menu.AppendItem(kAudioFxMenuBase + row, AudioFX_GetRow(row)->name.GetString());
    return 1;
}

}  // namespace velmor
