/*
 * Runs a push or toggle button: mouse events change a set of state flags, the flags choose what is
 * painted, and the listener is called once they are updated. Press starts a press for single and
 * double clicks, and OnLButtonUp ends it and decides whether it was a click. OnTick advances the
 * held time, the scrolling icon and the blink phases that PaintButton reads. The content rectangle
 * is computed in SetPlacement, so an inset must be set before the button is placed.
 */
#include "toolkit/GrobButton.h"

#include <algorithm>
#include <cmath>

#include "foundation/CritSection.h"
#include "shell/skin/PictureDraw.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/GrobHost.h"
#include "toolkit/draw/ClipRegion.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/DrawHelpers.h"
#include "toolkit/draw/GdipShapes.h"

namespace velmor {
namespace {

constexpr int32_t kMaxFontIndex = 38;
constexpr int32_t kIconTextGap = 4;
constexpr double kTickSeconds = 0.05;
constexpr double kHeldAfter = 0.5;

// Draws a skin picture at its own size, centred where it is smaller than rect.
void DrawImageCentred(CDrawDC& dc, int32_t index, const CRectV& rect, bool enabled)
{
    CCritSection* section = GIDX_GetImageLock();
    if (!section) return;
    CCritLock lock(*section);  // the picture stays while it is drawn
    SkinImage* image = GIDX_GetImage(index, false);
    if (image->failed || !image->picture) return;
    int32_t w = image->picture->GetWidth(), h = image->picture->GetHeight();
    // A picture larger than rect starts at its top-left corner, since the offset does not go below
    // 0: width 30 in 20 gives 0, not -5.
    int32_t x = rect.left + std::max(0, (rect.Width() - w) / 2);
    int32_t y = rect.top + std::max(0, (rect.Height() - h) / 2);
    GIDX_DrawImageAlpha(*image->picture, dc, CRectV(0, 0, w, h), CRectV::FromXYWH(x, y, w, h), enabled);
}

}  // namespace

CGrobButton::CGrobButton(CGrob* parent, CGrobButtonListener* listener) : CGrob(parent, true), m_listener(listener)
{
    // The skin numbers run frame, top, bottom, while the arrays hold top, bottom, frame; hence
    // index 2 comes first.
    m_pressed[2] = GIDX_GetColour(47);
    m_pressed[0] = GIDX_GetColour(48);
    m_pressed[1] = GIDX_GetColour(49);
    m_hoverColours[2] = GIDX_GetColour(50);
    m_hoverColours[0] = GIDX_GetColour(51);
    m_hoverColours[1] = GIDX_GetColour(52);
    SetColours(GIDX_GetColour(54), GIDX_GetColour(55), GIDX_GetColour(53));
}

void CGrobButton::Enable(bool enabled)
{
    m_hover = 0;
    CGrob::Enable(enabled);  // lets go of the host's references when disabling
}

void CGrobButton::SetToggle()
{
    m_toggle = 1;
    m_hover = 0;
    InvalidateAll();
}

void CGrobButton::SetChecked(bool down)
{
    if (!m_toggle || m_down == int32_t(down)) return;
    m_down = down;
    m_hover = 0;
    InvalidateAll();
}

void CGrobButton::SetIcon(const CPointV& size, int32_t iconId)
{
    if (m_iconId == iconId) return;
    m_iconId = iconId;
    m_shownIcon = iconId;
    m_iconSize = size;
    InvalidateAll();
}

void CGrobButton::SetCheckedIcon(int32_t iconId)
{
    if (m_checkedIconId == iconId) return;
    m_checkedIconId = iconId;
    InvalidateAll();
}

void CGrobButton::SetCentreText(bool centre)
{
    if (m_centreText == int32_t(centre)) return;
    m_centreText = centre;
    InvalidateAll();
}

void CGrobButton::SetInset(int32_t x, int32_t y)
{
    if (m_inset.x == x && m_inset.y == y) return;
    m_inset = CPointV(x, y);
    InvalidateAll();
}

void CGrobButton::SetImageLook()
{
    m_imageLook = 1;
    InvalidateAll();
}

void CGrobButton::SetSquareLook()
{
    m_squareLook = 1;
    InvalidateAll();
}

void CGrobButton::SetFlat(bool flat)
{
    if (m_flat == int32_t(flat)) return;
    m_flat = flat;
    InvalidateAll();
}

void CGrobButton::DisableHoverLook()
{
    m_hoverLook = 0;
    if (!m_hover) return;
    m_hover = 0;
    InvalidateAll();
}

void CGrobButton::DisableKeepIcon()
{
    m_keepIcon = 1;
    // Only the flag: the host's capture, focus and hover stay as they are.
    CGrobHost* host = GetHost();
    CGrob* focus = host->focus;
    CGrob* capture = host->capture;
    CGrob* hover = host->hover;
    // The base is called directly, as this class's own Enable would clear m_hover as well.
    CGrob::Enable(false);
    host->focus = focus;
    host->capture = capture;
    host->hover = hover;
    InvalidateAll();
}

bool CGrobButton::SetFlashing(bool on)
{
    // A change of state restarts the scroll, ends a pause and sets the fill level to 100, so
    // SetFillLevel belongs after switching on. The value returned tells of m_down, not of
    // flashing.
    if (m_flashing != int32_t(on)) {
        m_flashing = on;
        m_flashOffset = CPointV();
        m_flashPaused = 0;
        m_fillLevel = 100.0f;
        InvalidateAll();
    }
    return m_down != 0;
}

void CGrobButton::SetFillLevel(float percent)
{
    if (std::fabs(percent - m_fillLevel) <= 0.0001f) return;
    m_fillLevel = std::clamp(percent, 0.0f, 100.0f);
    if (m_flashing) InvalidateAll();
}

void CGrobButton::SetBlinking(bool on)
{
    if (m_blinking == int32_t(on)) return;
    m_blinking = on;
    // Phase 0 hides the icon, so it vanishes with the next paint and comes back when OnTick reads
    // a nonzero phase.
    m_blinkPhase = 0;
    InvalidateAll();
}

void CGrobButton::SetAltIconBlink(bool on)
{
    if (m_altBlink == int32_t(on)) return;
    m_altBlink = on;
    m_altIcon = kAltBlinkIcon;
    m_shownIcon = kAltBlinkIcon;
    InvalidateAll();
}

void CGrobButton::SetShadow(DrawColour colour)
{
    m_shadow = 1;
    m_shadowColour = colour;
}

void CGrobButton::SetPressedColours(DrawColour top, DrawColour bottom, DrawColour frame)
{
    m_pressed[0] = top;
    m_pressed[1] = bottom;
    m_pressed[2] = frame;
    InvalidateAll();
}

void CGrobButton::SetHoverColours(DrawColour top, DrawColour bottom, DrawColour frame)
{
    m_hoverColours[0] = top;
    m_hoverColours[1] = bottom;
    m_hoverColours[2] = frame;
    InvalidateAll();
}

void CGrobButton::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    m_content = GetRect();
    m_content.Deflate(m_inset);
}

