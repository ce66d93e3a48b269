/*
 * Turns presses, drags, held buttons and keys into a position from 0 to the maximum, and draws the
 * bar. Presses, repeats, keys and fine drags end in SetPos, which clamps, lays out the thumb,
 * repaints and then tells the listener; a coarse drag places the thumb itself and derives the
 * position from it. SetPlacement sets the arrows and the track that LayoutThumb builds on. A press
 * sets flags that OnMouseMove and OnTick act on until OnLButtonUp clears them.
 */
#include "toolkit/GrobScrollBar.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/CritSection.h"
#include "platform/window/WinKeys.h"
#include "platform/window/Window.h"
#include "shell/skin/GuiMgr.h"
#include "shell/skin/PictureDraw.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/GrobHost.h"
#include "toolkit/draw/ClipRegion.h"
#include "toolkit/draw/DrawHelpers.h"
#include "toolkit/draw/GdipShapes.h"

namespace velmor {
namespace {

constexpr int32_t kThumbFactor = 28;
constexpr int32_t kMinThumb = 18;
constexpr int32_t kFinePixelRatio = 5;
constexpr int32_t kFineStep = 3;
constexpr int32_t kCaptureDistance = 2;
constexpr double kTickSeconds = 0.05;
constexpr double kRepeatAfter = 0.5;
constexpr int32_t kGripMinThumb = 20;

void DrawImageCentred(CDrawDC& dc, int32_t index, const CRectV& rect, bool enabled)
{
    CCritSection* section = GIDX_GetImageLock();
    if (!section) return;
    CCritLock lock(*section);  // the picture stays while it is drawn
    SkinImage* image = GIDX_GetImage(index, false);
    if (image->failed || !image->picture) return;
    int32_t w = image->picture->GetWidth(), h = image->picture->GetHeight();
    CRectV dest = CRectV::FromXYWH(rect.left + (rect.Width() - w) / 2, rect.top + (rect.Height() - h) / 2, w, h);
    GIDX_DrawImageAlpha(*image->picture, dc, CRectV(0, 0, w, h), dest, enabled);
}

}  // namespace

CGrobScrollBar::CGrobScrollBar(CGrob* parent, bool horizontal, bool fineStyle, CGrobScrollListener* listener)
    : CGrob(parent, true), m_horizontal(horizontal), m_fineStyle(fineStyle), m_listener(listener)
{
}

int32_t CGrobScrollBar::ThumbLength(int32_t maximum, int32_t trackLength)
{
    if (maximum <= 0) return trackLength;
    // The thumb's share of the track shrinks as the maximum grows: on a track of 200, a maximum of
    // 28 gives 28 / 56 * 200 = 100, and 972 gives 5, which is then raised to 18.
    int32_t length = int32_t(float(kThumbFactor) / float(double(maximum) + kThumbFactor) * float(trackLength));
    // The upper limit is applied last and wins: a track of 15 gets a thumb of 13, not 18.
    return std::min(std::max(length, kMinThumb), trackLength - 2);
}

void CGrobScrollBar::Notify(bool increased)
{
    if (m_listener) m_listener->OnScrollChanged(this, increased);
}

void CGrobScrollBar::SetRange(int32_t maximum, bool notify)
{
    maximum = std::max(maximum, 0);
    if (maximum == m_maximum) return;
    // Stored before SetPos, which clamps against it.
    m_maximum = maximum;
    if (m_position > maximum) SetPos(maximum, notify);
    // The thumb depends on the maximum too, so it is laid out again even when the position stays.
    LayoutThumb();
    InvalidateAll();
}

void CGrobScrollBar::SetPos(int32_t position, bool notify)
{
    position = std::clamp(position, 0, m_maximum);
    if (position == m_position) return;
    bool increased = position > m_position;
    m_position = position;
    LayoutThumb();
    InvalidateAll();
    // The listener is told last, so it reads the new position and thumb from the bar.
    if (notify) Notify(increased);
}

void CGrobScrollBar::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    const CRectV& r = GetRect();
    if (m_horizontal) {
        int32_t width = GIDX_GetImageSize(6).x;
        // When the bar is too short for both arrows the first takes its room before the second,
        // and the track between them becomes empty.
        m_arrow1.Set(r.left, r.top, std::min(r.left + width, r.right), r.bottom);
        m_arrow2.Set(std::max(r.right - width, m_arrow1.right), r.top, r.right, r.bottom);
        m_track.Set(m_arrow1.right, r.top, m_arrow2.left, r.bottom);
    } else {
        int32_t height = GIDX_GetImageSize(7).y;
        m_arrow1.Set(r.left, r.top, r.right, std::min(r.top + height, r.bottom));
        m_arrow2.Set(r.left, std::max(r.bottom - height, m_arrow1.bottom), r.right, r.bottom);
        m_track.Set(r.left, m_arrow1.bottom, r.right, m_arrow2.top);
    }
    LayoutThumb();
}

