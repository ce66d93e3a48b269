// CGrobLasso: the rubber band of a mix view. Every unlocked item and lane effect it
// touches is selected and everything else deselected, live while it is dragged. A plain
// drag vanishes on release, the selection staying; a right click during the drag keeps
// the rectangle, which can then be resized and moved and offers a menu to lock, group
// and delete what lies under it.
#pragma once

#include <cstdint>

#include "mixdoc/SpecListener.h"
#include "timeline/GrobRubberRect.h"

namespace velmor {

class CPopupMenu;
class CSpecObject;
class CTimeline;

// Commands of the lasso's menu.
enum : int32_t {
    kLassoCmdLockAll = 40207,
    kLassoCmdUnlockAll = 40208,
    kLassoCmdGroupFirst = 40148,  // "Group 1" .. "Group 9": 40148 .. 40156
    kLassoCmdGroupLast = 40156,
    kLassoCmdUngroupAll = 40131,
    kLassoCmdDeleteLanes = 40113,
    kLassoCmdClose = 40029,
};

class CGrobLasso : public CGrobRubberRect, private CSpecListener {
public:
    // Over the track area at the point; with dragging, anchored there at once.
    CGrobLasso(CGrobTrackArea* area, CTimeline* document, const CPointV& point, bool dragging);
    ~CGrobLasso() override;

    // Anchors the first corner and lets the view scroll while the pointer leaves it.
    void BeginDrag(const CPointV& point);
    // Selects what the rectangle touches, first applying a menu command (0: none).
    void Select(int32_t command);
    void BuildMenu(CPopupMenu& menu) const;
    bool IsClosed() const { return m_closed != 0; }
    bool IsStarted() const { return m_started != 0; }
    bool IsCreated() const { return m_created != 0; }

    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnLButtonDown(CGrobMouseEvent& event) override;
    void OnLButtonUp(CGrobMouseEvent& event) override;
    void OnMouseMove(CGrobMouseEvent& event) override;
    void OnRButtonDown(CGrobMouseEvent& /*event*/) override {}
    void OnRButtonUp(CGrobMouseEvent& event) override;
    void OnMButtonDown(CGrobMouseEvent& /*event*/) override {}
    void OnMButtonUp(CGrobMouseEvent& /*event*/) override {}
    bool OnKeyDown(CGrobKeyEvent& event) override;

private:
    void OnSpecEvent(const CSpecEvent* event) override;
    static void ApplyCommand(CSpecObject* object, int32_t command);

    CTimeline* m_document;
    int32_t m_started = 0;
    int32_t m_created = 0;
    int32_t m_keep = 0;
    CPointV m_anchor;
    CPointV m_anchorScroll;
    int32_t m_closed = 0;
    int32_t m_selecting = 0;
};

}  // namespace velmor
