// The signals that ask a desktop program to end (SIGTERM at logout, SIGINT, SIGHUP),
// turned into a call on a thread of their own so that the program can close in order.
#pragma once

namespace velmor {

// Blocks the signals in the calling thread; threads started afterwards inherit it.
// Called first thing in main, before any thread exists.
void EndSignals_Block();
// Lets the calling thread take them again, with their default action (ending the process).
// Those pending are dropped first: the program they asked to end has ended.
void EndSignals_Unblock();
// Calls handler on a watching thread for each signal that arrives, until EndSignals_Stop.
bool EndSignals_Watch(void (*handler)());
void EndSignals_Stop();

}  // namespace velmor