void CGrobButton::Press(CGrobMouseEvent& event)
{
    // m_wentDown marks a toggle that this press has just put down, which OnLButtonUp must leave
    // down. On an up toggle the first click sets m_down to 1 and keeps it; the second press finds
    // it down, leaves m_wentDown at 0, and its release clears m_down.
    m_wentDown = 0;
    if (m_toggle) {
        if (!m_down) {
            m_down = 1;
            m_wentDown = 1;
            m_hover = 0;
            InvalidateAll();
        }
    } else if (!m_down) {
        m_heldTime = 0.0;
        m_held = 0;
        m_down = 1;
        m_hover = 0;
        InvalidateAll();
    }
    m_pressInProgress = 1;
    if (m_listener) m_listener->OnButtonDown(this, event);
}

void CGrobButton::OnLButtonDown(CGrobMouseEvent& event) { Press(event); }

void CGrobButton::OnLButtonUp(CGrobMouseEvent& event)
{
    // Read before the flags are cleared. A push button loses m_pressInProgress when the mouse
    // leaves, so a release after that reports OnButtonUp without OnButtonClick.
    bool pressed = m_pressInProgress != 0;
    if (m_toggle) {
        if (m_down && !m_wentDown) {
            m_down = 0;
            m_hover = 1;
            InvalidateAll();
        } else if (m_down && !pressed) {
            m_down = 0;
            m_hover = 0;
            InvalidateAll();
        }
    } else if (m_down) {
        m_down = 0;
        m_hover = 1;
        InvalidateAll();
    }
    m_pressInProgress = 0;
    m_wentDown = 0;
    m_held = 0;
    m_heldTime = 0.0;
    if (!m_listener) return;
    m_listener->OnButtonUp(this, event);
    if (pressed) m_listener->OnButtonClick(this);
}

