// CGrobCenterPicker: a point of a video frame, such as the centre of a zoom, chosen over
// the frame itself: the current picture of a frame source fitted into the rectangle, a
// marker at the point that the mouse drags and the keys step, and the point as text.
// The point is two fractions of the frame's width and height.
#pragma once

#include <cstdint>
#include <memory>

#include "toolkit/Grob.h"
#include "toolkit/GrobLabel.h"

namespace velmor {

class CFrameSource;
class CPopupMenu;
class CGrobCenterPicker;

class CGrobCenterPickerOwner {
public:
    virtual void OnPointChanged(CGrobCenterPicker* picker) = 0;

protected:
    ~CGrobCenterPickerOwner() = default;
};

class CGrobCenterPicker : public CGrob {
public:
    static constexpr int32_t kCmdCenter = 1;
    static constexpr int32_t kMarkerImage = 23;
    static constexpr int32_t kMarkerHoverImage = 24;
    static constexpr int32_t kMarkerDragImage = 25;

    // source may be null: the whole rectangle is then the picture, left empty.
    CGrobCenterPicker(float x, float y, CGrob* parent, std::shared_ptr<CFrameSource> source,
                      CGrobCenterPickerOwner* owner);

    void GetPoint(float& x, float& y) const
    {
        x = m_x;
        y = m_y;
    }
    const CRectV& GetPictureArea() const { return m_picture; }
    const CRectV& GetInnerArea() const { return m_inner; }
    const CRectV& GetMarkerRect() const { return m_marker; }
    CGrobLabel& GetLabel() { return m_label; }
    bool IsDragging() const { return m_dragging != 0; }
    bool IsMarkerHovered() const { return m_hovered != 0; }

    void BuildMenu(CPopupMenu& menu) const;
    // "Center" (1) puts the point at 0.5, 0.5 and tells the owner.
    void RunMenuCommand(int32_t command);

    void SetPlacement(const CRectV& rect) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnLButtonDown(CGrobMouseEvent& event) override;
    void OnLButtonUp(CGrobMouseEvent& event) override;
    void OnRButtonUp(CGrobMouseEvent& event) override;
    void OnMouseMove(CGrobMouseEvent& event) override;
    void OnMouseLeave() override {}
    bool OnKeyDown(CGrobKeyEvent& event) override;

private:
    // Centres the marker on the point and rewrites the label.
    void UpdateMarker();
    void Changed();

    CGrobCenterPickerOwner* m_owner;
    std::shared_ptr<CFrameSource> m_source;
    float m_x;
    float m_y;
    CGrobLabel m_label;
    int32_t m_hovered = 0;
    int32_t m_dragging = 0;
    CPointV m_markerSize;
    CRectV m_marker;
    CRectV m_picture;
    CRectV m_inner;
};

}  // namespace velmor
