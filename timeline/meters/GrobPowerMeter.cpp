/*
 * Draws two level bars with a thumb over them and turns mouse, key and menu input into a value
 * from 0 to the maximum. Thumb and value follow each other in two directions: a drag places the
 * thumb and derives the value from it, while other changes store the value and let UpdateThumb
 * place the thumb. SetPlacement computes the bars and the track, so the thumb has a position only
 * after it has run. Levels come in separately through SetLevels, and OnTick lets them sink once
 * updates stop.
 */
#include "timeline/meters/GrobPowerMeter.h"

#include <algorithm>
#include <cmath>

#include "analysis/LevelMeter.h"
#include "foundation/Log.h"
#include "platform/window/WinKeys.h"
#include "shell/skin/SkinGraphics.h"
#include "timeline/meters/SkinPicture.h"
#include "toolkit/GrobHost.h"
#include "toolkit/PopupMenu.h"
#include "toolkit/draw/ClipRegion.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/DrawHelpers.h"

namespace velmor {
namespace {

// The skin's meter colours: the normal zone runs from the first to the second, the hot
// zone from the second to the third.
constexpr int32_t kMeterColour1 = 110;
constexpr int32_t kMeterColour2 = 227;
constexpr int32_t kMeterColour3 = 170;
constexpr int32_t kThumbImage = 18;
constexpr int32_t kThumbHoverImage = 19;
constexpr int32_t kThumbFocusImage = 20;
constexpr int32_t kSeparatorStep = 10;

}  // namespace

CGrobPowerMeter::CGrobPowerMeter(CGrob* parent, CGrobPowerMeterOwner* owner, bool horizontal)
    : CGrob(parent, true), m_owner(owner), m_horizontal(horizontal ? 1 : 0)
{
    SetTransparent(true);
}

int32_t CGrobPowerMeter::SetLevels(int32_t left, int32_t right)
{
    // Set even when neither bar moves, so that OnTick does not lower the bars a second time for
    // the same period.
    m_levelArrived = 1;
    bool changed = false;
    const int32_t wanted[2] = {left, right};
    for (int32_t bar = 0; bar < 2; ++bar) {
        // Only the downward change is limited: from 80 a wanted level of 10 gives 75 on this call
        // and 70 on the next, while from 10 a wanted 80 is reached at once.
        const int32_t change = std::max(wanted[bar] - m_levels[bar], -kFallStep);
        const int32_t level = std::clamp(m_levels[bar] + change, 0, 100);
        if (level != m_levels[bar]) {
            m_levels[bar] = level;
            changed = true;
        }
    }
    if (changed) InvalidateAll();
    return 1;
}

void CGrobPowerMeter::SetLevelsFromAudio(const CLevelMeter* meter)
{
    // Without a meter the bars empty at once instead of in steps, and this still counts as an
    // arrival. A meter with no channels takes the other path: its zeros go through SetLevels, so
    // the bars sink gradually.
    if (!meter) {
        m_levelArrived = 1;
        if (m_levels[0] == 0 && m_levels[1] == 0) return;
        m_levels[0] = m_levels[1] = 0;
        InvalidateAll();
        return;
    }
    float levels[2] = {0.0f, 0.0f};
    const int32_t channels = std::min(2, meter->GetChannels());
    if (channels > 0) meter->ReadOldest(levels, channels);
    // Limited before the cast: a wild level must not overflow the integer.
    auto percent = [](float level) { return int32_t(std::clamp(level * CLevelMeter::kLevelScale, 0.0f, 100.0f)); };
    SetLevels(percent(levels[0]), channels >= 2 ? percent(levels[1]) : 0);
}

void CGrobPowerMeter::SetMax(float maximum)
{
    // NaN has to be refused here, because std::clamp would pass it through to the member.
    if (std::isnan(maximum) || std::fabs(maximum - m_maximum) < 0.01f) return;
    // A wish of 50 becomes 100 and one of 5000 becomes 2000. The stored value may now lie above
    // the maximum until it is next changed.
    m_maximum = std::clamp(maximum, kMaxLow, kMaxHigh);
    UpdateThumb();
    InvalidateAll();
}

void CGrobPowerMeter::SetValue(float value)
{
    if (std::isnan(value) || std::fabs(value - m_value) < 0.01f) return;
    m_value = std::clamp(value, 0.0f, m_maximum);
    UpdateThumb();
    InvalidateAll();
}

void CGrobPowerMeter::SetValueNotify(float value)
{
    // Unlike SetValue there is no test for closeness: the owner is called even when the value
    // stays the same, which is how RunMenuCommand gets a new maximum reported.
    if (std::isnan(value)) return;
    m_value = std::clamp(value, 0.0f, m_maximum);
    UpdateThumb();
    InvalidateAll();
    // Called last, when value and thumb already agree, so the owner can read either of them from
    // inside the callback.
    if (m_owner) m_owner->OnValueChanged(this);
}

void CGrobPowerMeter::SetCentreColours(DrawColour first, DrawColour second)
{
    if (m_centreColours[0] == first && m_centreColours[1] == second) return;
    m_centreColours[0] = first;
    m_centreColours[1] = second;
    InvalidateAll();
}

// ---- placement ----

void CGrobPowerMeter::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    const CRectV& r = GetRect();
    m_bars[0] = m_bars[1] = r;
    if (m_horizontal) {
        // With a height of 20, h is 10 and the bars run from 0 to 9 and from 11 to 20, nine rows
        // each, leaving two rows between them for the centre lines. A height of 21 gives nine and
        // ten, the case that is logged.
        const int32_t h = r.Height() / 2;
        m_bars[0].bottom = r.top + h - 1;
        m_bars[1].top = r.top + h + 1;
        if (m_bars[0].Height() != m_bars[1].Height() && Log_IsOn())
            Log_Write(1, "CGrobPowerMeter::SetPlacement", __LINE__,
                      u"CGrobPowerMeter::SetPlacement() ... Unequal Bar Heights! \r\n");
        m_track = CRectV(m_bars[0].left, m_bars[0].top, m_bars[0].right, m_bars[1].bottom);
    } else {
        const int32_t w = r.Width() / 2;
        m_bars[0].right = r.left + w - 1;
        m_bars[1].left = r.left + w + 1;
        if (m_bars[0].Width() != m_bars[1].Width() && Log_IsOn())
            Log_Write(1, "CGrobPowerMeter::SetPlacement", __LINE__,
                      u"CGrobPowerMeter::SetPlacement() ... Unequal Bar Widths! \r\n");
        m_track = CRectV(m_bars[0].left, m_bars[0].top, m_bars[1].right, m_bars[0].bottom);
    }
    UpdateThumb();
}

