// A request to end the program (a signal at logout, Ctrl+C), from any thread at any
// time. Every modal loop ends on it, answering as Cancel (or its only button), so that
// the start-up and the main loop can close in order. The waker, which the window layer
// connects while it runs, lets a waiting loop see it.
#pragma once

namespace velmor {

void Post_RequestEnd();
bool Post_EndRequested();
void Post_ClearEndRequest();  // a new run in the same process (tests)
void Post_SetWaker(void (*wake)());

}  // namespace velmor
