#include "effects/DXTRandomDissolve.h"

#include <cmath>

namespace velmor {
namespace {

// A 32-bit finaliser with low bias: every input bit reaches every output bit.
inline uint32_t Mix32(uint32_t k)
{
    k ^= k >> 16;
    k *= 0x7FEB352Du;
    k ^= k >> 15;
    k *= 0x846CA68Bu;
    k ^= k >> 16;
    return k;
}

inline uint32_t RowKey(int32_t y) { return Mix32(uint32_t(y) * 0x9E3779B9u + 0x85EBCA6Bu); }

}  // namespace

uint32_t DXTRandomDissolve_Hash(int32_t x, int32_t y) { return Mix32(uint32_t(x) ^ RowKey(y)); }

void CDXTRandomDissolve::BeginFrame(int32_t width, int32_t, double p)
{
    m_width = width;
    // h < p for h = H / 2^32 is H < ceil(p * 2^32) for the integer H.
    m_limit = uint64_t(std::ceil(p * 4294967296.0));
}

CDXTMask::RowKind CDXTRandomDissolve::MaskRow(int32_t y, uint8_t* scratch, const uint8_t*& mask)
{
    if (m_limit > 0xFFFFFFFFull) return RowKind::AllA;
    const uint32_t key = RowKey(y), limit = uint32_t(m_limit);
    for (int32_t x = 0; x < m_width; ++x) scratch[x] = Mix32(uint32_t(x) ^ key) < limit;
    mask = scratch;
    return RowKind::Mixed;
}

}  // namespace velmor