void CGrobPowerMeter::UpdateThumb()
{
    const CPointV image = GIDX_GetImageSize(kThumbImage);
    // A value above a lowered maximum keeps the thumb at the end.
    const double fraction = m_maximum > 0.0f ? std::clamp(double(m_value) / double(m_maximum), 0.0, 1.0) : 0.0;
    if (m_horizontal) {
        const int32_t length = image.x;
        // A thumb as long as the track has nowhere to go. It is emptied, and Paint then leaves it
        // out.
        if (length >= m_track.Width()) {
            m_thumb.SetEmpty();
            return;
        }
        const int32_t left = m_track.left + int32_t(fraction * double(m_track.Width() - length));
        m_thumb = CRectV(left, m_track.top, left + length, m_track.bottom);
    } else {
        const int32_t length = image.y;
        if (length >= m_track.Height()) {
            m_thumb.SetEmpty();
            return;
        }
        // The maximum is at the top here, so the offset is turned round: with a track of 120 and a
        // thumb of 20, d is 100, and a quarter of the maximum puts the thumb's top 75 below the
        // track's.
        const double d = double(m_track.Height() - length);
        const int32_t top = m_track.top + int32_t(d - fraction * d);
        m_thumb = CRectV(m_track.left, top, m_track.right, top + length);
    }
}

void CGrobPowerMeter::MoveThumbTo(const CPointV& point)
{
    const CPointV image = GIDX_GetImageSize(kThumbImage);
    if (m_horizontal) {
        const int32_t length = image.x;
        if (length >= m_track.Width()) return;
        // On a track from 0 to 200 with a thumb of 20, a press at 50 puts the left edge at 40, and
        // one at 195 stops at 180. The length check above keeps the lower limit below the upper
        // one, as std::clamp requires.
        const int32_t left = std::clamp(point.x - length / 2, m_track.left, m_track.right - length);
        m_thumb = CRectV(left, m_track.top, left + length, m_track.bottom);
    } else {
        const int32_t length = image.y;
        if (length >= m_track.Height()) return;
        const int32_t top = std::clamp(point.y - length / 2, m_track.top, m_track.bottom - length);
        m_thumb = CRectV(m_track.left, top, m_track.right, top + length);
    }
}

void CGrobPowerMeter::ValueFromThumb()
{
    const CPointV image = GIDX_GetImageSize(kThumbImage);
    double value;
    if (m_horizontal) {
        const int32_t span = m_track.right - image.x - m_track.left;
        if (span <= 0) return;  // squeezed: no position means a value
        // The inverse of UpdateThumb: with 180 pixels of travel and a maximum of 200, a thumb 45
        // pixels in means 50.
        value = double(m_thumb.left - m_track.left) * m_maximum / span;
    } else {
        const int32_t span = m_track.bottom - image.y - m_track.top;
        if (span <= 0) return;
        // Measured between the two bottom edges, so a thumb resting on the track's bottom means 0.
        value = double(m_track.bottom - m_thumb.bottom) * m_maximum / span;
    }
    const float stored = std::clamp(float(value), 0.0f, m_maximum);
    if (std::fabs(stored - m_value) <= 0.01f) return;
    // UpdateThumb is not called after this: the thumb is the source here, and rounding back from
    // the value could shift it by a pixel.
    m_value = stored;
    if (m_owner) m_owner->OnValueChanged(this);
}

