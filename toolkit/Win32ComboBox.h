// CWin32ComboBox: a native combo box's items and selection.
#pragma once

#include "platform/window/WinControls.h"
#include "toolkit/Win32Ctrl.h"

namespace velmor {

class CWin32ComboBox : public CWin32Ctrl {
public:
    void ResetContent() { Send(kCbResetContent); }
    // The index, or kCbErr for one out of range (which clears the selection).
    int32_t SetCurSel(int32_t index) { return int32_t(Send(kCbSetCurSel, uintptr_t(intptr_t(index)))); }
    int32_t GetCurSel() const { return int32_t(Send(kCbGetCurSel)); }
    // Selects the first item starting with the text (any case); its index or kCbErr.
    int32_t SelectString(const char16_t* text)
    {
        return int32_t(Send(kCbSelectString, uintptr_t(-1), reinterpret_cast<intptr_t>(text)));
    }
    int32_t AddString(const char16_t* text) { return int32_t(Send(kCbAddString, 0, reinterpret_cast<intptr_t>(text))); }
};

}  // namespace velmor
