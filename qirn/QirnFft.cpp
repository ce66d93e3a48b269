#include "qirn/QirnFft.h"

#include <emmintrin.h>
#include <fftw3.h>

#include <new>

#include "qirn/QirnSignal.h"

struct QirnFftReal {
    int32_t size = 0;
    float* in = nullptr;
    fftwf_complex* out = nullptr;
    fftwf_plan plan = nullptr;
};

namespace {

// FFTW's planner is one per process and not reentrant; other libraries in the process
// (the pitch detector's) plan through it too, from their own threads and possibly before
// our first plan. So it is made thread-safe while the library loads, before any thread
// of ours exists, rather than guarded by a lock of our own that they would not take.
struct SafePlanner {
    SafePlanner() { fftwf_make_planner_thread_safe(); }
} g_safePlanner;

// ln(x) for x >= 1, four at a time: x = 2^e * m with m in [1, 2), ln m by the series of
// atanh((m - 1) / (m + 1)) to its seventh power.
inline __m128 LogAtLeastOne(__m128 x)
{
    const __m128i bits = _mm_castps_si128(x);
    const __m128 e = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(127)));
    const __m128 m = _mm_castsi128_ps(
        _mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007FFFFF)), _mm_set1_epi32(0x3F800000)));
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 u = _mm_div_ps(_mm_sub_ps(m, one), _mm_add_ps(m, one));
    const __m128 u2 = _mm_mul_ps(u, u);
    __m128 p = _mm_set1_ps(2.0f / 7.0f);
    p = _mm_add_ps(_mm_mul_ps(p, u2), _mm_set1_ps(2.0f / 5.0f));
    p = _mm_add_ps(_mm_mul_ps(p, u2), _mm_set1_ps(2.0f / 3.0f));
    p = _mm_add_ps(_mm_mul_ps(p, u2), _mm_set1_ps(2.0f));
    return _mm_add_ps(_mm_mul_ps(p, u), _mm_mul_ps(e, _mm_set1_ps(0.69314718f)));
}

}  // namespace

extern "C" {

QirnFftReal* Qirn_FftRealCreate(int32_t order)
{
    if (order < 4 || order > 16) return nullptr;
    auto* spec = new (std::nothrow) QirnFftReal;
    if (!spec) return nullptr;
    spec->size = 1 << order;
    spec->in = fftwf_alloc_real(size_t(spec->size));
    spec->out = fftwf_alloc_complex(size_t(spec->size / 2 + 1));
    if (spec->in && spec->out)
        spec->plan = fftwf_plan_dft_r2c_1d(spec->size, spec->in, spec->out, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    if (!spec->plan) {
        Qirn_FftRealFree(spec);
        return nullptr;
    }
    return spec;
}

void Qirn_FftRealFree(QirnFftReal* spec)
{
    if (!spec) return;
    if (spec->plan) fftwf_destroy_plan(spec->plan);
    fftwf_free(spec->in);
    fftwf_free(spec->out);
    delete spec;
}

int32_t Qirn_FftRealSize(const QirnFftReal* spec) { return spec ? spec->size : 0; }

int32_t Qirn_FftRealLogMagnitude32f(QirnFftReal* spec, const float* src, const float* window, float* dst,
                                    float gamma)
{
    if (!spec || !src || !dst) return kQirnErrNullPtr;
    if (!(gamma >= 0.0f)) return kQirnErrSize;
    const int32_t n = spec->size;
    if (window) {
        for (int32_t i = 0; i < n; ++i) spec->in[i] = src[i] * window[i];
    } else {
        for (int32_t i = 0; i < n; ++i) spec->in[i] = src[i];
    }
    fftwf_execute(spec->plan);
    const float* z = &spec->out[0][0];
    const __m128 g = _mm_set1_ps(gamma), one = _mm_set1_ps(1.0f);
    // Bins 0..N/2 - 1 four at a time (N >= 16), the last one alone.
    const int32_t bins = n / 2;
    for (int32_t k = 0; k < bins; k += 4) {
        const __m128 a = _mm_loadu_ps(z + 2 * k), b = _mm_loadu_ps(z + 2 * k + 4);
        const __m128 a2 = _mm_mul_ps(a, a), b2 = _mm_mul_ps(b, b);
        const __m128 power = _mm_add_ps(_mm_shuffle_ps(a2, b2, _MM_SHUFFLE(2, 0, 2, 0)),
                                        _mm_shuffle_ps(a2, b2, _MM_SHUFFLE(3, 1, 3, 1)));
        _mm_storeu_ps(dst + k, LogAtLeastOne(_mm_add_ps(one, _mm_mul_ps(g, _mm_sqrt_ps(power)))));
    }
    const float re = z[2 * bins], im = z[2 * bins + 1];
    float last[4] = {re * re + im * im, 0.0f, 0.0f, 0.0f};
    _mm_storeu_ps(last, LogAtLeastOne(_mm_add_ps(one, _mm_mul_ps(g, _mm_sqrt_ps(_mm_loadu_ps(last))))));
    dst[bins] = last[0];
    return kQirnOk;
}
}
