// Process-wide drawing services of the interface: the cache of pre-drawn divider
// bitmaps (the thin lines of up to four colours between panes and panel sections).
#pragma once

#include <cstdint>

#include "platform/draw/DrawTypes.h"
#include "toolkit/RectV.h"

namespace velmor {

class CDrawDC;

// Divider kinds: rows of colour for a horizontal divider, columns for any other kind.
inline constexpr int32_t kDividerHorizontal = 0;

struct DividerRequest {
    CDrawDC* target = nullptr;
    int32_t kind = kDividerHorizontal;
    CRectV full;   // the whole divider
    CRectV paint;  // the part of it to paint now
    DrawColour colours[4] = {DrawColour(-1), DrawColour(-1), DrawColour(-1), DrawColour(-1)};
};

// Paints the part from a cached bitmap of the same kind and colours, drawing or growing
// one when none serves. UI thread only.
void GuiMgr_DrawDivider(const DividerRequest& request);
// Frees every cached bitmap. 1.
int GuiMgr_FreeDividerCache();
// The number of cached bitmaps and the size of one, for checks.
int32_t GuiMgr_GetDividerCacheCount();
CPointV GuiMgr_GetDividerCacheSize(int32_t index);

}  // namespace velmor
