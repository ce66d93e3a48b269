// Qirn signal primitives: aligned blocks and the vector loops of the audio and raw
// buffers (fills, copies, byte swaps, arithmetic, clipping, layout changes).
#pragma once

#include <cstdint>

extern "C" {

// Results of the primitives: 0 done, a negative value for arguments they refuse.
inline constexpr int32_t kQirnOk = 0;
inline constexpr int32_t kQirnErrNullPtr = -8;
inline constexpr int32_t kQirnErrSize = -6;

// Blocks whose start lies on a 64-byte boundary; null for a negative size or when the
// memory cannot be had. Qirn_Free takes null.
void* Qirn_Malloc(int64_t bytes);
void Qirn_Free(void* block);

// Counts are elements (bytes, samples or frames as named); a count of 0 does nothing
// and succeeds, a negative one gives kQirnErrSize.
int32_t Qirn_Set8u(uint8_t value, uint8_t* dst, int32_t count);
// The ranges may overlap.
int32_t Qirn_Copy8u(const uint8_t* src, uint8_t* dst, int32_t count);
int32_t Qirn_Xor8u(const uint8_t* a, const uint8_t* b, uint8_t* dst, int32_t count);

// Byte order reversal of each sample, in place or into dst. The samples need no
// alignment.
int32_t Qirn_SwapBytes16_I(void* data, int32_t count);
int32_t Qirn_SwapBytes24_I(void* data, int32_t count);
int32_t Qirn_SwapBytes32_I(void* data, int32_t count);
int32_t Qirn_SwapBytes64_I(void* data, int32_t count);
int32_t Qirn_SwapBytes16(const void* src, void* dst, int32_t count);
int32_t Qirn_SwapBytes24(const void* src, void* dst, int32_t count);
int32_t Qirn_SwapBytes32(const void* src, void* dst, int32_t count);

// Reverses the order of the samples in place.
int32_t Qirn_Flip16u_I(uint16_t* data, int32_t count);
int32_t Qirn_Flip32f_I(float* data, int32_t count);

// srcDst += src; the 16-bit form saturates to -32768..32767.
int32_t Qirn_Add16s_I(const int16_t* src, int16_t* srcDst, int32_t count);
int32_t Qirn_Add32f_I(const float* src, float* srcDst, int32_t count);
// srcDst *= factor.
int32_t Qirn_MulC32f_I(float factor, float* srcDst, int32_t count);
// Values below (LT) or above (GT) the level become the level.
int32_t Qirn_ThresholdLT32f_I(float* srcDst, int32_t count, float level);
int32_t Qirn_ThresholdGT32f_I(float* srcDst, int32_t count, float level);
// The three above in one pass: srcDst × factor, then below low becomes low and above
// high becomes high.
int32_t Qirn_MulCThreshold32f_I(float factor, float* srcDst, int32_t count, float low, float high);

// value × scale, rounded to the nearest integer with halves away from zero and
// saturated to -32768..32767; NaN gives 0.
int32_t Qirn_Convert32f16s(const float* src, int16_t* dst, int32_t count, float scale);
int32_t Qirn_Convert16s32f(const int16_t* src, float* dst, int32_t count, float scale);

// Planes of frames samples each to and from interleaved frames of channels samples.
int32_t Qirn_Interleave16s(const int16_t* const* planes, int32_t channels, int32_t frames, int16_t* dst);
int32_t Qirn_Deinterleave32f(const float* src, int32_t channels, int32_t frames, float* const* planes);
// The same with the conversions above: float planes joined into interleaved 16-bit
// samples, interleaved 16-bit samples split into float planes.
int32_t Qirn_JoinScaled32f16s(const float* const* planes, int32_t channels, int32_t frames, int16_t* dst,
                              float scale);
int32_t Qirn_SplitScaled16s32f(const int16_t* src, int32_t channels, int32_t frames, float* const* planes,
                               float scale);
}
