// The install flow the controller's worker runs: prerequisite checks, the installed
// version, the package and the relaunch. Its result goes to the user in boxes, not to the
// exit status.
#pragma once

#include <cstdint>

#include "platform/post/WindowPost.h"

namespace velmor {

class CInstallProgressWnd;

// Runs on the worker thread; the background window owns its boxes.
int32_t Install_Run(WindowId background, int32_t updateFlag, CInstallProgressWnd* status);

}  // namespace velmor
