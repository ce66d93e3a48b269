// Process-wide lookup tables of sine, cosine and an exponential, filled once and
// read-only afterwards, for drawing and signal code that trades precision for speed.
#pragma once

namespace velmor {

// Angle tables: entry i holds the sine or cosine of a_i degrees, where a_0 = 0 and each
// next angle adds 0.02 in single precision (18000 entries for one turn).
inline constexpr int kTrigTableSize = 18000;
// Exponential table: entry i holds exp(i × 0.0008 − 80).
inline constexpr int kExpTableSize = 200000;

// Fills the tables and seeds the run time's random generator with the current time.
// Called once at start; always true.
bool TrigTables_Init();

// The tables, filled on the first call when TrigTables_Init has not run yet.
const float* TrigTables_GetSin();
const float* TrigTables_GetCos();
const float* TrigTables_GetExp();

}  // namespace velmor
