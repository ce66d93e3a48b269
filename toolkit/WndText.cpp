/*
 * Reads and sets the text of native windows through window messages, keeping nothing between
 * calls. The two readers ask for the length first, then fetch into a zeroed buffer one unit longer
 * and build the string up to its first NUL. The colour drop-down turns the control's corner into a
 * screen point, runs the picker there and stores the choice last.
 */
#include "toolkit/WndText.h"

#include <cstdarg>
#include <cstring>
#include <vector>

#include "platform/window/WinControls.h"
#include "toolkit/ColourPicker.h"
#include "toolkit/Win32ColorCtrl.h"
#include "toolkit/Win32Ctrl.h"

namespace velmor {

CStr Wnd_GetText(WindowId window)
{
    intptr_t length = Win_SendMessage(window, kMsgGetTextLength, 0, 0);
    if (length <= 0) return CStr();
    // The extra unit is for the terminator: length 5 gives 6 units, and 6 is the size sent.
    std::vector<char16_t> buffer(size_t(length) + 1, 0);
    Win_SendMessage(window, kMsgGetText, buffer.size(), reinterpret_cast<intptr_t>(buffer.data()));
    CStr text(buffer.data());  // up to the first NUL
    // The text may be a password field's: no copy is left behind in freed memory.
    explicit_bzero(buffer.data(), buffer.size() * sizeof(char16_t));
    return text;
}

// Without a copy of the text: dialogs ask this of their password fields on every tick.
bool Wnd_IsTextEmpty(WindowId window) { return Win_SendMessage(window, kMsgGetTextLength, 0, 0) <= 0; }

void Wnd_SetTextF(WindowId window, const char16_t* format, ...)
{
    CStr text;
    va_list args;
    va_start(args, format);
    text.FormatV(format, args);
    va_end(args);
    Win_SendMessage(window, kMsgSetText, 0, reinterpret_cast<intptr_t>(static_cast<const char16_t*>(text)));
}

CStr Combo_GetItemText(WindowId combo, int32_t index)
{
    intptr_t length = Win_SendMessage(combo, kCbGetLbTextLen, uintptr_t(intptr_t(index)), 0);
    // Zero passes here, as an empty item is valid; only a negative reply means failure.
    if (length < 0) return CStr();
    std::vector<char16_t> buffer(size_t(length) + 1, 0);
    if (Win_SendMessage(combo, kCbGetLbText, uintptr_t(intptr_t(index)), reinterpret_cast<intptr_t>(buffer.data())) < 0)
        return CStr();
    return CStr(buffer.data());
}

void Edit_AppendText(const char16_t* text, WindowId edit)
{
    intptr_t length = Win_SendMessage(edit, kMsgGetTextLength, 0, 0);
    // Start and end are equal, so nothing is selected and the replace inserts at the end.
    Win_SendMessage(edit, kEmSetSel, uintptr_t(length), length);
    Win_SendMessage(edit, kEmReplaceSel, 0, reinterpret_cast<intptr_t>(text ? text : u""));
}

bool ColorButton_DropDown(CWin32ColorCtrl& control, uint32_t& colour)
{
    CRectV rect;
    if (!Wnd_GetRectInParent(control, rect)) return false;
    WinPoint corner{rect.left, rect.bottom};
    if (!Win_ClientToScreen(control.GetParent(), corner)) return false;
    // A copy, so a cancelled pick leaves colour unchanged.
    DrawColour chosen = colour;
    if (!ColourPicker_Pick(control.GetParent(), CPointV(corner.x, corner.y), chosen)) return false;
    control.SetBkColor(chosen);
    colour = chosen;
    return true;
}

}  // namespace velmor
