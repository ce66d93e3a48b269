#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "qirn/QirnImage.h"

namespace {

uint8_t Clamp(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 255.0))); }

}  // namespace

TEST(QirnImage, YCbCrToBgrFollowsBt601VideoRangeWithinOneLevel)
{
    // One row of 256 luma values against each chroma pair on a grid, 4:2:2 so that every
    // row has its own chroma.
    std::vector<uint8_t> luma(256), cb(128), cr(128), bgr(256 * 3);
    for (int i = 0; i < 256; ++i) luma[size_t(i)] = uint8_t(i);
    for (int u = 0; u < 256; u += 15)
        for (int v = 0; v < 256; v += 15) {
            std::fill(cb.begin(), cb.end(), uint8_t(u));
            std::fill(cr.begin(), cr.end(), uint8_t(v));
            const uint8_t* src[] = {luma.data(), cb.data(), cr.data()};
            const int32_t steps[] = {256, 128, 128};
            ASSERT_EQ(Qirn_YCbCrToBGR(src, steps, 0, bgr.data(), 768, 3, QirnSize{256, 1}), kQirnOk);
            for (int y = 0; y < 256; ++y) {
                double l = 1.164383 * (y - 16), pb = u - 128.0, pr = v - 128.0;
                const uint8_t expected[3] = {Clamp(l + 2.017232 * pb), Clamp(l - 0.391762 * pb - 0.812968 * pr),
                                             Clamp(l + 1.596027 * pr)};
                for (int c = 0; c < 3; ++c) ASSERT_NEAR(bgr[size_t(3 * y + c)], expected[c], 1) << y << " " << u << " " << v;
            }
        }
}

TEST(QirnImage, ArgumentsOutsideTheirRangeAreRefused)
{
    uint8_t pixels[64] = {};
    const uint8_t value[4] = {1, 2, 3, 4};
    EXPECT_EQ(Qirn_ImageCopy(pixels, 8, pixels + 32, 8, QirnSize{-1, 2}, 1), kQirnErrSize);
    EXPECT_EQ(Qirn_ImageCopy(nullptr, 8, pixels, 8, QirnSize{2, 2}, 1), kQirnErrNullPtr);
    EXPECT_EQ(Qirn_ImageCopy(nullptr, 8, nullptr, 8, QirnSize{0, 2}, 1), kQirnOk);  // nothing to do
    EXPECT_EQ(Qirn_ImageCopy(pixels, 8, pixels + 32, 8, QirnSize{2, 2}, 5), kQirnErrArg);
    EXPECT_EQ(Qirn_ImageSet(value, 2, pixels, 8, QirnSize{2, 2}), kQirnErrArg);
    EXPECT_EQ(Qirn_ImageMulScale(nullptr, 3, 17, pixels, 8, QirnSize{1, 1}), kQirnErrArg);
    // A border that would put the source outside the destination.
    EXPECT_EQ(Qirn_ImageCopyConstBorder(pixels, 4, QirnSize{2, 2}, pixels + 16, 8, QirnSize{4, 4}, 3, 0, value, 1),
              kQirnErrArg);
    // A source rectangle beyond the source.
    EXPECT_EQ(Qirn_ImageResize(pixels, 4, QirnSize{4, 4}, QirnRect{1, 1, 4, 4}, pixels + 32, 4, QirnSize{4, 4},
                               QirnRect{0, 0, 4, 4}, 1, kQirnInterLinear),
              kQirnErrArg);
    EXPECT_EQ(Qirn_ImageResizeCenter(pixels, 4, QirnSize{4, 4}, pixels + 32, 4, QirnSize{4, 4}, 1, 0.0, 2, 2,
                                     kQirnInterLinear),
              kQirnErrArg);
    EXPECT_EQ(Qirn_ImageRotateCenter(pixels, 4, QirnSize{4, 4}, pixels + 32, 4, QirnSize{4, 4}, 1, NAN, 2, 2,
                                     kQirnInterLinear),
              kQirnErrArg);
    uint8_t* planes[] = {pixels, nullptr, pixels + 32};
    const int32_t steps[] = {4, 2, 2};
    EXPECT_EQ(Qirn_BGRToYCbCr420(pixels, 12, 3, planes, steps, QirnSize{2, 2}), kQirnErrNullPtr);
    EXPECT_EQ(Qirn_BGRToYCbCr420(pixels, 12, 2, planes, steps, QirnSize{2, 2}), kQirnErrArg);
}

TEST(QirnImage, DownscalingAveragesNeighbours)
{
    // 2:1 linear resizing samples half-way between each pair of pixels.
    const uint8_t src[8] = {0, 100, 200, 50, 10, 30, 255, 255};
    uint8_t dst[4] = {};
    ASSERT_EQ(Qirn_ImageResize(src, 8, QirnSize{8, 1}, QirnRect{0, 0, 8, 1}, dst, 4, QirnSize{4, 1},
                               QirnRect{0, 0, 4, 1}, 1, kQirnInterLinear),
              kQirnOk);
    EXPECT_EQ(dst[0], 50);
    EXPECT_EQ(dst[1], 125);
    EXPECT_EQ(dst[2], 20);
    EXPECT_EQ(dst[3], 255);
}
