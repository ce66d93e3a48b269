// Pictures compared as they look rather than byte for byte, for pixels that come from
// antialiased or scaled drawing: the raster engine rounds edges and filters differently
// on processors with other vector units, by a level here and there. Pixels whose
// arithmetic is ours (blends, conversions, codecs against their reference) are compared
// exactly instead.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace velmor::test {

// Rows of pixels in memory, channels bytes each; alpha is the index of the alpha byte,
// -1 for pictures without one.
struct PixelView {
    const uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    ptrdiff_t stride = 0;
    int channels = 4;
    int alpha = 3;

    const uint8_t* At(int x, int y) const { return data + y * stride + ptrdiff_t(x) * channels; }
};

// A QImage already converted to ARGB32 (or ARGB32_Premultiplied, RGB32 with noAlpha),
// without including Qt here.
template <class Image>
PixelView PixelsOf(const Image& image, bool noAlpha = false)
{
    return {image.constBits(), image.width(), image.height(), ptrdiff_t(image.bytesPerLine()), 4, noAlpha ? -1 : 3};
}

struct PixelTolerance {
    int levels = 2;            // each channel of each pixel within this many levels
    double differingShare = 0.05;  // at most this share of the pixels differ at all,
    int differingAtLeast = 8;  // or this many, whichever is more
};

// Same size, the same pixels fully transparent, every channel within the tolerance and
// few pixels different at all. Equal bytes pass at once.
inline ::testing::AssertionResult PixelsAlike(const PixelView& expected, const PixelView& actual,
                                              const PixelTolerance& tolerance = {})
{
    if (expected.width != actual.width || expected.height != actual.height)
        return ::testing::AssertionFailure() << "size " << actual.width << "x" << actual.height << ", expected "
                                             << expected.width << "x" << expected.height;
    if (expected.channels != actual.channels || expected.alpha != actual.alpha)
        return ::testing::AssertionFailure() << "pixel layouts differ";
    const size_t rowBytes = size_t(expected.width) * size_t(expected.channels);
    bool same = true;
    for (int y = 0; same && y < expected.height; ++y)
        same = std::memcmp(expected.At(0, y), actual.At(0, y), rowBytes) == 0;
    if (same) return ::testing::AssertionSuccess();

    long differing = 0;
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x) {
            const uint8_t* e = expected.At(x, y);
            const uint8_t* a = actual.At(x, y);
            if (expected.alpha >= 0 && (e[expected.alpha] == 0) != (a[expected.alpha] == 0))
                return ::testing::AssertionFailure() << "the alpha mask differs at (" << x << ", " << y << ")";
            bool differs = false;
            for (int c = 0; c < expected.channels; ++c) {
                const int by = std::abs(int(e[c]) - int(a[c]));
                if (by > tolerance.levels)
                    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") channel " << c
                                                         << " differs by " << by << " levels";
                differs = differs || by != 0;
            }
            differing += differs;
        }
    const long pixels = long(expected.width) * expected.height;
    const long limit = std::max(long(tolerance.differingAtLeast), long(double(pixels) * tolerance.differingShare));
    if (differing > limit)
        return ::testing::AssertionFailure() << differing << " of " << pixels << " pixels differ (at most " << limit
                                             << ")";
    return ::testing::AssertionSuccess();
}

}  // namespace velmor::test
