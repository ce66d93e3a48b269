// Process-wide drawing services of the interface: the screen's metrics and unit
// conversions, the installed font families, and the cache of pre-drawn divider bitmaps
// (the thin lines of up to four colours between panes and panel sections).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/draw/DrawTypes.h"
#include "foundation/Str.h"
#include "toolkit/draw/RectV.h"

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

// One installed font family. The character set is 0 (ANSI) for families covering the
// Latin writing system, 1 (default) for the others.
struct GuiFontEntry {
    int32_t trueType = 0;  // 1 for scalable outline fonts
    CStr face;
    int32_t charSet = 0;
};

// Builds the font list, then reads the screen metrics. Runs in the framework's start,
// before any window exists. 1.
int GuiMgr_Init();
// Empties and rebuilds the font list. 1.
int GuiMgr_BuildFontList();
const std::vector<GuiFontEntry>& GuiMgr_GetFontList();
// Replaces the array's content by the face names of the font list, in list order.
void GuiMgr_GetFontNames(std::vector<CStr>& names);

// The screen metrics GuiMgr_Init read (96 dots per inch until then).
double GuiMgr_GetTwipsPerPixelX();
double GuiMgr_GetTwipsPerPixelY();
int32_t GuiMgr_GetScreenWidthMm();
int32_t GuiMgr_GetScreenHeightMm();
int32_t GuiMgr_GetScreenWidthPx();
int32_t GuiMgr_GetScreenHeightPx();
int32_t GuiMgr_GetLogPixelsX();
int32_t GuiMgr_GetLogPixelsY();

// Unit conversions of each coordinate, truncated.
CRectV GuiMgr_TwipsToPixels(const CRectV& twips);
CRectV GuiMgr_PixelsToTwips(const CRectV& pixels);
// Hundredths of a millimetre at the screen's physical size.
CRectV GuiMgr_PixelsToHimetric(const CRectV& pixels);

// Paints the part from a cached bitmap of the same kind and colours, drawing or growing
// one when none serves. UI thread only.
void GuiMgr_DrawDivider(const DividerRequest& request);
// Frees every cached bitmap. 1.
int GuiMgr_FreeDividerCache();
// The number of cached bitmaps and the size of one, for checks.
int32_t GuiMgr_GetDividerCacheCount();
CPointV GuiMgr_GetDividerCacheSize(int32_t index);

}  // namespace velmor
