// CPointV: a point or a size as two int32 (the POINT and SIZE layouts), a plain value
// used throughout the toolkit.
#pragma once

#include <cstdint>

namespace velmor {

struct CPointV {
    int32_t x = 0;
    int32_t y = 0;

    CPointV() = default;
    CPointV(int32_t px, int32_t py) : x(px), y(py) {}

    // The client position of a mouse message: x in the low 16 bits, y in the next 16,
    // both signed, so positions left of or above the origin stay negative.
    static CPointV FromLParam(intptr_t lParam)
    {
        auto bits = uint32_t(uintptr_t(lParam));
        return CPointV(int16_t(bits & 0xFFFF), int16_t(bits >> 16));
    }

    void Set(int32_t px, int32_t py) { x = px; y = py; }
    void SetInvalid() { x = y = -1; }
    void Offset(int32_t dx, int32_t dy) { *this = Plus(dx, dy); }
    CPointV Plus(int32_t dx, int32_t dy) const
    {
        // Wraps like the 32-bit arithmetic of the system instead of overflowing.
        return CPointV(int32_t(uint32_t(x) + uint32_t(dx)), int32_t(uint32_t(y) + uint32_t(dy)));
    }
    CPointV Minus(int32_t dx, int32_t dy) const
    {
        return CPointV(int32_t(uint32_t(x) - uint32_t(dx)), int32_t(uint32_t(y) - uint32_t(dy)));
    }
    CPointV Negate() const { return CPointV(int32_t(0u - uint32_t(x)), int32_t(0u - uint32_t(y))); }
    bool IsZero() const { return x == 0 && y == 0; }
    bool Equals(int32_t px, int32_t py) const { return x == px && y == py; }
    bool Differs(int32_t px, int32_t py) const { return !Equals(px, py); }
};

}  // namespace velmor
