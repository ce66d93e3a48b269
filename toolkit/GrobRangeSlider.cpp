/*
 * Lets the user choose one value, or the two ends of a range, by moving thumbs along a track.
 * Values and thumb rectangles describe the same state: UpdateThumbs goes from values to pixels
 * after setters, key steps and placement, and ThumbsToValues goes back after a drag or a press on
 * the track. The two mappings must stay each other's inverse, or thumbs would jump. The listener
 * is told of changes made by mouse or keys, not of those made through the setters. A thumb's
 * active flag picks what the keys move.
 */
#include "toolkit/GrobRangeSlider.h"

#include <algorithm>
#include <cmath>

#include "foundation/CritSection.h"
#include "platform/window/WinKeys.h"
#include "shell/skin/PictureDraw.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/draw/ClipRegion.h"
#include "toolkit/draw/DrawBasics.h"

namespace velmor {
namespace {

constexpr float kSetTolerance = 0.0001f;
constexpr double kChangeTolerance = 1e-8;
// A step this large lands on an end of any ordinary range, because Step adds it in double and then
// clamps.
constexpr double kToEnd = 3.4028235e38;
// One colour for each pixel line across the track's thickness, in drawing order from the top or
// the left.
const DrawColour kTrackColours[7] = {0xEAEAEA, 0x9C9C9C, 0xE3E2E2, 0xE3E2E2, 0xF5F5F5, 0xBDBDBD, 0xE8E8E8};
constexpr DrawColour kCapColour = 0x9C9C9C;

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
int32_t RoundAway(double v) { return int32_t(std::lround(v)); }

}  // namespace

CGrobRangeSlider::CGrobRangeSlider(CGrob* parent, bool horizontal, bool twoThumbs, CGrobCtrlListener* listener)
    : CGrob(parent, true), m_listener(listener), m_horizontal(horizontal ? 1 : 0), m_twoThumbs(twoThumbs ? 1 : 0)
{
    // The normal image sets the size of both thumb rectangles, whichever image is drawn later.
    m_thumbSize = GIDX_GetImageSize(m_imageNormal);
}

void CGrobRangeSlider::SetValue(float value)
{
    // NaN and infinities are dropped here, since a NaN would pass through the clamp and spoil the
    // pixel arithmetic.
    if (!std::isfinite(value) || std::fabs(value - m_value1) <= kSetTolerance) return;
    m_value1 = std::clamp(value, m_minimum, m_maximum);
    UpdateThumbs();
    InvalidateAll();
}

void CGrobRangeSlider::SetValue2(float value)
{
    if (!std::isfinite(value) || std::fabs(value - m_value2) <= kSetTolerance) return;
    m_value2 = std::clamp(value, m_minimum, m_maximum);
    UpdateThumbs();
    InvalidateAll();
}

void CGrobRangeSlider::SetRange(float minimum, float maximum)
{
    if (!std::isfinite(minimum) || !std::isfinite(maximum)) return;
    if (std::fabs(minimum - m_minimum) <= kSetTolerance && std::fabs(maximum - m_maximum) <= kSetTolerance) return;
    m_minimum = minimum;
    // A maximum below the minimum collapses to an empty range, which UpdateThumbs, ThumbsToValues
    // and Step each handle separately.
    m_maximum = std::max(maximum, minimum);
    UpdateThumbs();
    InvalidateAll();
}

void CGrobRangeSlider::SetThumbImages(int32_t normal, int32_t hover, int32_t active)
{
    m_imageNormal = normal;
    m_imageHover = hover;
    m_imageActive = active;
    m_thumbSize = GIDX_GetImageSize(normal);
    UpdateThumbs();
    InvalidateAll();
}

void CGrobRangeSlider::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    UpdateThumbs();
}

