/*
 * Runs the module chain forwards and backwards over tables the caller supplies. InitAppModules
 * sets a flag in g_flags for each row it reaches, and KillAppModules stops just the flagged
 * numbers, so a start that broke off half way is undone by the same call as a full one.
 */
#include "shell/appstart/AppModules.h"

#include <array>
#include <cmath>
#include <exception>

#include "foundation/CommonDialogs.h"
#include "foundation/Log.h"
#include "foundation/SysTimer.h"

namespace velmor {
namespace {

// Holds each number from 1 to 31 once; a number left out would never have its kill step run.
constexpr std::array<int, kModuleRowCount> kKillOrder = {31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 16, 17,
                                                         15, 14, 13, 12, 3,  11, 10, 9,  8,  7,  6,  4,  5,  2,  1};

// Indexed directly by module number, so slot 0 stays unused.
std::array<bool, kModuleRowCount + 1> g_flags{};

bool ValidNumber(int number) { return number >= 1 && number <= kModuleRowCount; }

void ShowFailure(const char16_t* text)
{
    AppMessageBox(Post_GetMainWindow(), CStr(text), kMbIconError);
}

}  // namespace

std::span<const int> AppModules_KillOrder() { return kKillOrder; }

void AppModules_ClearFlags() { g_flags.fill(false); }

bool AppModules_IsFlagged(int number) { return ValidNumber(number) && g_flags[size_t(number)]; }

int InitAppModules(std::span<const ModuleRow> rows, const StartParams& params, const ChainServices& services)
{
    std::unique_ptr<ChainSplash> splash;
    double startSeconds = 0;
    bool splashStepDone = false;
    // Runs once per start and also begins the time measurement for the minimum splash display.
    auto splashStep = [&] {
        splashStepDone = true;
        if (params.showLog && services.openLogViewer) services.openLogViewer();
        startSeconds = SysTimer_GetSeconds();
        if (params.logOn) Log_Write(1, "InitAppModules", __LINE__, u"Initialising Splash \r\n");
        if (services.makeSplash) splash = services.makeSplash();
        if (splash) splash->SetText(u"Initialising...");
    };

    for (const ModuleRow& row : rows) {
        // The number indexes g_flags, so a row outside 1..31 is neither started nor flagged.
        if (!ValidNumber(row.number)) continue;
        if (services.endRequested && services.endRequested()) return 0;
        if (!splashStepDone && row.number >= kModuleFirstSplashRow) splashStep();
        if (splash && row.splashText) splash->SetText(row.splashText);
        if (params.logOn && row.logText) Log_Write(1, "InitAppModules", __LINE__, u"%s \r\n", row.logText);
        // Flagged before the init, so that a module whose init fails half way still gets its kill
        // step.
        g_flags[size_t(row.number)] = true;
        if (row.init && !row.init(params)) {
            splash.reset();
            if (row.failText) ShowFailure(row.failText);
            return 0;
        }
    }
    // A table without a row from 19 on still gets the log viewer, the splash and a valid start
    // time.
    if (!splashStepDone) splashStep();

    if (splash) splash->SetText(u"Initialising Complete...");
    const double elapsed = SysTimer_GetSeconds() - startSeconds;
    if (services.endRequested && services.endRequested()) return 0;
    // Tops the display time up to 3 seconds: 1.2 s elapsed waits 1800 ms, 3.5 s waits not at all.
    if (elapsed < kSplashMinSeconds && services.waitMs)
        services.waitMs(uint32_t(std::lround((kSplashMinSeconds - elapsed) * 1000.0)), splash.get());
    if (params.logOn) Log_Write(1, "InitAppModules", __LINE__, u"Initialisation completed successfully \r\n");
    splash.reset();
    return 1;
}

int KillAppModules(std::span<const ModuleRow> rows, std::span<const int> killOrder)
{
    for (int number : killOrder) {
        if (!AppModules_IsFlagged(number)) continue;
        // Rows are found by number, so their place in the table does not matter here.
        for (const ModuleRow& row : rows) {
            if (row.number != number || !row.kill) continue;
            try {
                row.kill();
            } catch (const std::exception& e) {
                Log_Write(1, "KillAppModules", __LINE__, u"Kill step of module %d failed: %hs \r\n", number, e.what());
            } catch (...) {
                Log_Write(1, "KillAppModules", __LINE__, u"Kill step of module %d failed \r\n", number);
            }
        }
        // Cleared after the kill step, thrown or not, so a second call skips this module.
        g_flags[size_t(number)] = false;
    }
    return 1;
}

}  // namespace velmor
