// The video effect catalogue: the 17 video effects in menu order, each with the class
// id that names it in mix documents and the skin icon its menu commands show. The row is
// the offset of the effect's commands 44000 + row and 48500 + row.
#pragma once

#include <cstdint>

#include "foundation/Guid.h"

namespace velmor {

struct VideoFxRow {
    const char16_t* name;
    Guid clsid;
    int32_t icon;
};

inline constexpr int32_t kVideoFxCount = 17;

// The row; null outside 0..16.
const VideoFxRow* VideoFX_GetRow(int32_t row);

}  // namespace velmor
