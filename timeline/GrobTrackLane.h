// CGrobTrackLane: one lane of a mix in the track area: its background, or a drop hint
// while it is empty, and a segment grob for each visible item. Items out of view have no
// grob, so a long mix costs only what is on screen. It keeps itself in the lane's view
// slot.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "mixdoc/SpecListener.h"
#include "shell/skin/SkinGraphics.h"
#include "timeline/GrobEnvelope.h"
#include "timeline/TrackViewSlot.h"
#include "timeline/GrobTimelineItem.h"

namespace velmor {

class CGrobEffectLevel;
class CGrobSegment;
class CSpecEffect;
class CSpecLane;
class CSpecTrack;
class CSpecTimeline;
class CTrackTimeMap;

// Finds the lane grob that keeps a lane's view slot; null when it has none.
class CGrobTrackLane;
CGrobTrackLane* TrackLane_Of(CSpecLane* lane);

class CGrobTrackLane : public CGrobTimelineItem, private CSpecListener, private CGrobEnvelopeOwner {
public:
    CGrobTrackLane(CGrob* area, CTrackTimeMap* map, CSpecTimeline* document, CSpecLane* lane);
    ~CGrobTrackLane() override;

    CSpecLane* GetLane() const { return m_lane; }
    CTrackViewSlot* GetViewSlot() { return &m_slot; }
    // The text an envelope grob shows for a level 0..100 of the lane's pan, volume or
    // brightness envelope; empty for any other envelope.
    static CStr FormatEnvelopeValue(int32_t envelope, float level);
    enum : int32_t { kEnvPan = 0, kEnvVolume = 1, kEnvBrightness = 2 };
    // The grob of the lane's pan, volume or brightness envelope.
    CGrobEnvelope* GetEnvelopeGrob(int32_t envelope) const { return m_envelopes[envelope].get(); }
    // The priority row (1 bottom .. 5 top) a lane effect goes to when dropped at y: the
    // row under y when free, else the nearest free row, the lower one on a tie.
    static int32_t ChooseRow(int32_t laneTop, int32_t laneBottom, int32_t y, const bool taken[6]);
    // Gives a lane effect dropped at the point the priority row ChooseRow picks among the
    // rows the other effects over its span leave free.
    void ChoosePriority(CSpecEffect* effect, const CPointV& point);
    // An expanded effect (not a transition) spans the lane so that its level envelope has room.
    static bool IsEffectFullHeight(const CSpecEffect* effect);
    // The box of an effect in a priority row of the lane (a full-height effect spans it).
    static CRectV EffectBox(const CRectV& lane, int32_t x1, int32_t x2, int32_t priority, bool fullHeight);
    // The colours the lane's segments draw with: the lane's control style, greyed when
    // dim is asked or the lane is muted.
    void GetSegmentColours(ControlColours& out, bool dim) const;

    // The segment grob of the item under the point, when its rectangle holds the point.
    CGrobSegment* SegmentAt(const CPointV& point);
    size_t GetSegmentGrobCount() const { return m_segments.size(); }
    // The grob of an item on screen, or null.
    CGrobSegment* GetSegmentGrob(CSpecTrack* item) const
    {
        auto it = m_segments.find(item);
        return it == m_segments.end() ? nullptr : it->second.get();
    }
    // Makes, places or deletes the segment grobs for the visible time window.
    void PlaceSegments();
    // The box of the lane effect under the point; null when none holds it.
    CGrobEffectLevel* EffectAt(const CPointV& point);
    size_t GetEffectGrobCount() const { return m_effects.size(); }
    // Makes, places or deletes the effect boxes for the visible time window.
    void PlaceEffects();

    void SetPlacement(const CRectV& rect) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnLButtonDown(CGrobMouseEvent& event) override;
    void OnMouseMove(CGrobMouseEvent& event) override;
    // A pending reorder gives overlapping segments their z orders by start, then length.
    void OnTick(const CGrobTickInfo& tick) override;

private:
    void OnSpecEvent(const CSpecEvent* event) override;
    void GetDrawInfo(CSpecEnvelope* envelope, CGrobEnvelopeDrawInfo& info) override;
    void FormatValue(CSpecEnvelope* envelope, float level, int32_t onNode, CStr& text) override;
    bool CanHide(CGrobEnvelope* grob) override;
    void OnEnvelopeHover(CGrobEnvelope* grob, bool hovered) override;
    // Which of the three envelopes it is; -1 for none.
    int32_t EnvelopeIndex(const CSpecObject* envelope) const;
    // Shown while on and fitting the lane's type.
    void ShowEnvelope(int32_t index);
    void PaintHint(CDrawDC& dc);
    // The segment's columns: start rounded down, end rounded up.
    CRectV SegmentRect(const CSpecTrack* item) const;
    void DeleteSegment(CSpecTrack* item);
    void ReorderSegments();
    // The box's rectangle of a lane effect in its priority row.
    CRectV EffectRect(const CSpecEffect* effect) const;
    // Effect events 68 to 73 of the lane's own effects; true when it was one.
    bool OnEffectEvent(const CSpecEvent* event);

    CSpecTimeline* m_document;
    CTrackTimeMap* m_map;
    CSpecLane* m_lane;
    CTrackViewSlot m_slot;
    std::unordered_map<CSpecTrack*, std::unique_ptr<CGrobSegment>> m_segments;
    std::unique_ptr<CGrobEnvelope> m_envelopes[3];
    std::unordered_map<CSpecEffect*, std::unique_ptr<CGrobEffectLevel>> m_effects;
    int32_t m_reorder = 1;
    int32_t m_placePending = 0;
};

}  // namespace velmor
