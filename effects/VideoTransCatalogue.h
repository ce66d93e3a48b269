// The video transition catalogue: the 21 transition families in menu order, each with
// its class id, the skin icon its menu command shows and whether it needs the platform
// to register it.
#pragma once

#include <cstdint>

#include "foundation/Guid.h"

namespace velmor {

struct VideoTransRow {
    const char16_t* name;
    Guid clsid;
    int32_t id;  // the skin icon of the row's menu command
    bool needsRegistration;
};

inline constexpr int32_t kVideoTransCount = 21;

int32_t VideoTrans_GetCount();
// The row's skin icon; 0 outside 0..20.
int32_t VideoTrans_GetId(int32_t row);

}  // namespace velmor