void CGrobButton::OnLButtonDblClk(CGrobMouseEvent& event)
{
    // On Windows the double-click message takes the place of the second button-down, so it has to
    // start a press itself; the release that follows then counts as another click.
    Press(event);
    if (m_listener) m_listener->OnButtonDblClk(this, event);
}

void CGrobButton::OnMouseMove(CGrobMouseEvent& event)
{
    if (m_hoverLook && !m_hover) {
        m_hover = 1;
        InvalidateAll();
    }
    event.tooltipText = GetTooltipText();
    if (m_listener) m_listener->OnButtonHover(this, event);
}

CGrob* CGrobButton::OnDragOver(CGrobDragEvent& event)
{
    return m_listener ? m_listener->OnButtonDrag(this, event) : nullptr;
}

void CGrobButton::OnMouseLeave()
{
    // A toggle keeps m_down and its press when the mouse leaves, because its state outlasts the
    // hover. A push button drops both, which cancels the click.
    if (m_toggle) {
        if (!m_hover) return;
        m_hover = 0;
        InvalidateAll();
        return;
    }
    if (!(m_hover | m_down | m_pressInProgress | m_held)) return;
    m_hover = m_down = m_pressInProgress = m_held = 0;
    InvalidateAll();
}

void CGrobButton::OnTick(const CGrobTickInfo& tick)
{
    if (!IsShown()) return;
    // Each call counts as 0.05 seconds without reading a clock. Ten ticks do not exceed
    // kHeldAfter, so after a fresh press m_held turns on at the eleventh, provided m_down is still
    // set.
    m_heldTime += kTickSeconds;
    m_held = m_heldTime > kHeldAfter && m_down;
    if (m_flashing && !m_flashPaused) {
        m_flashOffset.x += 2;
        // For an icon 16 wide the offset runs 0, 2 and so on up to 16, then returns to 0.
        if (m_flashOffset.x > m_iconSize.x) m_flashOffset = CPointV();
        InvalidateAll();
    }
    // Both kinds of blinking move on only when kTickDiv75 has fired, while the held time above
    // advances with each tick as long as the button is shown.
    if (!tick.HasFired(kTickDiv75)) return;
    if (m_blinking) {
        m_blinkPhase = tick.GetBlinkPhase();
        InvalidateAll();
    }
    if (m_altBlink) {
        m_shownIcon = tick.GetBlinkPhase() ? m_altIcon : m_iconId;
        InvalidateAll();
    }
}

void CGrobButton::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV meet;
    if (!meet.IntersectionOf(GetRect(), clip)) return;
    PaintButton(dc, meet);
}