// ---- levels ----

void CGrobPowerMeter::OnTick(const CGrobTickInfo& /*tick*/)
{
    // SetLevels raises the flag itself, so it is cleared afterwards; left up, it would stop the
    // decay after one step. Bars at 30 reach 0 after six ticks without an update.
    if (!m_levelArrived) SetLevels(0, 0);
    m_levelArrived = 0;
}

// ---- painting ----

void CGrobPowerMeter::PaintBar(CDrawDC& dc, const CRectV& bar, int32_t level, const CRectV& clip)
{
    if (bar.IsEmpty() || level <= 0) return;
    const DrawColour c1 = GIDX_GetColour(kMeterColour1), c2 = GIDX_GetColour(kMeterColour2),
                     c3 = GIDX_GetColour(kMeterColour3);
    DrawColour separator, unused1, unused2;
    // Only the separator colour is wanted; the other two are there because the call fills three.
    GetColours(separator, unused1, unused2);
    CRectV filled = bar, normal = bar, hot = bar, paint;
    if (m_horizontal) {
        const int32_t length = bar.Width();
        // A bar of 200 at level 90 is filled for 180 pixels, and its hot zone starts at 160. Each
        // gradient call gets its whole zone, with paint as the part to draw, so that a colour
        // belongs to a place on the bar and not to the current level.
        filled.right = bar.left + length * level / 100;
        normal.right = hot.left = bar.left + length * 80 / 100;
        if (paint.IntersectionOf(filled, normal) && paint.IntersectWith(clip))
            Draw_GradientRectRange(normal, dc, paint, c1, c2, kGradientHorizontal, 0.8f, 0.2f);
        if (paint.IntersectionOf(filled, hot) && paint.IntersectWith(clip))
            Draw_GradientRect(hot, dc, paint, c2, c3, kGradientHorizontal);
        // The separators are one pixel wide and stop where the filling stops; the vertical bar
        // counts them from its bottom, where its filling begins.
        for (int32_t x = bar.left + kSeparatorStep; x < filled.right; x += kSeparatorStep)
            if (paint.IntersectionOf(CRectV(x, bar.top, x + 1, bar.bottom), clip)) Draw_FillRect(separator, dc, paint);
    } else {
        // Filled from the bottom: the gradients run the other way, their split mirrored.
        const int32_t length = bar.Height();
        filled.top = bar.bottom - length * level / 100;
        normal.top = hot.bottom = bar.bottom - length * 80 / 100;
        if (paint.IntersectionOf(filled, normal) && paint.IntersectWith(clip))
            Draw_GradientRectRange(normal, dc, paint, c2, c1, kGradientVertical, 0.2f, 0.8f);
        if (paint.IntersectionOf(filled, hot) && paint.IntersectWith(clip))
            Draw_GradientRect(hot, dc, paint, c3, c2, kGradientVertical);
        for (int32_t y = bar.bottom - kSeparatorStep; y >= filled.top; y -= kSeparatorStep)
            if (paint.IntersectionOf(CRectV(bar.left, y, bar.right, y + 1), clip)) Draw_FillRect(separator, dc, paint);
    }
}

void CGrobPowerMeter::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV area;
    // A disabled meter paints neither bars nor thumb.
    if (!IsEnabled() || !area.IntersectionOf(GetRect(), m_track) || !area.IntersectWith(clip)) return;
    CClipRegion clipped(&dc, area);
    PaintBar(dc, m_bars[0], m_levels[0], area);
    PaintBar(dc, m_bars[1], m_levels[1], area);
    const CRectV& r = GetRect();
    CRectV line;
    // The bars lie two pixels apart, and each pass fills one of those two lines with its own
    // centre colour.
    for (int32_t i = 0; i < 2; ++i) {
        const CRectV edge = m_horizontal ? CRectV(r.left + 1, m_bars[0].bottom + i, area.right, m_bars[0].bottom + i + 1)
                                         : CRectV(m_bars[0].right + i, r.top + 1, m_bars[0].right + i + 1, area.bottom);
        if (line.IntersectionOf(edge, area)) Draw_FillRect(m_centreColours[i], dc, line);
    }
    // Drawn last so that the thumb covers the bars and the centre lines; its focus picture takes
    // precedence over the hover one.
    if (!m_thumb.IsEmpty()) {
        const int32_t image = IsFocus() ? kThumbFocusImage : m_hovered ? kThumbHoverImage : kThumbImage;
        SkinPicture_DrawCentred(dc, m_thumb, image);
    }
}

