/*
 * Fills the font, brush and bitmap holders and measures fonts. The Create methods release the old
 * object first, so a failure leaves the holder empty, while CreateFrom keeps the old font until
 * the copy exists. A new font resets the measurements to -1, which makes Font_GetAverageCharSize
 * measure again.
 */
#include "toolkit/draw/GdiHolders.h"

#include <iterator>

#include "toolkit/draw/DrawHelpers.h"

namespace velmor {

bool CFontHolder::Create(int32_t flags, const char16_t* face, int32_t height)
{
    DrawFontSpec spec;
    spec.height = height;
    spec.weight = (flags & kFontBold) ? kFontWeightBold : kFontWeightNormal;
    spec.italic = (flags & kFontItalic) ? 1 : 0;
    spec.underline = (flags & kFontUnderline) ? 1 : 0;
    spec.strikeOut = (flags & kFontStrikeOut) ? 1 : 0;
    spec.quality = kFontQualityClearType;
    // A longer face name is cut to kFontFaceSize - 1 characters; a null one leaves the face as the
    // spec starts.
    for (int i = 0; face && face[i] && i < kFontFaceSize - 1; ++i) spec.face[i] = face[i];
    Release();
    m_font = DrawFont_Create(spec);
    m_measure[0] = m_measure[1] = -1.0f;
    return m_font != nullptr;
}

bool CFontHolder::CreateFrom(const DrawFont* font)
{
    m_measure[0] = m_measure[1] = -1.0f;
    DrawFontSpec spec;
    if (!DrawFont_GetSpec(font, spec)) return false;
    DrawFont* copy = DrawFont_Create(spec);
    if (!copy) return false;
    // Releasing only now also lets the source be this holder's own font.
    Release();
    m_font = copy;
    return true;
}

bool CBrushHolder::Create(DrawColour colour)
{
    Release();
    m_brush = DrawBrush_CreateSolid(colour);
    return m_brush != nullptr;
}

bool CBitmapHolder::Create(int32_t width, int32_t height)
{
    Release();
    m_bitmap = DrawBitmap_Create(width, height);
    return m_bitmap != nullptr;
}

void Font_GetAverageCharSize(CFontHolder& font)
{
    if (font.GetMeasure(1) >= 0.0f) return;
    static constexpr char16_t kSample[] = u"12345678990ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    static constexpr int32_t kSampleLength = int32_t(std::size(kSample)) - 1;
    CPointV size = Draw_MeasureTextFont(&font, kSample, false, 0);
    bool measured = size.x > 0 && size.y > 0;
    // The sample has 63 characters, so a width of 441 gives 7. The fallback of 12 also counts as
    // measured and is not retried until the font changes.
    font.SetMeasure(0, measured ? float(size.x) / float(kSampleLength) : 12.0f);
    font.SetMeasure(1, measured ? float(size.y) : 12.0f);
}

}  // namespace velmor
