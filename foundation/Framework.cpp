/*
 * Holds the process-wide values in one function-local object that Framework_Init fills and the
 * getters read without a lock, so Init has to finish before other threads ask. Only the program's
 * name is atomic, and it can be set or read independently of Init.
 */
#include "foundation/Framework.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <string>

#include "foundation/CommonDialogs.h"
#include "foundation/TrigTables.h"

namespace velmor {
namespace {

struct FrameworkState {
    const ResModule* resModule = nullptr;
    WindowId mainWindow = 0;
    std::string computerName;
};

// Written by the UI thread at start and end only.
FrameworkState& State()
{
    static FrameworkState state;
    return state;
}

std::atomic<const char*> g_appName{"VelmorPC"};

}  // namespace

void Framework_SetAppName(const char* name) { g_appName = name && *name ? name : "VelmorPC"; }

const char* Framework_GetAppName() { return g_appName; }

int Framework_Init(const ResModule* module, WindowId mainWindow)
{
    FrameworkState& state = State();
    state.resModule = module;
    state.mainWindow = mainWindow;
    CommonDialogs_ResetColours();
    char name[HOST_NAME_MAX + 1] = {};
    // One byte less than the buffer is offered, so the zeroed last byte ends the text even when a
    // long name is cut short. On failure the module and window stay recorded, but the
    // trigonometric tables are not filled.
    if (gethostname(name, sizeof name - 1) != 0) return 0;
    state.computerName = name;
    TrigTables_Init();
    return 1;
}

void Framework_Term() { State().resModule = nullptr; }

const ResModule* Framework_GetResModule() { return State().resModule; }

WindowId Framework_GetMainWindow() { return State().mainWindow; }

CStr Framework_GetComputerName() { return CStr(State().computerName.c_str()); }

int GetDirectXVersion() { return 0x900; }

}  // namespace velmor
