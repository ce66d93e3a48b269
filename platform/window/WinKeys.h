// Virtual-key codes, with the system's values, that key messages carry in wParam.
// Letters and digits are their upper-case ASCII codes ('A'..'Z', '0'..'9').
#pragma once

#include <cstdint>

namespace velmor {

// Names the key codes that the translation in WinKeys.cpp pairs with Qt's keys. The keypad digits
// and the function keys must stay runs without gaps, since the translation reaches them by adding
// an offset to kVkNumpad0 or kVkF1. No code here is 0, which WinKey_FromQt returns for a key
// without a code.
inline constexpr uint32_t kVkLButton = 0x01;
inline constexpr uint32_t kVkRButton = 0x02;
inline constexpr uint32_t kVkMButton = 0x04;
inline constexpr uint32_t kVkBack = 0x08;
inline constexpr uint32_t kVkTab = 0x09;
inline constexpr uint32_t kVkReturn = 0x0D;
// One code for both Shift keys, which Qt also reports as one key.
inline constexpr uint32_t kVkShift = 0x10;
inline constexpr uint32_t kVkControl = 0x11;
inline constexpr uint32_t kVkMenu = 0x12;  // Alt
inline constexpr uint32_t kVkPause = 0x13;
inline constexpr uint32_t kVkCapital = 0x14;
inline constexpr uint32_t kVkEscape = 0x1B;
inline constexpr uint32_t kVkSpace = 0x20;
inline constexpr uint32_t kVkPrior = 0x21;  // Page Up
inline constexpr uint32_t kVkNext = 0x22;   // Page Down
inline constexpr uint32_t kVkEnd = 0x23;
inline constexpr uint32_t kVkHome = 0x24;
// The arrow codes overlap ASCII punctuation (0x25 is '%'), so a virtual-key code must not be read
// as a typed character.
inline constexpr uint32_t kVkLeft = 0x25;
inline constexpr uint32_t kVkUp = 0x26;
inline constexpr uint32_t kVkRight = 0x27;
inline constexpr uint32_t kVkDown = 0x28;
inline constexpr uint32_t kVkSnapshot = 0x2C;
inline constexpr uint32_t kVkInsert = 0x2D;
inline constexpr uint32_t kVkDelete = 0x2E;
inline constexpr uint32_t kVkLWin = 0x5B;
inline constexpr uint32_t kVkApps = 0x5D;
inline constexpr uint32_t kVkNumpad0 = 0x60;  // to 0x69
inline constexpr uint32_t kVkMultiply = 0x6A;
inline constexpr uint32_t kVkAdd = 0x6B;
inline constexpr uint32_t kVkSubtract = 0x6D;
inline constexpr uint32_t kVkDecimal = 0x6E;
inline constexpr uint32_t kVkDivide = 0x6F;
inline constexpr uint32_t kVkF1 = 0x70;  // to F24 at 0x87
// Equals kVkF1 + 10, so the function-key range already translates it.
inline constexpr uint32_t kVkF11 = 0x7A;
inline constexpr uint32_t kVkNumLock = 0x90;
inline constexpr uint32_t kVkScroll = 0x91;
inline constexpr uint32_t kVkOem1 = 0xBA;  // ;:
// The =+ key of the main block; the keypad's plus is kVkAdd.
inline constexpr uint32_t kVkOemPlus = 0xBB;
inline constexpr uint32_t kVkOemComma = 0xBC;
inline constexpr uint32_t kVkOemMinus = 0xBD;
inline constexpr uint32_t kVkOemPeriod = 0xBE;
inline constexpr uint32_t kVkOem2 = 0xBF;  // /?
inline constexpr uint32_t kVkOem3 = 0xC0;  // `~
inline constexpr uint32_t kVkOem4 = 0xDB;  // [{
inline constexpr uint32_t kVkOem5 = 0xDC;  // \|
inline constexpr uint32_t kVkOem6 = 0xDD;  // ]}
inline constexpr uint32_t kVkOem7 = 0xDE;  // '"

}  // namespace velmor