void CGrobRangeSlider::PlaceThumb(CRectV& rect, int32_t pos) const
{
    // Sets the position along the track as given and centres the thumb across it: a thumb 20 high
    // in a control 30 high starts 5 down. Nothing is limited here, so callers keep the position
    // within the track.
    const CRectV& r = GetRect();
    if (m_horizontal) {
        int32_t top = r.top + (r.Height() - m_thumbSize.y) / 2;
        rect.Set(pos, top, pos + m_thumbSize.x, top + m_thumbSize.y);
    } else {
        int32_t left = r.left + (r.Width() - m_thumbSize.x) / 2;
        rect.Set(left, pos, left + m_thumbSize.x, pos + m_thumbSize.y);
    }
}

void CGrobRangeSlider::UpdateThumbs()
{
    const CRectV& r = GetRect();
    const int32_t start = Near(r), end = Far(r), length = end - start, thumb = ThumbLength();
    const double range = double(m_maximum) - m_minimum;
    // A single thumb can travel the track less its own length. With two, the values sit on the
    // outer edges of the pair, so the whole length counts.
    const int32_t travel = m_twoThumbs ? length : length - thumb;
    // Without a range or room to travel no position means a value: the thumbs wait at the start.
    if (!(range > 0.0) || travel <= 0) {
        PlaceThumb(m_thumb1.rect, start);
        PlaceThumb(m_thumb2.rect, start);
        return;
    }
    const double k = 1.0 / range;
    // On a 210 pixel track with one 10 pixel thumb the travel is 200, so 25 in a range of 0 to 100
    // lands 50 pixels from the start.
    int32_t pos1 = start + RoundAway((double(m_value1) - m_minimum) * k * travel);
    // With two thumbs a first value near the maximum would push the thumb past the end, so it is
    // pulled back inside.
    if (pos1 + thumb > end) pos1 = end - thumb;
    PlaceThumb(m_thumb1.rect, pos1);
    if (!m_twoThumbs) return;
    // The second value belongs to the thumb's far edge, hence the thumb length taken off: 75 of
    // 100 on a 200 pixel track gives a far edge at 150 and a near edge at 140.
    int32_t pos2 = start + RoundAway((double(m_value2) - m_minimum) * k * travel) - thumb;
    if (pos2 + thumb > end) pos2 = end - thumb;
    PlaceThumb(m_thumb2.rect, pos2);
}

void CGrobRangeSlider::ThumbsToValues()
{
    // Comes first because the thumbs may have moved even when the values turn out unchanged and
    // the method returns early.
    InvalidateAll();
    const CRectV& r = GetRect();
    const int32_t start = Near(r), length = Far(r) - start;
    const double range = double(m_maximum) - m_minimum;
    const int32_t travel = m_twoThumbs ? length : length - ThumbLength();
    if (!(range > 0.0) || travel <= 0) return;  // positions carry no value
    // Undoes the mapping of UpdateThumbs: 50 pixels along a travel of 200 in a range of 0 to 100
    // reads 25. Both thumbs are read, since dragging one can push the other.
    double v1 = double(Near(m_thumb1.rect) - start) / travel * range + m_minimum;
    double v2 = m_value2;
    if (m_twoThumbs) v2 = double(Far(m_thumb2.rect) - start) / travel * range + m_minimum;
    v1 = std::clamp(v1, double(m_minimum), double(m_maximum));
    v2 = std::clamp(v2, double(m_minimum), double(m_maximum));
    if (std::fabs(v1 - m_value1) <= kChangeTolerance && std::fabs(v2 - m_value2) <= kChangeTolerance) return;
    m_value1 = float(v1);
    m_value2 = float(v2);
    if (m_listener) m_listener->OnCtrlChanged(this);
}

