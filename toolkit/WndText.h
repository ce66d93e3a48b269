// Texts of native windows as CStr values (get, test, formatted set, combo items, append
// to an edit), and the drop-down of a native colour button.
#pragma once

#include <cstdint>

#include "foundation/Str.h"
#include "platform/window/Window.h"

namespace velmor {

class CWin32ColorCtrl;

// The window's text, cut at its first NUL; empty for an unknown window.
CStr Wnd_GetText(WindowId window);
bool Wnd_IsTextEmpty(WindowId window);
// Formats as the wide printf does (%s takes a UTF-16 string) and sets the text.
void Wnd_SetTextF(WindowId window, const char16_t* format, ...);
// The item's text; empty for an index out of range.
CStr Combo_GetItemText(WindowId combo, int32_t index);
// Inserts the text at the end of the edit's text, whatever is selected.
void Edit_AppendText(const char16_t* text, WindowId edit);
// Opens the colour popup (ColourPicker.h) at the control's bottom-left corner over its
// parent; a colour chosen becomes the control's colour and is returned in colour. False
// when the popup was cancelled.
bool ColorButton_DropDown(CWin32ColorCtrl& control, uint32_t& colour);

}  // namespace velmor