void CGrobScrollBar::LayoutThumb()
{
    // With nothing to scroll the thumb fills the track; this also keeps the division below from a
    // zero maximum.
    if (m_maximum <= 0) {
        m_thumb = m_track;
        return;
    }
    int32_t length = TrackLength();
    int32_t thumb = ThumbLength(m_maximum, length);
    // The position is scaled to the free travel, not to the whole track. With maximum 100,
    // position 50 and a track of 200 from 0, the thumb is 43 long, the travel 157 and the start
    // 78.
    int32_t start = TrackStart() + int32_t(float(m_position) / float(m_maximum) * float(length - thumb));
    int32_t end = start + thumb;
    if (m_horizontal)
        m_thumb.Set(start, m_track.top + 1, end, m_track.bottom - 2);
    else
        m_thumb.Set(m_track.left + 1, start, m_track.right - 1, end);
    // Along the axis the thumb stays within the track.
    if (m_horizontal) {
        m_thumb.left = std::max(m_thumb.left, m_track.left);
        m_thumb.right = std::min(m_thumb.right, m_track.right);
    } else {
        m_thumb.top = std::max(m_thumb.top, m_track.top);
        m_thumb.bottom = std::min(m_thumb.bottom, m_track.bottom);
    }
    // Fine dragging is offered when a pixel of travel stands for more than five units. On a track
    // of 200 with a thumb of 18 the travel is 182, so a maximum of 1000 qualifies (910 < 1000) and
    // 900 does not.
    m_fineCapable = m_fineStyle && int64_t(length - thumb) * kFinePixelRatio < m_maximum;
}

void CGrobScrollBar::OnLButtonDown(CGrobMouseEvent& event)
{
    const CPointV& p = event.clientPoint;
    if (m_arrow1.Contains(p.x, p.y)) {
        m_heldTime = 0.0;
        // A second press on an arrow that is still down only restarts the hold time; it makes no
        // extra step.
        if (m_arrow1Pressed) return;
        m_arrow1Pressed = 1;
        InvalidateAll();
        SetPos(m_position - m_line, true);
    } else if (m_arrow2.Contains(p.x, p.y)) {
        m_heldTime = 0.0;
        if (m_arrow2Pressed) return;
        m_arrow2Pressed = 1;
        InvalidateAll();
        SetPos(m_position + m_line, true);
    } else if (m_thumb.Contains(p.x, p.y)) {
        m_dragging = 1;
        m_captureTaken = 0;
        m_pressPoint = p;
        // Remembering where the thumb was gripped keeps that point under the pointer during the
        // drag.
        m_grabOffset = Along(p) - ThumbStart();
    } else if (m_track.Contains(p.x, p.y)) {
        m_heldTime = 0.0;
        if (Along(p) >= ThumbEnd()) {
            m_pageForward = 1;
            SetPos(m_position + m_page, true);
        } else {
            m_pageBack = 1;
            SetPos(m_position - m_page, true);
        }
    }
}

void CGrobScrollBar::OnLButtonUp(CGrobMouseEvent& /*event*/)
{
    // Only a capture that this drag took is released.
    if (m_captureTaken && GetCapture()) ReleaseCapture();
    if (m_arrow1Pressed || m_arrow2Pressed) InvalidateAll();
    m_arrow1Pressed = m_arrow2Pressed = 0;
    m_dragging = m_captureTaken = 0;
    m_pageBack = m_pageForward = 0;
    m_fineMode = 0;
}