// ---- mouse ----

CStr CGrobPowerMeter::ValueTooltip() const
{
    CStr text;
    // The cast cuts the fraction off, so 79.6 reads as 79%.
    text.Format(m_volumeMode ? u"Volume %d%%" : u"Video Brightness %d%%", int32_t(m_value));
    return text;
}

void CGrobPowerMeter::OnLButtonDown(CGrobMouseEvent& event)
{
    if (event.shift || event.control) {
        event.unhandled = 1;
        return;
    }
    m_pressed = 1;
    MoveThumbTo(event.clientPoint);
    ValueFromThumb();
    // Tested after the thumb has jumped to the press, so a press on the bare track can turn
    // straight into a drag.
    if (m_thumb.Contains(event.clientPoint.x, event.clientPoint.y)) {
        m_dragging = 1;
        SetCapture();
    }
    event.tooltipText = ValueTooltip();
    event.tooltipAtOnce = 1;
    InvalidateAll();
}

void CGrobPowerMeter::OnLButtonUp(CGrobMouseEvent& /*event*/)
{
    m_pressed = 0;
    if (!m_dragging) return;
    m_dragging = 0;
    ReleaseCapture();
    InvalidateAll();
}

void CGrobPowerMeter::OnMouseMove(CGrobMouseEvent& event)
{
    const CPointV& p = event.clientPoint;
    if (m_dragging) {
        MoveThumbTo(p);
        ValueFromThumb();
        InvalidateAll();
    }
    const int32_t hovered = m_track.Contains(p.x, p.y) ? 1 : 0;
    if (hovered != m_hovered) {
        m_hovered = hovered;
        InvalidateAll();
    }
    // Comes after ValueFromThumb, so the text already shows the value of this move.
    if (m_pressed) {
        event.tooltipText = ValueTooltip();
        event.tooltipAtOnce = 1;
    }
}

void CGrobPowerMeter::OnMouseLeave()
{
    if (!m_hovered && !m_pressed) return;
    m_hovered = 0;
    m_pressed = 0;
    InvalidateAll();
}

void CGrobPowerMeter::BuildMenu(CPopupMenu& menu) const
{
    menu.AppendItem(kCmdRestoreDefault, u"Restore to default");
    for (const MaxChoice& row : kMaxChoices) {
        // Brightness mode is left with the rows for 100 and 200. A maximum such as 150, set
        // through SetMax, leaves every row unchecked.
        if (!(m_volumeMode ? row.volume : row.brightness)) continue;
        CStr text;
        text.Format(m_volumeMode ? u"Max Volume of %d%%" : u"Max Brightness of %d%%", row.maximum);
        menu.AppendItem(row.command, text.GetString());
        if (std::fabs(float(row.maximum) - m_maximum) <= 0.01f) menu.CheckItem(row.command, true);
    }
}

void CGrobPowerMeter::RunMenuCommand(int32_t command)
{
    if (command == kCmdRestoreDefault) {
        // 100 fits under whatever maximum is set, as none goes below kMaxLow; the maximum itself
        // stays as chosen.
        SetValueNotify(100.0f);
        return;
    }
    for (const MaxChoice& row : kMaxChoices) {
        // The mode is tested again, so a command that this mode's menu does not offer changes
        // nothing.
        if (row.command != command || !(m_volumeMode ? row.volume : row.brightness)) continue;
        // Stored before SetValueNotify, which limits the value and places the thumb by it. Going
        // from 400 to 200 with a value of 300 ends at 200.
        m_maximum = float(row.maximum);
        SetValueNotify(std::min(m_value, m_maximum));
        return;
    }
}

void CGrobPowerMeter::OnRButtonUp(CGrobMouseEvent& event)
{
    if (!GetWindow()) return;
    CPopupMenu menu;
    BuildMenu(menu);
    if (const int32_t command = menu.TrackFor(this, event.screenPoint)) RunMenuCommand(command);
}

// ---- keys ----

bool CGrobPowerMeter::OnKeyDown(CGrobKeyEvent& event)
{
    if (event.character || !IsFocus()) return false;
    float value;
    switch (uint32_t(event.key)) {
    case kVkBack:
    case kVkLeft:
    case kVkDown: value = m_value - 1.0f; break;
    case kVkUp:
    case kVkRight: value = m_value + 1.0f; break;
    case kVkPrior: value = m_value + 5.0f; break;
    case kVkNext: value = m_value - 5.0f; break;
    case kVkHome: value = 0.0f; break;
    case kVkEnd: value = m_maximum; break;
    default: return false;
    }
    // The steps above need no limits of their own: Page Up at 98 with a maximum of 100 asks for
    // 103 and gets 100.
    SetValueNotify(value);
    return true;
}

}  // namespace velmor
