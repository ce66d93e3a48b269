// CWin32Wnd: a native child control wrapped with the common operations only, for owners
// that send its messages themselves (the list view's label editor).
#pragma once

#include "toolkit/Win32Ctrl.h"

namespace velmor {

class CWin32Wnd : public CWin32Ctrl {};

}  // namespace velmor