void CGrobRangeSlider::Step(double delta)
{
    // Keys move the active thumb; if neither is active, the step does nothing.
    const bool first = m_thumb1.active != 0;
    if (!first && !(m_twoThumbs && m_thumb2.active)) return;
    double v1 = m_value1, v2 = m_value2;
    const double lo = m_minimum, hi = m_maximum;
    if (!(hi > lo)) return;  // an empty range has nowhere to go
    // A reference, so the clamp below changes v1 or v2 in place.
    double& moved = first ? v1 : v2;
    moved = std::clamp(moved + delta, lo, hi);
    const CRectV& r = GetRect();
    const int32_t track = m_horizontal ? r.Width() : r.Height();
    if (m_twoThumbs && track > 0) {
        // The value distance at which horizontal thumbs just touch, as the values lie on the outer
        // edges, two thumb widths apart. For a range of 100, a track of 200 and a thumb 10 wide it
        // is 10.
        const double gap = (hi - lo) / track * 2.0 * m_thumbSize.x;
        if (v2 - v1 <= gap) {
            // The moved thumb is held back at the gap and the other stays, unlike a drag, which
            // pushes it along. With a gap of 10 and the second value at 60, End takes the first
            // value to 50.
            if (first) v1 = v2 - gap;
            else v2 = v1 + gap;
        }
    }
    v1 = std::clamp(v1, lo, hi);
    v2 = std::clamp(v2, lo, hi);
    if (std::fabs(v1 - m_value1) > kChangeTolerance || std::fabs(v2 - m_value2) > kChangeTolerance) {
        m_value1 = float(v1);
        m_value2 = float(v2);
        if (m_listener) m_listener->OnCtrlChanged(this);
    }
    // Runs after the listener, so values it sets in its handler are the ones the thumbs are placed
    // by.
    UpdateThumbs();
    InvalidateAll();
}

bool CGrobRangeSlider::OnKeyDown(CGrobKeyEvent& event)
{
    if (event.character || !IsFocus()) return false;
    double a = m_step;
    if (event.control) a *= 10.0;
    // The factors multiply: a step of 0.5 becomes 5 with Control, 50 when the key is also held
    // down, and 500 for a page key.
    if (event.previousState) a *= 10.0;  // held down
    const double page = 10.0 * a;
    // Positions grow downwards on a vertical slider, so Up has to lower the value to move the
    // thumb up. Left, Right, Home and End keep their sense in both layouts.
    const double vertical = m_horizontal ? 1.0 : -1.0;  // Up and the page keys turn round
    switch (uint32_t(event.key)) {
    case kVkPrior: Step(page * vertical); return true;
    case kVkNext: Step(-page * vertical); return true;
    case kVkEnd: Step(kToEnd); return true;
    case kVkHome: Step(-kToEnd); return true;
    case kVkUp: Step(a * vertical); return true;
    case kVkBack:
    case kVkLeft: Step(-a); return true;
    case kVkRight: Step(a); return true;
    case kVkDown: Step(-a * vertical); return true;
    default: return false;
    }
}

void CGrobRangeSlider::OnSetFocus()
{
    // Gives the keys a thumb to move, while keeping the second one if it was pressed last.
    if (!m_thumb2.active) m_thumb1.active = 1;
    InvalidateAll();
}

void CGrobRangeSlider::OnLButtonDown(CGrobMouseEvent& event)
{
    const CPointV& p = event.clientPoint;
    Thumb* pressed = nullptr;
    if (m_thumb1.rect.Contains(p.x, p.y)) pressed = &m_thumb1;
    else if (m_twoThumbs && m_thumb2.rect.Contains(p.x, p.y)) pressed = &m_thumb2;
    if (pressed) {
        Thumb& other = pressed == &m_thumb1 ? m_thumb2 : m_thumb1;
        pressed->dragging = 1;
        pressed->active = 1;
        other.active = 0;
        // Remembering where inside the thumb it was gripped keeps it from jumping to the pointer
        // on the first move.
        pressed->grab = CPointV(p.x - pressed->rect.left, p.y - pressed->rect.top);
        // With the capture held, the drag goes on when the pointer leaves the control.
        SetCapture();
        InvalidateAll();
        return;
    }
    const int32_t at = Along(p), half = ThumbLength() / 2;
    Thumb* moved = &m_thumb1;
    if (m_twoThumbs) {
        // The thumb whose centre is nearer goes to the press, and a tie picks the first. With 10
        // pixel thumbs starting at 50 and 140, a press at 100 is 45 from both centres, so the
        // first moves to 95. No drag begins on this path.
        int32_t d1 = std::abs(at - (Near(m_thumb1.rect) + half)), d2 = std::abs(at - (Near(m_thumb2.rect) + half));
        if (d2 < d1) moved = &m_thumb2;
    }
    PlaceThumb(moved->rect, at - half);
    const CRectV& r = GetRect();
    for (Thumb* t : {&m_thumb1, &m_thumb2}) {
        int32_t pos = std::max(Near(t->rect), Near(r));
        pos = std::min(pos, Far(r) - ThumbLength());
        PlaceThumb(t->rect, pos);
    }
    ThumbsToValues();
}

