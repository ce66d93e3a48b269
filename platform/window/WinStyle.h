// Window styles, extended styles and class styles the program sets, with the system's
// values, and the frame metrics the layer answers.
#pragma once

#include <cstdint>

namespace velmor {

inline constexpr uint32_t kWsPopup = 0x80000000u;
inline constexpr uint32_t kWsChild = 0x40000000u;
inline constexpr uint32_t kWsMinimize = 0x20000000u;
inline constexpr uint32_t kWsVisible = 0x10000000u;
inline constexpr uint32_t kWsDisabled = 0x08000000u;
inline constexpr uint32_t kWsCaption = 0x00C00000u;
inline constexpr uint32_t kWsBorder = 0x00800000u;
inline constexpr uint32_t kWsSysMenu = 0x00080000u;
inline constexpr uint32_t kWsThickFrame = 0x00040000u;
inline constexpr uint32_t kWsMinimizeBox = 0x00020000u;
inline constexpr uint32_t kWsMaximizeBox = 0x00010000u;
inline constexpr uint32_t kWsFramedMask = 0x00840000u;  // border or thick frame

inline constexpr uint32_t kWsExTopmost = 0x00000008u;
inline constexpr uint32_t kWsExToolWindow = 0x00000080u;
inline constexpr uint32_t kWsExClientEdge = 0x00000200u;
inline constexpr uint32_t kWsExNoActivate = 0x08000000u;

inline constexpr uint32_t kCsVRedraw = 0x0001u;
inline constexpr uint32_t kCsHRedraw = 0x0002u;
inline constexpr uint32_t kCsDblClks = 0x0008u;
inline constexpr uint32_t kCsDropShadow = 0x00020000u;

// Frame width and height and caption height of framed and captioned windows.
inline constexpr int32_t kSmCxFrame = 4;
inline constexpr int32_t kSmCyFrame = 4;
inline constexpr int32_t kSmCyCaption = 23;

}  // namespace velmor
