/*
 * Extends the button with a colour swatch and a drop arrow. SetPlacement lays out the icon and
 * arrow strips, and GetSwatchRect takes the space between them, so the icon size must be set
 * before the button is placed. PickColor runs the popup and hands the result to SetColor, which
 * repaints without telling the listener.
 */
#include "toolkit/GrobColorButton.h"

#include "shell/skin/SkinGraphics.h"
#include "toolkit/ColourPicker.h"
#include "toolkit/GrobHost.h"
#include "toolkit/draw/ClipRegion.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/DrawHelpers.h"

namespace velmor {
namespace {

constexpr int32_t kEdgeGap = 4;
constexpr int32_t kSwatchInset = 6;

}  // namespace

void CGrobColorButton::SetColor(DrawColour colour)
{
    if (m_colour == colour) return;
    m_colour = colour;
    InvalidateAll();
}

bool CGrobColorButton::PickColor(DrawColour& colour)
{
    const CGrobHostWindow* host = GetWindow();
    if (!host) return false;
    WinPoint corner{GetRect().left, GetRect().bottom};
    if (!Win_ClientToScreen(host->GetWindowId(), corner)) return false;
    // A copy, so that a cancelled pick touches neither m_colour nor the caller's variable.
    DrawColour chosen = m_colour;
    if (!ColourPicker_Pick(host->GetWindowId(), CPointV(corner.x, corner.y), chosen)) return false;
    colour = chosen;
    SetColor(chosen);
    return true;
}

void CGrobColorButton::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    const CRectV& placed = GetRect();
    // With a placed width of 100, icon width 16 and arrow width 9, the icon takes 4 to 20, the
    // arrow 87 to 96, and the swatch 26 to 81 once inset.
    m_content.Set(placed.left + kEdgeGap, placed.top, placed.left + kEdgeGap + m_iconSize.x, placed.bottom);
    int32_t arrowWidth = GIDX_GetImageSize(kArrowImage).x;
    m_arrow.Set(placed.right - kEdgeGap - arrowWidth, placed.top, placed.right - kEdgeGap, placed.bottom);
}

CRectV CGrobColorButton::GetSwatchRect() const
{
    CRectV swatch(m_content.right, GetRect().top, m_arrow.left, GetRect().bottom);
    swatch.Deflate(kSwatchInset, kSwatchInset);
    return swatch;
}

void CGrobColorButton::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV meet;
    if (!meet.IntersectionOf(GetRect(), clip)) return;
    PaintButton(dc, meet);
    CClipRegion region(&dc, meet);
    GIDX_DrawImage(m_arrow, kArrowImage, dc, 0, IsEnabled(), false);
    if (!IsEnabled()) return;
    CRectV swatch = GetSwatchRect();
    // A narrow button can leave no room between icon and arrow.
    if (swatch.Width() <= 0 || swatch.Height() <= 0) return;
    Draw_FillRect(m_colour, dc, swatch);
    Draw_FrameRect(1, dc, swatch, kSwatchFrame, false);
}

}  // namespace velmor
