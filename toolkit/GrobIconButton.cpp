/*
 * Turns a press and release into a toggle of the check state, then tells the listener. The hover,
 * pressed and checked fields are the whole state: the mouse handlers change them and ask for a
 * redraw, and Paint picks the highlight and the icons from them.
 */
#include "toolkit/GrobIconButton.h"

#include <algorithm>

#include "shell/skin/SkinGraphics.h"
#include "toolkit/draw/ClipRegion.h"
#include "toolkit/draw/DrawHelpers.h"
#include "toolkit/draw/GdipShapes.h"

namespace velmor {
namespace {

constexpr int32_t kSideWidth = 22;
constexpr int32_t kIconSize = 16;

}  // namespace

CGrobIconButton::CGrobIconButton(CGrob* parent, CGrobCtrlListener* listener) : CGrob(parent, true), m_listener(listener)
{
    SetTransparent(true);
}

void CGrobIconButton::SetIcon(int32_t iconId)
{
    if (m_iconId == iconId) return;
    m_iconId = iconId;
    InvalidateAll();
}

void CGrobIconButton::SetChecked(bool checked)
{
    if (m_checked == int32_t(checked)) return;
    m_checked = checked;
    // Drops the highlight as well; the next mouse move brings it back.
    m_hover = 0;
    InvalidateAll();
}

void CGrobIconButton::OnLButtonDown(CGrobMouseEvent& /*event*/)
{
    m_hover = 0;
    m_pressed = 1;
    InvalidateAll();
}

void CGrobIconButton::OnLButtonUp(CGrobMouseEvent& /*event*/)
{
    // A release counts only after a press seen here. The double-click handler is empty and sets no
    // press, so the release that follows it toggles nothing.
    if (!m_pressed) return;
    m_hover = 1;
    m_pressed = 0;
    m_checked = !m_checked;
    InvalidateAll();
    // Called last, so the listener already reads the new state from IsChecked.
    if (m_listener) m_listener->OnCtrlChanged(this);
}

void CGrobIconButton::OnMouseMove(CGrobMouseEvent& event)
{
    if (!m_hover) {
        m_hover = 1;
        InvalidateAll();
    }
    event.tooltipText = GetTooltipText();
}

void CGrobIconButton::OnMouseLeave()
{
    if (!m_hover) return;
    m_hover = 0;
    InvalidateAll();
}

void CGrobIconButton::Paint(CDrawDC& dc, const CRectV& clip)
{
    const CRectV& rect = GetRect();
    CRectV meet;
    if (!meet.IntersectionOf(rect, clip)) return;
    CClipRegion region(&dc, meet);
    if (m_hover)
        Gdip_FillRoundRect(20, dc, rect, 1, false, GIDX_GetColour(50), GIDX_GetColour(51), GIDX_GetColour(52), true);
    const CPointV size(kIconSize, kIconSize);
    CRectV text = rect;
    if (m_iconId) {
        CRectV left(rect.left, rect.top, std::min(rect.right, rect.left + kSideWidth), rect.bottom);
        // The checked state also shows as a shift of the icon by one pixel right and down.
        if (m_checked) left.Offset(1, 1);
        GIDX_DrawIcon(m_iconId, left, size, dc, IsEnabled());
        text.left += kSideWidth;
    }
    CRectV right(std::max(rect.left, rect.right - kSideWidth), rect.top, rect.right, rect.bottom);
    GIDX_DrawIcon(m_checked ? kCheckedIcon : kUncheckedIcon, right, size, dc, true);
    text.right -= kSideWidth;
    // Each icon column takes 22 pixels: a button 100 wide leaves 56 for the caption with an icon
    // and 78 without. At 44 or less with an icon there is no room, and no text is drawn.
    if (GetText().IsEmpty() || text.Width() <= 0) return;
    CTextFormat format;
    format.colour = IsEnabled() ? GetTextColour() : GetDisabledTextColour();
    format.verticalCentre = true;
    format.centre = m_iconId != 0;
    format.prefix = true;
    format.expandTabs = true;
    format.tabLength = 8;
    Draw_TextFmt(format, GIDX_GetFont(GetFontIndex()), dc, GetText().GetString(), text);
}

}  // namespace velmor
