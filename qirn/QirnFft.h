// Qirn FFT primitives: a real forward transform of a power-of-two size and the
// compressed magnitude spectrum that onset detection reads from it.
#pragma once

#include <cstdint>

extern "C" {

struct QirnFftReal;

// A transform of 2^order points, order 4..16; null for another order or when the
// memory cannot be had. Safe to call from any thread.
QirnFftReal* Qirn_FftRealCreate(int32_t order);
void Qirn_FftRealFree(QirnFftReal* spec);
int32_t Qirn_FftRealSize(const QirnFftReal* spec);

// The magnitudes of src's spectrum, log-compressed: dst[k] = ln(1 + gamma * |X_k|) for
// k = 0..N/2, after src is multiplied by window (N values; null for none); gamma < 0 gives
// kQirnErrSize. One spec is
// used by one thread at a time. The logarithm is approximated to within 2e-5.
int32_t Qirn_FftRealLogMagnitude32f(QirnFftReal* spec, const float* src, const float* window, float* dst,
                                    float gamma);
}
