// The install flow's waits on its worker thread, each with the status window showing a
// text and a button: for a program it started, for a fixed time (ended early by the abort
// flag), and for the main program to let go of its files. Pauses are 50 ms of the shared
// clock (SysTimer), which tests step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Str.h"

namespace velmor {

class CInstallProgressWnd;

inline constexpr int32_t kInstallStepMs = 50;
inline constexpr int32_t kInstallAppExitSteps = 6000;

// One pause of 50 ms on the shared clock.
void Install_Pause();

// Starts the program with the arguments (a vector, no shell) and waits in 50 ms steps
// until it ends, whatever the abort flag says. True when it was started and ended; its
// exit code is not read. False at once, showing nothing, when it cannot be started.
bool Install_RunProcess(const std::string& program, const std::vector<std::string>& args, const CStr& statusText,
                        CInstallProgressWnd* status);

// Waits ms / 50 steps; true as soon as the abort flag is seen, false when the time ran out.
bool Install_Wait(CInstallProgressWnd* status, const CStr& statusText, int32_t ms);

// True once no program or library of the folder is in use; false with cancelled 1 when
// the abort flag ended the wait, with cancelled 0 after 6000 passes.
bool Install_WaitForAppExit(const std::string& folder, int32_t& cancelled, CInstallProgressWnd* status);

// Whether a program or library of the folder is in use now: a regular file with an
// execute bit, or a shared library (".so", ".so.N"), that a process runs (opening it for
// writing fails with ETXTBSY) or maps (/proc/<pid>/maps, by device and inode). Files that
// cannot be opened for another reason are not in use; other files never count.
bool Install_FolderInUse(const std::string& folder);

}  // namespace velmor
