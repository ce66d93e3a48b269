// The shared loader of the rich edit engine: a reference count kept by every rich edit
// control and text host for as long as it lives. The engine is part of this program, so
// there is nothing to load and loading always succeeds. Any thread.
#pragma once

#include <cstdint>

namespace velmor {

// One more user; true when the engine is there (always).
bool RichEdit_LoadLibrary();
// One user less, never below 0.
void RichEdit_FreeLibrary();
// The number of users now.
int32_t RichEdit_GetLoadCount();

}  // namespace velmor
