// CGrobTimelineItem: the base of the grobs that stand for one object of a mix (the track
// area, a lane and, later, segments and effect boxes): it draws the marching selection
// outline while the object is selected and handles Esc and Del.
#pragma once

#include <cstdint>

#include "toolkit/Grob.h"

namespace velmor {

class CSpecObject;
class CSpecTimeline;

// A right click in the track area opens the timeline panel's menu, built from the
// pointer's position, whichever grob took the click; unhandled outside a panel.
void TimelineItem_PassContextMenu(CGrob* from, CGrobMouseEvent& event);

class CGrobTimelineItem : public CGrob {
public:
    CGrobTimelineItem(CGrob* parent, CSpecTimeline* document, CSpecObject* object);

    CSpecObject* GetObject() const { return m_object; }

    // The outline, over what the derived class painted.
    void PaintOutline(CDrawDC& dc, const CRectV& clip);
    void OnTick(const CGrobTickInfo& tick) override;
    // Esc deselects everything; Del removes the selected items and those of the object's
    // group.
    bool OnKeyDown(CGrobKeyEvent& event) override;

protected:
    CSpecTimeline* m_root;
    CSpecObject* m_object;
    int32_t m_outlinePhase = 0;
};

}  // namespace velmor