void CGrobRangeSlider::DragThumb1(int32_t pos)
{
    const CRectV& r = GetRect();
    const int32_t thumb = ThumbLength();
    pos = std::max(pos, Near(r));
    if (!m_twoThumbs) {
        pos = std::min(pos, Far(r) - thumb);
        PlaceThumb(m_thumb1.rect, pos);
        return;
    }
    // The first thumb pushes the second ahead of it. With 10 pixel thumbs on a track of 0 to 200
    // and the second at 140, dragging the first to 145 moves the second to 155.
    PlaceThumb(m_thumb1.rect, pos);
    if (Near(m_thumb2.rect) < Far(m_thumb1.rect)) {
        PlaceThumb(m_thumb2.rect, Far(m_thumb1.rect));
        // Once the second thumb reaches the end, both are packed against it: a drag to 195 in that
        // example leaves them at 180 and 190.
        if (Far(m_thumb2.rect) > Far(r)) {
            PlaceThumb(m_thumb2.rect, Far(r) - thumb);
            PlaceThumb(m_thumb1.rect, Near(m_thumb2.rect) - thumb);
        }
    }
}

void CGrobRangeSlider::DragThumb2(int32_t pos)
{
    const CRectV& r = GetRect();
    const int32_t thumb = ThumbLength();
    pos = std::min(pos, Far(r) - thumb);
    PlaceThumb(m_thumb2.rect, pos);
    if (Far(m_thumb1.rect) > Near(m_thumb2.rect)) {
        // The mirror case: the first thumb is pushed back but stops at the start, and the second
        // is then set against it. A drag to -20 on that track leaves the thumbs at 0 and 10.
        PlaceThumb(m_thumb1.rect, std::max(Near(m_thumb2.rect) - thumb, Near(r)));
        PlaceThumb(m_thumb2.rect, Far(m_thumb1.rect));
    }
}

void CGrobRangeSlider::OnMouseMove(CGrobMouseEvent& event)
{
    const CPointV& p = event.clientPoint;
    const bool dragging = m_thumb1.dragging || m_thumb2.dragging;
    if (m_thumb1.dragging) {
        DragThumb1(m_horizontal ? p.x - m_thumb1.grab.x : p.y - m_thumb1.grab.y);
        ThumbsToValues();
    } else if (m_twoThumbs && m_thumb2.dragging) {
        DragThumb2(m_horizontal ? p.x - m_thumb2.grab.x : p.y - m_thumb2.grab.y);
        ThumbsToValues();
    } else {
        int32_t hover1 = m_thumb1.rect.Contains(p.x, p.y) ? 1 : 0;
        // The first thumb has precedence where the two overlap, as it does for presses, so only
        // one is highlighted.
        int32_t hover2 = !hover1 && m_twoThumbs && m_thumb2.rect.Contains(p.x, p.y) ? 1 : 0;
        if (hover1 != m_thumb1.hover || hover2 != m_thumb2.hover) {
            m_thumb1.hover = hover1;
            m_thumb2.hover = hover2;
            InvalidateAll();
        }
    }
    if (dragging) event.tooltipAtOnce = 1;
    // Asked after the drag has updated the values, so the listener can put the current ones in the
    // tooltip.
    if (m_listener) m_listener->OnCtrlTooltip(this, event.tooltipText);
}

