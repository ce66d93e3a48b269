// Qirn image primitives: row copies, fills, colour conversions between packed BGR and
// the YCbCr layouts, alpha arithmetic, mirroring, transposition, resizing and rotation.
#pragma once

#include <cstdint>

#include "qirn/QirnSignal.h"

extern "C" {

// An argument outside its range: a channel count, an interpolation, an axis, a border
// that does not fit.
inline constexpr int32_t kQirnErrArg = -5;
// An operation asked to work in place that would need more saved rows than allowed;
// nothing was changed.
inline constexpr int32_t kQirnErrInPlace = -9;

struct QirnSize {
    int32_t width;
    int32_t height;
};

struct QirnRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

inline constexpr int32_t kQirnInterNearest = 1;
inline constexpr int32_t kQirnInterLinear = 2;

// Added to an interpolation: the forward perspective warp blends the pixels across the
// outline of the warped picture by how much of each the picture covers.
inline constexpr int32_t kQirnSmoothEdge = 0x100;

// Mirror axes: rows reversed (upside down), columns reversed (left-right), or both.
inline constexpr int32_t kQirnFlipRows = 0;
inline constexpr int32_t kQirnFlipColumns = 1;
inline constexpr int32_t kQirnFlipBoth = 2;

// Conventions of every function below. Images are rows of pixels; a step is the signed
// distance in bytes from one row to the next, so a negative step walks a bottom-up
// image top row first. Packed colour pixels are B, G, R (3 channels) or B, G, R, A (4).
// A size with a zero side does nothing and succeeds; a negative side gives kQirnErrSize;
// a null image with work to do gives kQirnErrNullPtr. Source and destination must not
// overlap unless a function says so. The YCbCr values are BT.601 video range (Y 16..235,
// Cb and Cr 16..240 about 128). Chroma planes of 4:2:0 and 4:2:2 are width / 2 wide
// (and height / 2 high for 4:2:0), halves rounded down: an odd last column or row takes
// the chroma of the one before it, and chroma planes of zero size read as neutral grey.

// Row copies of pixels of pixelBytes (1 to 4) bytes.
int32_t Qirn_ImageCopy(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, QirnSize size,
                       int32_t pixelBytes);
// 3 channels into 4: with alpha 0..255 every destination alpha becomes it; with -1 the
// destination's alpha stays.
int32_t Qirn_ImageCopyC3C4(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, QirnSize size,
                           int32_t alpha);
// 4 channels into 3, alpha dropped.
int32_t Qirn_ImageCopyC4C3(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, QirnSize size);
// One channel (0..3) of 4-channel pixels into the same channel of others.
int32_t Qirn_ImageCopyChannelC4(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, QirnSize size,
                                int32_t channel);

// Fills: every pixel takes the channels values (channels 1, 3 or 4).
int32_t Qirn_ImageSet(const uint8_t* value, int32_t channels, uint8_t* dst, int32_t dstStep, QirnSize size);
// 4-channel pixels: B, G, R from value[0..2], alpha kept.
int32_t Qirn_ImageSetColourC4(const uint8_t* value, uint8_t* dst, int32_t dstStep, QirnSize size);
// 4-channel pixels: one channel (0..3) takes value.
int32_t Qirn_ImageSetChannelC4(uint8_t value, int32_t channel, uint8_t* dst, int32_t dstStep, QirnSize size);
// 4-channel pixels: B, G, R XOR value[0..2], alpha kept.
int32_t Qirn_ImageXorColourC4(const uint8_t* value, uint8_t* srcDst, int32_t step, QirnSize size);

// Each channel c (of 3 or 4) becomes (v × factor[c] + 2^(shift-1)) >> shift, at most 255.
// A factor of 2^shift leaves its channel as it was. shift is 0..16.
int32_t Qirn_ImageMulScale(const uint16_t* factor, int32_t channels, int32_t shift, uint8_t* srcDst, int32_t step,
                           QirnSize size);
// Exchanges the first and third channel of 3- or 4-channel pixels.
int32_t Qirn_ImageSwapRedBlue(uint8_t* srcDst, int32_t step, QirnSize size, int32_t channels);
// 4-channel pixels: B, G, R multiplied by alpha / 255, rounded.
int32_t Qirn_ImageAlphaPremul(uint8_t* srcDst, int32_t step, QirnSize size);
// 4-channel pixels: alpha 0 where B, G, R equal key[0..2], else 255.
int32_t Qirn_ImageColourKey(const uint8_t* key, uint8_t* srcDst, int32_t step, QirnSize size);
// 4-channel pixels: dst alpha = trunc(v × k × 255) in single precision, v = R × 65536 +
// G × 256 + B of the same source pixel and k the float just above 2^-24 (bits
// 0x33800001), so that white gives 255 and a grey level g gives g; dst colour kept. dst
// may be src.
int32_t Qirn_ImageAlphaFromColour(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, QirnSize size);
// 4-channel "A over B" by the per-pixel alphas (a = A's alpha / 255, b = B's):
// colour = a × A + (1 − a) × b × B, alpha = a + (1 − a) × b. dst may be either source
// when its step is that source's.
int32_t Qirn_ImageAlphaOver(const uint8_t* srcA, int32_t stepA, const uint8_t* srcB, int32_t stepB, uint8_t* dst,
                            int32_t dstStep, QirnSize size);
// "A over B" with constant alphas 0..255 for every channel of 3- or 4-channel pixels:
// v = a × A + (1 − a) × b × B. dst may be either source as above.
int32_t Qirn_ImageAlphaOverConst(const uint8_t* srcA, int32_t stepA, uint8_t alphaA, const uint8_t* srcB,
                                 int32_t stepB, uint8_t alphaB, uint8_t* dst, int32_t dstStep, QirnSize size,
                                 int32_t channels);
// The mean of one-channel pixels.
int32_t Qirn_ImageMean(const uint8_t* src, int32_t step, QirnSize size, double* mean);

// Mirror about an axis; src may be dst (same step) for the in-place form.
int32_t Qirn_ImageMirror(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, QirnSize size,
                         int32_t pixelBytes, int32_t axis);
// Rows become columns: dst is srcSize.height wide and srcSize.width high.
int32_t Qirn_ImageTranspose(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, QirnSize srcSize,
                            int32_t pixelBytes);
// RGB and HSV of 3- or 4-channel pixels; the fourth byte of dst is not written. The
// first byte of a pixel is taken as red, the third as blue. V = max, S = round(255 ×
// (V − min) / V) (0 when V is 0), H = the hexcone hue in [0, 360) × 255 / 360 rounded,
// 255 becoming 0; the inverse rounds each channel to the nearest byte.
int32_t Qirn_ImageRGBToHSV(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, QirnSize size,
                           int32_t channels);
int32_t Qirn_ImageHSVToRGB(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, QirnSize size,
                           int32_t channels);
// Each pixel of the roi becomes the rounded mean of the mask-sized window whose (anchorX,
// anchorY) lies on it. The windows read pixels around the roi, which the caller's image
// must hold; every window is read before a result is written. kQirnErrSize for an empty
// mask or an anchor outside it.
int32_t Qirn_ImageFilterBoxInPlace(uint8_t* srcDst, int32_t step, QirnSize roi, QirnSize mask, int32_t anchorX,
                                   int32_t anchorY, int32_t channels);
// The 5 × 5 high-pass (24 at the centre, −1 elsewhere), saturated, of every channel. src
// points at the roi's first pixel; the image must hold two pixels around the roi.
int32_t Qirn_ImageFilterHighPass5x5(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, QirnSize roi,
                                    int32_t channels);
// dst = a × alpha / 255 + b × (1 − alpha / 255), rounded, every channel: the "atop"
// composition of premultiplied pixels with one constant alpha for both sources.
int32_t Qirn_ImageBlendConst(const uint8_t* srcA, int32_t stepA, const uint8_t* srcB, int32_t stepB, uint8_t alpha,
                             uint8_t* dst, int32_t dstStep, QirnSize size, int32_t channels);
// src placed at (left, top) of dst, the rest of dst filled with value (channels bytes).
int32_t Qirn_ImageCopyConstBorder(const uint8_t* src, int32_t srcStep, QirnSize srcSize, uint8_t* dst,
                                  int32_t dstStep, QirnSize dstSize, int32_t top, int32_t left, const uint8_t* value,
                                  int32_t channels);
// src placed at (left, top) of dst, the rest of dst taking the nearest edge pixel of src
// (channels 1, 3 or 4). kQirnErrArg for an empty src with a border to fill.
int32_t Qirn_ImageCopyReplicateBorder(const uint8_t* src, int32_t srcStep, QirnSize srcSize, uint8_t* dst,
                                      int32_t dstStep, QirnSize dstSize, int32_t top, int32_t left, int32_t channels);
// The srcRect part of src stretched over dstRect of dst (channels 1, 3 or 4). Samples
// never come from outside srcRect; the part of dstRect outside dst is not written.
int32_t Qirn_ImageResize(const uint8_t* src, int32_t srcStep, QirnSize srcSize, QirnRect srcRect, uint8_t* dst,
                         int32_t dstStep, QirnSize dstSize, QirnRect dstRect, int32_t channels,
                         int32_t interpolation);
// Scales the picture by factor about the point (cx, cy) of both images (dst pixel p shows
// src at (p − c) / factor + c). Only dst pixels that show a part of src are written.
int32_t Qirn_ImageResizeCenter(const uint8_t* src, int32_t srcStep, QirnSize srcSize, uint8_t* dst, int32_t dstStep,
                               QirnSize dstSize, int32_t channels, double factor, double cx, double cy,
                               int32_t interpolation);
// The same scaling (linear) in place, one image of size; the part that shows no part of
// the picture is filled with value (channels bytes).
int32_t Qirn_ImageResizeCenterInPlace(uint8_t* srcDst, int32_t step, QirnSize size, int32_t channels, double factor,
                                      double cx, double cy, const uint8_t* value);
// Turns the picture by angle degrees about (cx, cy), clockwise as seen with rows running
// down. Only dst pixels that show a part of src are written.
int32_t Qirn_ImageRotateCenter(const uint8_t* src, int32_t srcStep, QirnSize srcSize, uint8_t* dst, int32_t dstStep,
                               QirnSize dstSize, int32_t channels, double angle, double cx, double cy,
                               int32_t interpolation);
// The same turn in place, one image of size; the part that shows no part of the picture
// is filled with value (channels bytes). Rows about to be overwritten are saved for the
// rows that still read them; a turn that would save more than maxSavedRows rows (large
// angles) gives kQirnErrInPlace and leaves the image alone.
int32_t Qirn_ImageRotateCenterInPlace(uint8_t* srcDst, int32_t step, QirnSize size, int32_t channels, double angle,
                                      double cx, double cy, int32_t interpolation, const uint8_t* value,
                                      int32_t maxSavedRows);

// Perspective warps. Coordinates are positions in the pictures' area: pixel (i, j)
// covers [i, i + 1) × [j, j + 1), so a rectangle {x, y, width, height} spans exactly its
// pixels. Coefficients c (row-major 3 × 3) send (x, y) to ((c00 x + c01 y + c02) / w,
// (c10 x + c11 y + c12) / w) with w = c20 x + c21 y + c22.
// The coefficients that send the corners of rect, (x, y), (x + width, y), (x + width,
// y + height) and (x, y + height), to quad[0..3] (each an x and a y); kQirnErrArg for an
// empty rectangle, a quadrilateral that is not finite, or one that folds over.
int32_t Qirn_GetPerspectiveTransform(QirnRect rect, const double quad[4][2], double coeffs[3][3]);
// The srcRoi part of src drawn through the coefficients into dstRoi of dst (clipped to
// dst): each destination pixel shows the source point that the coefficients send there.
// Pixels whose point lies outside srcRoi stay as they are. Nearest or linear samples,
// kQirnSmoothEdge added to blend the outline. 3 or 4 channels.
int32_t Qirn_WarpPerspective(const uint8_t* src, int32_t srcStep, QirnSize srcSize, QirnRect srcRoi, uint8_t* dst,
                             int32_t dstStep, QirnSize dstSize, QirnRect dstRoi, const double coeffs[3][3],
                             int32_t channels, int32_t interpolation);
// The same with the coefficients as the inverse mapping: destination pixel p shows the
// source at the point the coefficients send p to. No smooth edge.
int32_t Qirn_WarpPerspectiveBack(const uint8_t* src, int32_t srcStep, QirnSize srcSize, QirnRect srcRoi, uint8_t* dst,
                                 int32_t dstStep, QirnSize dstSize, QirnRect dstRoi, const double coeffs[3][3],
                                 int32_t channels, int32_t interpolation);
// Destination pixel (x, y) shows the source at (xMap[y][x], yMap[y][x]), given as pixel
// indices (the centre of pixel (i, j) at (i, j)); points outside srcRoi and the half pixel
// about it (or not numbers) leave the pixel as it is. Each map has its own step in bytes.
// 3 or 4 channels, nearest or linear.
int32_t Qirn_Remap(const uint8_t* src, int32_t srcStep, QirnSize srcSize, QirnRect srcRoi, const float* xMap,
                   int32_t xMapStep, const float* yMap, int32_t yMapStep, uint8_t* dst, int32_t dstStep,
                   QirnSize dstSize, int32_t channels, int32_t interpolation);

// A test picture of concentric rings whose frequency rises outward, grey in every colour
// channel; a fourth channel is 255.
int32_t Qirn_ImageJaehne(uint8_t* dst, int32_t dstStep, QirnSize size, int32_t channels);

// Colour conversions. Planar YCbCr images are three planes in the order Y, Cb, Cr.
// Packed B, G, R (srcChannels 3) or B, G, R, A (4, alpha ignored) to planar 4:2:0; each
// chroma sample is the mean of its 2 × 2 pixels.
int32_t Qirn_BGRToYCbCr420(const uint8_t* src, int32_t srcStep, int32_t srcChannels, uint8_t* const* dst,
                           const int32_t* dstStep, QirnSize size);
// Packed BGR or BGRA to the Y plane alone, as Qirn_BGRToYCbCr420 gives it.
int32_t Qirn_BGRToY(const uint8_t* src, int32_t srcStep, int32_t srcChannels, uint8_t* dst, int32_t dstStep,
                    QirnSize size);
// Packed BGR to YUY2 (Y0 Cb Y1 Cr per pixel pair).
int32_t Qirn_BGRToYUY2(const uint8_t* src, int32_t srcStep, int32_t srcChannels, uint8_t* dst, int32_t dstStep,
                       QirnSize size);
// Planar YCbCr whose chroma rows each serve 2^chromaRowShift rows (1 for 4:2:0, 0 for
// 4:2:2) to packed BGR (3 channels) or BGRA with alpha 255 (4).
int32_t Qirn_YCbCrToBGR(const uint8_t* const* src, const int32_t* srcStep, int32_t chromaRowShift, uint8_t* dst,
                        int32_t dstStep, int32_t dstChannels, QirnSize size);
// Planar YCbCr as above to YUY2.
int32_t Qirn_YCbCrToYUY2(const uint8_t* const* src, const int32_t* srcStep, int32_t chromaRowShift, uint8_t* dst,
                         int32_t dstStep, QirnSize size);
// Planar 4:2:2 to planar 4:2:0, chroma rows averaged in pairs.
int32_t Qirn_YCbCr422ToYCbCr420(const uint8_t* const* src, const int32_t* srcStep, uint8_t* const* dst,
                                const int32_t* dstStep, QirnSize size);
int32_t Qirn_YUY2ToBGR(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, int32_t dstChannels,
                       QirnSize size);
// YUY2 to planar 4:2:0, chroma rows averaged in pairs.
int32_t Qirn_YUY2ToYCbCr420(const uint8_t* src, int32_t srcStep, uint8_t* const* dst, const int32_t* dstStep,
                            QirnSize size);
// NV12: a Y plane and a plane of height / 2 rows of interleaved Cb, Cr pairs; uvStep is
// the distance between those rows.
int32_t Qirn_NV12ToYCbCr420(const uint8_t* srcY, int32_t yStep, const uint8_t* srcUV, int32_t uvStep,
                            uint8_t* const* dst, const int32_t* dstStep, QirnSize size);
// NV12 to packed BGR (3 channels) or BGRA with alpha 255 (4), each chroma pair serving
// a 2 × 2 block as in planar 4:2:0.
int32_t Qirn_NV12ToBGR(const uint8_t* srcY, int32_t yStep, const uint8_t* srcUV, int32_t uvStep, uint8_t* dst,
                       int32_t dstStep, int32_t dstChannels, QirnSize size);
int32_t Qirn_NV12ToYUY2(const uint8_t* srcY, int32_t yStep, const uint8_t* srcUV, int32_t uvStep, uint8_t* dst,
                        int32_t dstStep, QirnSize size);
}
