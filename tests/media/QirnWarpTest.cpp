/*
 * Checks the perspective warps, the remap and the mirror on small synthetic pictures whose results
 * can be worked out by hand. Image holds the pixels with slack at the end of each row, and Pattern
 * fills them so that a shifted or swapped pixel is visible. Qirn_GetPerspectiveTransform supplies
 * the coefficients for most warps, so its own test comes down to the same mapping, recomputed by
 * Apply. Destinations start with a known value, because pixels that the source doesn't cover have
 * to keep what they held.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "qirn/QirnImage.h"

namespace {

// A picture of w × h pixels of n channels, rows of w × n bytes plus slack.
struct Image {
    // The step is in bytes and 5 more than the pixels of a row need, so code that mistakes the
    // width for the step goes wrong from the second row on.
    int32_t w, h, n, step;
    std::vector<uint8_t> bytes;
    // bytes is sized from the step, which works because members are initialised in the order of
    // their declaration and step comes earlier.
    Image(int32_t width, int32_t height, int32_t channels, uint8_t fill = 0)
        : w(width), h(height), n(channels), step(width * channels + 5), bytes(size_t(step) * height, fill)
    {
    }
    // y must lie in 0 to h - 1. The last row is also the starting point for walking an image
    // bottom-up with a negative step.
    uint8_t* Row(int32_t y) { return bytes.data() + size_t(y) * step; }
    const uint8_t* Row(int32_t y) const { return bytes.data() + size_t(y) * step; }
    uint8_t* At(int32_t x, int32_t y) { return Row(y) + size_t(x) * n; }
    const uint8_t* At(int32_t x, int32_t y) const { return Row(y) + size_t(x) * n; }
    QirnSize Size() const { return {w, h}; }
    QirnRect Rect() const { return {0, 0, w, h}; }
    // Compares row by row and leaves the slack out. The other image must have the same size and
    // channel count, which isn't checked.
    bool SamePixels(const Image& o) const
    {
        for (int32_t y = 0; y < h; ++y)
            if (!std::equal(Row(y), Row(y) + size_t(w) * n, o.Row(y))) return false;
        return true;
    }
};

// Moving one pixel right, one down or one channel on changes the value by different amounts, about
// 13, 29 and 71, modulo 256. The product term keeps the picture from being a plain slope.
Image Pattern(int32_t w, int32_t h, int32_t n)
{
    Image im(w, h, n);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t c = 0; c < n; ++c) im.At(x, y)[c] = uint8_t(x * 13 + y * 29 + c * 71 + (x * y) % 7);
    return im;
}

// Maps a point through the matrix and divides by the third coordinate, which mustn't be 0. With a
// last row of 0, 0, 1 the divisor is 1 and the mapping is affine.
void Apply(const double c[3][3], double x, double y, double& u, double& v)
{
    const double w = c[2][0] * x + c[2][1] * y + c[2][2];
    u = (c[0][0] * x + c[0][1] * y + c[0][2]) / w;
    v = (c[1][0] * x + c[1][1] * y + c[1][2]) / w;
}

}  // namespace

TEST(QirnWarp, PerspectiveCoefficientsSendTheRectangleOntoTheQuadrilateral)
{
    const struct {
        QirnRect rect;
        // The corners go top left, top right, bottom right, bottom left, matching the order of the
        // rectangle's corners below.
        double quad[4][2];
    } cases[] = {
        {{0, 0, 64, 48}, {{16, 0}, {48, 0}, {64, 48}, {0, 48}}},
        {{0, 0, 64, 48}, {{0, 0}, {64, 0}, {63, 48}, {1, 48}}},
        {{5, 7, 20, 10}, {{5, 7}, {25, 7}, {25, 17}, {5, 17}}},      // identity
        {{0, 0, 10, 10}, {{3, 1}, {13, 1}, {13, 11}, {3, 11}}},      // a shift
        {{2, 3, 40, 30}, {{-4.5, 2}, {50, -6}, {61, 44}, {1, 37.25}}},
    };
    for (const auto& c : cases) {
        double coeffs[3][3];
        ASSERT_EQ(Qirn_GetPerspectiveTransform(c.rect, c.quad, coeffs), kQirnOk);
        // The far corners are at x + width and y + height, the outer edges of the last pixels and
        // not their centres. For the first case the right edge is therefore 64 and not 63.
        const double corners[4][2] = {{double(c.rect.x), double(c.rect.y)},
                                      {double(c.rect.x) + c.rect.width, double(c.rect.y)},
                                      {double(c.rect.x) + c.rect.width, double(c.rect.y) + c.rect.height},
                                      {double(c.rect.x), double(c.rect.y) + c.rect.height}};
        for (int i = 0; i < 4; ++i) {
            double u, v;
            Apply(coeffs, corners[i][0], corners[i][1], u, v);
            // The corners fix the mapping up to rounding, so the tolerance covers only error in
            // double arithmetic.
            EXPECT_NEAR(u, c.quad[i][0], 1e-9) << i;
            EXPECT_NEAR(v, c.quad[i][1], 1e-9) << i;
        }
    }
    // Empty rectangles, points that are no numbers, corners on one line, a bow tie.
    double coeffs[3][3];
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A sound quadrilateral, so that the empty rectangle alone causes the refusal.
    const double square[4][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // The second has its corners along y = 0 and encloses no area. The third visits the corners of
    // a square in an order that makes two sides cross.
    const double bad[][4][2] = {
        {{0, 0}, {10, 0}, {10, nan}, {0, 10}},
        {{0, 0}, {5, 0}, {10, 0}, {20, 0}},
        {{0, 0}, {10, 10}, {10, 0}, {0, 10}},
    };
    EXPECT_EQ(Qirn_GetPerspectiveTransform(QirnRect{0, 0, 0, 10}, square, coeffs), kQirnErrArg);
    for (const auto& q : bad) EXPECT_EQ(Qirn_GetPerspectiveTransform(QirnRect{0, 0, 10, 10}, q, coeffs), kQirnErrArg);
}

TEST(QirnWarp, WarpsCopyShiftAndLeaveUncoveredPixels)
{
    for (int32_t n : {3, 4}) {
        const Image src = Pattern(21, 17, n);
        // The identity copies, forward or back, with or without the smooth edge, also
        // walking both images bottom-up.
        double same[3][3];
        // The rectangle is sent onto itself, which should give the identity.
        const double whole[4][2] = {{0, 0}, {21, 0}, {21, 17}, {0, 17}};
        ASSERT_EQ(Qirn_GetPerspectiveTransform(src.Rect(), whole, same), kQirnOk);
        // The smooth edge is a flag combined with the interpolation mode, so it is tested with a
        // bitwise and.
        for (int32_t mode : {kQirnInterLinear, kQirnInterNearest, kQirnInterLinear | kQirnSmoothEdge}) {
            // The value 99 would remain visible wherever a warp failed to write.
            Image dst(21, 17, n, 99), back(21, 17, n, 99), flipped(21, 17, n, 99);
            ASSERT_EQ(Qirn_WarpPerspective(src.bytes.data(), src.step, src.Size(), src.Rect(), dst.bytes.data(), dst.step,
                                           dst.Size(), dst.Rect(), same, n, mode),
                      kQirnOk);
            EXPECT_TRUE(dst.SamePixels(src)) << n << " " << mode;
            // The back warp is left out for the smooth edge because it refuses that flag, as
            // checked at the end of this test.
            if (!(mode & kQirnSmoothEdge)) {
                ASSERT_EQ(Qirn_WarpPerspectiveBack(src.bytes.data(), src.step, src.Size(), src.Rect(), back.bytes.data(),
                                                   back.step, back.Size(), back.Rect(), same, n, mode),
                          kQirnOk);
                EXPECT_TRUE(back.SamePixels(src)) << n << " " << mode;
            }
            // Starts at the last row with a negative step. Both images are flipped the same way,
            // so the identity must still match when read from the top.
            ASSERT_EQ(Qirn_WarpPerspective(src.Row(16), -src.step, src.Size(), src.Rect(), flipped.Row(16),
                                           -flipped.step, flipped.Size(), flipped.Rect(), same, n, mode),
                      kQirnOk);
            EXPECT_TRUE(flipped.SamePixels(src)) << n << " " << mode;
        }
        // A whole-pixel shift right and down: the picture moves, the uncovered pixels keep
        // what the destination held, and the smooth edge adds nothing.
        double shift[3][3];
        // Each corner moves by (3, 2), so the edges still fall between pixels and no pixel is
        // partly covered.
        const double moved[4][2] = {{3, 2}, {24, 2}, {24, 19}, {3, 19}};
        ASSERT_EQ(Qirn_GetPerspectiveTransform(src.Rect(), moved, shift), kQirnOk);
        Image dst(21, 17, n, 99);
        ASSERT_EQ(Qirn_WarpPerspective(src.bytes.data(), src.step, src.Size(), src.Rect(), dst.bytes.data(), dst.step,
                                       dst.Size(), dst.Rect(), shift, n, kQirnInterLinear | kQirnSmoothEdge),
                  kQirnOk);
        // Destination (5, 4) must show source (2, 2). Columns 0 to 2 and rows 0 and 1 lie outside
        // the moved picture and keep 99.
        for (int32_t y = 0; y < 17; ++y)
            for (int32_t x = 0; x < 21; ++x)
                for (int32_t c = 0; c < n; ++c)
                    ASSERT_EQ(dst.At(x, y)[c], x < 3 || y < 2 ? 99 : src.At(x - 3, y - 2)[c]) << x << "," << y;
        // Half a pixel: the first column is half covered, blended half over what was there;
        // the back warp samples half-way between neighbours.
        double half[3][3];
        // The left edge now cuts through the middle of column 0.
        const double halfMoved[4][2] = {{0.5, 0}, {21.5, 0}, {21.5, 17}, {0.5, 17}};
        ASSERT_EQ(Qirn_GetPerspectiveTransform(src.Rect(), halfMoved, half), kQirnOk);
        Image edge(21, 17, n, 100), between(21, 17, n, 100);
        // The forward warp moves the picture half a pixel right and blends at the edge. Where the
        // source is 0, half of it over a background of 100 gives 50.
        Qirn_WarpPerspective(src.bytes.data(), src.step, src.Size(), src.Rect(), edge.bytes.data(), edge.step,
                             edge.Size(), edge.Rect(), half, n, kQirnInterLinear | kQirnSmoothEdge);
        // The back warp reads the same coefficients from destination to source, so pixel 5 samples
        // at 5.5. In row 0, channel 0, that lies between 65 and 78 and gives 71.5.
        Qirn_WarpPerspectiveBack(src.bytes.data(), src.step, src.Size(), src.Rect(), between.bytes.data(),
                                 between.step, between.Size(), between.Rect(), half, n, kQirnInterLinear);
        for (int32_t y = 0; y < 17; ++y)
            for (int32_t c = 0; c < n; ++c) {
                EXPECT_NEAR(edge.At(0, y)[c], (src.At(0, y)[c] + 100) / 2.0, 1.0) << y;
                // Column 5 is well inside the picture, so the edges play no part. One level of
                // tolerance covers the rounding of halves.
                EXPECT_NEAR(between.At(5, y)[c], (src.At(5, y)[c] + src.At(6, y)[c]) / 2.0, 1.0) << y;
            }
    }
    // Arguments outside their range.
    const Image src = Pattern(8, 8, 4);
    Image dst(8, 8, 4);
    double id[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Varies the channels, the mode and the source rectangle, and keeps the other arguments valid.
    auto forward = [&](int32_t n, int32_t mode, QirnRect roi) {
        return Qirn_WarpPerspective(src.bytes.data(), src.step, src.Size(), roi, dst.bytes.data(), dst.step, dst.Size(),
                                    dst.Rect(), id, n, mode);
    };
    // The warp takes 3 or 4 channels in the calls above; 2 must be refused.
    EXPECT_EQ(forward(2, kQirnInterLinear, src.Rect()), kQirnErrArg);
    EXPECT_EQ(forward(4, 7, src.Rect()), kQirnErrArg);
    // The rectangle starts at 4 and is 5 wide, so it ends at 9 in a picture of 8 columns.
    EXPECT_EQ(forward(4, kQirnInterLinear, QirnRect{4, 0, 5, 8}), kQirnErrArg);
    EXPECT_EQ(Qirn_WarpPerspectiveBack(src.bytes.data(), src.step, src.Size(), src.Rect(), dst.bytes.data(), dst.step,
                                       dst.Size(), dst.Rect(), id, 4, kQirnInterLinear | kQirnSmoothEdge),
              kQirnErrArg);
    // The second row is twice the first, so the determinant is 0 and there is no inverse to find
    // source points with.
    double singular[3][3] = {{1, 2, 0}, {2, 4, 0}, {0, 0, 1}};
    EXPECT_EQ(Qirn_WarpPerspective(src.bytes.data(), src.step, src.Size(), src.Rect(), dst.bytes.data(), dst.step,
                                   dst.Size(), dst.Rect(), singular, 4, kQirnInterLinear),
              kQirnErrArg);
}

// Each destination pixel takes its source position from two float maps, one for x and one for y,
// at the same place.
TEST(QirnWarp, RemapSamplesThroughTheMapsAndSkipsPointsOutside)
{
    const int32_t w = 13, h = 9;
    for (int32_t n : {3, 4}) {
        const Image src = Pattern(w, h, n);
        // Maps with rows of w floats plus slack, so that their step is their own.
        const int32_t mapStep = (w + 3) * int32_t(sizeof(float));
        // The maps have 16 floats per row for 13 columns. Their step is given in bytes, 64, while
        // the indices here count floats.
        std::vector<float> xm(size_t(w + 3) * h), ym(size_t(w + 3) * h);
        // Fills both maps from functions of the destination position and leaves the slack at 0.
        auto set = [&](auto fx, auto fy) {
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    xm[size_t(y) * (w + 3) + x] = float(fx(x, y));
                    ym[size_t(y) * (w + 3) + x] = float(fy(x, y));
                }
        };
        // Walking bottom-up starts the maps and the destination at their last rows with negative
        // steps. The source stays top-down, so the result has to be the same picture either way.
        auto remap = [&](Image& dst, bool bottomUp) {
            const float* xr = bottomUp ? xm.data() + size_t(h - 1) * (w + 3) : xm.data();
            const float* yr = bottomUp ? ym.data() + size_t(h - 1) * (w + 3) : ym.data();
            const int32_t s = bottomUp ? -mapStep : mapStep;
            return bottomUp ? Qirn_Remap(src.bytes.data(), src.step, src.Size(), src.Rect(), xr, s, yr, s, dst.Row(h - 1),
                                         -dst.step, dst.Size(), n, kQirnInterLinear)
                            : Qirn_Remap(src.bytes.data(), src.step, src.Size(), src.Rect(), xr, s, yr, s,
                                         dst.bytes.data(), dst.step, dst.Size(), n, kQirnInterLinear);
        };
        // Identity, also with the maps and the destination walked bottom-up.
        set([](int x, int) { return x; }, [](int, int y) { return y; });
        for (bool bottomUp : {false, true}) {
            // The 7 shows pixels that were skipped.
            Image dst(w, h, n, 7);
            ASSERT_EQ(remap(dst, bottomUp), kQirnOk);
            EXPECT_TRUE(dst.SamePixels(src)) << n << bottomUp;
        }
        // Half a pixel right, and points outside (past the half pixel about the edge, or
        // no number) that leave the destination alone.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        set([&](int x, int y) { return y == 0 ? -0.51 : y == 1 ? w - 0.49 : y == 2 ? nan : x + 0.5; },
            [](int, int y) { return y; });
        Image dst(w, h, n, 7);
        ASSERT_EQ(remap(dst, false), kQirnOk);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                for (int32_t c = 0; c < n; ++c) {
                    // Row 0 asks for x = -0.51, row 1 for 12.51 and row 2 for NaN. The first two
                    // are just beyond the accepted range of -0.5 to 12.5, so the whole rows must
                    // stay at 7.
                    if (y < 3) {
                        ASSERT_EQ(dst.At(x, y)[c], 7) << x << "," << y;
                        continue;
                    }
                    // In the last column the map says 12.5, which is still accepted. The neighbour
                    // to the right doesn't exist, so column 12 is averaged with itself.
                    const int32_t right = std::min(x + 1, w - 1);
                    // A tolerance of 0.5 allows a half to be rounded either way but nothing more.
                    ASSERT_NEAR(dst.At(x, y)[c], (src.At(x, y)[c] + src.At(right, y)[c]) / 2.0, 0.5) << x << "," << y;
                }
    }
    const Image src = Pattern(4, 4, 4);
    Image dst(4, 4, 4);
    // Sixteen floats make a 4 × 4 map with a step of 16 bytes. Sharing it for x and y is enough,
    // since both calls are to be refused.
    std::vector<float> map(16);
    // One channel is outside what the remap accepts, although the mirror below takes it.
    EXPECT_EQ(Qirn_Remap(src.bytes.data(), src.step, src.Size(), src.Rect(), map.data(), 16, map.data(), 16,
                         dst.bytes.data(), dst.step, dst.Size(), 1, kQirnInterLinear),
              kQirnErrArg);
    // The missing x map has its own answer, the null pointer error.
    EXPECT_EQ(Qirn_Remap(src.bytes.data(), src.step, src.Size(), src.Rect(), nullptr, 16, map.data(), 16,
                         dst.bytes.data(), dst.step, dst.Size(), 4, kQirnInterLinear),
              kQirnErrNullPtr);
}

TEST(QirnWarp, MirrorAboutBothAxesIsAHalfTurn)
{
    // With an odd height the middle row is mirrored onto itself, which needs separate care in
    // place; an even height has no such row.
    for (int32_t h : {5, 6})
        for (int32_t n : {1, 3, 4}) {
            const Image src = Pattern(7, h, n);
            // One result goes to a second image, the other starts as a copy of the source and is
            // overwritten.
            Image copy(7, h, n), inPlace = src;
            ASSERT_EQ(Qirn_ImageMirror(src.bytes.data(), src.step, copy.bytes.data(), copy.step, src.Size(), n,
                                       kQirnFlipBoth),
                      kQirnOk);
            // Source and destination are the same memory, so opposite pixels have to be exchanged
            // and not just copied, or half of the picture would be lost.
            ASSERT_EQ(Qirn_ImageMirror(inPlace.bytes.data(), inPlace.step, inPlace.bytes.data(), inPlace.step,
                                       src.Size(), n, kQirnFlipBoth),
                      kQirnOk);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < 7; ++x)
                    for (int32_t c = 0; c < n; ++c) {
                        // Pixel (0, 0) comes from (6, h - 1). Channels keep their order within a
                        // pixel, which a reversal of the plain bytes would break for 3 and 4
                        // channels.
                        ASSERT_EQ(copy.At(x, y)[c], src.At(6 - x, h - 1 - y)[c]);
                        ASSERT_EQ(inPlace.At(x, y)[c], src.At(6 - x, h - 1 - y)[c]);
                    }
        }
}
