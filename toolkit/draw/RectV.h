// CRectV: a rectangle as the four int32 of the RECT layout, with the system's
// rectangle semantics: right and bottom are exclusive, and a rectangle whose right is
// not beyond its left (or bottom beyond its top) is empty.
#pragma once

#include <algorithm>
#include <cstdint>

#include "toolkit/draw/PointV.h"

namespace velmor {

struct CRectV {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    CRectV() = default;
    CRectV(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}
    static CRectV FromXYWH(int32_t x, int32_t y, int32_t width, int32_t height)
    {
        return CRectV(x, y, Add(x, width), Add(y, height));
    }

    void Set(int32_t l, int32_t t, int32_t r, int32_t b) { *this = CRectV(l, t, r, b); }
    void SetEmpty() { *this = CRectV(); }
    void Assign(const CRectV& other) { *this = other; }

    int32_t Width() const { return Add(right, -int64_t(left)); }
    int32_t Height() const { return Add(bottom, -int64_t(top)); }
    CPointV BottomRight() const { return CPointV(right, bottom); }
    CPointV BottomLeft() const { return CPointV(left, bottom); }
    CPointV TopRight() const { return CPointV(right, top); }
    CPointV Size() const { return CPointV(Width(), Height()); }
    CPointV CenterPoint() const { return CPointV(int32_t((int64_t(left) + right) / 2), int32_t((int64_t(top) + bottom) / 2)); }

    // Moves the rectangle so that its left (top) edge lies at the value, keeping its size.
    void MoveToX(int32_t x) { Set(x, top, Add(x, Width()), bottom); }
    void MoveToY(int32_t y) { Set(left, y, right, Add(y, Height())); }

    void Offset(int32_t dx, int32_t dy) { Set(Add(left, dx), Add(top, dy), Add(right, dx), Add(bottom, dy)); }
    void Offset(const CPointV& d) { Offset(d.x, d.y); }
    void Inflate(int32_t dx, int32_t dy) { Set(Add(left, -int64_t(dx)), Add(top, -int64_t(dy)), Add(right, dx), Add(bottom, dy)); }
    void Deflate(int32_t dx, int32_t dy) { Inflate(Add(0, -int64_t(dx)), Add(0, -int64_t(dy))); }
    void Deflate(const CPointV& size) { Deflate(size.x, size.y); }

    // The bounding rectangle of both; an empty side contributes nothing, and two empty
    // rectangles give (0, 0, 0, 0). Returns whether the result is not empty.
    bool UnionWith(const CRectV& other)
    {
        if (other.IsEmpty()) {
            if (IsEmpty()) SetEmpty();
            return !IsEmpty();
        }
        if (IsEmpty()) {
            *this = other;
            return true;
        }
        Set(std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
            std::max(bottom, other.bottom));
        return true;
    }

    // The common part; (0, 0, 0, 0) when there is none. Returns whether it is not empty.
    bool IntersectWith(const CRectV& other)
    {
        CRectV common(std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
                      std::min(bottom, other.bottom));
        if (common.IsEmpty()) common.SetEmpty();
        *this = common;
        return !IsEmpty();
    }

    // UnionWith and IntersectWith of a and b into this rectangle.
    bool UnionOf(const CRectV& a, const CRectV& b)
    {
        *this = a;
        return UnionWith(b);
    }
    bool IntersectionOf(const CRectV& a, const CRectV& b)
    {
        *this = a;
        return IntersectWith(b);
    }

    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool IsNotEmpty() const { return !IsEmpty(); }
    bool Contains(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool Equals(const CRectV& other) const
    {
        return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
    }
    bool Differs(const CRectV& other) const { return !Equals(other); }

private:
    // 32-bit wrap-around, as the system's rectangle calls compute, without overflow.
    static int32_t Add(int64_t a, int64_t b) { return int32_t(uint32_t(uint64_t(a) + uint64_t(b))); }
};

// Orders the rectangle: swaps left and right, and top and bottom, where they are reversed.
inline void Rect_Normalize(CRectV& rect)
{
    if (rect.left > rect.right) std::swap(rect.left, rect.right);
    if (rect.top > rect.bottom) std::swap(rect.top, rect.bottom);
}

}  // namespace velmor
