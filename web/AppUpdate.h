// The program update's module functions the program's close asks.
#pragma once

namespace velmor {

// 0 when an update download runs and the user keeps it; else non-zero.
int AppUpdate_CanClose();

}  // namespace velmor
