// The shared clock and the window clock ticks ("SysTimer"), and the once-a-second
// housekeeping tasks ("Periodic Maintenance"). The clock thread CWT samples the time
// every 10 ms; every thread of one step reads the same seconds value.
#pragma once

#include <cstdint>

#include "platform/post/WindowPost.h"

namespace velmor {

struct CWindowTimer;  // an entry of the window-timer list

bool SysTimer_Init();
void SysTimer_Kill();

// The clock in milliseconds, low 32 bits (wraps); for interval arithmetic.
uint32_t SysTimer_GetMs();
// The last 10 ms sample in seconds; monotonic, never wraps; takes no lock.
double SysTimer_GetSeconds();
void SysTimer_GetSample(int32_t& cursorX, int32_t& cursorY, double& seconds);

// A window registered here receives kMsgClockTick every 10 ms, at most one waiting:
// posting disarms the entry and the window rearms it when it has handled the tick.
CWindowTimer* SysTimer_AddWindow(WindowId window);
bool SysTimer_RearmWindow(CWindowTimer* entry);
bool SysTimer_RemoveWindow(CWindowTimer* entry);

using PeriodicTask = void (*)(double now, void* user);

bool PeriodicMaint_Init();
void PeriodicMaint_Kill();
// Tasks run on the CPMT thread, about once a second, in registration order, with the
// task lock held: never unregister while holding a lock a task takes.
bool PeriodicMaint_Register(void* user, PeriodicTask task);
bool PeriodicMaint_Unregister(PeriodicTask task);

// Test mode, switched on before SysTimer_Init: the clock stands still and no thread
// runs; SysTimer_TestStep advances it by whole 10 ms steps, running the clock tick each
// step and the periodic tasks' tick every 100 ms, on the calling thread (not when
// tasksStalled, as if the CPMT thread were held up).
void SysTimer_SetTestMode(bool on, uint64_t startMs = 0);
void SysTimer_TestStep(uint32_t ms, bool tasksStalled = false);
bool SysTimer_IsTestMode();

}  // namespace velmor
