// CWin32Static: a native static control's icon and text.
#pragma once

#include "platform/window/WinControls.h"
#include "toolkit/Win32Ctrl.h"

namespace velmor {

struct DrawIcon;

class CWin32Static : public CWin32Ctrl {
public:
    // The control shows the icon; the caller keeps it.
    void SetIcon(const DrawIcon* icon) { Send(kStmSetIcon, reinterpret_cast<uintptr_t>(icon)); }
    void SetText(const char16_t* text) { Send(kMsgSetText, 0, reinterpret_cast<intptr_t>(text ? text : u"")); }
};

}  // namespace velmor
