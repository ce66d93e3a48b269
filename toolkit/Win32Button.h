// CWin32Button: a native button's check.
#pragma once

#include "platform/window/WinControls.h"
#include "toolkit/Win32Ctrl.h"

namespace velmor {

class CWin32Button : public CWin32Ctrl {
public:
    bool IsChecked() const { return uintptr_t(Send(kBmGetCheck)) == kBstChecked; }
    void SetCheck(bool check) { Send(kBmSetCheck, check ? kBstChecked : kBstUnchecked); }
};

}  // namespace velmor