void CGrobButton::PaintButton(CDrawDC& dc, const CRectV& meet)
{
    CClipRegion region(&dc, meet);
    const CRectV& rect = GetRect();
    bool enabled = IsEnabled();
    if (m_imageLook) {
        int32_t image = m_down && !m_flat ? kImagePressed : m_hover && !m_flat ? kImageHover : 0;
        if (image) DrawImageCentred(dc, image, rect, enabled);
    } else {
        DrawColour colours[3];
        bool fill = true;
        // The pressed look outranks hover. Disabled and flat buttons fall through to the normal
        // colours, or to no fill when transparent.
        if (m_down && !m_flat && enabled)
            std::copy(m_pressed, m_pressed + 3, colours);
        else if (m_hover && !m_flat && enabled)
            std::copy(m_hoverColours, m_hoverColours + 3, colours);
        else if (IsTransparent())
            fill = false;
        else
            GetColours(colours[0], colours[1], colours[2]);
        if (fill && m_squareLook) {
            Draw_GradientRect(rect, dc, meet, colours[0], colours[1], kGradientVertical);
            Draw_FrameRect(1, dc, rect, colours[2], true);
        } else if (fill) {
            Gdip_FillRoundRect(20, dc, rect, 1, false, colours[2], colours[0], colours[1], true);
        }
    }

    CRectV textRect = m_content;
    int32_t icon = m_toggle && m_down && m_checkedIconId ? m_checkedIconId : m_iconId;
    if (icon) {
        bool coloured = enabled || m_keepIcon;
        CRectV iconRect = CRectV::FromXYWH(m_content.left, m_content.top, m_iconSize.x, m_iconSize.y);
        iconRect.IntersectionOf(iconRect, m_content);
        // Without text, or while flashing, the icon is centred: 16 in a content width of 100 gives
        // 42. Otherwise it stands kIconTextGap from the left. Negative offsets become 0 below, so
        // that it does not start before the content.
        int32_t dx = GetText().IsEmpty() || m_flashing ? (m_content.Width() - m_iconSize.x) / 2 : kIconTextGap;
        int32_t dy = (m_content.Height() - m_iconSize.y) / 2;
        iconRect.Offset(std::max(0, dx), std::max(0, dy));
        if (m_flashing) {
            CRectV cut = iconRect;
            // The fill level cuts the visible icon from the right: 16 wide at 50 percent shows 8.
            cut.right = cut.left + int32_t(std::lround(cut.Width() * m_fillLevel / 100.0f));
            CRectV iconClip;
            if (iconClip.IntersectionOf(cut, meet)) {
                region.Set(iconClip);
                CRectV moved = iconRect;
                int32_t extra = m_down ? 1 : 0;
                moved.Offset(m_flashOffset.x + extra, m_flashOffset.y + 1 + extra);
                GIDX_DrawIcon(icon, moved, m_iconSize, dc, coloured);
                // The second copy follows one icon width behind and fills the gap the scroll
                // opens: at offset 6 with width 16, the first covers 6 to 22 and the second -10 to
                // 6.
                moved.Offset(-m_iconSize.x, 0);
                GIDX_DrawIcon(icon, moved, m_iconSize, dc, coloured);
                // Without this the text below would be clipped to the icon strip.
                region.Set(meet);
            }
        } else {
            // Taken before the press shift, because the text gets its own shift of one pixel
            // further down; the other order would move it by two.
            textRect.left = iconRect.right + kIconTextGap;
            if (m_down) iconRect.Offset(1, 1);
            if (m_altBlink) icon = m_shownIcon;
            if (!m_blinking || m_blinkPhase) GIDX_DrawIcon(icon, iconRect, m_iconSize, dc, coloured);
        }
    }
    if (GetText().IsEmpty()) return;
    if (m_down) textRect.Offset(1, 1);
    CTextFormat format;
    format.colour = enabled ? GetTextColour() : GetDisabledTextColour();
    format.centre = m_centreText != 0;
    // Flashing text starts at the top of the content and is drawn over the scrolling icon.
    format.verticalCentre = !m_flashing;
    format.prefix = true;
    format.expandTabs = true;
    format.tabLength = 8;
    format.shadow = m_shadow != 0;
    format.shadowColour = m_shadowColour;
    Draw_TextFmt(format, GIDX_GetFont(std::clamp(GetFontIndex(), 0, kMaxFontIndex)), dc, GetText().GetString(),
                 textRect);
}

}  // namespace velmor
