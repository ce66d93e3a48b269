// The video effect catalogue: the 17 video effects in menu order, each with the class
// id that names it in mix documents and the skin icon its menu commands show. The row is
// the offset of the effect's commands 44000 + row and 48500 + row.
#pragma once

#include <cstdint>

#include "foundation/Guid.h"
#include "foundation/Str.h"

namespace velmor {

struct VideoFxRow {
    const char16_t* name;
    Guid clsid;
    int32_t icon;
};

inline constexpr int32_t kVideoFxCount = 17;
inline constexpr int32_t kVideoFxMenuBase = 44000;

// The row; null outside 0..16.
const VideoFxRow* VideoFX_GetRow(int32_t row);

// Lookups over the 17 rows (names compared ignoring case); null when missing.
const VideoFxRow* VideoFX_FindByName(const char16_t* name);
const VideoFxRow* VideoFX_FindByGuid(const Guid& clsid);
int32_t VideoFX_RowOfGuid(const Guid& clsid);
bool VideoFX_GetNameByIndex(int32_t row, CStr& name);
bool VideoFX_GetName(const Guid& clsid, CStr& name);
bool VideoFX_GetGuidByName(const char16_t* name, Guid& clsid);
bool VideoFX_IsKnown(const Guid& clsid);
// The row's skin icon; 0 outside 0..16.
int32_t VideoFX_GetId(int32_t row);
int32_t VideoFX_GetCount();

// Appends the 17 rows as commands 44000 + row and checks the row of the current class
// id, when given.
template <class Menu>
int VideoFX_BuildMenu(Menu& menu, const Guid* current)
{
    for (int32_t row = 0; row < kVideoFxCount; ++row) {
        const VideoFxRow* r = VideoFX_GetRow(row);
        menu.AppendItem(kVideoFxMenuBase + row, r->name);
        if (current && *current == r->clsid) menu.CheckItem(kVideoFxMenuBase + row, true);
    }
    return 1;
}

}  // namespace velmor
