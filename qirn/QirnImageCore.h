// Helpers shared by the image primitives' sources: argument checks, row addressing and
// the attribute that builds the hot loops for AVX2 as well as the SSE2 baseline.
#pragma once

#include <cstdint>

#include "qirn/QirnImage.h"

// No clones under ThreadSanitizer: their resolvers run before its runtime is up.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define QIRN_IMAGE_VECTOR __attribute__((target_clones("avx2", "default")))
#else
#define QIRN_IMAGE_VECTOR
#endif

namespace qirn {

// kQirnOk with work to do; the error for a bad size or pointer. Sets empty when a side
// is zero, so that callers return kQirnOk without touching the images.
inline int32_t CheckSize(QirnSize size, bool& empty)
{
    empty = false;
    if (size.width < 0 || size.height < 0) return kQirnErrSize;
    empty = size.width == 0 || size.height == 0;
    return kQirnOk;
}

template <class... P>
inline int32_t CheckImages(QirnSize size, bool& empty, const P*... images)
{
    if (int32_t r = CheckSize(size, empty)) return r;
    if (!empty && ((images == nullptr) || ...)) return kQirnErrNullPtr;
    return kQirnOk;
}

template <class T>
inline T* RowAt(T* base, int32_t step, int64_t row)
{
    return base + int64_t(step) * row;
}

inline uint8_t Clamp255(int32_t v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace qirn
