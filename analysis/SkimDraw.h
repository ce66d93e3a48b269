// SkimDrawRequest: what a timeline segment hands a parse job to draw its skim, the strip
// of small pictures of its media, and SkimDraw_GetFont, the font of the frame numbers.
#pragma once

#include <cstdint>

#include "toolkit/draw/RectV.h"

namespace velmor {

class CDrawDC;
class CVideoBuffer;
struct DrawFont;

struct SkimDrawRequest {
    CDrawDC* dc = nullptr;
    CRectV clip;           // the part to paint
    int32_t left = 0;      // the segment's left x, top y and bottom y
    int32_t top = 0;
    int32_t bottom = 0;
    double secondsPerPixel = 0.0;
    double leftTime = 0.0;   // media time at the segment's left edge
    double rightTime = 0.0;  // and at its right edge
    bool reversed = false;   // the media runs from right to left
    bool noLabels = false;   // no frame numbers
    bool noBackground = false;  // pictures with alpha drawn as they are, not over background
    uint32_t background = 0;    // 0xRRGGBB behind pictures with alpha
};

// "Arial", 12 pixels, bold: made once for the program's life by the first caller that
// draws; null when no font can be made.
DrawFont* SkimDraw_GetFont();

// Paints the cells of one skim, clipped to the clip rectangle, with the shared font;
// while measuring it paints nothing. The device's state comes back at the end.
class SkimPainter {
public:
    SkimPainter(CDrawDC& dc, const CRectV& clip, bool measure);
    ~SkimPainter();
    SkimPainter(const SkimPainter&) = delete;
    SkimPainter& operator=(const SkimPainter&) = delete;

    // The picture stretched over the rectangle.
    void Stretch(const CVideoBuffer& picture, const CRectV& rect);
    // The picture fitted into the rectangle, its aspect kept, centred.
    void Fit(const CVideoBuffer& picture, const CRectV& rect);
    void Black(const CRectV& rect);
    // The number in black on white at the rectangle's top left.
    void Label(int32_t number, const CRectV& rect);
    void Label(const char16_t* text, const CRectV& rect);

private:
    CDrawDC& m_dc;
    bool m_measure;
    int32_t m_level = 0;
};

}  // namespace velmor
