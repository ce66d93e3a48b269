/*
 * Turns rectangles, colours and format records into device calls on a CDrawDC, working out edge
 * colours, pen positions and text flags first. The split gradient is built from two plain ones,
 * and the outlines take their pens from the context's cache. Pens, fonts, text colours and the
 * background mode set here stay selected on return, so a caller that needs its old state has to
 * save and restore it.
 */
#include "toolkit/draw/DrawHelpers.h"

#include <algorithm>
#include <vector>

#include "platform/draw/DrawText.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/GdiHolders.h"

namespace velmor {
namespace {

int Channel(DrawColour c, int shift) { return int((c >> shift) & 0xFF); }

DrawColour Pack(int r, int g, int b)
{
    // Clamping comes before the shifts so that a channel out of range cannot spill into its
    // neighbours: 300 becomes 255, and -5 becomes 0.
    auto clamp = [](int v) { return DrawColour(std::clamp(v, 0, 255)); };
    return clamp(r) | clamp(g) << 8 | clamp(b) << 16;
}

}  // namespace

uint32_t CTextFormat::ToDrawFormat() const
{
    // Exactly one of the two line modes is set. The prefix flag works in reverse, so a default
    // record gives kDtSingleLine with kDtNoPrefix.
    uint32_t format = wordBreak ? kDtWordBreak : kDtSingleLine;
    if (centre) format |= kDtCenter;
    if (verticalCentre) format |= kDtVCenter;
    if (right) format |= kDtRight;
    if (endEllipsis) format |= kDtEndEllipsis;
    if (pathEllipsis) format |= kDtPathEllipsis;
    if (!prefix) format |= kDtNoPrefix;
    if (expandTabs) format |= kDtExpandTabs;
    return format;
}

int Draw_GradientRect(const CRectV& rect, CDrawDC& dc, const CRectV& paint, DrawColour a, DrawColour b,
                      int32_t direction)
{
    bool vertical = direction == kGradientVertical;
    CRectV cut;
    // A common part that is not empty also means rect has a positive length, so the divisions
    // below never divide by zero.
    if (!cut.IntersectionOf(rect, paint)) return 1;
    int32_t start = vertical ? rect.top : rect.left;
    int32_t end = vertical ? rect.bottom : rect.right;
    int32_t cutStart = vertical ? cut.top : cut.left;
    int32_t cutEnd = vertical ? cut.bottom : cut.right;
    float length = float(int64_t(end) - start);
    int from[3], to[3];
    for (int i = 0; i < 3; ++i) {
        int ca = Channel(a, 8 * i), cb = Channel(b, 8 * i);
        float span = float(cb - ca);
        // Each end is measured from its own side, so painting the whole rectangle gives exactly a
        // and b. With rect 0 to 100, paint 25 to 75 and a channel going from 0 to 200, the edges
        // get 50 and 150.
        from[i] = ca + int(span * float(int64_t(cutStart) - start) / length);
        to[i] = cb - int(span * float(int64_t(end) - cutEnd) / length);
    }
    DrawDev_GradientFill(dc.GetDC(), ToDrawRect(paint), Pack(from[0], from[1], from[2]), Pack(to[0], to[1], to[2]),
                         vertical);
    return 1;
}

int Draw_GradientRectRange(const CRectV& rect, CDrawDC& dc, const CRectV& paint, DrawColour a, DrawColour b,
                           int32_t direction, float split, float mix)
{
    if (direction != kGradientHorizontal && direction != kGradientVertical) return 1;
    bool vertical = direction == kGradientVertical;
    int32_t length = vertical ? rect.Height() : rect.Width();
    // With left 10, width 200 and split 0.25 the halves meet at 60.
    int32_t at = (vertical ? rect.top : rect.left) + int32_t(float(length) * split);
    int middle[3];
    for (int i = 0; i < 3; ++i) {
        int ca = Channel(a, 8 * i), cb = Channel(b, 8 * i);
        middle[i] = ca + int(float(cb - ca) * mix);
    }
    DrawColour m = Pack(middle[0], middle[1], middle[2]);
    CRectV first = rect, second = rect;
    if (vertical) {
        first.bottom = at;
        second.top = at;
    } else {
        first.right = at;
        second.left = at;
    }
    CRectV part;
    // Both halves use m where they meet, so no step shows there. A split of 0 or 1 makes one half
    // empty, and its intersection test skips it.
    if (part.IntersectionOf(first, paint)) Draw_GradientRect(first, dc, part, a, m, direction);
    if (part.IntersectionOf(second, paint)) Draw_GradientRect(second, dc, part, m, b, direction);
    return 1;
}

void Draw_FrameRect(int32_t width, CDrawDC& dc, const CRectV& rect, DrawColour colour, bool geometric)
{
    if (rect.IsEmpty()) return;
    // In a 7 by 20 rectangle a width of 10 becomes 3. The inner max keeps the width at 1 when the
    // smaller side is 1.
    if (width > 1) width = std::min(width, std::max(1, std::min(rect.Width(), rect.Height()) / 2));
    dc.SelectPenColor(width, colour, geometric);
    // The line runs along the middle of the stroke, so it is moved inwards by half the width; an
    // odd width needs one pixel more at right and bottom. From 0 to 10, width 3 gives 1 and 8,
    // width 4 gives 2 and 8.
    int32_t half = width / 2, odd = width % 2 ? 1 : 0;
    int32_t l = rect.left + half, t = rect.top + half;
    int32_t r = rect.right - half - odd, b = rect.bottom - half - odd;
    DrawPoint points[5] = {{l, t}, {r, t}, {r, b}, {l, b}, {l, t}};
    DrawDev_Polyline(dc.GetDC(), points, 5);
}

void Draw_Frame(const CRectV& rect, CDrawDC& dc, int32_t startOffset)
{
    if (rect.IsEmpty()) return;
    dc.SelectWhiteDashPen();
    int32_t r = rect.right - 1, b = rect.bottom - 1;
    // With startOffset 0 the line begins 24 pixels left of the rectangle, with 24 at its corner,
    // which moves the dashes along. A clip has to hide the stretch outside if it is not wanted.
    DrawPoint points[5] = {{rect.left + startOffset - 24, rect.top}, {r, rect.top}, {r, b}, {rect.left, b},
                           {rect.left, rect.top}};
    DrawDev_Polyline(dc.GetDC(), points, 5);
}

void Draw_Polyline(const CGrowArray<CPointV>& points, CDrawDC& dc)
{
    if (points.IsEmpty()) return;
    std::vector<DrawPoint> line;
    line.reserve(size_t(points.GetCount()));
    for (const CPointV& p : points) line.push_back({p.x, p.y});
    DrawDev_Polyline(dc.GetDC(), line.data(), int32_t(line.size()));
}

bool Draw_TextFmt(const CTextFormat& format, const CFontHolder* font, CDrawDC& dc, const char16_t* text,
                  const CRectV& rect)
{
    if (rect.IsEmpty()) return true;
    uint32_t flags = format.ToDrawFormat();
    if (font && font->GetFont()) dc.SelectObject(font->GetFont());
    // An opaque background would let the second pass paint over the shadow.
    dc.SetBkMode(kBkTransparent);
    if (format.shadow) {
        CRectV lower = rect;
        lower.Offset(0, 1);
        dc.SetTextColor(format.shadowColour);
        Draw_Text(flags, text, format.tabLength, dc, lower, format.expandTabs);
    }
    dc.SetTextColor(format.colour);
    return Draw_Text(flags, text, format.tabLength, dc, rect, format.expandTabs) > 0;
}

CPointV Draw_MeasureTextFont(const CFontHolder* font, const char16_t* text, bool expandTabs, int32_t tabLength)
{
    // The local context owns its memory device and deletes it on return, so measuring needs no
    // device from the caller.
    CDrawDC dc;
    dc.CreateCompatible(nullptr);
    if (font && font->GetFont()) dc.SelectObject(font->GetFont());
    return Draw_MeasureText(kDtSingleLine | kDtVCenter, tabLength, dc, text, expandTabs);
}

}  // namespace velmor
