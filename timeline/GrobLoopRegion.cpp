/*
 * Draws a ruler with time or beat marks and the loop region on it, and handles loop edits,
 * scrubbing and the ruler's menu. OnLButtonDown sorts a press into a scrub from the play marker,
 * the drag of an edge or a move of the whole loop. A running drag changes only m_dragStart and
 * m_dragEnd, which painting and the tooltip read while m_drag is set; EndDrag snaps them and
 * writes them to the document through StoreLoop. The track area converts between columns and
 * times, so ruler and lanes share one mapping. Document events merely invalidate the ruler.
 */
#include "timeline/GrobLoopRegion.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/Timeline.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/TimeValues.h"
#include "mixdoc/ClipParts.h"
#include "mixdoc/Clipboard.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "platform/draw/DrawDevice.h"
#include "platform/post/WindowPost.h"
#include "platform/window/WinKeys.h"
#include "platform/window/WinMessages.h"
#include "platform/window/Window.h"
#include "shell/skin/SkinGraphics.h"
#include "timeline/GrobTrackArea.h"
#include "timeline/ScratchMix.h"
#include "timeline/TrackSkin.h"
#include "toolkit/GrobHost.h"
#include "toolkit/GrobSprite.h"
#include "toolkit/PopupMenu.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/DrawHelpers.h"

namespace velmor {

namespace {

// In seconds of mix time, which makes 8 hours. The time ruler counts in times divided by the tempo
// and divides this limit likewise.
constexpr double kMaxTime = 28800.0;
// A loop no longer than this after snapping counts as collapsed.
constexpr double kTolerance = 0.0001;
constexpr int32_t kDocEvents[] = {kSpecEvtDocRebuilt, kSpecEvtDocRestored, kSpecEvtZoom, kSpecEvtRanges,
                                  kSpecEvtRateFactor};
constexpr int32_t kLabelTickHeight = 6;
constexpr int32_t kTickHeight = 3;
// Ticks drawn in one paint at most: more than a column each of the widest window.
constexpr int32_t kMaxTicks = 1 << 16;

// The skin colours of a ruler: its gradient and frame, then the loop's.
constexpr int32_t kTimeColours[6] = {kSkinRulerTop, kSkinRulerBottom, kSkinRulerFrame,
                                     kSkinLoopTop,  kSkinLoopBottom,  kSkinLoopFrame};
// Same order as kTimeColours, since PaintBands takes the first three for the ruler and the last
// three for the loop.
constexpr int32_t kBeatColours[6] = {kSkinBeatRulerTop, kSkinBeatRulerBottom, kSkinBeatRulerFrame,
                                     kSkinBeatLoopTop,  kSkinBeatLoopBottom,  kSkinBeatLoopFrame};

// The result is used as a divisor, so a rate of zero or below counts as 1.
double Tempo(const CTimeline* mix)
{
    const double rate = mix->GetRateFactor();
    return rate > 0.0 ? rate : 1.0;
}

}  // namespace

// The play marker: a skin picture standing on the ruler's bottom edge at the play
// position, cut to the ruler's width, drawn over the tree like the cursor line.
class CGrobLoopRegion::CPlayMarker : public CGrobSprite {
public:
    explicit CPlayMarker(CGrobLoopRegion* owner) : m_owner(owner) { m_owner->AddSprite(this); }
    ~CPlayMarker() override { m_owner->RemoveSprite(this); }

    CRectV GetRect() override { return m_rect; }
    // Works the rectangle out afresh each time. It is emptied first, so every early return leaves
    // a marker that Paint skips.
    void Advance() override
    {
        m_rect.SetEmpty();
        m_clipSide = 0;
        if (!m_owner->IsShown()) return;
        const CRectV& ruler = m_owner->CGrob::GetRect();
        const CPointV size = GIDX_GetImageSize(kSkinImagePlayMarker);
        const int32_t x = m_owner->m_area->TimeToX(m_owner->m_document->GetPlayPosition(), kTimeToXDown);
        // A position up to two columns left of the ruler still shows the marker, cut at that side.
        if (x < ruler.left - 2 || x > ruler.right || size.x <= 0) return;
        // The right edge is the left edge plus the full width, which keeps odd widths whole: a
        // picture 11 wide at x 100 covers 95 to 106.
        CRectV r(x - size.x / 2, std::max(ruler.top, ruler.bottom - size.y), x - size.x / 2 + size.x, ruler.bottom);
        if (r.left < ruler.left) {
            r.left = ruler.left;
            m_clipSide = 1;
        } else if (r.right > ruler.right) {
            r.right = ruler.right;
            m_clipSide = 2;
        }
        if (r.left < r.right) m_rect = r;
    }
    void Paint(CDrawDC& dc) override
    {
        // Pressed wins over hovered when both are set.
        if (m_rect.IsEmpty()) return;
        const int32_t image = m_pressed ? kSkinImagePlayMarkerPressed
                              : m_hover ? kSkinImagePlayMarkerHover
                                        : kSkinImagePlayMarker;
        GIDX_DrawImage(m_rect, image, dc, m_clipSide, false, false);
    }
    bool HitTest(const CPointV& p) const { return m_rect.Contains(p.x, p.y); }

