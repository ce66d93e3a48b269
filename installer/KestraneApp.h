// The install controller's run from start to exit, for the executable's main and for
// tests that run it in process.
#pragma once

namespace velmor {

// 0 after a run; -1 when no window can be made (one line on stderr, nothing started).
int Kestrane_Run();

// The executable's main: the update hand-over and a person starting the controller give
// it no arguments; any argument (--help among them) prints the usage line on stderr and
// answers 2 before a window exists. Otherwise Kestrane_Run.
int Kestrane_Main(int argc, char** argv);

}  // namespace velmor
