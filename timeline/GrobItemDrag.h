// CGrobItemDrag: moving or copying segments and lane effects by drag. Each moving object
// has an outline, a ghost, over the track area while the mouse moves; the ghost under
// the mouse is the primary, which owns the others and, on release, moves or copies every
// object to its new lane and time. Ctrl copies; Esc cancels.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "timeline/TrackTimeMap.h"
#include "toolkit/Grob.h"

namespace velmor {

class CGrobTrackArea;
class CGrobTrackLane;
class CSpecEffect;
class CSpecLane;
class CSpecObject;
class CSpecTrack;
class CTimeline;

class CGrobItemDrag : public CGrob {
public:
    // Ghosts below the last lane stand in slots this high, one per source lane.
    static constexpr int32_t kNewLaneStep = 69;
    static constexpr int32_t kGhostZOrder = 4;
    // The frame's colour (a COLORREF).
    static constexpr uint32_t kFrameColour = 0x142FE1;

    // Starts a drag of the pressed segment or lane effect with the selected objects and
    // those of its group; null when the object is neither or sits on no lane.
    static std::unique_ptr<CGrobItemDrag> Begin(CGrobTrackArea* area, CSpecObject* object,
                                                const CGrobMouseEvent& event);
    ~CGrobItemDrag() override;

    // Applied or cancelled: the area deletes it on its next tick.
    bool IsFinished() const { return m_finished != 0; }
    bool IsMoving() const { return m_move != 0; }
    bool IsSnapped() const { return m_snapped != 0; }
    CSpecObject* GetObject() const { return m_object; }
    // Every ghost, the primary among them, top to bottom.
    const std::vector<CGrobItemDrag*>& GetGhosts() const { return m_ghosts; }
    // Switches every ghost between moving and copying.
    void SetMoving(bool move);
    // Follows the mouse at a client point.
    void MoveTo(const CPointV& point);
    // Moves or copies every object where its ghost stands.
    void Apply();
    void Cancel();

    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnLButtonDown(CGrobMouseEvent& /*event*/) override {}
    void OnLButtonUp(CGrobMouseEvent& event) override;
    void OnMouseMove(CGrobMouseEvent& event) override;
    bool OnKeyDown(CGrobKeyEvent& event) override;
    bool OnKeyUp(CGrobKeyEvent& event) override;

private:
    struct Movement;
    CGrobItemDrag(CGrobTrackArea* area, CSpecObject* object, CSpecLane* lane, bool primary);
    double GetStart() const;
    double GetLength() const;
    // The object's rectangle where it stands now.
    CRectV GetItemRect() const;
    void PlaceGhost(Movement& movement);
    void PlaceAll(Movement& movement);
    void Snap(Movement& movement);
    // Moves the ghost to a rectangle, repainting only where it was and where it is.
    void SetGhostRect(const CRectV& rect);
    void Finish();
    // Moves or copies the object to the lane and time; where it starts now (the old
    // start when it could not be placed).
    double ApplyGhost(CSpecLane* target, double start, bool reference);

    int32_t m_primary;
    CGrobTrackArea* m_area;
    CSpecObject* m_object;
    CTimeline* m_root;
    int32_t m_grab = 0;
    CSpecLane* m_sourceLane;
    int32_t m_startPriority = 0;
    int32_t m_targetPriority = 0;
    bool m_fullHeight = false;  // an expanded effect keeps its row and the whole lane band
    int32_t m_move = 1;
    int32_t m_snapped = 0;
    int32_t m_snapOffset = 0;
    int32_t m_snapLeft = 0;  // the ghost's left edge snapped
    CTrackSnapState m_snap;
    double m_snappedTime = 0.0;
    std::vector<CGrobItemDrag*> m_ghosts;
    std::vector<std::unique_ptr<CGrobItemDrag>> m_owned;  // the secondaries, primary only
    // Where the ghost stands: a lane of its type by index, or a new-lane slot.
    int32_t m_laneIndex = 0;  // among the lanes of the source's type
    int32_t m_slot = -1;      // the new-lane slot, or -1
    double m_newStart = 0.0;
    int32_t m_pressX = 0;
    int32_t m_finished = 0;
};

}  // namespace velmor