void CGrobRangeSlider::OnLButtonUp(CGrobMouseEvent& /*event*/)
{
    // The active flag survives the release, so the keys go on moving the thumb pressed last.
    m_thumb1.dragging = 0;
    m_thumb2.dragging = 0;
    if (GetCapture() == this) ReleaseCapture();
    InvalidateAll();
}

void CGrobRangeSlider::OnRButtonUp(CGrobMouseEvent& event)
{
    if (m_listener) m_listener->OnCtrlRButtonUp(this, event);
}

void CGrobRangeSlider::OnMouseLeave()
{
    if (!m_thumb1.hover && !m_thumb2.hover) return;
    m_thumb1.hover = 0;
    m_thumb2.hover = 0;
    InvalidateAll();
}

void CGrobRangeSlider::DrawThumb(CDrawDC& dc, const Thumb& thumb)
{
    // The active image needs focus as well, because the flag stays set after focus is lost. It
    // takes precedence over hover.
    int32_t image = thumb.active && IsFocus() ? m_imageActive : thumb.hover ? m_imageHover : m_imageNormal;
    CCritSection* section = GIDX_GetImageLock();
    if (!section) return;
    CCritLock lock(*section);  // the picture stays while it is drawn
    SkinImage* entry = GIDX_GetImage(image, false);
    if (entry->failed || !entry->picture) return;
    int32_t w = entry->picture->GetWidth(), h = entry->picture->GetHeight();
    const CRectV& r = thumb.rect;
    // Images can differ in size from the thumb's rectangle, so the picture keeps its own size and
    // is centred there.
    CRectV dest = CRectV::FromXYWH(r.left + (r.Width() - w) / 2, r.top + (r.Height() - h) / 2, w, h);
    GIDX_DrawImageAlpha(*entry->picture, dc, CRectV(0, 0, w, h), dest, true);
}

void CGrobRangeSlider::Paint(CDrawDC& dc, const CRectV& clip)
{
    const CRectV& r = GetRect();
    CRectV meet;
    if (!meet.IntersectionOf(r, clip)) return;
    CClipRegion region(&dc, meet);
    if (!IsTransparent()) {
        DrawColour top, bottom, frame;
        GetColours(top, bottom, frame);
        Draw_FillRect(top, dc, r);
    }
    const bool enabled = IsEnabled();
    if (m_horizontal) {
        // Centres the seven pixel lines on the control: with edges at 0 and 30 they cover 12 to
        // 18, around 15.
        const int32_t y0 = (r.top + r.bottom) / 2 - 3;
        for (int32_t i = 0; i < 7; ++i)
            Draw_FillRect(enabled ? kTrackColours[i] : GetColour6(), dc, CRectV(r.left, y0 + i, r.right, y0 + i + 1));
        dc.SelectPenColor(1, kCapColour, false);
        Draw_Line(CPointV(r.left, y0 + 2), CPointV(r.left, y0 + 5), dc);
        Draw_Line(CPointV(r.right - 1, y0 + 2), CPointV(r.right - 1, y0 + 4), dc);
    } else {
        const int32_t x0 = (r.left + r.right) / 2 - 3;
        for (int32_t i = 0; i < 7; ++i)
            Draw_FillRect(enabled ? kTrackColours[i] : GetColour6(), dc, CRectV(x0 + i, r.top, x0 + i + 1, r.bottom));
        dc.SelectPenColor(1, kCapColour, false);
        Draw_Line(CPointV(x0 + 2, r.top), CPointV(x0 + 5, r.top), dc);
        Draw_Line(CPointV(x0 + 2, r.bottom - 1), CPointV(x0 + 4, r.bottom - 1), dc);
    }
    // A disabled slider shows its track in a single colour and no thumbs.
    if (!enabled) return;
    DrawThumb(dc, m_thumb1);
    if (m_twoThumbs) DrawThumb(dc, m_thumb2);
}

}  // namespace velmor
