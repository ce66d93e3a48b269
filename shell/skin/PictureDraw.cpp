/*
 * Converts the skin's rectangles, points and COLORREF colours to the types of the platform's
 * drawing calls and passes each request on to the target's device context, keeping no state
 * between calls.
 */
#include "shell/skin/PictureDraw.h"

#include <string_view>
#include <vector>

#include "platform/draw/DrawSmooth.h"
#include "platform/text/WideText.h"
#include "toolkit/draw/GdiHolders.h"

namespace velmor {
namespace {

// Swaps red and blue on the way from 0x00BBGGRR to 0xAARRGGBB: 0xE88F33 at alpha 255 becomes
// 0xFF338FE8.
uint32_t ToArgb(DrawColour colour, uint8_t alpha = 255)
{
    return uint32_t(alpha) << 24 | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
}

}  // namespace

int GIDX_DrawImageAlpha(const CPictureBitmap& picture, CDrawDC& dc, const CRectV& source, const CRectV& dest,
                        bool opaque)
{
    DrawDev_DrawPicture(dc.GetDC(), picture.GetBitmap(), ToDrawRect(source), ToDrawRect(dest), opaque ? 1.0f : 0.5f);
    return 1;
}

int GIDX_DrawString(CDrawDC& dc, const char16_t* text, const CFontHolder* font, DrawColour colour, int32_t x,
                    int32_t y)
{
    // Null is tested before the first character is read; empty text draws nothing and still counts
    // as done.
    if (text && *text)
        DrawDev_DrawTextSmooth(dc.GetDC(), std::u16string_view(text, Wide_Len(text)), font ? font->GetFont() : nullptr,
                               ToArgb(colour), float(x), float(y));
    return 1;
}

int GIDX_FillRect(CDrawDC& dc, DrawColour colour, uint8_t alpha, const CRectV& rect)
{
    DrawDev_FillRectBlend(dc.GetDC(), ToDrawRect(rect), ToArgb(colour, alpha));
    return 1;
}

int GIDX_DrawPolyline(const CPointV* points, int32_t count, CDrawDC& dc, int32_t width, DrawColour colour)
{
    // Must precede the allocation: a negative count cast to size_t would ask for an enormous
    // vector.
    if (!points || count <= 0) return 1;
    std::vector<DrawPoint> line(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) line[size_t(i)] = {points[i].x, points[i].y};
    DrawDev_DrawPolylineSmooth(dc.GetDC(), line.data(), count, ToArgb(colour), float(width));
    return 1;
}

}  // namespace velmor
