// The video-sharing service's module functions the program's close asks.
#pragma once

namespace velmor {

// 0 when uploads run and the user keeps them; else non-zero (running uploads aborted).
int YouTube_CanClose();

}  // namespace velmor
