// The questions asked before the program closes, in their order: open mixes (saved or
// discarded), running uploads, running renders and exports, a running update download.
// Each may ask the user and refuse; the subsystem that owns one connects it at start.
#pragma once

#include <cstddef>

namespace velmor {

enum class CloseGuard : size_t { Mixes, Uploads, Renders, UpdateDownload, Count };
// True when the program may close; null: nothing of it runs, it agrees.
using CloseGuardFn = bool (*)();
void App_SetCloseGuard(CloseGuard which, CloseGuardFn guard);

// Cleared once an update installer was started: the program then closes without asking.
void App_SetConfirmOnClose(bool on);
bool App_GetConfirmOnClose();

// Runs the guards in order when the confirm flag is set; the first refusal stops the
// rest and keeps the program running (what earlier guards did stays done).
bool App_MayClose();
// The same, leaving out one guard (Count leaves out none).
bool App_MayCloseExcept(CloseGuard skip);

}  // namespace velmor
