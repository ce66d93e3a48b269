// The module chain: every service that keeps global state is started in one fixed order
// and stopped in a fixed kill order; a splash window shows the later, slower starts.
// The runner takes the table, so the program passes its rows and tests recording ones.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "shell/appstart/CommandLine.h"

namespace velmor {

inline constexpr int kModuleRowCount = 31;
// The splash window and the log viewer come between rows 18 and 19.
inline constexpr int kModuleFirstSplashRow = 19;
inline constexpr double kSplashMinSeconds = 3.0;

struct ModuleRow {
    int number;                                // 1..kModuleRowCount
    const char16_t* logText;                   // null: no log line
    const char16_t* splashText;                // null: the splash text stays
    bool (*init)(const StartParams& params);   // null: the row only sets its flag and writes its lines
    void (*kill)();                            // null: no kill step
    const char16_t* failText;                  // shown when init fails; null: ends silently
};

// What the chain needs of the splash window.
class ChainSplash {
public:
    virtual ~ChainSplash() = default;
    virtual void SetText(const char16_t* text) = 0;
};

struct ChainServices {
    // Makes the splash window; null (or a null window) runs the chain without one.
    std::function<std::unique_ptr<ChainSplash>()> makeSplash;
    // Lets ms of the shared clock pass while the splash stays up.
    std::function<void(uint32_t ms, ChainSplash* splash)> waitMs;
    // Opens the log viewer when it was asked for.
    std::function<void()> openLogViewer;
    // True once the program was asked to end: the chain starts no further row.
    std::function<bool()> endRequested;
};

// Runs the rows in order, each flagged just before its init. 1 when all started; 0 at
// the first failure (rows with a fail text show it first; the splash is destroyed), and
// 0 without a message when asked to end before a row.
int InitAppModules(std::span<const ModuleRow> rows, const StartParams& params, const ChainServices& services);
// Runs, in killOrder, the kill step of each flagged row and clears its flag. A kill step
// that throws is logged and the others still run. Always 1.
int KillAppModules(std::span<const ModuleRow> rows, std::span<const int> killOrder);
// 31, 30, …: the reverse of the start, but DirectX graphics (16) before the dialog manager
// (17), the periodic-task thread (3) right after row 12, the log (4) before row 5.
std::span<const int> AppModules_KillOrder();
void AppModules_ClearFlags();
bool AppModules_IsFlagged(int number);

}  // namespace velmor
