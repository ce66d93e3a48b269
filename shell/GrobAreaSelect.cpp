/*
 * Turns mouse input into the placement of a half-transparent rectangle. A press or StartNew sets
 * the mode, raises the drag flag and takes the mouse capture; later moves go to Drag, which edits
 * the rectangle by mode, fits it to the owner's area, places it and tells the owner. The mode can
 * change during a drag, when an edge is pulled past its opposite. EndDrag, reached from button up,
 * Hide and the menu's reset, lowers the flag and gives the capture back. The context menu computes
 * preset placements from the same owner area.
 */
#include "shell/GrobAreaSelect.h"

#include <algorithm>
#include <utility>

#include "platform/window/WinMenu.h"
#include "platform/window/Window.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/GrobHost.h"
#include "toolkit/PopupMenu.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/DrawDC.h"

namespace velmor {
namespace {

constexpr int32_t kCursorDiagonalDown = 8;  // top-left and bottom-right corners
constexpr int32_t kCursorDiagonalUp = 7;
constexpr int32_t kCursorHorizontal = 13;
constexpr int32_t kCursorVertical = 12;
constexpr int32_t kCursorMove = 2;

// The corner across in x, at the same top or bottom. Drag passes corner modes only, so the default
// case is kBottomRight.
int32_t HorizontalOpposite(int32_t mode)
{
    switch (mode) {
    case CGrobAreaSelect::kTopLeft: return CGrobAreaSelect::kTopRight;
    case CGrobAreaSelect::kTopRight: return CGrobAreaSelect::kTopLeft;
    case CGrobAreaSelect::kBottomLeft: return CGrobAreaSelect::kBottomRight;
    default: return CGrobAreaSelect::kBottomLeft;
    }
}

int32_t VerticalOpposite(int32_t mode)
{
    switch (mode) {
    case CGrobAreaSelect::kTopLeft: return CGrobAreaSelect::kBottomLeft;
    case CGrobAreaSelect::kBottomLeft: return CGrobAreaSelect::kTopLeft;
    case CGrobAreaSelect::kTopRight: return CGrobAreaSelect::kBottomRight;
    default: return CGrobAreaSelect::kTopRight;
    }
}

// Drag needs this after an edge has crossed its opposite, so that the fitting that follows sees
// left <= right and top <= bottom.
void Order(CRectV& r)
{
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
}

}  // namespace

CGrobAreaSelect::CGrobAreaSelect(CGrob* parent, CGrobAreaSelectListener* owner) : CGrob(parent, true), m_owner(owner)
{
    SetVisible(false);
}

int32_t CGrobAreaSelect::StartNew(const CPointV& point)
{
    if (m_dragging) return 0;
    m_mode = kNew;
    m_start = point;
    // Both corners start at the anchor point; Drag later pulls one of them away from it.
    SetPlacement(CRectV(point.x, point.y, point.x, point.y));
    m_dragging = true;
    // The rectangle is still empty, so without the capture the pointer would not be over it and
    // the moves would be lost.
    SetCapture();
    return 1;
}

int32_t CGrobAreaSelect::Hide()
{
    // Comes before the visibility test, because a drag can be on while nothing is shown yet:
    // between StartNew and the first diagonal move.
    EndDrag();
    if (!IsVisible()) return 0;
    SetVisible(false);
    return 1;
}

void CGrobAreaSelect::EndDrag()
{
    if (!m_dragging) return;
    m_dragging = false;
    // The capture may have passed to another holder meanwhile, and that one must keep it.
    if (GetCapture() == this) ReleaseCapture();
}

// The grips lie inside the rectangle, whose right and bottom are exclusive: with left 0 and right
// 100, x 0 to 6 is the left grip and 93 to 99 the right one. A point in no grip gives kMove, and
// so does a point outside the rectangle.
int32_t CGrobAreaSelect::HitArea(const CPointV& p) const
{
    const CRectV& r = GetRect();
    const bool left = p.x >= r.left && p.x < r.left + kGrip;
    const bool right = p.x < r.right && p.x >= r.right - kGrip;
    const bool top = p.y >= r.top && p.y < r.top + kGrip;
    const bool bottom = p.y < r.bottom && p.y >= r.bottom - kGrip;
    const bool across = p.x >= r.left && p.x < r.right;
    const bool down = p.y >= r.top && p.y < r.bottom;
    // Corners go before edges, since a corner point lies in two edge strips as well. In a
    // rectangle less than 14 wide or high opposite grips overlap, and the earlier test wins.
    if (left && top) return kTopLeft;
    if (right && bottom) return kBottomRight;
    if (right && top) return kTopRight;
    if (left && bottom) return kBottomLeft;
    if (left && down) return kLeft;
    if (right && down) return kRight;
    if (top && across) return kTop;
    if (bottom && across) return kBottom;
    return kMove;
}

int32_t CGrobAreaSelect::CursorOf(int32_t mode)
{
    switch (mode) {
    case kTopLeft:
    case kBottomRight: return kCursorDiagonalDown;
    case kTopRight:
    case kBottomLeft: return kCursorDiagonalUp;
    case kLeft:
    case kRight: return kCursorHorizontal;
    case kTop:
    case kBottom: return kCursorVertical;
    default: return kCursorMove;
    }
}

void CGrobAreaSelect::ShowCursor(int32_t mode)
{
    m_cursor = CursorOf(mode);
    if (CGrobHostWindow* window = GetWindow()) Win_SetCursor(window->GetWindowId(), GIDX_GetCursor(m_cursor));
}

CRectV CGrobAreaSelect::AllowedArea()
{
    CRectV area;
    // With no owner the area stays as the default constructor made it.
    if (m_owner) m_owner->GetAllowedArea(this, area);
    return area;
}

void CGrobAreaSelect::OnLButtonDown(CGrobMouseEvent& event)
{
    const CPointV& p = event.clientPoint;
    m_mode = HitArea(p);
    // The pointer's distance from the top-left corner, held through the move so that the rectangle
    // does not jump: left 20 pressed at x 25 gives 5, and a pointer at 40 then puts left at 35.
    if (m_mode == kMove) m_grab = CPointV(p.x - GetRect().left, p.y - GetRect().top);
    ShowCursor(m_mode);
    m_dragging = true;
    SetCapture();
}

void CGrobAreaSelect::OnMouseMove(CGrobMouseEvent& event)
{
    if (!m_dragging) {
        ShowCursor(HitArea(event.clientPoint));
        return;
    }
    Drag(event.clientPoint);
}

// Edits a copy of the rectangle, orders and fits it, then places it. The owner hears of each such
// placement while the drag goes on, not just at its end.
void CGrobAreaSelect::Drag(const CPointV& p)
{
    const CRectV area = AllowedArea();
    CRectV r = GetRect();
    switch (m_mode) {
    case kNew:
        // The first move off both axes of the start picks the corner being dragged.
        if (p.x == m_start.x || p.y == m_start.y) return;
        // y grows downwards, so a pointer right of and above the start drags the top-right corner,
        // and the start stays as the bottom-left one.
        if (p.x > m_start.x) m_mode = p.y < m_start.y ? kTopRight : kBottomRight;
        else m_mode = p.y < m_start.y ? kTopLeft : kBottomLeft;
        // This move sets only the mode and the visibility; the next one gives the rectangle its
        // size.
        SetVisible(true);
        return;
    case kLeft:
    case kRight:
        (m_mode == kLeft ? r.left : r.right) = p.x;
        // An edge pulled past its opposite hands the drag over: with 10 to 50, left pulled to 60
        // switches to kRight and Order makes it 50 to 60, so the old right edge is now the fixed
        // one.
        if (r.left > r.right) m_mode = m_mode == kLeft ? kRight : kLeft;
        break;
    case kTop:
    case kBottom:
        (m_mode == kTop ? r.top : r.bottom) = p.y;
        if (r.top > r.bottom) m_mode = m_mode == kTop ? kBottom : kTop;
        break;
    case kTopLeft:
    case kTopRight:
    case kBottomLeft:
    case kBottomRight: {
        const bool leftSide = m_mode == kTopLeft || m_mode == kBottomLeft;
        const bool topSide = m_mode == kTopLeft || m_mode == kTopRight;
        (leftSide ? r.left : r.right) = p.x;
        // A crossing in x uses up this move; y follows with the next one, in the new mode.
        if (r.left > r.right) {
            m_mode = HorizontalOpposite(m_mode);
        } else {
            (topSide ? r.top : r.bottom) = p.y;
            if (r.top > r.bottom) m_mode = VerticalOpposite(m_mode);
        }
        break;
    }
    case kMove: r.Offset(p.x - m_grab.x - r.left, p.y - m_grab.y - r.top); break;
    default: return;
    }
    Order(r);

    if (m_mode == kMove) {
        // A move keeps the size and pushes the rectangle back inside: width 30 at left 90 in an
        // area from 0 to 100 ends at left 70. Right and bottom are corrected last, so they win
        // when the rectangle is larger than the area.
        const int32_t w = r.Width(), h = r.Height();
        if (r.left < area.left) r.Offset(area.left - r.left, 0);
        if (r.top < area.top) r.Offset(0, area.top - r.top);
        if (r.right > area.right) r.Offset(area.right - r.right, 0);
        if (r.bottom > area.bottom) r.Offset(0, area.bottom - r.bottom);
        r.right = r.left + w;
        r.bottom = r.top + h;
    } else {
        // std::clamp needs a low bound not above the high one; the max keeps that true for an area
        // whose right is below its left.
        r.left = std::clamp(r.left, area.left, std::max(area.left, area.right));
        r.right = std::clamp(r.right, area.left, std::max(area.left, area.right));
        r.top = std::clamp(r.top, area.top, std::max(area.top, area.bottom));
        r.bottom = std::clamp(r.bottom, area.top, std::max(area.top, area.bottom));
    }
    SetPlacement(r);
    if (m_owner) m_owner->OnAreaChanged(this);
}

void CGrobAreaSelect::OnLButtonUp(CGrobMouseEvent& /*event*/)
{
    EndDrag();
}

void CGrobAreaSelect::BuildMenu(CPopupMenu& menu) const
{
    // A null text marks a separator.
    const struct {
        int32_t id;
        const char16_t* text;
    } items[] = {{kMenuCenter, u"Center"},     {0, nullptr},
                 {kMenuMax, u"Max Size"},      {kMenuThreeQuarters, u"3/4 Size"},
                 {kMenuHalf, u"1/2 Size"},     {kMenuQuarter, u"1/4 Size"},
                 {0, nullptr},                 {kMenuReset, u"Reset"}};
    for (const auto& item : items) {
        if (!item.text) {
            menu.AppendSeparator();
            continue;
        }
        menu.AppendItem(item.id, item.text);
        Menu_SetItemData(menu.GetHandle(), uint32_t(item.id), false, uintptr_t(item.id));
    }
}

void CGrobAreaSelect::ApplyMenuChoice(int32_t item)
{
    const CRectV a = AllowedArea();
    const int32_t W = a.Width(), H = a.Height();
    // The fractions apply to each side, not to the surface. An area of 400 by 200 at (0, 0) gives
    // half = (100, 50, 300, 150), qw = 50 and qh = 25; quarter is then 100 by 50 and three
    // quarters 300 by 150, all about the same centre.
    const CRectV half(a.left + W / 4, a.top + H / 4, a.right - W / 4, a.bottom - H / 4);
    const int32_t qw = half.Width() / 4, qh = half.Height() / 4;
    CRectV r = GetRect();
    switch (item) {
    case kMenuCenter: {
        const int32_t w = r.Width(), h = r.Height();
        const int32_t left = a.left + W / 2 - w / 2, top = a.top + H / 2 - h / 2;
        r = CRectV(left, top, left + w, top + h);
        break;
    }
    case kMenuMax: r = a; break;
    case kMenuHalf: r = half; break;
    case kMenuQuarter: r = CRectV(half.left + qw, half.top + qh, half.right - qw, half.bottom - qh); break;
    case kMenuThreeQuarters: r = CRectV(half.left - qw, half.top - qh, half.right + qw, half.bottom + qh); break;
    // Hides the rectangle but leaves its placement; the owner is still told below.
    case kMenuReset:
        EndDrag();
        SetVisible(false);
        break;
    default: return;
    }
    if (item != kMenuReset) SetPlacement(r);
    if (m_owner) m_owner->OnAreaChanged(this);
}

void CGrobAreaSelect::OnRButtonUp(CGrobMouseEvent& event)
{
    CPopupMenu menu;
    BuildMenu(menu);
    CGrobHostWindow* window = GetWindow();
    const int32_t chosen = menu.Track(event.screenPoint, window ? window->GetWindowId() : 0);
    // Item ids start at 1, which leaves 0 to mean that nothing was chosen.
    if (chosen) ApplyMenuChoice(chosen);
}

void CGrobAreaSelect::Paint(CDrawDC& dc, const CRectV& clip)
{
    const CRectV& r = GetRect();
    CRectV shown;
    if (!shown.IntersectionOf(r, clip)) return;
    const int32_t w = shown.Width(), h = shown.Height();
    CDrawDC memory;
    // ResizeBitmap takes the height first, as does Draw_AlphaBlend below.
    if (!memory.CreateCompatible(&dc) || !memory.ResizeBitmap(h, w)) return;
    const CRectV local(0, 0, w, h);
    Draw_FillRect(0xFFFFFF, memory, local);
    // The rectangle's border, where it falls in the painted part.
    if (shown.left == r.left) Draw_FillRect(0x000000, memory, CRectV(0, 0, 1, h));
    if (shown.right == r.right) Draw_FillRect(0x000000, memory, CRectV(w - 1, 0, w, h));
    if (shown.top == r.top) Draw_FillRect(0x000000, memory, CRectV(0, 0, w, 1));
    if (shown.bottom == r.bottom) Draw_FillRect(0x000000, memory, CRectV(0, h - 1, w, h));
    Draw_AlphaBlend(h, w, dc, shown.left, shown.top, memory, 0, 0, kOpacity);
}

}  // namespace velmor
