// Qt's key codes as virtual-key codes. Shifted punctuation is reported by Qt as the
// character it types; the table names the key it lies on (the US layout), as the
// system's codes do. The first entry of a code is the Qt key it turns back into.
#include "platform/window/WinInternal.h"
#include "platform/window/WinKeys.h"

namespace velmor {
namespace {

// Translates key codes both ways between Qt and the layer's virtual-key codes. Letters, digits,
// function keys and keypad digits are converted by arithmetic on unbroken ranges; the rest go
// through two tables searched from the top. Both directions share the tables, so the place of an
// entry among those with the same code decides what the way back gives. The keypad flag tells
// apart keys to which Qt gives one code, such as the two plus keys.
struct KeyPair {
    int qt;
    uint32_t vk;
};

// Return stands before Enter, and Tab before Backtab, so kVkReturn and kVkTab turn back into the
// plain keys. The shifted digits at the end serve WinKey_FromQt only, since WinKey_ToQt answers
// digits before it reaches this table.
constexpr KeyPair kKeys[] = {
    {Qt::Key_Backspace, kVkBack}, {Qt::Key_Tab, kVkTab}, {Qt::Key_Backtab, kVkTab},
    {Qt::Key_Return, kVkReturn}, {Qt::Key_Enter, kVkReturn}, {Qt::Key_Shift, kVkShift},
    {Qt::Key_Control, kVkControl}, {Qt::Key_Alt, kVkMenu}, {Qt::Key_Pause, kVkPause},
    {Qt::Key_CapsLock, kVkCapital}, {Qt::Key_Escape, kVkEscape}, {Qt::Key_Space, kVkSpace},
    {Qt::Key_PageUp, kVkPrior}, {Qt::Key_PageDown, kVkNext}, {Qt::Key_End, kVkEnd},
    {Qt::Key_Home, kVkHome}, {Qt::Key_Left, kVkLeft}, {Qt::Key_Up, kVkUp},
    {Qt::Key_Right, kVkRight}, {Qt::Key_Down, kVkDown}, {Qt::Key_Print, kVkSnapshot},
    {Qt::Key_Insert, kVkInsert}, {Qt::Key_Delete, kVkDelete}, {Qt::Key_Meta, kVkLWin},
    {Qt::Key_Menu, kVkApps}, {Qt::Key_NumLock, kVkNumLock}, {Qt::Key_ScrollLock, kVkScroll},
    {Qt::Key_Semicolon, kVkOem1}, {Qt::Key_Colon, kVkOem1},
    {Qt::Key_Equal, kVkOemPlus}, {Qt::Key_Plus, kVkOemPlus},
    {Qt::Key_Comma, kVkOemComma}, {Qt::Key_Less, kVkOemComma},
    {Qt::Key_Minus, kVkOemMinus}, {Qt::Key_Underscore, kVkOemMinus},
    {Qt::Key_Period, kVkOemPeriod}, {Qt::Key_Greater, kVkOemPeriod},
    {Qt::Key_Slash, kVkOem2}, {Qt::Key_Question, kVkOem2},
    {Qt::Key_QuoteLeft, kVkOem3}, {Qt::Key_AsciiTilde, kVkOem3},
    {Qt::Key_BracketLeft, kVkOem4}, {Qt::Key_BraceLeft, kVkOem4},
    {Qt::Key_Backslash, kVkOem5}, {Qt::Key_Bar, kVkOem5},
    {Qt::Key_BracketRight, kVkOem6}, {Qt::Key_BraceRight, kVkOem6},
    {Qt::Key_Apostrophe, kVkOem7}, {Qt::Key_QuoteDbl, kVkOem7},
    {Qt::Key_Exclam, '1'}, {Qt::Key_At, '2'}, {Qt::Key_NumberSign, '3'}, {Qt::Key_Dollar, '4'},
    {Qt::Key_Percent, '5'}, {Qt::Key_AsciiCircum, '6'}, {Qt::Key_Ampersand, '7'},
    {Qt::Key_Asterisk, '8'}, {Qt::Key_ParenLeft, '9'}, {Qt::Key_ParenRight, '0'},
};

// Keys of the numeric keypad that have codes of their own.
constexpr KeyPair kKeypad[] = {
    {Qt::Key_Asterisk, kVkMultiply}, {Qt::Key_Plus, kVkAdd}, {Qt::Key_Minus, kVkSubtract},
    {Qt::Key_Period, kVkDecimal}, {Qt::Key_Comma, kVkDecimal}, {Qt::Key_Slash, kVkDivide},
};

}  // namespace

uint32_t WinKey_FromQt(int qtKey, bool keypad)
{
    // The keypad goes first: with the flag, Key_5 gives 0x65 and Key_Plus gives kVkAdd; without it
    // they give '5' and kVkOemPlus. Keypad keys not matched here, such as Enter, fall through to
    // the common codes.
    if (keypad) {
        if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return kVkNumpad0 + uint32_t(qtKey - Qt::Key_0);
        for (const KeyPair& pair : kKeypad)
            if (pair.qt == qtKey) return pair.vk;
    }
    // Qt's codes for these keys are the upper-case ASCII codes, so the value passes unchanged.
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)) return uint32_t(qtKey);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return kVkF1 + uint32_t(qtKey - Qt::Key_F1);
    for (const KeyPair& pair : kKeys)
        if (pair.qt == qtKey) return pair.vk;
    return 0;
}

bool WinKey_ToQt(uint32_t virtualKey, int& qtKey, bool& keypad)
{
    // Set before any return, so the flag is valid even on failure; qtKey is written only when a
    // key is found.
    keypad = false;
    if ((virtualKey >= 'A' && virtualKey <= 'Z') || (virtualKey >= '0' && virtualKey <= '9')) {
        qtKey = int(virtualKey);
        return true;
    }
    if (virtualKey >= kVkF1 && virtualKey < kVkF1 + 24) {
        qtKey = Qt::Key_F1 + int(virtualKey - kVkF1);
        return true;
    }
    if (virtualKey >= kVkNumpad0 && virtualKey <= kVkNumpad0 + 9) {
        qtKey = Qt::Key_0 + int(virtualKey - kVkNumpad0);
        keypad = true;
        return true;
    }
    // kVkDecimal gives the period, the first of its two entries.
    for (const KeyPair& pair : kKeypad) {
        if (pair.vk != virtualKey) continue;
        qtKey = pair.qt;
        keypad = true;
        return true;
    }
    for (const KeyPair& pair : kKeys) {
        if (pair.vk != virtualKey) continue;
        qtKey = pair.qt;
        return true;
    }
    return false;
}

}  // namespace velmor
