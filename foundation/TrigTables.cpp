/*
 * Builds the sine, cosine and exponential tables in static storage and hands out pointers to them.
 * Each getter goes through Filled, so no caller sees a partly filled table, and the pointers stay
 * valid for as long as the process runs.
 */
#include "foundation/TrigTables.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <numbers>

namespace velmor {
namespace {

struct Tables {
    float sine[kTrigTableSize];
    float cosine[kTrigTableSize];
    float exponential[kExpTableSize];
};

std::once_flag g_fillOnce;
Tables g_tables;

// The first reader may be a worker thread, so filling runs exactly once under call_once.
const Tables& Filled()
{
    std::call_once(g_fillOnce, [] {
        // The angle is summed in single precision, so rounding errors build up and entry i can
        // differ slightly from the sine of i × 0.02 degrees.
        float degrees = 0;
        for (int i = 0; i < kTrigTableSize; ++i) {
            double radians = double(degrees) * std::numbers::pi / 180.0;
            g_tables.sine[i] = float(std::sin(radians));
            g_tables.cosine[i] = float(std::cos(radians));
            degrees += 0.02f;
        }
        // Exponents run from -80 through 0 at entry 100000 to 79.9992, all within float's range.
        for (int i = 0; i < kExpTableSize; ++i) g_tables.exponential[i] = float(std::exp(i * 0.0008 - 80.0));
    });
    return g_tables;
}

}  // namespace

bool TrigTables_Init()
{
    Filled();
    std::srand(static_cast<unsigned>(uint64_t(std::time(nullptr)) & 0xFFFFFFFFu));
    return true;
}

const float* TrigTables_GetSin() { return Filled().sine; }
const float* TrigTables_GetCos() { return Filled().cosine; }
const float* TrigTables_GetExp() { return Filled().exponential; }

}  // namespace velmor
