// The drawing helpers controls share on a CDrawDC: two-colour gradients that stay
// continuous when only part of a rectangle is repainted, rectangle outlines drawn with
// polylines, the dashed focus frame, and formatted text with an optional shadow.
#pragma once

#include <cstdint>

#include "foundation/GrowArray.h"
#include "toolkit/draw/DrawDC.h"

namespace velmor {

class CFontHolder;

// The format record of Draw_TextFmt.
struct CTextFormat {
    DrawColour colour = 0;
    bool wordBreak = false;  // multi-line with word breaks; else a single line
    bool centre = false;
    bool verticalCentre = false;
    bool right = false;
    bool endEllipsis = false;
    bool pathEllipsis = false;
    bool prefix = false;  // "&" marks a mnemonic
    bool expandTabs = false;
    int32_t tabLength = 0;
    bool shadow = false;
    DrawColour shadowColour = 0;

    // The text-format flags (kDt values) the record stands for.
    uint32_t ToDrawFormat() const;
};

// Gradient directions.
inline constexpr int32_t kGradientHorizontal = 0;
inline constexpr int32_t kGradientVertical = 1;

// Fills paint (inside rect) with the part of rect's gradient from a (left or top) to b
// that lies there, the colours at its edges interpolated so that pieces painted
// separately meet the whole gradient. 1.
int Draw_GradientRect(const CRectV& rect, CDrawDC& dc, const CRectV& paint, DrawColour a, DrawColour b,
                      int32_t direction);
// Two gradients split at the fraction split of rect: a to the mix colour a + (b - a) × mix,
// then on to b; other directions draw nothing. 1.
int Draw_GradientRectRange(const CRectV& rect, CDrawDC& dc, const CRectV& paint, DrawColour a, DrawColour b,
                           int32_t direction, float split, float mix);
// An outline lying wholly inside rect, with square corners; a width above 1 is limited to
// half the rectangle's smaller side.
void Draw_FrameRect(int32_t width, CDrawDC& dc, const CRectV& rect, DrawColour colour, bool geometric);
// The white dashed focus frame, its dash pattern shifted along the top by startOffset.
void Draw_Frame(const CRectV& rect, CDrawDC& dc, int32_t startOffset);
void Draw_Polyline(const CGrowArray<CPointV>& points, CDrawDC& dc);

// Transparent text in the rectangle with the font (the context's own when null); the
// shadow is drawn first, one pixel lower. True when the text height was positive; true
// and nothing drawn for an empty rectangle.
bool Draw_TextFmt(const CTextFormat& format, const CFontHolder* font, CDrawDC& dc, const char16_t* text,
                  const CRectV& rect);
// The size of one line of the text in the font.
CPointV Draw_MeasureTextFont(const CFontHolder* font, const char16_t* text, bool expandTabs, int32_t tabLength);

}  // namespace velmor
