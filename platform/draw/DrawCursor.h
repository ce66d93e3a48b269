// Mouse cursors as values the window layer shows: a system shape, or a picture with its
// hot spot. Cursor resources are PNG pictures whose text keys "HotspotX" and
// "HotspotY" give the hot spot (0, 0 when absent).
#pragma once

#include <cstdint>
#include <span>

namespace velmor {

struct DrawCursor;

// System cursor ids, with the system's values.
inline constexpr int32_t kSysCursorArrow = 32512;
inline constexpr int32_t kSysCursorIBeam = 32513;
inline constexpr int32_t kSysCursorWait = 32514;
inline constexpr int32_t kSysCursorCross = 32515;
inline constexpr int32_t kSysCursorSizeNwse = 32642;
inline constexpr int32_t kSysCursorSizeNesw = 32643;
inline constexpr int32_t kSysCursorSizeWe = 32644;
inline constexpr int32_t kSysCursorSizeNs = 32645;
inline constexpr int32_t kSysCursorSizeAll = 32646;
inline constexpr int32_t kSysCursorNo = 32648;
inline constexpr int32_t kSysCursorHand = 32649;

// Null for an id not listed above.
DrawCursor* DrawCursor_LoadSystem(int32_t id);
// Null when the bytes do not decode.
DrawCursor* DrawCursor_Load(std::span<const uint8_t> png);
void DrawCursor_Delete(DrawCursor* cursor);

}  // namespace velmor
