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
// The ruler's gradients and frames (outside the loop and the loop itself), in the time
// and the beat ruler, and its label text.
inline constexpr int32_t kSkinRulerTop = 128;
inline constexpr int32_t kSkinRulerBottom = 129;
inline constexpr int32_t kSkinRulerFrame = 130;
inline constexpr int32_t kSkinLoopTop = 131;
inline constexpr int32_t kSkinLoopBottom = 132;
inline constexpr int32_t kSkinLoopFrame = 133;
inline constexpr int32_t kSkinRulerText = 134;
inline constexpr int32_t kSkinBeatRulerTop = 112;
inline constexpr int32_t kSkinBeatRulerBottom = 113;
inline constexpr int32_t kSkinBeatRulerFrame = 114;
inline constexpr int32_t kSkinBeatLoopTop = 115;
inline constexpr int32_t kSkinBeatLoopBottom = 116;
inline constexpr int32_t kSkinBeatLoopFrame = 117;
// The lane headers' gradient pairs (top, bottom): normal, selected, dimmed; and the
// header column's below the last lane.
inline constexpr int32_t kSkinHeaderNormal[2] = {250, 251};
inline constexpr int32_t kSkinHeaderSelected[2] = {252, 253};
inline constexpr int32_t kSkinHeaderDimmed[2] = {254, 255};
inline constexpr int32_t kSkinHeaderColumn[2] = {256, 257};
// Pictures (GIDX_DrawImage): the ruler's play marker.
inline constexpr int32_t kSkinImagePlayMarker = 29;
inline constexpr int32_t kSkinImagePlayMarkerHover = 30;
inline constexpr int32_t kSkinImagePlayMarkerPressed = 31;
// Cursors (GIDX_GetCursor).
inline constexpr int32_t kSkinCursorScrub = 14;
inline constexpr int32_t kSkinCursorHand = 3;
inline constexpr int32_t kSkinCursorResizeHorizontal = 13;

// Events only the view sends on the document.
inline constexpr int32_t kViewEvtLoopDragStart = 24;  // the ruler's loop drag began
inline constexpr int32_t kViewEvtLoopDragMove = 25;   // and moved
inline constexpr int32_t kViewEvtLoopDragEnd = 26;    // and ended
inline constexpr int32_t kViewEvtAreaClick = 27;   // a left press in the track area
inline constexpr int32_t kViewEvtLanePlaced = 41;  // a lane grob was laid out

}  // namespace velmor
