/*
 * A rectangle that the mouse draws, resizes by eight zones along its border, or moves. A drag
 * starts in BeginCreate or BeginHandleDrag, which set the mode, capture the mouse and start the
 * track area's auto scroll; DragTo then applies each pointer position according to the mode, and
 * EndDrag undoes the capture and the scrolling. The mode can change during a drag, when an edge
 * passes the one opposite. SetRect keeps the rectangle normalised, so the rest of the code can
 * rely on left not exceeding right and top not exceeding bottom.
 */
#include "timeline/GrobRubberRect.h"

#include <algorithm>
#include <climits>

#include "platform/window/Window.h"
#include "shell/skin/SkinGraphics.h"
#include "timeline/GrobTrackArea.h"
#include "toolkit/GrobHost.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/DrawDC.h"

namespace velmor {

namespace {

// Skin cursors of the zones.
constexpr int32_t kCursorDiagonalDown = 8;  // top-left and bottom-right
constexpr int32_t kCursorDiagonalUp = 7;    // top-right and bottom-left
constexpr int32_t kCursorHorizontal = 13;
constexpr int32_t kCursorVertical = 12;
constexpr int32_t kCursorMove = 2;

bool In(const CRectV& zone, const CRectV& rect, const CPointV& p)
{
    // In a box smaller than a handle the zone would stick out of it, so only the part within the
    // box counts.
    CRectV r = zone;
    return r.IntersectWith(rect) && r.Contains(p.x, p.y);
}

// Each edge into the visible area.
CRectV ClampInto(CRectV r, const CRectV& area)
{
    // The clamp needs an area whose edges are in order. Parts outside it are cut off, so the size
    // may change.
    r.left = std::clamp(r.left, area.left, area.right);
    r.right = std::clamp(r.right, area.left, area.right);
    r.top = std::clamp(r.top, area.top, area.bottom);
    r.bottom = std::clamp(r.bottom, area.top, area.bottom);
    return r;
}

// The same size, pushed back inside the visible area as far as it fits.
CRectV PushInto(CRectV r, const CRectV& area)
{
    // Left and top are checked last and win when the box is too big. In an area of 0..100, a box
    // at 50..170 first goes to -20..100 and then to 0..120, hanging over on the right.
    if (r.right > area.right) r.Offset(area.right - r.right, 0);
    if (r.left < area.left) r.Offset(area.left - r.left, 0);
    if (r.bottom > area.bottom) r.Offset(0, area.bottom - r.bottom);
    if (r.top < area.top) r.Offset(0, area.top - r.top);
    return r;
}

}  // namespace

CGrobRubberRect::CGrobRubberRect(CGrob* parent, CGrobTrackArea* owner) : CGrob(parent, true), m_owner(owner) {}

int32_t CGrobRubberRect::ZoneAt(const CRectV& rect, const CPointV& p, int32_t* cursor)
{
    const int32_t k = kHandleSize;
    struct Zone {
        CRectV zone;
        int32_t mode, cursor;
    } zones[] = {
        {CRectV(rect.left, rect.top, rect.left + k, rect.top + k), kDragTopLeft, kCursorDiagonalDown},
        {CRectV(rect.right - k, rect.bottom - k, rect.right, rect.bottom), kDragBottomRight, kCursorDiagonalDown},
        {CRectV(rect.right - k, rect.top, rect.right, rect.top + k), kDragTopRight, kCursorDiagonalUp},
        {CRectV(rect.left, rect.bottom - k, rect.left + k, rect.bottom), kDragBottomLeft, kCursorDiagonalUp},
        {CRectV(rect.left, rect.top, rect.left + k, rect.bottom), kDragLeft, kCursorHorizontal},
        {CRectV(rect.right - k, rect.top, rect.right, rect.bottom), kDragRight, kCursorHorizontal},
        {CRectV(rect.left, rect.top, rect.right, rect.top + k), kDragTop, kCursorVertical},
        {CRectV(rect.left, rect.bottom - k, rect.right, rect.bottom), kDragBottom, kCursorVertical},
    };
    // The first hit wins. The corners stand before the edges in the table because the edge strips
    // run through them and would otherwise hide them.
    for (const Zone& z : zones) {
        if (!In(z.zone, rect, p)) continue;
        if (cursor) *cursor = z.cursor;
        return z.mode;
    }
    if (cursor) *cursor = kCursorMove;
    return kDragMove;
}

CPointV CGrobRubberRect::OwnerScroll() const
{
    const CPointV s = m_owner->GetScroll();
    return CPointV(std::max(0, s.x), std::max(0, s.y));
}

void CGrobRubberRect::ShowCursor(int32_t cursor) const
{
    if (CGrobHostWindow* window = GetWindow()) Win_SetCursor(window->GetWindowId(), GIDX_GetCursor(cursor));
}

void CGrobRubberRect::SetRect(const CRectV& rect)
{
    CRectV r = rect;
    Rect_Normalize(r);
    const CRectV old = GetRect();
    // Without this check each mouse move that changes nothing would cause a repaint.
    if (r.left == old.left && r.top == old.top && r.right == old.right && r.bottom == old.bottom) return;
    // The placement repaints the union of the old and the new rectangle on the parent.
    CGrob::SetPlacement(r);
}

void CGrobRubberRect::PaintTranslucent(CDrawDC& dc, const CRectV& clip, uint32_t fill, float alpha)
{
    const CRectV box = GetRect();
    CRectV r = box;
    if (!r.IntersectWith(clip) || !r.IntersectWith(m_owner->GetRect())) return;
    CDrawDC memory;
    if (!memory.CreateCompatible(&dc)) return;
    // The bitmap covers just the visible part and takes its height first. Fill and frame are drawn
    // into it solid and blended in one go, so both get the same opacity.
    memory.ResizeBitmap(r.Height(), r.Width());
    const CRectV local(0, 0, r.Width(), r.Height());
    Draw_FillRect(fill, memory, local);
    // Only the edges inside the clip: a partial repaint must not draw a frame mid-box.
    const int32_t w = r.Width(), h = r.Height();
    // r is the box cut down by the clip and the track area, so the left edges are equal only when
    // the box's own edge is visible; the other three sides are tested in the same way.
    if (box.left >= r.left) Draw_FillRect(0, memory, CRectV(0, 0, 1, h));
    if (box.right - 1 < r.right && box.right - 1 >= r.left) Draw_FillRect(0, memory, CRectV(w - 1, 0, w, h));
    if (box.top >= r.top) Draw_FillRect(0, memory, CRectV(0, 0, w, 1));
    if (box.bottom - 1 < r.bottom && box.bottom - 1 >= r.top) Draw_FillRect(0, memory, CRectV(0, h - 1, w, h));
    Draw_AlphaBlend(h, w, dc, r.left, r.top, memory, 0, 0, alpha);
}

void CGrobRubberRect::BeginHandleDrag(const CPointV& point)
{
    int32_t cursor = kCursorMove;
    m_mode = ZoneAt(GetRect(), point, &cursor);
    // The offset keeps the grabbed point under the pointer: with the left edge at 100 and a press
    // at 130, a move to 150 puts the edge at 120.
    if (m_mode == kDragMove) m_grab = CPointV(point.x - GetRect().left, point.y - GetRect().top);
    ShowCursor(cursor);
    m_dragging = 1;
    m_scrollAtStart = OwnerScroll();
    SetCapture();
    m_owner->BeginAutoScroll(true, CPointV(0, 0), CPointV(INT32_MAX, INT32_MAX));
}

void CGrobRubberRect::BeginCreate(const CPointV& point)
{
    if (m_dragging) return;
    m_dragging = 1;
    // The direction is not known yet, so the box starts empty at the press point and the first
    // DragTo chooses the corner.
    m_mode = kDragCreate;
    m_createShown = 0;
    m_createStart = point;
    m_scrollAtStart = OwnerScroll();
    SetRect(CRectV(point.x, point.y, point.x, point.y));
    SetVisible(true);
    SetCapture();
    m_owner->BeginAutoScroll(true, CPointV(0, 0), CPointV(INT32_MAX, INT32_MAX));
}

void CGrobRubberRect::EndDrag()
{
    // A second call does nothing, so the auto scroll is ended once per drag. The capture is
    // released only if this grob still holds it.
    if (!m_dragging) return;
    m_dragging = 0;
    if (GetCapture() == this) ReleaseCapture();
    m_owner->EndAutoScroll();
}

void CGrobRubberRect::DragTo(const CPointV& p)
{
    CRectV r = GetRect();
    const CRectV area = m_owner->GetRect();
    bool moved = false;
    switch (m_mode) {
    case kDragLeft:
    case kDragRight:
    case kDragTop:
    case kDragBottom: {
        // The edge follows the pointer; past the opposite edge it becomes that edge.
        int32_t* const edges[5] = {nullptr, &r.left, &r.right, &r.top, &r.bottom};
        // Both tables are indexed by the mode itself, so they depend on the numeric order left,
        // right, top, bottom starting at 1.
        static constexpr int32_t kOpposite[5] = {0, kDragRight, kDragLeft, kDragBottom, kDragTop};
        *edges[m_mode] = m_mode <= kDragRight ? p.x : p.y;
        // With the box at 100..200 and the left edge pulled to 260, the mode becomes the right
        // edge and normalising gives 200..260, so the drag goes on without a jump.
        if (r.left > r.right || r.top > r.bottom) m_mode = kOpposite[m_mode];
        break;
    }
    case kDragTopLeft:
    case kDragTopRight:
    case kDragBottomLeft:
    case kDragBottomRight: {
        const bool leftSide = m_mode == kDragTopLeft || m_mode == kDragBottomLeft;
        const bool topSide = m_mode == kDragTopLeft || m_mode == kDragTopRight;
        // These hold the corner that takes over after crossing sideways or up and down; the
        // entries for modes that are not corners are unused fillers.
        static constexpr int32_t kAcross[11] = {0, 0, 0, 0, 0, kDragTopRight, kDragTopLeft, kDragBottomRight,
                                                kDragBottomLeft, 0, 0};
        static constexpr int32_t kDown[11] = {0, 0, 0, 0, 0, kDragBottomLeft, kDragBottomRight, kDragTopLeft,
                                              kDragTopRight, 0, 0};
        if (leftSide) r.left = p.x;
        else r.right = p.x;
        if (r.left > r.right) {
            // A move that crosses sideways changes only the horizontal edge and the mode; the next
            // move brings the vertical edge up to the pointer.
            m_mode = kAcross[m_mode];
        } else {
            if (topSide) r.top = p.y;
            else r.bottom = p.y;
            if (r.top > r.bottom) m_mode = kDown[m_mode];
        }
        break;
    }
    case kDragMove:
        r.MoveToX(p.x - m_grab.x);
        r.MoveToY(p.y - m_grab.y);
        moved = true;
        break;
    case kDragCreate: {
        // The first move picks the corner towards the pointer; later moves drag it.
        const CPointV& s = m_createStart;
        m_createShown = 1;
        const bool up = p.y < s.y, leftward = p.x < s.x;
        // From a press at 100,100, a first move to 80,120 picks the bottom-left corner and gives a
        // box of 80..100 by 100..120; from then on the left and bottom edges follow the pointer.
        m_mode = up ? (leftward ? kDragTopLeft : kDragTopRight) : (leftward ? kDragBottomLeft : kDragBottomRight);
        r = CRectV(s.x, s.y, p.x, p.y);
        break;
    }
    default: return;
    }
    Rect_Normalize(r);
    // A moved box keeps its size and is pushed back, while a resized one has the edges that leave
    // the area cut to it.
    SetRect(moved ? PushInto(r, area) : ClampInto(r, area));
}

void CGrobRubberRect::OnLButtonDown(CGrobMouseEvent& event) { BeginHandleDrag(event.clientPoint); }

void CGrobRubberRect::OnMouseMove(CGrobMouseEvent& event)
{
    if (!m_dragging) {
        int32_t cursor = kCursorMove;
        // Without a drag, a move only picks the cursor that tells what a press at this point would
        // do.
        ZoneAt(GetRect(), event.clientPoint, &cursor);
        ShowCursor(cursor);
        return;
    }
    DragTo(event.clientPoint);
}

void CGrobRubberRect::OnLButtonUp(CGrobMouseEvent& /*event*/) { EndDrag(); }

}  // namespace velmor
