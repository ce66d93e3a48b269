/*
 * Turns a stored percentage into a painted bar and its printed figure. SetValue clamps and stores
 * the value and asks for a repaint; Paint then derives the fill width and the text from it afresh,
 * so no derived state can go stale. The label is a child object that SetPlacement keeps in the top
 * strip.
 */
#include "toolkit/GrobPercentBar.h"

#include <algorithm>
#include <cmath>

#include "shell/skin/SkinGraphics.h"
#include "shell/skin/SkinTables.h"
#include "toolkit/draw/ClipRegion.h"
#include "toolkit/draw/DrawHelpers.h"
#include "toolkit/draw/GdipShapes.h"

namespace velmor {

CGrobPercentBar::CGrobPercentBar(CGrob* parent) : CGrob(parent, true), m_label(this)
{
    SetTransparent(true);
    m_label.SetTransparent(true);
    m_label.SetAlignment(true, true);
}

void CGrobPercentBar::SetValue(float value)
{
    // An ignored change leaves the stored value alone, so small steps add up: from 50, calls with
    // 50.004 and 50.008 do nothing and 50.012 takes effect.
    if (std::fabs(value - m_value) < 0.01f) return;
    m_value = std::clamp(value, 0.0f, 100.0f);
    InvalidateAll();
}

CStr CGrobPercentBar::GetValueText() const
{
    CStr text;
    text.Format(u"%0.02f%%", double(m_value));
    return text;
}

// The product is cut to whole pixels: a width of 150 at 33.5 percent gives 50.25, so 50.
int32_t CGrobPercentBar::GetFillWidth() const { return int32_t(float(GetRect().Width()) * m_value * 0.01f); }

void CGrobPercentBar::SetDefaultPrompt()
{
    SetPromptId(kDefaultPrompt);
    m_label.SetPromptId(kDefaultPrompt);
}

void CGrobPercentBar::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    const CRectV& r = GetRect();
    // In a control lower than kLabelHeight the label ends at the control's bottom edge.
    m_label.SetPlacement(CRectV(r.left, r.top, r.right, std::min(r.bottom, r.top + kLabelHeight)));
}

void CGrobPercentBar::Paint(CDrawDC& dc, const CRectV& clip)
{
    const CRectV& rect = GetRect();
    CRectV meet;
    if (!meet.IntersectionOf(rect, clip)) return;
    CClipRegion region(&dc, meet);
    // Track, fill and text must be drawn in this order, as each lies over the one before.
    Gdip_FillRoundRect(40, dc, rect, 1, false, GIDX_GetColour(kSkinPercentBarFrame), GIDX_GetColour(kSkinPercentBarTop),
                       GIDX_GetColour(kSkinPercentBarBottom), true);
    int32_t fill = GetFillWidth();
    if (fill > 0)
        Gdip_FillRoundRect(40, dc, CRectV(rect.left, rect.top, rect.left + fill, rect.bottom), 0, false, 0,
                           GIDX_GetColour(kSkinPercentFillTop), GIDX_GetColour(kSkinPercentFillBottom), true);
    CTextFormat format;
    format.colour = GIDX_GetColour(kSkinPercentBarText);
    format.centre = true;
    format.verticalCentre = true;
    CStr text = GetValueText();
    Draw_TextFmt(format, GIDX_GetFont(kSkinFontSmall), dc, text.GetString(), rect);
}

void CGrobPercentBar::OnMouseMove(CGrobMouseEvent& event) { event.tooltipText = GetTooltipText(); }

}  // namespace velmor