    CGrobLoopRegion* m_owner;
    CRectV m_rect;
    int32_t m_hover = 0;
    int32_t m_pressed = 0;
    int32_t m_clipSide = 0;  // 1 cut at the left, 2 at the right
};

CGrobLoopRegion::CGrobLoopRegion(CGrob* parent, CGrobTrackArea* area, CTimeline* document)
    : CGrob(parent, true), CSpecListener(SpecAffinity::Ui), m_document(document), m_area(area)
{
    // This id goes along with the mix that CopyLoopToClipboard puts on the clipboard.
    m_id.Generate();
    m_marker = std::make_unique<CPlayMarker>(this);
    for (int32_t code : kDocEvents) m_document->Subscribe(code, this);
}

CGrobLoopRegion::~CGrobLoopRegion()
{
    // A scrub still running has hidden the pointer and switched the document to scrubbing; both
    // must be undone while the document can still be reached.
    if (m_scrubbing) EndScrub();
    {
        // Threads notify under the document's sections: holding them waits out a delivery.
        CSpecLock lock(kSpecLockBoth, m_document);
        m_document->Unsubscribe(this);
    }
    // The marker's destructor calls RemoveSprite on this object, so it has to go while the ruler
    // is still whole.
    m_marker.reset();
}

void CGrobLoopRegion::OnSpecEvent(const CSpecEvent* /*event*/) { InvalidateAll(); }

void CGrobLoopRegion::SetScrollPosition(int32_t x)
{
    if (x == m_scroll) return;
    m_scroll = x;
    InvalidateAll();
}

void CGrobLoopRegion::SetRulerMode(int32_t mode)
{
    // Any value other than kBeatRuler becomes kTimeRuler, which also covers whatever Serialize
    // reads.
    mode = mode == kBeatRuler ? kBeatRuler : kTimeRuler;
    if (mode == m_rulerMode) return;
    m_rulerMode = mode;
    InvalidateAll();
}

CRectV CGrobLoopRegion::GetMarkerRect() const { return m_marker->m_rect; }
bool CGrobLoopRegion::IsMarkerHovered() const { return m_marker->m_hover != 0; }
bool CGrobLoopRegion::IsMarkerPressed() const { return m_marker->m_pressed != 0; }

// ---- mapping ----

double CGrobLoopRegion::TimeAt(int32_t x) const { return m_area->XToTime(x); }

// EdgeAt and PaintBands both map through here, so the edge that can be grabbed lies where it is
// drawn.
void CGrobLoopRegion::LoopColumns(double start, double end, int32_t& xs, int32_t& xe) const
{
    xs = m_area->TimeToX(start, kTimeToXDown);
    xe = m_area->TimeToX(end, kTimeToXUp);
}

// Gives 0 for the start edge, 1 for the end edge and -1 for neither or for an empty loop. The end
// is tested first, so it wins where a narrow loop makes the two zones overlap. The 64-bit sums
// cannot overflow for columns near the int32_t limits.
int32_t CGrobLoopRegion::EdgeAt(int32_t x) const
{
    if (m_document->GetLoopEnd() <= m_document->GetLoopStart()) return -1;
    int32_t xs = 0, xe = 0;
    LoopColumns(m_document->GetLoopStart(), m_document->GetLoopEnd(), xs, xe);
    const int64_t px = x;
    if (px < int64_t(xs) - kEdgeOutside || px > int64_t(xe) + kEdgeOutside) return -1;
    if (px > int64_t(xe) - kEdgeInside) return 1;
    if (px < int64_t(xs) + kEdgeInside) return 0;
    return -1;
}

// ---- loop edits ----

void CGrobLoopRegion::StoreLoop(double start, double end)
{
    CSpecLock lock(kSpecLockBoth, m_document);
    m_document->SetLoopRegion(start, end);
}

// A start set beyond the end pushes the end along instead of swapping the two: with a loop from 4
// to 8 and a new start at 10, the end becomes 10 and then moves out by the minimum length. Without
// a loop the end begins at the unsnapped time t.
void CGrobLoopRegion::SetLoopStart(double t)
{
    const double snapped = m_document->GetSnapToGridFlag() ? m_document->SnapTime(t) : t;
    const bool hasLoop = m_document->GetLoopEnd() > m_document->GetLoopStart();
    const double start = snapped;
    double end = hasLoop ? std::max(m_document->GetLoopEnd(), snapped) : t;
    // Four columns' worth of time, not the time at column four: that adds the mix start.
    end = std::max(end, start + m_area->PixelsToDuration(kMinLoopColumns));
    StoreLoop(start, end);
}

// The counterpart of SetLoopStart. An end set before the start pulls the start along: with a loop
// from 4 to 8 and a new end at 3, the start becomes 3. The minimum length is then added on the
// end's side, so the end lands later than 3.
void CGrobLoopRegion::SetLoopEnd(double t)
{
    const double snapped = m_document->GetSnapToGridFlag() ? m_document->SnapTime(t) : t;
    const bool hasLoop = m_document->GetLoopEnd() > m_document->GetLoopStart();
    double end = snapped;
    const double start = hasLoop ? std::min(m_document->GetLoopStart(), snapped) : t;
    end = std::max(end, start + m_area->PixelsToDuration(kMinLoopColumns));
    StoreLoop(start, end);
}

// ---- drags ----

void CGrobLoopRegion::BeginDrag(int32_t kind, double start, double end)
{
    // The document keeps its old loop for the whole drag; only the copies held here move.
    m_drag = kind;
    m_dragStart = start;
    m_dragEnd = end;
    SetCapture();
    m_document->Notify(kViewEvtLoopDragStart);
}

void CGrobLoopRegion::MoveDrag(int32_t x)
{
    const double t = TimeAt(x);
    const double mixStart = m_document->GetMixStart(), mixEnd = m_document->GetMixEnd();
    if (m_drag == kDragMove) {
        const double length = m_dragEnd - m_dragStart;
        // m_grabOffset is the distance from the loop's start to the point that was pressed, so the
        // loop does not jump to the pointer.
        double start = t - m_grabOffset;
        double end = start + length;
        // Both ends shift by the same amount to keep the length: in a mix starting at 0, a loop of
        // -1 to 3 becomes 0 to 4.
        if (start < mixStart) {
            end += mixStart - start;
            start = mixStart;
        }
        if (end > mixEnd) {
            start -= end - mixEnd;
            end = mixEnd;
        }
        m_dragStart = start;
        m_dragEnd = end;
    } else {
        if (m_dragEdge == 0) {
            // With a loop from 4 to 8, dragging the start to 9 gives 8 to 9, and the end is the
            // edge in hand.
            if (t < m_dragEnd) {
                m_dragStart = t;
            } else {
                // Past the other edge: the edges swap and the end is dragged from now on.
                m_dragStart = m_dragEnd;
                m_dragEnd = t;
                m_dragEdge = 1;
            }
        } else {
            if (t > m_dragStart) {
                m_dragEnd = t;
            } else {
                // The mirrored swap: dragging the end of 4 to 8 down to 3 gives 3 to 4 with the
                // start in hand. The old start must be copied to the end before it is overwritten.
                m_dragEnd = m_dragStart;
                m_dragStart = t;
                m_dragEdge = 0;
            }
        }
        // Limited after the swap, so it does not matter which edge is being dragged.
        m_dragStart = std::max(m_dragStart, mixStart);
        m_dragEnd = std::min(m_dragEnd, mixEnd);
        ShowCursor(kSkinCursorResizeHorizontal);
    }
    m_document->Notify(kViewEvtLoopDragMove);
    InvalidateAll();
}

void CGrobLoopRegion::EndDrag()
{
    // OnLButtonUp calls this for every release, including those after a scrub or a press that
    // began no drag.
    if (m_drag == kDragNone) return;
    m_area->EndAutoScroll();
    if (GetCapture() == this) ReleaseCapture();
    double start = m_dragStart, end = m_dragEnd;
    // Snapping waits for the release, so the edges follow the pointer freely until then.
    if (m_document->GetSnapToGridFlag()) {
        start = m_document->SnapTime(start);
        end = m_document->SnapTime(end);
        // Both ends can snap to the same grid time. The loop then gets a fixed length instead of
        // vanishing, as after a shift press released without moving.
        if (end - start <= kTolerance) end = start + kSnappedLoopLength;
    }
    // Cleared before the store, so that whatever reacts to it reads the loop from the document
    // again and not the drag's copies.
    m_drag = kDragNone;
    StoreLoop(start, end);
    m_document->Notify(kViewEvtLoopDragEnd);
    InvalidateAll();
}

// ---- scrubbing from the marker ----

void CGrobLoopRegion::BeginScrub(const CPointV& point)
{
    m_marker->m_pressed = 1;
    m_scrubbing = 1;
    m_scrubLast = point;
    m_document->EnableScrub(1);
    Win_ShowCursor(false);
    SetCapture();
}

void CGrobLoopRegion::Scrub(const CPointV& point)
{
    const CRectV& r = GetRect();
    CPointV p = point;
    // Where the pointer cannot be put back, the scrub ends at the ruler's edges.
    p.x = std::clamp(p.x, r.left, std::max(r.left, r.right - 1));
    const int64_t dx = int64_t(p.x) - m_scrubLast.x;
    // The step is the distance in columns since the last position, not a time.
    if (dx != 0) m_document->ScrubStep(int32_t(dx));
    m_scrubLast = p;
    // On a ruler from 0 to 400, columns 1 to 398 return here, while 0 and 399 send the pointer to
    // 200.
    if (p.x > r.left && p.x < r.right - 1) return;
    // At an edge the pointer goes back to the middle, so that the scrub goes on.
    CGrobHostWindow* window = GetWindow();
    const CPointV centre((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    WinPoint screen{centre.x, centre.y};
    // m_scrubLast follows only if the pointer really moved. The mouse move caused by the jump then
    // measures no distance; without this it would scrub back by half the ruler. If the jump fails,
    // the last position stays at the edge and pushing further outwards gives steps of zero.
    if (window && Win_ClientToScreen(window->GetWindowId(), screen) && Win_SetCursorPos(screen.x, screen.y))
        m_scrubLast = centre;
}

void CGrobLoopRegion::EndScrub()
{
    if (GetCapture() == this) ReleaseCapture();
    const CRectV& r = GetRect();
    const int32_t x = m_area->TimeToX(m_document->GetPlayPosition(), kTimeToXDown);
    // The pointer reappears at the play position, where the marker stands, or at the nearest end
    // of the ruler when that position is out of view. It is moved before it is shown again.
    WinPoint screen{std::clamp(x, r.left, std::max(r.left, r.right - 1)), (r.top + r.bottom) / 2};
    if (CGrobHostWindow* window = GetWindow())
        if (Win_ClientToScreen(window->GetWindowId(), screen)) Win_SetCursorPos(screen.x, screen.y);
    Win_ShowCursor(true);
    m_document->EnableScrub(0);
    m_scrubbing = 0;
    m_marker->m_pressed = 0;
}

// ---- mouse ----

void CGrobLoopRegion::ShowCursor(int32_t cursor) const
{
    if (CGrobHostWindow* window = GetWindow()) Win_SetCursor(window->GetWindowId(), GIDX_GetCursor(cursor));
}

void CGrobLoopRegion::OnLButtonDown(CGrobMouseEvent& event)
{
    SetFocus();
    const CPointV& p = event.clientPoint;
    if (m_marker->HitTest(p) && !m_document->IsPlaying()) {
        // A scrub alone: a loop edge under the marker would otherwise be dragged along
        // and snapped when the scrub ends.
        BeginScrub(p);
        return;
    }
    // Edges are tried before the loop's body, so a press just inside an edge resizes the loop
    // instead of moving it.
    const int32_t edge = EdgeAt(p.x);
    const double start = m_document->GetLoopStart(), end = m_document->GetLoopEnd();
    const double t = TimeAt(p.x);
    const CRectV& area = m_area->GetRect();
    if (edge >= 0) {
        m_dragEdge = edge;
        ShowCursor(kSkinCursorResizeHorizontal);
    } else if (end > start && t >= start && t < end) {
        m_grabOffset = t - start;
        ShowCursor(kSkinCursorHand);
    } else if (event.shift) {
        // A shift press outside the loop starts a new one, empty at the pointer. The end edge is
        // in hand, and moving left of t swaps the edges in MoveDrag, so the loop can be pulled out
        // either way.
        StoreLoop(t, t);
        m_dragEdge = 1;
        m_grabOffset = 0.0;
        ShowCursor(kSkinCursorHand);
        BeginDrag(kDragEdge, t, t);
        return;
    } else {
        return;
    }
    BeginDrag(edge >= 0 ? kDragEdge : kDragMove, start, end);
    // The view scrolls sideways while the drag runs past the lanes' edges.
    m_area->BeginAutoScroll(true, CPointV(0, -1), CPointV(std::max(0, INT32_MAX - area.Width()), -1));
}

void CGrobLoopRegion::OnLButtonUp(CGrobMouseEvent& /*event*/)
{
    if (m_scrubbing) EndScrub();
    EndDrag();
}

// The left double click sets the loop's start, the right one its end.
void CGrobLoopRegion::OnLButtonDblClk(CGrobMouseEvent& event) { SetLoopStart(TimeAt(event.clientPoint.x)); }

// The menu waits for a countdown in OnTick, because a first release may turn out to be half of a
// double click. In a double click the first release starts the countdown, OnRButtonDblClk stops it
// and sets m_menuSuppressed, and the second release only clears that flag.
void CGrobLoopRegion::OnRButtonUp(CGrobMouseEvent& event)
{
    SetFocus();
    if (!m_menuSuppressed) {
        m_menuPoint = event.clientPoint;
        m_menuCountdown = kMenuDelayTicks;
    }
    m_menuSuppressed = 0;
}

void CGrobLoopRegion::OnRButtonDblClk(CGrobMouseEvent& event)
{
    m_menuCountdown = 0;
    m_menuSuppressed = 1;
    SetLoopEnd(TimeAt(event.clientPoint.x));
}

void CGrobLoopRegion::OnMouseMove(CGrobMouseEvent& event)
{
    const CPointV& p = event.clientPoint;
    if (m_scrubbing) {
        Scrub(p);
        return;
    }
    const double t = TimeAt(p.x);
    if (m_drag == kDragNone) {
        // The hover state is left alone during playback, when a press on the marker starts no
        // scrub either.
        if (!m_document->IsPlaying()) m_marker->m_hover = m_marker->HitTest(p) ? 1 : 0;
        if (EdgeAt(p.x) >= 0) ShowCursor(kSkinCursorResizeHorizontal);
    } else {
        MoveDrag(p.x);
    }
    const double start = m_document->GetLoopStart(), end = m_document->GetLoopEnd();
    // A drag shows its range even where the pointer has left the loop, and without the usual
    // delay.
    if (m_drag != kDragNone || (end > start && t >= start && t < end)) {
        event.tooltipText = LoopTooltip();
        if (m_drag != kDragNone) event.tooltipAtOnce = 1;
    }
}

// The lanes zoom with the ruler: the area zooms the mix and lays them out again.
void CGrobLoopRegion::OnMouseWheel(CGrobMouseEvent& event) { m_area->OnMouseWheel(event); }

void CGrobLoopRegion::OnMouseLeave()
{
    m_marker->m_hover = 0;
    m_marker->m_pressed = 0;
}

void CGrobLoopRegion::OnTick(const CGrobTickInfo& /*tick*/)
{
    // With a countdown of 3, two ticks return here and the third posts the message. The first test
    // then holds the counter at zero, so one right click opens one menu.
    if (m_menuCountdown <= 0 || --m_menuCountdown > 0) return;
    // Through the window's queue, as a menu key: the focus object opens its menu.
    if (CGrobHostWindow* window = GetWindow()) Post_Message(window->GetWindowId(), kMsgMenuKey, 0, 0);
}

void CGrobLoopRegion::OnMenuKey() { ShowMenu(); }

bool CGrobLoopRegion::OnKeyDown(CGrobKeyEvent& event)
{
    if (!IsFocus() || event.character || uint32_t(event.key) != kVkDelete) return false;
    // Equal ends mean no loop, since the tests for one here require the end to lie after the
    // start.
    StoreLoop(0.0, 0.0);
    return true;
}

CStr CGrobLoopRegion::LoopTooltip() const
{
    double start = m_document->GetLoopStart(), end = m_document->GetLoopEnd();
    // During a drag the document still holds the range from before it.
    if (m_drag != kDragNone) {
        start = m_dragStart;
        end = m_dragEnd;
    }
    return Timeline_RangeText(start, end, Tempo(m_document));
}

// ---- menu ----

void CGrobLoopRegion::BuildMenu(CPopupMenu& menu) const
{
    menu.AppendItem(kLoopCmdShowBeatmarks, u"Show Beatmarks");
    menu.CheckItem(kLoopCmdShowBeatmarks, m_rulerMode == kBeatRuler);
    menu.AppendSeparator();
    menu.AppendItem(kLoopCmdStart, u"Loop Start");
    menu.AppendItem(kLoopCmdStop, u"Loop Stop");
    menu.AppendSeparator();
    menu.AppendItem(kLoopCmdMaximum, u"Maximum Loop Size");
    // The entries below act on an existing loop; those for the selection and the copy also need at
    // least one lane.
    if (m_document->GetLoopEnd() <= m_document->GetLoopStart()) return;
    const bool lanes = m_document->GetLaneCount() > 0;
    if (lanes) {
        menu.AppendSeparator();
        menu.AppendItem(kLoopCmdSetSelection, u"Set Selection");
    }
    menu.AppendSeparator();
    menu.AppendItem(kLoopCmdRemove, u"Remove Loop Region");
    if (lanes) {
        menu.AppendSeparator();
        menu.AppendItem(kLoopCmdCopyMix, u"Copy mix within Loop Region");
    }
}

// The column x is where the menu was asked for, and the start and stop commands set their edge
// there. The result is false for an unknown command or when there was nothing to copy.
bool CGrobLoopRegion::RunCommand(int32_t command, int32_t x)
{
    switch (command) {
    case kLoopCmdShowBeatmarks:
        SetRulerMode(m_rulerMode == kBeatRuler ? kTimeRuler : kBeatRuler);
        return true;
    case kLoopCmdStart: SetLoopStart(TimeAt(x)); return true;
    case kLoopCmdStop: SetLoopEnd(TimeAt(x)); return true;
    case kLoopCmdMaximum: {
        double start = 0.0, end = 0.0;
        m_document->ComputeContentExtent(start, end);
        StoreLoop(start, end);
        return true;
    }
    case kLoopCmdSetSelection:
        // The ruler does not select anything itself but passes the request to its parent.
        if (CGrob* parent = GetParent()) parent->OnChildNotify(this, kLoopCmdSetSelection, 0);
        return true;
    case kLoopCmdRemove: StoreLoop(0.0, 0.0); return true;
    case kLoopCmdCopyMix: return CopyLoopToClipboard();
    default: return false;
    }
}

void CGrobLoopRegion::ShowMenu()
{
    CGrobHostWindow* window = GetWindow();
    if (!window) return;
    CPopupMenu menu;
    BuildMenu(menu);
    WinPoint screen{m_menuPoint.x, m_menuPoint.y};
    if (!Win_ClientToScreen(window->GetWindowId(), screen)) return;
    // Has to exist before Track, which returns only after the menu is done. After that call no
    // member may be used until IsGone has been asked.
    const CGrobWatch self(this);
    const int32_t command = menu.Track(CPointV(screen.x + 1, screen.y + 1), window->GetWindowId());
    // The mix's tab closed while the menu was open: nothing left to act on.
    if (command && !self.IsGone()) RunCommand(command, m_menuPoint.x);
}

bool CGrobLoopRegion::CopyLoopToClipboard()
{
    const double start = m_document->GetLoopStart(), end = m_document->GetLoopEnd();
    if (end <= start) return false;
    // The crop runs on a scratch copy, so the open mix keeps everything outside the loop.
    CScratchMix scratch(m_document->GetDocType());
    CSpecTimeline* copy = scratch.Get();
    if (!copy) return false;
    {
        // Held for the copying alone; the later steps touch only the scratch mix.
        CSpecLock lock(kSpecLockBoth, m_document);
        copy->CopyFrom(m_document);
    }
    if (copy->GetSelectionEnd() > copy->GetSelectionStart()) copy->SetSelectionRange(0.0, 0.0);
    // The whole loop of every lane: no lane stays out as the range box may have left it.
    for (int32_t i = 0; i < copy->GetLaneCount(); ++i) copy->GetLaneAt(i)->SetOutsideSelection(0);
    copy->CropToRange(start, end, true);
    if (copy->IsEmpty()) return false;
    return Clipboard_CopyObject(copy, m_id, false);
}

// ---- state ----

int32_t CGrobLoopRegion::Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    // Writing and reading must keep the same single value in the same place. Reading goes through
    // SetRulerMode, which normalises the value and repaints if the mode changes.
    if (archive.IsStoring()) archive.WriteInt(m_rulerMode);
    else SetRulerMode(archive.ReadInt());
    chunk.End();
    return 1;
}

// ---- paint ----

double CGrobLoopRegion::TimeLabelStep(double scale, double tempo)
{
    // Written as a negation so that a NaN also becomes 1.
    if (!(tempo > 0.0)) tempo = 1.0;
    // The clamp keeps the value within what llround can return as a 64-bit integer.
    const int64_t u = std::llround(std::clamp(scale * 1000.0 / tempo * 1000.0, 0.0, 1e15));
    const int64_t v = u / 10;
    const int64_t mins = v / 60000, secs = (v / 1000) % 60, ms = v % 1000;
    if (mins >= 1) {
        // One minute has a margin: 70 seconds still gives 60, while 80 seconds gives 120.
        if (mins == 1) return 60.0 * (secs > 14 ? 2 : 1);
        // The first step not below the whole minutes wins, so 7 minutes gives 10 minutes, or 600
        // seconds. Anything above 240 minutes gets 480.
        for (int64_t k : {2, 5, 10, 15, 30, 60, 120, 240})
            if (k >= mins) return 60.0 * double(k);
        return 60.0 * 480;
    }
    if (secs >= 1) {
        // The same margin for one second: 1.1 seconds gives 1, while 1.2 gives 2.
        if (secs == 1) return ms > 150 ? 2.0 : 1.0;
        for (int64_t k : {2, 5, 10, 15, 30})
            if (k >= secs) return double(k);
        return 60.0;
    }
    if (ms == 0) return 1.0;
    for (int64_t k : {20, 50, 100, 200, 500})
        if (k >= ms) return double(k) / 1000.0;
    return 1.0;
}

// Prints three decimals and strips at most two closing zeros, so one decimal always stays: 5
// becomes "5.0", 5.25 becomes "5.25" and 5.125 keeps all three.
CStr CGrobLoopRegion::FormatBeat(double beat)
{
    char text[64];
    std::snprintf(text, sizeof text, "%0.3f", beat);
    size_t length = std::strlen(text);
    for (int i = 0; i < 2 && length > 1 && text[length - 1] == '0'; ++i) text[--length] = 0;
    return CStr(text);
}

void CGrobLoopRegion::PaintBands(CDrawDC& dc, const CRectV& clip, const int32_t* colours) const
{
    const CRectV& r = GetRect();
    double start = m_document->GetLoopStart(), end = m_document->GetLoopEnd();
    if (m_drag != kDragNone) {
        start = m_dragStart;
        end = m_dragEnd;
    }
    // Without a loop both columns sit at the right edge, so the first band covers the whole ruler
    // and the other two are empty.
    int32_t xs = r.right, xe = r.right;
    if (end > start) {
        LoopColumns(start, end, xs, xe);
        xs = std::clamp(xs, r.left, r.right);
        xe = std::clamp(xe, r.left, r.right);
        // A loop scrolled out of view collapses to one column after the clamping; it is then
        // treated like no loop.
        if (xs >= xe) xs = xe = r.right;
    }
    const CRectV bands[3] = {CRectV(r.left, r.top, xs, r.bottom), CRectV(xs, r.top, xe, r.bottom),
                             CRectV(xe, r.top, r.right, r.bottom)};
    for (int i = 0; i < 3; ++i) {
        const CRectV& band = bands[i];
        CRectV paint = band;
        if (band.IsEmpty() || !paint.IntersectWith(clip)) continue;
        const int32_t* set = colours + (i == 1 ? 3 : 0);
        // The gradient gets the whole band as well as the clipped part, so that a partial repaint
        // matches its surroundings.
        Draw_GradientRect(band, dc, paint, GIDX_GetColour(set[0]), GIDX_GetColour(set[1]), kGradientVertical);
        Draw_FrameRect(1, dc, band, GIDX_GetColour(set[2]), false);
    }
}

void CGrobLoopRegion::PaintTick(CDrawDC& dc, const CRectV& clip, int32_t x, bool label, const CStr& text) const
{
    const CRectV& r = GetRect();
    // The max keeps the tick inside a ruler lower than the tick itself.
    CRectV tick(x, std::max(r.top, r.bottom - (label ? kLabelTickHeight : kTickHeight)), x + 1, r.bottom);
    Draw_Edge(dc, tick, kEdgeSunken, kBorderLeft | kBorderMono);
    if (!label || text.IsEmpty() || x >= clip.right) return;
    CTextFormat format;
    format.colour = GIDX_GetColour(kSkinRulerText);
    Draw_TextFmt(format, GIDX_GetFont(kSkinFontSmall), dc, text.GetString(), CRectV(x + 1, r.top, r.right, r.bottom));
}

void CGrobLoopRegion::PaintTimeRuler(CDrawDC& dc, const CRectV& clip)
{
    PaintBands(dc, clip, kTimeColours);
    const double tempo = Tempo(m_document);
    const double step = TimeLabelStep(m_document->GetTimeScale(), tempo);
    const double s = TimeAt(clip.left) / tempo;
    // The label position at or before the clip's left edge: at 12.3 with a step of 5 this is 10,
    // followed by ticks at 11, 12 and so on. Starting on a label makes every fifth tick a label,
    // and lets text that begins left of the clip reach into it.
    const double first = s - std::fmod(s, step);
    const double tick = step / 5.0;
    for (int32_t i = 0; i < kMaxTicks; ++i) {
        // Multiplied out from the first tick each time, so rounding errors do not add up along the
        // ruler.
        const double t = first + double(i) * tick;
        if (t >= kMaxTime / tempo) break;
        // Ticks are spaced in tempo-adjusted time, while the area maps mix time, hence the factor.
        const int32_t x = m_area->TimeToX(t * tempo, kTimeToXDown);
        if (x > clip.right) break;
        const bool label = i % 5 == 0;
        PaintTick(dc, clip, x, label, label ? Time_FormatMinSecMs(t) : CStr());
    }
}

void CGrobLoopRegion::PaintBeatRuler(CDrawDC& dc, const CRectV& clip)
{
    PaintBands(dc, clip, kBeatColours);
    const double step = m_document->GetGridStep();
    // The step is what moves the loop below forward, so zero or less cannot be used.
    if (!(step > 0.0)) return;
    const bool mix = m_document->IsMix();
    ClipParts parts;
    if (!mix) m_document->GetClipParts(parts);
    // From the ruler's left column, as every other paint of the view maps it: a paint of
    // part of the ruler puts its label ticks where the whole ruler has them.
    const double s = TimeAt(GetRect().left);
    // Starts at the multiple of 1.5 at or before the left column: 10 gives 9.
    double candidate = s - std::fmod(s, 1.5);
    double previousCandidate = candidate, previousTick = 0.0;
    for (int32_t i = 0; i < kMaxTicks && candidate <= kMaxTime; ++i) {
        double t = m_document->SnapTime(candidate);
        if (i > 0 && !(t > previousTick)) {
            // A snap at or before the tick before would repeat it for ever: the candidate
            // moves on one step from the previous one instead.
            candidate = previousCandidate + step;
            t = m_document->SnapTime(candidate);
            // If the second try does not get past the last tick either, the unsnapped time is
            // used. With a step of 0.5 after a tick at 2.0, a candidate of 2.5 that snaps back to
            // 2.0 is drawn at 2.5.
            if (!(t > previousTick)) t = candidate;
        }
        const int32_t x = m_area->TimeToX(t, kTimeToXDown);
        if (x > clip.right) break;
        const bool label = i % 3 == 0;
        CStr text;
        if (label) {
            // A mix counts two beats per second starting from beat 1, so 1.5 seconds is beat 4;
            // other documents look the beat up in their clip parts.
            const double beat = mix ? t * 2.0 + 1.0 : ClipParts_GetBeatInfoAt(parts, t);
            text = FormatBeat(beat);
        }
        PaintTick(dc, clip, x, label, text);
        previousCandidate = candidate;
        previousTick = t;
        // Goes on from the tick as drawn, not from the unsnapped candidate.
        candidate = t + step;
    }
}

void CGrobLoopRegion::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV paint = GetRect();
    // Both rulers get the clip already cut to the ruler, and their loops stop at its right edge.
    if (!paint.IntersectWith(clip)) return;
    if (m_rulerMode == kBeatRuler) PaintBeatRuler(dc, paint);
    else PaintTimeRuler(dc, paint);
}

}  // namespace velmor
