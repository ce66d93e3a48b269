// The AVX2 row kernels of the image primitives, chosen at run time. Each handles the
// leading part of a row it has whole vectors for and returns how many pixels that was;
// the portable loops finish the row with the same arithmetic.
#pragma once

#include <cstdint>

namespace qirn {

// True when the processor runs the kernels below.
bool HasAvx2();

// Fixed point shared with the portable loops, pixels in 1/64 of a level: luma is
// (Y × 2^8 × kYuvLuma) >> 16 plus kYuvLumaBias (the offset of 16 and the rounding of the
// final shift); chroma (C − 128) × 2^8 goes through a rounding high multiply
// ((a × b + 2^14) >> 15) by each chroma weight.
inline constexpr int32_t kYuvLuma = 19077;      // 1.164383 × 2^14
inline constexpr int32_t kYuvLumaBias = 32 - 1192;  // 1/2 level − 16 × 1.164383 × 64
inline constexpr int32_t kYuvBlueU = 16525;     // 2.017232 × 2^13
inline constexpr int32_t kYuvGreenU = 3209;     // 0.391762 × 2^13
inline constexpr int32_t kYuvGreenV = 6660;     // 0.812968 × 2^13
inline constexpr int32_t kYuvRedV = 13075;      // 1.596027 × 2^13

// Planar rows (a chroma sample per two pixels) to B, G, R, 255; with y2 and d2 a second
// luma row sharing the chroma row too.
int32_t Avx2_YuvRowToBgra(const uint8_t* y, const uint8_t* y2, const uint8_t* cb, const uint8_t* cr, uint8_t* d,
                          uint8_t* d2, int32_t count);
// Luma rows and a row of interleaved Cb, Cr pairs to B, G, R, 255, as above.
int32_t Avx2_Nv12RowToBgra(const uint8_t* y, const uint8_t* y2, const uint8_t* uv, uint8_t* d, uint8_t* d2,
                           int32_t count);

// Two source rows blended vertically into 15-bit values (v × 128 + kBlendHalf): a + (b −
// a) × w, w in 1/32768. The added half level is the rounding of the horizontal pass,
// whose two weights always sum to 2^14.
inline constexpr int16_t kBlendHalf = 64;
int32_t Avx2_BlendRows(const uint8_t* a, const uint8_t* b, int32_t w, uint16_t* out, int32_t count);

// Horizontal 2-tap pass over a blended row. Output pixel i samples source position
// (x + i × dx) / 2^32 (integer part: left pixel index, relative to the row); the row
// holds sixteen readable values past every left index used. Weights are 14-bit.
int32_t Avx2_HorizontalC4(const uint16_t* row, int64_t x, int64_t dx, uint8_t* d, int32_t count);
int32_t Avx2_HorizontalC1(const uint16_t* row, int64_t x, int64_t dx, uint8_t* d, int32_t count);

}  // namespace qirn
