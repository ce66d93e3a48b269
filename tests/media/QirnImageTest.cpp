/*
 * Checks the Qirn image functions against expected pixels and status codes: colour conversion,
 * copying with borders, resizing, turning and alpha made from colour. Colour and linear resizing
 * are compared with formulas worked in double precision and rounded by Clamp, with one level of
 * tolerance. The in-place resize and turn are held to exact equality with their two-image
 * counterparts, which therefore have to run first, while the source is still intact. Each test
 * builds its own buffers and the random ones use fixed seeds, so tests share no state and a
 * failure repeats.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "qirn/QirnImage.h"

namespace {

// Clamps before rounding, so the cast to a byte can't wrap: 260.0 becomes 255 and -3.2 becomes 0.
// lround takes halves away from zero, so 127.5 gives 128.
uint8_t Clamp(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 255.0))); }

}  // namespace

// The tolerance of one level leaves room for fixed-point arithmetic in the conversion, while a
// wrong coefficient or swapped plane shows up at strong chroma.
TEST(QirnImage, YCbCrToBgrFollowsBt601VideoRangeWithinOneLevel)
{
    // One row of 256 luma values against each chroma pair on a grid, 4:2:2 so that every
    // row has its own chroma.
    std::vector<uint8_t> luma(256), cb(128), cr(128), bgr(256 * 3);
    for (int i = 0; i < 256; ++i) luma[size_t(i)] = uint8_t(i);
    // Steps of 15 land on both 0 and 255 (17 × 15), so the extreme chroma values are part of the
    // 18 × 18 grid.
    for (int u = 0; u < 256; u += 15)
        for (int v = 0; v < 256; v += 15) {
            std::fill(cb.begin(), cb.end(), uint8_t(u));
            std::fill(cr.begin(), cr.end(), uint8_t(v));
            // The planes go in as luma, Cb, Cr. Swapping the last two would exchange the roles of
            // blue and red.
            const uint8_t* src[] = {luma.data(), cb.data(), cr.data()};
            // Steps are in bytes: one chroma sample serves two luma samples, so a row of 256 has
            // 128 of each.
            const int32_t steps[] = {256, 128, 128};
            ASSERT_EQ(Qirn_YCbCrToBGR(src, steps, 0, bgr.data(), 768, 3, QirnSize{256, 1}), kQirnOk);
            for (int y = 0; y < 256; ++y) {
                // Luma 16 is black and 235 is white: 1.164383 × 219 is 255.0. Values beyond that
                // range are tested too and rely on clamping, as do chroma extremes.
                double l = 1.164383 * (y - 16), pb = u - 128.0, pr = v - 128.0;
                // The order is blue, green, red. With y = 16 and u = 255 blue comes to 2.017232 ×
                // 127 = 256.2, which Clamp brings to 255.
                const uint8_t expected[3] = {Clamp(l + 2.017232 * pb), Clamp(l - 0.391762 * pb - 0.812968 * pr),
                                             Clamp(l + 1.596027 * pr)};
                for (int c = 0; c < 3; ++c) ASSERT_NEAR(bgr[size_t(3 * y + c)], expected[c], 1) << y << " " << u << " " << v;
            }
        }
}

// Each call breaks one rule where it can. Where two are broken, the expected code also fixes which
// check wins.
TEST(QirnImage, ArgumentsOutsideTheirRangeAreRefused)
{
    // One small block serves as both source and destination; the offsets of 16 or 32 bytes keep
    // the two apart.
    uint8_t pixels[64] = {};
    const uint8_t value[4] = {1, 2, 3, 4};
    EXPECT_EQ(Qirn_ImageCopy(pixels, 8, pixels + 32, 8, QirnSize{-1, 2}, 1), kQirnErrSize);
    // The size isn't empty here, so the null source counts. The next call has a width of 0 and
    // passes with both pointers null.
    EXPECT_EQ(Qirn_ImageCopy(nullptr, 8, pixels, 8, QirnSize{2, 2}, 1), kQirnErrNullPtr);
    EXPECT_EQ(Qirn_ImageCopy(nullptr, 8, nullptr, 8, QirnSize{0, 2}, 1), kQirnOk);  // nothing to do
    EXPECT_EQ(Qirn_ImageCopy(pixels, 8, pixels + 32, 8, QirnSize{2, 2}, 5), kQirnErrArg);
    EXPECT_EQ(Qirn_ImageSet(value, 2, pixels, 8, QirnSize{2, 2}), kQirnErrArg);
    // The first pointer is null too, yet the expected answer is the argument error and not the
    // null one.
    EXPECT_EQ(Qirn_ImageMulScale(nullptr, 3, 17, pixels, 8, QirnSize{1, 1}), kQirnErrArg);
    // A border that would put the source outside the destination.
    EXPECT_EQ(Qirn_ImageCopyConstBorder(pixels, 4, QirnSize{2, 2}, pixels + 16, 8, QirnSize{4, 4}, 3, 0, value, 1),
              kQirnErrArg);
    // A source rectangle beyond the source.
    EXPECT_EQ(Qirn_ImageResize(pixels, 4, QirnSize{4, 4}, QirnRect{1, 1, 4, 4}, pixels + 32, 4, QirnSize{4, 4},
                               QirnRect{0, 0, 4, 4}, 1, kQirnInterLinear),
              kQirnErrArg);
    // A factor of 0 would shrink the picture to nothing and has no inverse to sample through.
    EXPECT_EQ(Qirn_ImageResizeCenter(pixels, 4, QirnSize{4, 4}, pixels + 32, 4, QirnSize{4, 4}, 1, 0.0, 2, 2,
                                     kQirnInterLinear),
              kQirnErrArg);
    // NaN fails ordinary comparisons, so a plain range test on the angle could let it through.
    EXPECT_EQ(Qirn_ImageRotateCenter(pixels, 4, QirnSize{4, 4}, pixels + 32, 4, QirnSize{4, 4}, 1, NAN, 2, 2,
                                     kQirnInterLinear),
              kQirnErrArg);
    // Only the middle plane is null, so a check of the array pointer or the first plane alone
    // would miss it.
    uint8_t* planes[] = {pixels, nullptr, pixels + 32};
    const int32_t steps[] = {4, 2, 2};
    EXPECT_EQ(Qirn_BGRToYCbCr420(pixels, 12, 3, planes, steps, QirnSize{2, 2}), kQirnErrNullPtr);
    // The null plane is still there, but two channels are refused first, so the channel check
    // comes before the one on the planes.
    EXPECT_EQ(Qirn_BGRToYCbCr420(pixels, 12, 2, planes, steps, QirnSize{2, 2}), kQirnErrArg);
}

// The chosen neighbours have whole-number averages, so the result doesn't depend on how halves are
// rounded.
TEST(QirnImage, DownscalingAveragesNeighbours)
{
    // 2:1 linear resizing samples half-way between each pair of pixels.
    const uint8_t src[8] = {0, 100, 200, 50, 10, 30, 255, 255};
    uint8_t dst[4] = {};
    // Destination pixel 0 has its centre at 0.5, which maps to 0.5 × 2 - 0.5 = 0.5 in the source:
    // half of 0 and half of 100 give 50. Pixel 2 lands on 4.5 and averages 10 and 30 to 20.
    ASSERT_EQ(Qirn_ImageResize(src, 8, QirnSize{8, 1}, QirnRect{0, 0, 8, 1}, dst, 4, QirnSize{4, 1},
                               QirnRect{0, 0, 4, 1}, 1, kQirnInterLinear),
              kQirnOk);
    EXPECT_EQ(dst[0], 50);
    EXPECT_EQ(dst[1], 125);
    EXPECT_EQ(dst[2], 20);
    EXPECT_EQ(dst[3], 255);
}

namespace {

// Exact bilinear sampling with pixel centres mapped onto pixel centres, edges clamped:
// the largest difference of dst from it over the destination rectangle.
int LinearResizeError(const std::vector<uint8_t>& src, int32_t sw, int32_t sh, QirnRect from,
                      const std::vector<uint8_t>& dst, int32_t dw, QirnRect to, int32_t channels)
{
    // Both images must be packed without slack between rows, since positions are computed from the
    // widths alone. Parts of the destination rectangle outside the image are skipped.
    int worst = 0;
    // The destination height isn't passed in; it follows from the buffer size divided by the bytes
    // in a row.
    for (int32_t y = std::max(to.y, 0); y < std::min(to.y + to.height, int32_t(dst.size() / (dw * channels))); ++y) {
        // The half-pixel terms line up pixel centres. Going from 135 rows to 90, row 0 samples at
        // 0.5 × 1.5 - 0.5 = 0.25. The clamp is to the source rectangle and not the whole image, so
        // pixels beside the rectangle mustn't bleed in.
        double sy = std::clamp((y - to.y + 0.5) * from.height / to.height - 0.5 + from.y, double(from.y),
                               from.y + from.height - 1.0);
        // The position isn't negative, so the cast rounds down. On the last row y1 is held at y0,
        // where the fraction is 0 anyway.
        int32_t y0 = int32_t(sy), y1 = std::min(y0 + 1, from.y + from.height - 1);
        double fy = sy - y0;
        for (int32_t x = std::max(to.x, 0); x < std::min(to.x + to.width, dw); ++x) {
            // The offset is taken from the unclipped rectangle. With to.x = -7, width 90 and a
            // source part of 50 from x = 10, column 0 samples at 7.5 × 50 / 90 - 0.5 + 10 = 13.67.
            double sx = std::clamp((x - to.x + 0.5) * from.width / to.width - 0.5 + from.x, double(from.x),
                                   from.x + from.width - 1.0);
            int32_t x0 = int32_t(sx), x1 = std::min(x0 + 1, from.x + from.width - 1);
            double fx = sx - x0;
            for (int32_t c = 0; c < channels; ++c) {
                auto at = [&](int32_t r, int32_t col) { return src[size_t((r * sw + col) * channels + c)]; };
                double v = (at(y0, x0) * (1 - fx) + at(y0, x1) * fx) * (1 - fy) +
                           (at(y1, x0) * (1 - fx) + at(y1, x1) * fx) * fy;
                // The exact value is rounded before comparing, so the result counts whole levels.
                worst = std::max(worst, std::abs(dst[size_t((y * dw + x) * channels + c)] - Clamp(v)));
            }
        }
    }
    (void)sh;
    return worst;
}

}  // namespace

TEST(QirnImage, LinearResizeStaysWithinOneLevelOfExactSampling)
{
    // Sizes around the vector widths, shrinking and enlarging, whole images and parts.
    struct Case {
        // Whole source and destination sizes, then the rectangle read and the rectangle written,
        // all in pixels. The destination rectangle may reach over the edge of its image.
        int32_t sw, sh, dw, dh;
        QirnRect from, to;
    } cases[] = {
        {1920 / 8, 1080 / 8, 1280 / 8, 720 / 8, {0, 0, 240, 135}, {0, 0, 160, 90}},
        {67, 33, 101, 47, {0, 0, 67, 33}, {0, 0, 101, 47}},
        {64, 48, 17, 9, {0, 0, 64, 48}, {0, 0, 17, 9}},
        {80, 40, 80, 40, {10, 5, 50, 30}, {-7, 3, 90, 30}},  // part of the source, over the edge
        {3, 2, 40, 9, {0, 0, 3, 2}, {0, 0, 40, 9}},
        {200, 3, 33, 1, {0, 0, 200, 3}, {0, 0, 33, 1}},
    };
    std::mt19937 rng(5);
    for (const Case& k : cases)
        for (int32_t channels : {1, 3, 4}) {
            SCOPED_TRACE(testing::Message() << k.sw << "x" << k.sh << " -> " << k.dw << "x" << k.dh << " channels "
                                            << channels);
            // The 7 marks pixels that the resize hasn't written.
            std::vector<uint8_t> src(size_t(k.sw * k.sh * channels)), dst(size_t(k.dw * k.dh * channels), 7);
            // A ramp of 3 levels per pixel, whatever the channel count, plus noise of 0 to 63. The
            // cast wraps at 256, which also gives sharp jumps to interpolate across.
            for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 3 / size_t(channels) + rng() % 64);
            ASSERT_EQ(Qirn_ImageResize(src.data(), k.sw * channels, QirnSize{k.sw, k.sh}, k.from, dst.data(),
                                       k.dw * channels, QirnSize{k.dw, k.dh}, k.to, channels, kQirnInterLinear),
                      kQirnOk);
            EXPECT_LE(LinearResizeError(src, k.sw, k.sh, k.from, dst, k.dw, k.to, channels), 1);
            // Pixels outside the destination rectangle are left alone.
            if (k.to.y > 0) {
                // Only the case with to.y = 3 gets here. The first byte belongs to row 0, above
                // the rectangle.
                EXPECT_EQ(dst[0], 7);
            }
        }
}

// The planar and the interleaved chroma layouts carry the same samples, so both conversions must
// agree to the byte.
TEST(QirnImage, YCbCr420AndNv12ToBgraFollowBt601WithinOneLevel)
{
    // Every luma value against a grid of chroma pairs, on rows long enough for the vector
    // path and an odd width for the tail.
    for (int32_t width : {256, 77}) {
        // Two luma rows share one chroma row of width / 2 pairs, so 77 columns have 38 pairs. The
        // outputs take 2 rows × 4 bytes per pixel.
        std::vector<uint8_t> luma(size_t(width) * 2), cb(size_t(width / 2)), cr(size_t(width / 2)),
            uv(size_t(width / 2) * 2), planar(size_t(width) * 8), semi(size_t(width) * 8);
        // For width 256 the first row is simply 0 to 255, and the second wraps round and repeats
        // it. For width 77 the ramp takes bigger steps but still reaches both ends.
        for (int32_t i = 0; i < 2 * width; ++i) luma[size_t(i)] = uint8_t(i * 255 / (width - 1));
        for (int u = 0; u < 256; u += 15)
            for (int v = 0; v < 256; v += 17) {
                for (int32_t i = 0; i < width / 2; ++i) {
                    // Neighbouring pairs differ slightly: u = 15 gives 15, 14, 13, 12 in turn.
                    // Reading a neighbour's Cb that is 3 away would move blue by about 6 levels,
                    // well past the tolerance.
                    cb[size_t(i)] = uv[size_t(2 * i)] = uint8_t(u ^ (i & 3));
                    cr[size_t(i)] = uv[size_t(2 * i + 1)] = uint8_t(v ^ (i & 1));
                }
                const uint8_t* src[] = {luma.data(), cb.data(), cr.data()};
                // There is just one chroma row for the two luma rows, so the chroma steps are
                // never needed to reach another and can be 0.
                const int32_t steps[] = {width, 0, 0};
                ASSERT_EQ(Qirn_YCbCrToBGR(src, steps, 1, planar.data(), width * 4, 4, QirnSize{width, 2}), kQirnOk);
                ASSERT_EQ(Qirn_NV12ToBGR(luma.data(), width, uv.data(), 0, semi.data(), width * 4, 4,
                                         QirnSize{width, 2}),
                          kQirnOk);
                // Exact equality here lets the loop below check the planar output alone.
                ASSERT_EQ(planar, semi);
                for (int32_t p = 0; p < 2 * width; ++p) {
                    // The remainder gives the column, and halving it gives the pair. In a row of
                    // 77 the last column, 76, would ask for pair 38, so it reuses pair 37.
                    int32_t pair = std::min(p % width / 2, width / 2 - 1);
                    double l = 1.164383 * (luma[size_t(p)] - 16), pb = cb[size_t(pair)] - 128.0,
                           pr = cr[size_t(pair)] - 128.0;
                    // The fourth byte, alpha, has to come out opaque whatever the colour.
                    const uint8_t expected[4] = {Clamp(l + 2.017232 * pb), Clamp(l - 0.391762 * pb - 0.812968 * pr),
                                                 Clamp(l + 1.596027 * pr), 255};
                    for (int c = 0; c < 4; ++c)
                        ASSERT_NEAR(planar[size_t(4 * p + c)], expected[c], 1) << width << " " << p << " " << u << " " << v;
                }
            }
    }
}

TEST(QirnImage, ScalingInPlaceGivesThePixelsOfScalingIntoAnotherImage)
{
    // Growing and shrinking about centres inside, on the edge of and outside the picture:
    // a row written before another read it would show.
    struct Case {
        // The scale and the fixed point in pixels, for a picture of 41 × 31. The point may lie
        // outside, as (-4, 33) does.
        double factor, cx, cy;
    } cases[] = {{2.0, 20, 15}, {1.37, 3.5, 27.2}, {0.5, 20, 15}, {0.61, 39, 0.5}, {3.0, -4, 33}, {0.8, 50, -10},
                 {1.0, 20, 15}};
    std::mt19937 rng(11);
    for (const Case& c : cases)
        for (int32_t channels : {3, 4}) {
            SCOPED_TRACE(testing::Message() << c.factor << " about " << c.cx << "," << c.cy << " channels " << channels);
            // Three spare bytes end each row, so a step confused with w × channels would shift the
            // rows.
            const int32_t w = 41, h = 31, step = w * channels + 3;
            std::vector<uint8_t> image(size_t(step * h));
            for (auto& v : image) v = uint8_t(rng());
            const uint8_t fill[4] = {1, 2, 3, 4};
            std::vector<uint8_t> expected(image.size());
            // The two-image resize isn't handed a fill, so the expected image is filled
            // beforehand. The in-place call takes the fill itself.
            ASSERT_EQ(Qirn_ImageSet(fill, channels, expected.data(), step, QirnSize{w, h}), kQirnOk);
            // Must come before the in-place call, which overwrites the source.
            ASSERT_EQ(Qirn_ImageResizeCenter(image.data(), step, QirnSize{w, h}, expected.data(), step, QirnSize{w, h},
                                             channels, c.factor, c.cx, c.cy, kQirnInterLinear),
                      kQirnOk);
            ASSERT_EQ(Qirn_ImageResizeCenterInPlace(image.data(), step, QirnSize{w, h}, channels, c.factor, c.cx, c.cy,
                                                    fill),
                      kQirnOk);
            // Compares the pixels only; the spare bytes at the row ends hold unrelated values in
            // the two buffers.
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w * channels; ++x)
                    ASSERT_EQ(image[size_t(y * step + x)], expected[size_t(y * step + x)]) << x << "," << y;
        }
}

TEST(QirnImage, TurningInPlaceGivesThePixelsOfTurningIntoAnotherImage)
{
    // Small turns either way run in place; a quarter or near half turn needs more saved
    // rows than allowed and leaves the image alone.
    std::mt19937 rng(13);
    // Rows are packed without slack here, so whole buffers can be compared.
    const int32_t w = 45, h = 33;
    for (double angle : {3.0, -11.5, 25.0, 178.0, -172.0, 90.0})
        for (int32_t channels : {1, 4})
            for (int32_t interpolation : {kQirnInterLinear, kQirnInterNearest}) {
                SCOPED_TRACE(testing::Message() << angle << " channels " << channels << " mode " << interpolation);
                const int32_t step = w * channels;
                std::vector<uint8_t> image(size_t(step * h));
                for (auto& v : image) v = uint8_t(rng());
                const uint8_t fill[4] = {0, 0, 0, 0};
                // Zeros match the fill given to the in-place call, and the copy in before proves
                // later that a refusal wrote nothing.
                std::vector<uint8_t> expected(image.size(), 0), before = image;
                ASSERT_EQ(Qirn_ImageRotateCenter(image.data(), step, QirnSize{w, h}, expected.data(), step,
                                                 QirnSize{w, h}, channels, angle, w * 0.5, h * 0.5, interpolation),
                          kQirnOk);
                // The last argument allows h / 2 = 16 saved rows. At 25 degrees a pixel at the
                // side comes from about 22.5 × sin 25° = 9.5 rows away, at 90 degrees from 22.5.
                int32_t status = Qirn_ImageRotateCenterInPlace(image.data(), step, QirnSize{w, h}, channels, angle,
                                                               w * 0.5, h * 0.5, interpolation, fill, h / 2);
                // Separates 178, -172 and 90 from the small turns. The refusal has to come before
                // the first write, or the image would be left half turned.
                if (std::fabs(angle) > 45.0) {
                    EXPECT_EQ(status, kQirnErrInPlace);
                    EXPECT_EQ(image, before);
                    continue;
                }
                ASSERT_EQ(status, kQirnOk);
                ASSERT_EQ(image, expected);
            }
}

TEST(QirnImage, ReplicatedBorderRepeatsTheEdgePixels)
{
    // A 2 × 2 picture of one-byte pixels placed at (1, 2) of 4 × 5.
    const uint8_t src[4] = {1, 2, 3, 4};
    uint8_t dst[20] = {};
    // The arguments after the sizes are the top border, the left border and the channels. The
    // right and bottom borders follow from the sizes: 4 - 1 - 2 = 1 and 5 - 2 - 2 = 1.
    ASSERT_EQ(Qirn_ImageCopyReplicateBorder(src, 2, QirnSize{2, 2}, dst, 4, QirnSize{4, 5}, 2, 1, 1), kQirnOk);
    // Rows 0 and 1 repeat the first source row, which itself is row 2. Row 4 repeats the second
    // one.
    const uint8_t expected[20] = {1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4};
    EXPECT_TRUE(std::equal(dst, dst + 20, expected));
    // Four-byte pixels keep every channel of the edge, alpha too.
    const uint8_t pixel[4] = {10, 20, 30, 40};
    uint8_t wide[3 * 3 * 4] = {};
    ASSERT_EQ(Qirn_ImageCopyReplicateBorder(pixel, 4, QirnSize{1, 1}, wide, 12, QirnSize{3, 3}, 1, 1, 4), kQirnOk);
    for (int i = 0; i < 36; ++i) ASSERT_EQ(wide[i], pixel[i % 4]) << i;
    // A top border of 4 plus 2 source rows needs 6 rows, and the destination has 5.
    EXPECT_EQ(Qirn_ImageCopyReplicateBorder(src, 2, QirnSize{2, 2}, dst, 4, QirnSize{4, 5}, 4, 0, 1), kQirnErrArg);
    // An empty source has no edge pixel to repeat, so it is an error here and not an empty
    // success.
    EXPECT_EQ(Qirn_ImageCopyReplicateBorder(src, 2, QirnSize{0, 0}, dst, 4, QirnSize{4, 5}, 0, 0, 1), kQirnErrArg);
}

// The colour is read as one 24-bit number with red on top and scaled from 0xFFFFFF to 255. A grey
// g is g × 0x010101, which scales to exactly g.
TEST(QirnImage, AlphaFromColourGivesWhiteOpaqueAndGreyItsLevel)
{
    // Every grey level, then the colours that read as the largest and a middle value.
    std::vector<uint8_t> pixels;
    // The input alpha of 7 must have no influence on the result.
    for (int g = 0; g < 256; ++g) pixels.insert(pixels.end(), {uint8_t(g), uint8_t(g), uint8_t(g), 7});
    // Bytes are in the order blue, green, red, alpha, so these read as 0x800000, 0xFEFFFF and
    // 0x0000FF.
    pixels.insert(pixels.end(), {0, 0, 0x80, 7, 0xFF, 0xFF, 0xFE, 7, 0xFF, 0, 0, 7});
    const int32_t n = int32_t(pixels.size() / 4);
    std::vector<uint8_t> out(pixels.size(), 99);
    ASSERT_EQ(Qirn_ImageAlphaFromColour(pixels.data(), n * 4, out.data(), n * 4, QirnSize{n, 1}), kQirnOk);
    for (int g = 0; g < 256; ++g) {
        ASSERT_EQ(out[size_t(g) * 4 + 3], g);
        ASSERT_EQ(out[size_t(g) * 4], 99);  // colours untouched
    }
    // The fraction is dropped and not rounded, or this would be 128.
    EXPECT_EQ(out[256 * 4 + 3], 127);  // 0x800000: 127.5
    EXPECT_EQ(out[257 * 4 + 3], 254);  // just below white
    EXPECT_EQ(out[258 * 4 + 3], 0);    // blue alone is the low byte
}
