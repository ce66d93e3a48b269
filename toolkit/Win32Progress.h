// CWin32Progress: a native progress bar's 32-bit range and position.
#pragma once

#include "platform/window/WinControls.h"
#include "toolkit/Win32Ctrl.h"

namespace velmor {

class CWin32Progress : public CWin32Ctrl {
public:
    int32_t GetPos() const { return int32_t(Send(kPbmGetPos)); }
    void SetPos(int32_t pos) { Send(kPbmSetPos, uintptr_t(uint32_t(pos))); }
    void SetRange(int32_t low, int32_t high) { Send(kPbmSetRange32, uintptr_t(uint32_t(low)), high); }
};

}  // namespace velmor
