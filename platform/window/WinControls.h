// Native child controls: windows of the layer inside a top-level window, each a Qt widget
// driven by the messages the program sends (text, selection, range, position, items)
// and reporting the user's changes to its parent as kMsgCommand notifications (or
// kMsgHScroll / kMsgVScroll for a trackbar), with the system's numbers. Texts in
// messages are NUL-terminated UTF-16. UI thread only.
#pragma once

#include <cstdint>

#include "platform/window/WinStyle.h"
#include "platform/window/Window.h"

namespace velmor {

// ---- messages every control answers ----
inline constexpr uint32_t kMsgSetText = 0x000C;        // lParam: const char16_t*; returns 1
inline constexpr uint32_t kMsgGetText = 0x000D;        // wParam: buffer size in units; lParam: char16_t*; returns units copied
inline constexpr uint32_t kMsgGetTextLength = 0x000E;  // returns the length in UTF-16 units
inline constexpr uint32_t kMsgSetFont = 0x0030;        // wParam: DrawFont* (the caller keeps it); lParam: redraw
inline constexpr uint32_t kMsgGetFont = 0x0031;        // returns the DrawFont* last set, or 0

// ---- edit ----
inline constexpr uint32_t kEmGetSel = 0x00B0;  // wParam, lParam: uint32_t* start, end (may be null); returns start | end << 16
inline constexpr uint32_t kEmSetSel = 0x00B1;  // wParam start (-1: no selection), lParam end (-1: to the end)
inline constexpr uint32_t kEmReplaceSel = 0x00C2;   // lParam: const char16_t*
inline constexpr uint32_t kEmLimitText = 0x00C5;    // wParam: the most units the user may type; 0: no limit
inline constexpr uint32_t kEmSetReadOnly = 0x00CF;  // wParam: read-only
inline constexpr uint32_t kEmSetMargins = 0x00D3;   // wParam: kEc* bits; lParam: left | right << 16
inline constexpr uint32_t kEmGetMargins = 0x00D4;
inline constexpr uint32_t kEmGetLimitText = 0x00D5;
inline constexpr uintptr_t kEcLeftMargin = 1;
inline constexpr uintptr_t kEcRightMargin = 2;

inline constexpr uint32_t kEsCenter = 0x0001;
inline constexpr uint32_t kEsRight = 0x0002;
inline constexpr uint32_t kEsMultiLine = 0x0004;
inline constexpr uint32_t kEsPassword = 0x0020;
inline constexpr uint32_t kEsAutoVScroll = 0x0040;
inline constexpr uint32_t kEsAutoHScroll = 0x0080;
inline constexpr uint32_t kEsReadOnly = 0x0800;
inline constexpr uint32_t kEsWantReturn = 0x1000;
inline constexpr uint32_t kWsVScroll = 0x00200000u;
inline constexpr uint32_t kWsExStaticEdge = 0x00020000u;

// Notification codes (high word of kMsgCommand's wParam; lParam: the control).
inline constexpr uint32_t kEnSetFocus = 0x0100;
inline constexpr uint32_t kEnKillFocus = 0x0200;
inline constexpr uint32_t kEnChange = 0x0300;
inline constexpr uint32_t kEnUpdate = 0x0400;
inline constexpr uint32_t kBnClicked = 0;
inline constexpr uint32_t kCbnSelChange = 1;
inline constexpr uint32_t kCbnSetFocus = 3;
inline constexpr uint32_t kCbnKillFocus = 4;

// ---- button ----
inline constexpr uint32_t kBmGetCheck = 0x00F0;
inline constexpr uint32_t kBmSetCheck = 0x00F1;  // wParam: kBst*
inline constexpr uint32_t kBmGetImage = 0x00F6;  // wParam: kImageBitmap; returns the DrawBitmap*
inline constexpr uint32_t kBmSetImage = 0x00F7;  // wParam: kImageBitmap; lParam: DrawBitmap* (the caller keeps it); returns the previous one
inline constexpr uintptr_t kBstUnchecked = 0;
inline constexpr uintptr_t kBstChecked = 1;
inline constexpr uintptr_t kBstIndeterminate = 2;
inline constexpr uintptr_t kImageBitmap = 0;

inline constexpr uint32_t kBsPushButton = 0x0;
inline constexpr uint32_t kBsDefPushButton = 0x1;
inline constexpr uint32_t kBsCheckBox = 0x2;
inline constexpr uint32_t kBsAutoCheckBox = 0x3;
inline constexpr uint32_t kBsRadioButton = 0x4;
inline constexpr uint32_t kBs3State = 0x5;
inline constexpr uint32_t kBsAuto3State = 0x6;
inline constexpr uint32_t kBsGroupBox = 0x7;
inline constexpr uint32_t kBsAutoRadioButton = 0x9;
inline constexpr uint32_t kBsTypeMask = 0xF;
inline constexpr uint32_t kBsIcon = 0x40;
inline constexpr uint32_t kBsBitmap = 0x80;

// ---- static ----
inline constexpr uint32_t kStmSetIcon = 0x0170;  // wParam: DrawIcon* (the caller keeps it); returns the previous one
inline constexpr uint32_t kStmGetIcon = 0x0171;
inline constexpr uint32_t kSsCenter = 0x1;
inline constexpr uint32_t kSsRight = 0x2;
inline constexpr uint32_t kSsIcon = 0x3;
inline constexpr uint32_t kSsTypeMask = 0x1F;

// ---- combo box ----
inline constexpr uint32_t kCbAddString = 0x0143;     // lParam: text; returns its index
inline constexpr uint32_t kCbGetCount = 0x0146;
inline constexpr uint32_t kCbGetCurSel = 0x0147;
inline constexpr uint32_t kCbGetLbText = 0x0148;     // wParam: index; lParam: char16_t* of at least length + 1
inline constexpr uint32_t kCbGetLbTextLen = 0x0149;  // wParam: index
inline constexpr uint32_t kCbResetContent = 0x014B;
inline constexpr uint32_t kCbSelectString = 0x014D;  // wParam: search after (-1: from the start); lParam: prefix
inline constexpr uint32_t kCbSetCurSel = 0x014E;     // wParam: index (-1: none)
inline constexpr intptr_t kCbErr = -1;
inline constexpr uint32_t kCbsSimple = 0x1;
inline constexpr uint32_t kCbsDropDown = 0x2;
inline constexpr uint32_t kCbsDropDownList = 0x3;
inline constexpr uint32_t kCbsSort = 0x100;

// ---- trackbar ----
inline constexpr uint32_t kTbmGetPos = kMsgUser;
inline constexpr uint32_t kTbmGetRangeMin = kMsgUser + 1;
inline constexpr uint32_t kTbmGetRangeMax = kMsgUser + 2;
inline constexpr uint32_t kTbmSetPos = kMsgUser + 5;    // wParam: redraw; lParam: position
inline constexpr uint32_t kTbmSetRange = kMsgUser + 6;  // wParam: redraw; lParam: min | max << 16
inline constexpr uint32_t kTbsVert = 0x2;
// Low word of a trackbar's kMsgHScroll / kMsgVScroll (lParam: the trackbar).
inline constexpr uint32_t kTbLineUp = 0;
inline constexpr uint32_t kTbLineDown = 1;
inline constexpr uint32_t kTbPageUp = 2;
inline constexpr uint32_t kTbPageDown = 3;
inline constexpr uint32_t kTbThumbTrack = 5;
inline constexpr uint32_t kTbTop = 6;
inline constexpr uint32_t kTbBottom = 7;
inline constexpr uint32_t kTbEndTrack = 8;

// ---- progress bar ----
inline constexpr uint32_t kPbmSetRange = kMsgUser + 1;  // lParam: low | high << 16
inline constexpr uint32_t kPbmSetPos = kMsgUser + 2;    // wParam: position; returns the previous one
inline constexpr uint32_t kPbmSetRange32 = kMsgUser + 6;  // wParam low, lParam high
inline constexpr uint32_t kPbmGetRange = kMsgUser + 7;  // wParam: nonzero for the low end; returns that end
inline constexpr uint32_t kPbmGetPos = kMsgUser + 8;

// ---- list view (report view) ----
struct WinListItem {
    uint32_t mask = 0;  // kLvif*
    int32_t item = 0;
    int32_t subItem = 0;
    uint32_t state = 0;
    uint32_t stateMask = 0;
    const char16_t* text = nullptr;  // set, insert
    char16_t* buffer = nullptr;      // get text
    int32_t bufferSize = 0;
};
struct WinListColumn {
    uint32_t mask = 0;  // kLvcf*
    int32_t format = 0;
    int32_t width = 0;
    const char16_t* text = nullptr;
    int32_t subItem = 0;
};
inline constexpr uint32_t kLvmGetItemCount = 0x1004;
inline constexpr uint32_t kLvmDeleteAllItems = 0x1009;
inline constexpr uint32_t kLvmGetNextItem = 0x100C;  // wParam: start after (-1: from the start); lParam: kLvni*
inline constexpr uint32_t kLvmSetItemState = 0x102B;   // wParam: item; lParam: WinListItem* (state, stateMask)
inline constexpr uint32_t kLvmSetExtendedStyle = 0x1036;  // wParam: mask (0: all); lParam: kLvsEx*
inline constexpr uint32_t kLvmGetExtendedStyle = 0x1037;
inline constexpr uint32_t kLvmSetItem = 0x104C;     // lParam: WinListItem*
inline constexpr uint32_t kLvmInsertItem = 0x104D;  // lParam: WinListItem*; returns the index or -1
inline constexpr uint32_t kLvmGetColumn = 0x105F;   // wParam: column; lParam: WinListColumn* filled
inline constexpr uint32_t kLvmInsertColumn = 0x1061;  // wParam: index; lParam: WinListColumn*
inline constexpr uint32_t kLvmGetItemText = 0x1073;  // wParam: item; lParam: WinListItem* (subItem, buffer)
inline constexpr uint32_t kLvifText = 0x1;
inline constexpr uint32_t kLvifState = 0x8;
inline constexpr uint32_t kLvisSelected = 0x2;
inline constexpr uintptr_t kLvniSelected = 0x2;
inline constexpr intptr_t kLvsExFullRowSelect = 0x20;
inline constexpr uint32_t kLvcfFormat = 0x1;
inline constexpr uint32_t kLvcfWidth = 0x2;
inline constexpr uint32_t kLvcfText = 0x4;
inline constexpr uint32_t kLvcfSubItem = 0x8;
inline constexpr int32_t kLvcfmtLeft = 0;
inline constexpr int32_t kLvcfmtRight = 1;
inline constexpr int32_t kLvcfmtCenter = 2;
// A list view tells its parent of a double-click with kMsgNotify: wParam the control id,
// lParam the header.
struct WinNotifyHeader {
    WindowId from = 0;
    int32_t controlId = 0;
    int32_t code = 0;
};
inline constexpr int32_t kNmDblClk = -3;

struct WinControlParams {
    const char* className = "";  // "Edit", "Button", "Static", "ComboBox", "msctls_trackbar32",
                                 // "msctls_progress32", "SysListView32", "RichEdit20W"
                                 // (any case; platform/richtext has the rich edit's messages)
    const char16_t* text = u"";
    uint32_t style = 0;  // kWsChild is implied; kWsVisible shows it
    uint32_t exStyle = 0;
    WinRect rect;  // in the parent's client coordinates
    WindowId parent = 0;
    int32_t controlId = 0;
};
// A control of a class above in a top-level window of the layer; 0 for any other class
// or an unknown parent. It goes with its parent. A child's rects for Win_SetWindowRect and
// Win_Move are in the parent's client coordinates; Win_GetWindowRect answers in screen
// coordinates; Win_GetOwner answers the parent.
WindowId Win_CreateControl(const WinControlParams& params);
// The parent's child with the control id; 0 when there is none.
WindowId Win_GetDlgItem(WindowId parent, int32_t controlId);
// The control id of a child; 0 for a top-level or unknown window.
int32_t Win_GetDlgCtrlId(WindowId window);
// The parent of a child; 0 for a top-level or unknown window.
WindowId Win_GetParent(WindowId window);

}  // namespace velmor
