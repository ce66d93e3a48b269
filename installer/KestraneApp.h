// The install controller's run from start to exit, for the executable's main and for
// tests that run it in process.
#pragma once

namespace velmor {

// 0 after a run; -1 when no window can be made (one line on stderr, nothing started).
int Kestrane_Run();

}  // namespace velmor
