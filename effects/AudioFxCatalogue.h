// The audio effect catalogue: the audio effects the menus offer as commands 42000 + row,
// each with the class id that names it in mix documents. No audio effect family is
// hosted yet, so the catalogue has no rows and every lookup finds nothing.
#pragma once

#include <cstdint>

#include "foundation/Guid.h"
#include "foundation/Str.h"

namespace velmor {

struct AudioFxRow {
    const char16_t* name;
    Guid clsid;
};

inline constexpr int32_t kAudioFxMenuBase = 42000;

int32_t AudioFX_GetCount();
// The row; null outside 0..count - 1.
const AudioFxRow* AudioFX_GetRow(int32_t row);
// The row of a name (compared ignoring case); null when missing.
const AudioFxRow* AudioFX_FindByName(const char16_t* name);
// False, with the name unchanged, outside the rows.
bool AudioFX_GetNameByIndex(int32_t row, CStr& name);

// Appends the rows as commands 42000 + row; the number appended.
template <class Menu>
int AudioFX_BuildMenu(Menu& menu)
{
    const int32_t count = AudioFX_GetCount();
    for (int32_t row = 0; row < count; ++row) menu.AppendItem(kAudioFxMenuBase + row, AudioFX_GetRow(row)->name);
    return count;
}

}  // namespace velmor
