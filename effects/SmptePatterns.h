// The threshold maps of the SMPTE wipe codes: for every pixel a value T in 0..1, so that
// at progress p the incoming picture covers the pixels with T < p. The geometry of each
// code follows the SMPTE wipe tables: bars, boxes, barn doors, diagonals, bow ties, vees,
// zig-zags, irises of many shapes, clocks, pinwheels, fans, sweeps, saloon doors,
// windshields, snakes, spirals, box snakes and waterfalls. Code 128 draws the five-point star.
#pragma once

#include <cstdint>
#include <vector>

namespace velmor {

struct SmptePatternLayout {
    int32_t code = 1;
    int32_t offsetX = 0, offsetY = 0;          // pattern origin, whole pixels, wrapping
    int32_t replicateX = 1, replicateY = 1;    // cells across and down
    double scaleX = 1.0, scaleY = 1.0;         // pattern size within its cell, about its centre
};

// The map of width x height pixels, row by row from the top; false for an unknown code or
// an empty size (the map is then left empty).
bool SmptePattern_Build(const SmptePatternLayout& layout, int32_t width, int32_t height, std::vector<float>& map);

}  // namespace velmor
