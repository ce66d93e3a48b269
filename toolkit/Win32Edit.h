// CWin32Edit: a native edit control's text, selection, limit and margins.
#pragma once

#include "platform/window/WinControls.h"
#include "platform/window/WinMessages.h"
#include "toolkit/Win32Ctrl.h"

namespace velmor {

class CWin32Edit : public CWin32Ctrl {
public:
    // No left margin, ten pixels on the right.
    void SetMargins() { Send(kEmSetMargins, kEcLeftMargin | kEcRightMargin, Msg_PackPoint(0, 10)); }
    void SelectAll() { Send(kEmSetSel, 0, -1); }
    void SetSel(int32_t end) { Send(kEmSetSel, 0, end); }
    int32_t GetTextLength() const { return int32_t(Send(kMsgGetTextLength)); }
    void SetNoLimit() { Send(kEmLimitText, 0x7FFFFFFF); }
    void SetText(const char16_t* text) { Send(kMsgSetText, 0, reinterpret_cast<intptr_t>(text ? text : u"")); }
};

}  // namespace velmor
