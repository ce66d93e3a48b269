/*
 * Lets the user move a point over a fitted video frame. SetPlacement derives the picture and an
 * inner area from the rectangle, and UpdateMarker maps the two fractions onto that inner area.
 * Dragging, keys and the menu command change the fractions and then go through Changed, which
 * moves the marker, repaints and tells the owner.
 */
#include "timeline/GrobCenterPicker.h"

#include <algorithm>
#include <cmath>

#include "foundation/RefObject.h"
#include "media/FrameSource.h"
#include "media/VideoBuffer.h"
#include "platform/window/WinKeys.h"
#include "shell/framedraw/VideoFrameDraw.h"
#include "shell/picture/PicSize.h"
#include "shell/skin/SkinGraphics.h"
#include "timeline/meters/SkinPicture.h"
#include "toolkit/GrobHost.h"
#include "toolkit/PopupMenu.h"
#include "toolkit/draw/ClipRegion.h"

namespace velmor {

// Out-of-range coordinates are clamped, but NaN is replaced by 0.5 first because it would pass
// through clamp unchanged. The size of the normal marker image serves for the hover and drag
// images too.
CGrobCenterPicker::CGrobCenterPicker(float x, float y, CGrob* parent, std::shared_ptr<CFrameSource> source,
                                     CGrobCenterPickerOwner* owner)
    : CGrob(parent, true),
      m_owner(owner),
      m_source(std::move(source)),
      m_x(std::isnan(x) ? 0.5f : std::clamp(x, 0.0f, 1.0f)),
      m_y(std::isnan(y) ? 0.5f : std::clamp(y, 0.0f, 1.0f)),
      m_label(this),
      m_markerSize(GIDX_GetImageSize(kMarkerImage))
{
    SetTransparent(true);
    m_label.SetTransparent(true);
    m_label.SetAlignment(true, true);
    UpdateMarker();
}

void CGrobCenterPicker::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    m_picture = rect;
    if (m_source) {
        CPointV size;
        m_source->GetSize(size);
        if (size.x > 0 && size.y > 0) GIDX_FitRect(rect, m_picture, size.x, size.y, true, true);
    }
    // A picker smaller than its marker has an inner area of no width or height.
    const int32_t halfW = m_markerSize.x / 2, halfH = m_markerSize.y / 2;
    // Insetting by half a marker keeps the whole marker on the picture at 0 and 1. A picture from
    // 0 to 320 with a 16-pixel marker gives 8 to 312, so the marker spans 0 to 16 at one end and
    // 304 to 320 at the other.
    m_inner = CRectV(m_picture.left + halfW, m_picture.top + halfH, std::max(m_picture.left + halfW, m_picture.right - halfW),
                     std::max(m_picture.top + halfH, m_picture.bottom - halfH));
    m_label.SetPlacement(CRectV(m_picture.left, m_picture.top, m_picture.right, m_inner.top));
    UpdateMarker();
}

void CGrobCenterPicker::UpdateMarker()
{
    const int32_t cx = int32_t(m_inner.left + m_inner.Width() * m_x);
    const int32_t cy = int32_t(m_inner.top + m_inner.Height() * m_y);
    m_marker = CRectV::FromXYWH(cx - m_markerSize.x / 2, cy - m_markerSize.y / 2, m_markerSize.x, m_markerSize.y);
    CStr text;
    text.Format(u"%0.03f :: %0.03f", double(m_x), double(m_y));
    m_label.SetText(text);
}

void CGrobCenterPicker::Changed()
{
    // The marker and label are updated before the callback, so an owner that reads them there sees
    // the new point.
    UpdateMarker();
    InvalidateAll();
    if (m_owner) m_owner->OnPointChanged(this);
}

