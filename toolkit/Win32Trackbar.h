// CWin32Trackbar: a native trackbar's position and range.
#pragma once

#include "platform/window/WinControls.h"
#include "platform/window/WinMessages.h"
#include "toolkit/Win32Ctrl.h"

namespace velmor {

class CWin32Trackbar : public CWin32Ctrl {
public:
    int32_t GetPos() const { return int32_t(Send(kTbmGetPos)); }
    void SetPos(int32_t pos) { Send(kTbmSetPos, 1, pos); }
    void SetRange(int32_t min, int32_t max) { Send(kTbmSetRange, 1, Msg_PackPoint(min, max)); }
};

}  // namespace velmor