void CGrobScrollBar::MovePointerToThumb()
{
    CGrobHostWindow* window = GetWindow();
    if (!window) return;
    WinPoint point{(m_thumb.left + m_thumb.right) / 2, (m_thumb.top + m_thumb.bottom) / 2};
    if (Win_ClientToScreen(window->GetWindowId(), point)) Win_SetCursorPos(point.x, point.y);
}

void CGrobScrollBar::OnMouseMove(CGrobMouseEvent& event)
{
    if (!m_dragging) return;
    const CPointV& p = event.clientPoint;
    if (!m_captureTaken) {
        // A press that has moved less than two pixels is not yet a drag, so a plain click on the
        // thumb leaves the position alone.
        if (std::abs(Along(p) - Along(m_pressPoint)) < kCaptureDistance) return;
        SetCapture();
        m_captureTaken = 1;
    }
    bool control = event.control != 0;
    bool moveThumb = true;
    if (m_fineCapable) {
        // Fine mode measures from the pointer and position at the moment Ctrl goes down, so
        // entering it causes no jump. On leaving it the pointer has drifted off the thumb and is
        // put back on it.
        if (!m_fineMode && control) {
            m_fineMode = 1;
            m_fineStart = p;
            m_finePosition = m_position;
        } else if (m_fineMode && !control) {
            m_fineMode = 0;
            MovePointerToThumb();
            // The pointer now sits on the thumb's centre: the next move drags from there.
            m_grabOffset = (ThumbEnd() - ThumbStart()) / 2;
            moveThumb = false;
        }
    }
    if (m_fineMode) {
        // Seven pixels past the start add 21, so 500 becomes 521; SetPos clamps the result and
        // moves the thumb.
        SetPos(m_finePosition + kFineStep * (Along(p) - Along(m_fineStart)), true);
    } else if (moveThumb) {
        int32_t travel = TrackLength() - (ThumbEnd() - ThumbStart());
        // The travel is floored at 0 because std::clamp needs its lower bound not to exceed the
        // upper one.
        int32_t start = std::clamp(Along(p) - m_grabOffset, TrackStart(), TrackStart() + std::max(travel, 0));
        int32_t length = ThumbEnd() - ThumbStart();
        if (m_horizontal)
            m_thumb.Set(start, m_thumb.top, start + length, m_thumb.bottom);
        else
            m_thumb.Set(m_thumb.left, start, m_thumb.right, start + length);
        // Rounding here makes up for the truncation in LayoutThumb: a start of 78 on a travel of
        // 157 gives 100 * 78 / 157 = 49.7 and so position 50 again. The thumb itself stays at the
        // dragged pixel.
        int32_t old = m_position;
        // A thumb as long as the track has no travel: the position stays.
        if (travel > 0) m_position = int32_t(std::lround(double(m_maximum) * (start - TrackStart()) / travel));
        Notify(m_position > old);
        InvalidateAll();
    }
    if (CGrobHostWindow* window = GetWindow())
        Win_SetCursor(window->GetWindowId(), GIDX_GetCursor(m_fineMode ? kFineCursor : kNormalCursor));
    if (m_fineCapable && !control) event.tooltipText = u"Press the [CTRL] key for fine adjustment";
}

void CGrobScrollBar::OnTick(const CGrobTickInfo& tick)
{
    // Hold time is counted in ticks of a fixed length, not read from a clock. A press resets it to
    // 0, so the first repeat comes on the eleventh tick.
    m_heldTime += kTickSeconds;
    if (m_heldTime <= kRepeatAfter) return;
    if (m_arrow1Pressed) {
        SetPos(m_position - m_line, true);
    } else if (m_arrow2Pressed) {
        SetPos(m_position + m_line, true);
    } else if (m_pageBack || m_pageForward) {
        // Paging goes on only while the pointer is still beyond the thumb on the side first
        // pressed, so the thumb stops at the pointer instead of jumping back and forth around it.
        const CPointV& p = tick.GetClientCursor();
        if (!m_track.Contains(p.x, p.y)) return;
        if (m_pageBack && Along(p) < ThumbStart()) SetPos(m_position - m_page, true);
        if (m_pageForward && Along(p) >= ThumbEnd()) SetPos(m_position + m_page, true);
    }
}

