// The window messages the program handles, with the system's numbers, the key-state
// bits mouse messages carry, and the packing of points and words into parameters.
#pragma once

#include <cstdint>

#include "platform/post/WindowPost.h"

namespace velmor {

inline constexpr uint32_t kMsgCreate = 0x0001;
inline constexpr uint32_t kMsgDestroy = 0x0002;
inline constexpr uint32_t kMsgMove = 0x0003;  // lParam: client left, top
inline constexpr uint32_t kMsgSize = 0x0005;       // lParam: client width, height
inline constexpr uint32_t kMsgSetFocus = 0x0007;   // wParam: the window that lost the focus, or 0
inline constexpr uint32_t kMsgKillFocus = 0x0008;  // wParam: the window that takes the focus, or 0
inline constexpr uint32_t kMsgPaint = 0x000F;
inline constexpr uint32_t kMsgClose = 0x0010;
inline constexpr uint32_t kMsgQuit = 0x0012;
inline constexpr uint32_t kMsgEraseBkgnd = 0x0014;
inline constexpr uint32_t kMsgDrawItem = 0x002B;  // wParam: 0 for menus; lParam: the request
inline constexpr uint32_t kMsgMeasureItem = 0x002C;  // wParam: 0 for menus; lParam: the request
inline constexpr uint32_t kMsgDisplayChange = 0x007E;  // wParam: bits per pixel; lParam: width, height
inline constexpr uint32_t kMsgSetIcon = 0x0080;  // wParam: kIconSmall or kIconBig; lParam: const DrawIcon* or null
inline constexpr uint32_t kMsgNcActivate = 0x0086;  // wParam: the caption shows as active
inline constexpr uint32_t kMsgNotify = 0x004E;
inline constexpr uint32_t kMsgNcMouseMove = 0x00A0;
inline constexpr uint32_t kMsgKeyDown = 0x0100;
inline constexpr uint32_t kMsgKeyUp = 0x0101;
inline constexpr uint32_t kMsgChar = 0x0102;
inline constexpr uint32_t kMsgSysKeyDown = 0x0104;
inline constexpr uint32_t kMsgSysKeyUp = 0x0105;
inline constexpr uint32_t kMsgSysChar = 0x0106;
inline constexpr uint32_t kMsgCommand = 0x0111;  // low word of wParam: the command id; high word: the code
inline constexpr uint32_t kMsgSysCommand = 0x0112;  // wParam: kSc*
inline constexpr uint32_t kMsgTimer = 0x0113;  // wParam: the timer id
inline constexpr uint32_t kMsgHScroll = 0x0114;
inline constexpr uint32_t kMsgVScroll = 0x0115;
inline constexpr uint32_t kMsgInitMenu = 0x0116;
inline constexpr uint32_t kMsgInitMenuPopup = 0x0117;  // wParam: the menu; high word of lParam: 1 for a window menu
inline constexpr uint32_t kMsgEnterIdle = 0x0121;  // wParam: kMsgfMenu; lParam: the menu's window
inline constexpr uint32_t kMsgMouseMove = 0x0200;
inline constexpr uint32_t kMsgLButtonDown = 0x0201;
inline constexpr uint32_t kMsgLButtonUp = 0x0202;
inline constexpr uint32_t kMsgLButtonDblClk = 0x0203;
inline constexpr uint32_t kMsgRButtonDown = 0x0204;
inline constexpr uint32_t kMsgRButtonUp = 0x0205;
inline constexpr uint32_t kMsgRButtonDblClk = 0x0206;
inline constexpr uint32_t kMsgMButtonDown = 0x0207;
inline constexpr uint32_t kMsgMButtonUp = 0x0208;
inline constexpr uint32_t kMsgMButtonDblClk = 0x0209;
inline constexpr uint32_t kMsgMouseWheel = 0x020A;  // high word of wParam: delta; lParam: screen point
inline constexpr uint32_t kMsgSizing = 0x0214;  // wParam: the edge dragged; lParam: WinRect* of the window
inline constexpr uint32_t kMsgEnterMenuLoop = 0x0211;
inline constexpr uint32_t kMsgExitMenuLoop = 0x0212;
inline constexpr uint32_t kMsgPowerBroadcast = 0x0218;
inline constexpr uint32_t kMsgDeviceChange = 0x0219;
inline constexpr uint32_t kMsgMouseLeave = 0x02A3;
// The program's own: the focused object's context menu, asked by key (+1) and by the
// F11 hook while a menu is open (+4). The clock tick (+2) and error text (+3) are in
// WindowPost.h.
inline constexpr uint32_t kMsgMenuKey = kMsgUser + 1;
inline constexpr uint32_t kMsgMenuKeyF11 = kMsgUser + 4;

// wParam of kMsgEnterIdle: a popup menu's loop waits for input.
inline constexpr uintptr_t kMsgfMenu = 2;

// Notification codes of kMsgCommand.
inline constexpr uint32_t kCmdSelChange = 1;
inline constexpr uint32_t kCmdSetFocus = 0x100;
inline constexpr uint32_t kCmdKillFocus = 0x200;
inline constexpr uint32_t kCmdChange = 0x300;
inline constexpr uint32_t kCmdUpdate = 0x400;
inline constexpr uint32_t kIdCmdOk = 1;
inline constexpr uint32_t kIdCmdCancel = 2;

// wParam of kMsgSysCommand.
inline constexpr uintptr_t kScMinimize = 0xF020;
inline constexpr uintptr_t kScClose = 0xF060;
inline constexpr uintptr_t kScRestore = 0xF120;

// wParam of kMsgSetIcon.
inline constexpr uintptr_t kIconSmall = 0;
inline constexpr uintptr_t kIconBig = 1;

// Edges of kMsgSizing.
inline constexpr uintptr_t kSizingLeft = 1;
inline constexpr uintptr_t kSizingRight = 2;
inline constexpr uintptr_t kSizingTop = 3;
inline constexpr uintptr_t kSizingTopLeft = 4;
inline constexpr uintptr_t kSizingTopRight = 5;
inline constexpr uintptr_t kSizingBottom = 6;
inline constexpr uintptr_t kSizingBottomLeft = 7;
inline constexpr uintptr_t kSizingBottomRight = 8;

// wParam of kMsgPowerBroadcast.
inline constexpr uintptr_t kPowerResumeCritical = 6;
inline constexpr uintptr_t kPowerResumeSuspend = 7;

// Key-state bits of mouse messages (and, with kKeyStateAlt, of drag events).
inline constexpr uint32_t kKeyStateLButton = 0x01;
inline constexpr uint32_t kKeyStateRButton = 0x02;
inline constexpr uint32_t kKeyStateShift = 0x04;
inline constexpr uint32_t kKeyStateControl = 0x08;
inline constexpr uint32_t kKeyStateMButton = 0x10;
inline constexpr uint32_t kKeyStateAlt = 0x20;

// Bits of a key message's lParam above the repeat count.
inline constexpr intptr_t kKeyContextAlt = intptr_t(1) << 29;
inline constexpr intptr_t kKeyPreviousDown = intptr_t(1) << 30;
inline constexpr intptr_t kKeyTransitionUp = intptr_t(1) << 31;

// Two signed 16-bit values, x (or width) in the low word.
inline intptr_t Msg_PackPoint(int32_t x, int32_t y)
{
    return intptr_t(uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16);
}
inline int32_t Msg_LowSigned(uintptr_t value) { return int16_t(uint16_t(value)); }
inline int32_t Msg_HighSigned(uintptr_t value) { return int16_t(uint16_t(value >> 16)); }
inline uint32_t Msg_LowWord(uintptr_t value) { return uint16_t(value); }
inline uint32_t Msg_HighWord(uintptr_t value) { return uint16_t(value >> 16); }

}  // namespace velmor
