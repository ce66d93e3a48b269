// The polyphase filter tables of the soloist stretch engine: a Kaiser-windowed sinc
// sampled 256 points per zero crossing, and 25 tables of 12-tap rows, one per pitch
// rate from 0.5 to 2.0. Built once per process, read-only afterwards.
#pragma once

#include <cstdint>
#include <vector>

namespace velmor {

inline constexpr int32_t kSoloTableCount = 25;
inline constexpr int32_t kSoloPlainTable = 12;   // rate 1.0: no rows, the plain path
inline constexpr int32_t kSoloRows = 4300;       // output frames one segment can have
inline constexpr int32_t kSoloTaps = 12;
inline constexpr int32_t kSoloTapsBefore = 5;    // taps on samples before the row's offset
inline constexpr int32_t kSoloSincPoints = 768;

// One output sample: taps[k] weighs the input sample at offset - 5 + k, so a row is one
// contiguous dot product.
struct SoloRow {
    float taps[kSoloTaps];
    int32_t offset;
};

struct SoloTable {
    float rate = 0.0f;
    std::vector<SoloRow> rows;  // empty for the plain table
};

struct SoloistTables {
    double window[kSoloSincPoints];   // Kaiser, beta 9
    double sinc[kSoloSincPoints];
    // The windowed sinc with one trailing zero, and the rise to each next point.
    float value[kSoloSincPoints + 1];
    float diff[kSoloSincPoints];
    SoloTable tables[kSoloTableCount];
};

// The tables, built on the first call from any thread.
const SoloistTables& SoloistTables_Get();

// The table of the largest rate not above factor, 0..24.
int32_t SoloistTables_Index(float factor);
// The rate of table index.
float SoloistTables_Rate(int32_t index);

// Zeroth-order modified Bessel function by its power series.
double SoloistTables_BesselI0(double x);

}  // namespace velmor
