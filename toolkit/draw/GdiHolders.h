// Owners of single drawing objects (a font, a brush, a bitmap): each deletes its object
// when replaced or destroyed. GdiObj_Release is the one way a slot is emptied.
#pragma once

#include <cstdint>

#include "platform/draw/DrawObjects.h"

namespace velmor {

// Deletes the object in the slot when there is one and clears the slot; 1 when an
// object was deleted, 0 when the slot was empty.
template <class T>
int GdiObj_Release(T*& slot)
{
    if (!slot) return 0;
    int result = DrawObj_Delete(slot) ? 1 : 0;
    slot = nullptr;
    return result;
}

// Style bits of CFontHolder::Create.
inline constexpr int32_t kFontBold = 1;
inline constexpr int32_t kFontItalic = 2;
inline constexpr int32_t kFontUnderline = 4;
inline constexpr int32_t kFontStrikeOut = 8;

class CFontHolder {
public:
    CFontHolder() = default;
    CFontHolder(const char16_t* face, int32_t height, int32_t flags) { Create(flags, face, height); }
    ~CFontHolder() { Release(); }
    CFontHolder(const CFontHolder&) = delete;
    CFontHolder& operator=(const CFontHolder&) = delete;

    // A font of that cell height (see DrawFontSpec) and face with the style bits; the
    // old font goes even when the new one cannot be made.
    bool Create(int32_t flags, const char16_t* face, int32_t height);
    // A copy of another font; the old font is replaced only on success.
    bool CreateFrom(const DrawFont* font);
    int Release() { return GdiObj_Release(m_font); }

    DrawFont* GetFont() const { return m_font; }
    // Two measurements callers cache with the font; -1 whenever the font changes.
    float GetMeasure(int which) const { return m_measure[which & 1]; }
    void SetMeasure(int which, float value) { m_measure[which & 1] = value; }

private:
    DrawFont* m_font = nullptr;
    float m_measure[2] = {-1.0f, -1.0f};
};

// Measures the font's average character width (over a fixed text of digits and letters)
// and line height into its measurements 0 and 1; both 12 when the font gives no size. A
// font already measured (height not negative) is left alone.
void Font_GetAverageCharSize(CFontHolder& font);

class CBrushHolder {
public:
    CBrushHolder() = default;
    explicit CBrushHolder(DrawColour colour) { Create(colour); }
    ~CBrushHolder() { Release(); }
    CBrushHolder(const CBrushHolder&) = delete;
    CBrushHolder& operator=(const CBrushHolder&) = delete;

    bool Create(DrawColour colour);
    int Release() { return GdiObj_Release(m_brush); }
    DrawBrush* GetBrush() const { return m_brush; }

private:
    DrawBrush* m_brush = nullptr;
};

class CBitmapHolder {
public:
    CBitmapHolder() = default;
    ~CBitmapHolder() { Release(); }
    CBitmapHolder(const CBitmapHolder&) = delete;
    CBitmapHolder& operator=(const CBitmapHolder&) = delete;

    // Both give a bitmap in the one pixel format of the drawing layer (32 bits, all
    // pixels transparent black), replacing the old one; false when none can be made.
    bool Create(int32_t width, int32_t height);
    bool CreateCompatible(int32_t width, int32_t height) { return Create(width, height); }
    int Release() { return GdiObj_Release(m_bitmap); }
    DrawBitmap* GetBitmap() const { return m_bitmap; }

private:
    DrawBitmap* m_bitmap = nullptr;
};

}  // namespace velmor
