// CGrobTrackLane: one lane of a mix in the track area: its background, or a drop hint
// while it is empty. It keeps itself in the lane's view slot.
#pragma once

#include <cstdint>

#include "mixdoc/SpecListener.h"
#include "shell/skin/SkinGraphics.h"
#include "timeline/TrackViewSlot.h"
#include "timeline/GrobTimelineItem.h"

namespace velmor {

class CSpecEffect;
class CSpecLane;
class CSpecTimeline;
class CTrackTimeMap;

// Finds the lane grob that keeps a lane's view slot; null when it has none.
class CGrobTrackLane;
CGrobTrackLane* TrackLane_Of(CSpecLane* lane);

class CGrobTrackLane : public CGrobTimelineItem, private CSpecListener {
public:
    CGrobTrackLane(CGrob* area, CTrackTimeMap* map, CSpecTimeline* document, CSpecLane* lane);
    ~CGrobTrackLane() override;

    CSpecLane* GetLane() const { return m_lane; }
    CTrackViewSlot* GetViewSlot() { return &m_slot; }
    // The text an envelope grob shows for a level 0..100 of the lane's pan, volume or
    // brightness envelope; empty for any other envelope.
    static CStr FormatEnvelopeValue(int32_t envelope, float level);
    enum : int32_t { kEnvPan = 0, kEnvVolume = 1, kEnvBrightness = 2 };
    // The priority row (1 bottom .. 5 top) a lane effect goes to when dropped at y: the
    // row under y when free, else the nearest free row, the lower one on a tie.
    static int32_t ChooseRow(int32_t laneTop, int32_t laneBottom, int32_t y, const bool taken[6]);
    // Gives a lane effect dropped at the point the priority row ChooseRow picks among the
    // rows the other effects over its span leave free.
    void ChoosePriority(CSpecEffect* effect, const CPointV& point);
    // The box of an effect in a priority row of the lane (a full-height effect spans it).
    static CRectV EffectBox(const CRectV& lane, int32_t x1, int32_t x2, int32_t priority, bool fullHeight);
    // The colours the lane's segments draw with: the lane's control style, greyed when
    // dim is asked or the lane is muted.
    void GetSegmentColours(ControlColours& out, bool dim) const;

    void SetPlacement(const CRectV& rect) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnLButtonDown(CGrobMouseEvent& event) override;
    void OnMouseMove(CGrobMouseEvent& event) override;

private:
    void OnSpecEvent(const CSpecEvent* event) override;
    void PaintHint(CDrawDC& dc);

    CSpecTimeline* m_document;
    CTrackTimeMap* m_map;
    CSpecLane* m_lane;
    CTrackViewSlot m_slot;
};

}  // namespace velmor
