// CGrobRubberRect: a rectangle over the track area that is drawn, resized from eight
// handles and moved with the mouse; the range box and the rubber band are built on it.
// While it is dragged the track area scrolls past its edges.
#pragma once

#include <cstdint>

#include "toolkit/Grob.h"

namespace velmor {

class CGrobTrackArea;

class CGrobRubberRect : public CGrob {
public:
    // Drag modes: the edge, corner or move being dragged, or a rectangle being drawn.
    enum : int32_t {
        kDragNone = 0,
        kDragLeft = 1,
        kDragRight = 2,
        kDragTop = 3,
        kDragBottom = 4,
        kDragTopLeft = 5,
        kDragTopRight = 6,
        kDragBottomLeft = 7,
        kDragBottomRight = 8,
        kDragMove = 9,
        kDragCreate = 10,
    };
    // Handle zones are this many pixels deep, clipped to the rectangle.
    static constexpr int32_t kHandleSize = 7;

    CGrobRubberRect(CGrob* parent, CGrobTrackArea* owner);

    void OnLButtonDown(CGrobMouseEvent& event) override;
    void OnMouseMove(CGrobMouseEvent& event) override;
    void OnLButtonUp(CGrobMouseEvent& event) override;
    // Starts drawing a new rectangle from the point; nothing while a drag runs.
    void BeginCreate(const CPointV& point);

    bool IsDragging() const { return m_dragging != 0; }
    int32_t GetDragMode() const { return m_mode; }
    CGrobTrackArea* GetOwner() const { return m_owner; }
    // The zone of the rectangle under the point (a corner, an edge, else move) and the
    // skin cursor it shows.
    static int32_t ZoneAt(const CRectV& rect, const CPointV& point, int32_t* cursor);

protected:
    // Takes the rectangle (normalised) and repaints the old and the new one.
    void SetRect(const CRectV& rect);
    // Starts a drag in the zone under the point.
    void BeginHandleDrag(const CPointV& point);
    // Follows the pointer in the current mode.
    void DragTo(const CPointV& point);
    // Ends a running drag: capture released, auto-scroll ended.
    void EndDrag();
    // The rectangle within the clip and the owner, filled with the colour and framed
    // black on the edges that lie inside, blended over the view with the opacity.
    void PaintTranslucent(CDrawDC& dc, const CRectV& clip, uint32_t fill, float alpha);
    // The owner's scroll positions, negative counted as 0.
    CPointV OwnerScroll() const;
    void ShowCursor(int32_t cursor) const;

    CGrobTrackArea* m_owner;
    int32_t m_dragging = 0;
    int32_t m_mode = kDragNone;
    CPointV m_scrollAtStart;
    CPointV m_grab;         // the pointer from the top-left corner in move mode
    CPointV m_createStart;  // where a drawn rectangle began
    int32_t m_createShown = 0;
};

}  // namespace velmor
