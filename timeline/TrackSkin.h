// Skin positions and view-only event codes of the track area and its lanes.
#pragma once

#include <cstdint>

namespace velmor {

// Colours (GIDX_GetColour).
inline constexpr int32_t kSkinLaneBackground = 102;
inline constexpr int32_t kSkinLaneHint = 108;
inline constexpr int32_t kSkinGrid = 125;
inline constexpr int32_t kSkinAreaGradientTop = 120;
inline constexpr int32_t kSkinAreaGradientBottom = 121;
inline constexpr int32_t kSkinDivider[4] = {121, 120, 125, 126};
inline constexpr int32_t kSkinCursorLine1 = 226;
inline constexpr int32_t kSkinCursorLine2 = 40;
// Cursors (GIDX_GetCursor).
inline constexpr int32_t kSkinCursorScrub = 14;

// Events only the view sends on the document.
inline constexpr int32_t kViewEvtAreaClick = 27;   // a left press in the track area
inline constexpr int32_t kViewEvtLanePlaced = 41;  // a lane grob was laid out

}  // namespace velmor