void CGrobCenterPicker::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV meet;
    if (!meet.IntersectionOf(GetRect(), clip)) return;
    CClipRegion clipped(&dc, meet);
    if (m_source && !m_inner.IsEmpty()) {
        CVideoBuffer* frame = m_source->GetFrame(0.0, 0, 1, 0.0);
        VideoFrameDraw draw;
        draw.dc = &dc;
        draw.box = m_inner;
        draw.frame = frame;
        GIDX_DrawVideoFrame(draw);
        // Gives back the reference that GetFrame handed over, once the frame is drawn.
        RefPtr_Release(frame);
    }
    SkinPicture_DrawCentred(dc, m_marker, m_dragging ? kMarkerDragImage : m_hovered ? kMarkerHoverImage : kMarkerImage);
}

void CGrobCenterPicker::OnLButtonDown(CGrobMouseEvent& event)
{
    // A press beside the marker is ignored; the point does not jump to the mouse.
    if (!m_marker.Contains(event.clientPoint.x, event.clientPoint.y)) return;
    m_dragging = 1;
    SetCapture();
    InvalidateAll();
}

void CGrobCenterPicker::OnLButtonUp(CGrobMouseEvent& /*event*/)
{
    if (!m_dragging) return;
    ReleaseCapture();
    m_dragging = 0;
    m_hovered = 0;
    InvalidateAll();
}

// While dragging, the pointer is clamped to the inner area and turned into a fraction: with an
// inner area from 8 to 312, x 160 gives 152 / 304 = 0.5. Otherwise only the hover state is
// tracked, with a repaint when it flips.
void CGrobCenterPicker::OnMouseMove(CGrobMouseEvent& event)
{
    const CPointV& p = event.clientPoint;
    if (m_dragging) {
        // An axis without extent keeps its value: there is nothing to divide by.
        if (m_inner.Width() > 0) m_x = float(std::clamp(p.x, m_inner.left, m_inner.right) - m_inner.left) / float(m_inner.Width());
        if (m_inner.Height() > 0) m_y = float(std::clamp(p.y, m_inner.top, m_inner.bottom) - m_inner.top) / float(m_inner.Height());
        Changed();
        return;
    }
    const int32_t hovered = m_marker.Contains(p.x, p.y) ? 1 : 0;
    if (hovered == m_hovered) return;
    m_hovered = hovered;
    InvalidateAll();
}

void CGrobCenterPicker::BuildMenu(CPopupMenu& menu) const
{
    menu.AppendItem(kCmdCenter, u"Center");
}

void CGrobCenterPicker::RunMenuCommand(int32_t command)
{
    if (command != kCmdCenter) return;
    m_x = m_y = 0.5f;
    Changed();
}

void CGrobCenterPicker::OnRButtonUp(CGrobMouseEvent& event)
{
    if (!GetWindow()) return;
    CPopupMenu menu;
    BuildMenu(menu);
    if (const int32_t command = menu.TrackFor(this, event.screenPoint)) RunMenuCommand(command);
}

bool CGrobCenterPicker::OnKeyDown(CGrobKeyEvent& event)
{
    if (event.character || !IsFocus()) return false;
    // Holding a key makes each step ten times larger: an arrow goes from 0.001 to 0.01, and Home,
    // End, Prior and Next from 0.01 to 0.1.
    const float scale = event.previousState ? 10.0f : 1.0f;  // held down
    float dx = 0.0f, dy = 0.0f;
    switch (uint32_t(event.key)) {
    case kVkBack:
    case kVkLeft: dx = -0.001f; break;
    case kVkRight: dx = 0.001f; break;
    case kVkHome: dx = -0.01f; break;
    case kVkEnd: dx = 0.01f; break;
    case kVkUp: dy = -0.001f; break;
    case kVkDown: dy = 0.001f; break;
    case kVkPrior: dy = -0.01f; break;
    case kVkNext: dy = 0.01f; break;
    default: return false;
    }
    m_x = std::clamp(m_x + dx * scale, 0.0f, 1.0f);
    m_y = std::clamp(m_y + dy * scale, 0.0f, 1.0f);
    Changed();
    return true;
}

}  // namespace velmor
