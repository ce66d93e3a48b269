/*
 * Draws a rotary control and turns mouse drags and key presses into a clamped float value. User
 * input goes through SetValueNotify, which stores and repaints by way of SetValue and then calls
 * the listener; Paint reads the result back through GetHandPercent. The mouse handlers share
 * m_pressed, m_hover and m_dragging. OnLButtonDown has to come before a drag, since it records the
 * point from which OnMouseMove measures.
 */
#include "toolkit/GrobAngleDial.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/CritSection.h"
#include "platform/window/WinKeys.h"
#include "shell/skin/PictureDraw.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/GrobHost.h"
#include "toolkit/draw/ClipRegion.h"
#include "toolkit/draw/GdipShapes.h"

namespace velmor {

CGrobAngleDial::CGrobAngleDial(CGrob* parent, float sweep, float minimum, float maximum, CGrobCtrlListener* listener)
    : CGrob(parent, true), m_listener(listener), m_sweep(std::clamp(sweep, 0.0f, 360.0f)), m_minimum(minimum),
      m_maximum(maximum), m_value(minimum)
{
    SetTransparent(true);
}

void CGrobAngleDial::SetValue(float value)
{
    // std::clamp needs a lower bound that is not above the upper one, so a maximum below the
    // minimum pins the value to the minimum.
    value = std::clamp(value, m_minimum, std::max(m_minimum, m_maximum));
    if (std::fabs(value - m_value) <= 0.001f) return;
    m_value = value;
    InvalidateAll();
}

void CGrobAngleDial::SetValueNotify(float value)
{
    SetValue(value);
    if (m_listener) m_listener->OnCtrlChanged(this);
}

int32_t CGrobAngleDial::GetHandPercent() const
{
    // The unused part of the turn is split evenly around the bottom: a sweep of 270 over 0..100
    // leaves a quarter turn, so value 0 gives 12.5, cut to 12, and value 50 gives 37.5 + 12.5 =
    // 50. An empty range counts as share 0, which avoids a division by zero.
    float range = m_maximum - m_minimum;
    float share = range != 0.0f ? (m_value - m_minimum) * 100.0f / range : 0.0f;
    return int32_t(share * m_sweep / 360.0f + (360.0f - m_sweep) / 360.0f * 50.0f);
}

void CGrobAngleDial::OnLButtonDown(CGrobMouseEvent& event)
{
    if (m_pressed) return;
    m_pressed = 1;
    m_hover = 0;
    SetCapture();
    m_dragging = 1;
    m_lastPoint = event.clientPoint;
    InvalidateAll();
}

void CGrobAngleDial::OnMouseMove(CGrobMouseEvent& event)
{
    if (!m_hover && !m_pressed) {
        m_hover = 1;
        InvalidateAll();
    }
    if (m_dragging) {
        int32_t dx = event.clientPoint.x - m_lastPoint.x;
        int32_t dy = m_lastPoint.y - event.clientPoint.y;
        // The axis with the larger movement decides, up and right being positive and a tie going
        // to the vertical one. One pixel moves the value by 1, while two pixels move it by 6.
        int32_t step = std::abs(dy) >= std::abs(dx) ? dy : dx;
        if (std::abs(step) > 1) step *= 3;
        SetValueNotify(m_value + float(step));
        m_lastPoint = event.clientPoint;
    }
    if (m_pressed) event.tooltipAtOnce = 1;
    // A listener's answer is the move's result; the base reads only the event.
    if (m_listener) m_listener->OnCtrlTooltip(this, event.tooltipText);
}

void CGrobAngleDial::OnLButtonUp(CGrobMouseEvent& /*event*/)
{
    if (m_dragging) {
        m_dragging = 0;
        if (GetCapture()) ReleaseCapture();
    }
    if (m_pressed) {
        m_pressed = 0;
        m_hover = 1;
        InvalidateAll();
    }
}

void CGrobAngleDial::OnMouseLeave()
{
    if (!m_hover && !m_pressed) return;
    // m_dragging stays set, so a drag goes on with later moves until the button is released.
    m_hover = 0;
    m_pressed = 0;
    InvalidateAll();
}

void CGrobAngleDial::OnRButtonUp(CGrobMouseEvent& event)
{
    if (m_listener) m_listener->OnCtrlRButtonUp(this, event);
}

bool CGrobAngleDial::OnKeyDown(CGrobKeyEvent& event)
{
    if (event.character || !IsFocus()) return false;
    switch (uint32_t(event.key)) {
    case kVkBack:
    case kVkLeft:
    case kVkDown: SetValueNotify(m_value - 1.0f); return true;
    case kVkUp:
    case kVkRight: SetValueNotify(m_value + 1.0f); return true;
    case kVkPrior: SetValueNotify(m_value + 5.0f); return true;
    case kVkNext: SetValueNotify(m_value - 5.0f); return true;
    case kVkHome: SetValueNotify(m_minimum); return true;
    case kVkEnd: SetValueNotify(m_maximum); return true;
    default: return false;
    }
}

void CGrobAngleDial::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV rect = GetRect();
    CRectV meet;
    if (!meet.IntersectionOf(rect, clip)) return;
    CClipRegion region(&dc, meet);  // text, frames and pictures stay inside the paint rect
    // Dragging outranks hover and hover outranks focus; 0 leaves the background undrawn. Each
    // index starts a run of three skin colours: top, bottom, frame.
    int32_t colours = m_dragging ? 77 : m_hover ? 71 : IsFocus() ? 74 : 0;
    if (colours)
        Gdip_FillRoundRect(20, dc, rect, 1, false, GIDX_GetColour(colours + 2), GIDX_GetColour(colours),
                           GIDX_GetColour(colours + 1), true);
    CRectV inner = rect;
    inner.Deflate(2, 2);
    int32_t side = std::max(0, std::min(inner.Width(), inner.Height()));
    CRectV square(inner.left, inner.top, inner.left + side, inner.top + side);
    if (CCritSection* section = GIDX_GetImageLock()) {
        CCritLock lock(*section);  // the picture stays while it is drawn
        SkinImage* face = GIDX_GetImage(kFaceImage, false);
        if (!face->failed && face->picture) {
            int32_t w = face->picture->GetWidth(), h = face->picture->GetHeight();
            // A picture larger than the square gets a negative offset and overhangs on both sides:
            // side 40 and width 50 start it 5 to the left.
            CRectV dest = CRectV::FromXYWH(square.left + (side - w) / 2, square.top + (side - h) / 2, w, h);
            GIDX_DrawImageAlpha(*face->picture, dc, CRectV(0, 0, w, h), dest, IsEnabled());
        }
    }
    if (!IsEnabled()) return;
    CRectV handRect = square;
    handRect.Deflate(1, 1);
    Gdip_DrawDialHand(dc, handRect, float(GetHandPercent()), GetTextColour());
}

}  // namespace velmor