bool CGrobScrollBar::OnKeyDown(CGrobKeyEvent& event)
{
    if (event.character || !IsFocus()) return false;
    // The two factors multiply: a line of 1 with both control and previousState set moves 100.
    // Page steps below are not scaled.
    int32_t step = m_line * (event.control ? 10 : 1) * (event.previousState ? 10 : 1);
    int32_t sign = m_horizontal ? 1 : -1;  // Up and Page Up grow a horizontal bar
    switch (uint32_t(event.key)) {
    case kVkBack:
    case kVkLeft: SetPos(m_position - step, true); return true;
    case kVkRight: SetPos(m_position + step, true); return true;
    case kVkUp: SetPos(m_position + sign * step, true); return true;
    case kVkDown: SetPos(m_position - sign * step, true); return true;
    case kVkPrior: SetPos(m_position + sign * m_page, true); return true;
    case kVkNext: SetPos(m_position - sign * m_page, true); return true;
    case kVkHome: SetPos(0, true); return true;
    case kVkEnd: SetPos(m_maximum, true); return true;
    default: return false;
    }
}

bool CGrobScrollBar::OnKeyUp(CGrobKeyEvent& event)
{
    // Letting Ctrl go moves the pointer to the thumb at once. Fine mode itself ends in the next
    // OnMouseMove without Ctrl, or in OnLButtonUp.
    if (!event.character && IsFocus() && !event.control && m_fineMode) MovePointerToThumb();
    return false;
}

void CGrobScrollBar::Paint(CDrawDC& dc, const CRectV& clip)
{
    const CRectV& rect = GetRect();
    CRectV meet;
    if (!meet.IntersectionOf(rect, clip)) return;
    CClipRegion region(&dc, meet);
    Draw_GradientRect(rect, dc, meet, GIDX_GetColour(6), GIDX_GetColour(7),
                      m_horizontal ? kGradientVertical : kGradientHorizontal);
    Draw_FrameRect(1, dc, m_track, GIDX_GetColour(8), false);
    bool enabled = IsEnabled();
    if (m_horizontal) {
        DrawImageCentred(dc, m_arrow1Pressed ? 8 : 6, m_arrow1, enabled);
        DrawImageCentred(dc, m_arrow2Pressed ? 9 : 10, m_arrow2, enabled);
    } else {
        DrawImageCentred(dc, m_arrow1Pressed ? 11 : 7, m_arrow1, enabled);
        DrawImageCentred(dc, m_arrow2Pressed ? 12 : 13, m_arrow2, enabled);
    }
    // A disabled bar shows its dimmed arrows and the track, but no thumb.
    if (!enabled) return;
    bool focus = IsFocus();
    // The thumb takes three neighbouring colours, 9 to 11 with the focus and 12 to 14 without.
    int32_t base = focus ? 9 : 12;
    Gdip_FillRoundRect(50, dc, m_thumb, 1, false, GIDX_GetColour(base + 2), GIDX_GetColour(base),
                       GIDX_GetColour(base + 1), m_horizontal != 0);
    int32_t length = ThumbEnd() - ThumbStart();
    if (length <= kGripMinThumb) return;
    DividerRequest grip;
    grip.target = &dc;
    grip.kind = m_horizontal ? 1 : kDividerHorizontal;  // bars across the axis
    grip.colours[0] = GIDX_GetColour(focus ? 17 : 15);
    grip.colours[1] = GIDX_GetColour(focus ? 18 : 16);
    int32_t centre = (ThumbStart() + ThumbEnd()) / 2;
    for (int32_t i = 0; i < 4; ++i) {
        // Four bars, each two pixels wide with one pixel between them: a centre of 100 puts them
        // at 95, 98, 101 and 104.
        int32_t at = centre - 5 + i * 3;
        if (m_horizontal) {
            int32_t quarter = m_thumb.Height() / 4;
            grip.full.Set(at, m_thumb.top + quarter, at + 2, m_thumb.bottom - quarter);
        } else {
            int32_t quarter = m_thumb.Width() / 4;
            grip.full.Set(m_thumb.left + quarter, at, m_thumb.right - quarter, at + 2);
        }
        if (grip.paint.IntersectionOf(grip.full, meet)) GuiMgr_DrawDivider(grip);
    }
}

}  // namespace velmor
