// CGrobEnvelope: one breakpoint envelope drawn as a level curve over the object that owns
// it (a lane's pan, volume or brightness, a segment's pitch, an effect's level), with its
// nodes edited by mouse, keys and a context menu. The owner supplies the colours, node
// images and value texts.
#pragma once

#include <cstdint>

#include "foundation/GrowArray.h"
#include "foundation/Str.h"
#include "mixdoc/SpecListener.h"
#include "timeline/GrobTimelineItem.h"
#include "timeline/TrackViewSlot.h"

namespace velmor {

class CGrobEnvelope;
class CPopupMenu;
class CSpecEnvelope;
class CTrackTimeMap;

// What the owner draws an envelope with.
struct CGrobEnvelopeDrawInfo {
    int32_t colour = 0;   // COLORREF of the line
    int32_t node = 0;     // skin image of a node
    int32_t hotNode = 0;  // and of the node under the mouse
    int32_t ownerFlag = 0;  // 1 from segments, 0 from effects
};

class CGrobEnvelopeOwner {
public:
    virtual void GetDrawInfo(CSpecEnvelope* envelope, CGrobEnvelopeDrawInfo& info) = 0;
    virtual void FormatValue(CSpecEnvelope* envelope, float level, int32_t onNode, CStr& text) = 0;
    virtual bool CanHide(CGrobEnvelope* grob) = 0;
    virtual void OnEnvelopeHover(CGrobEnvelope* grob, bool hovered) = 0;

protected:
    ~CGrobEnvelopeOwner() = default;
};

// Menu commands.
inline constexpr int32_t kEnvCmdHide = 40099;
inline constexpr int32_t kEnvCmdDeleteNode = 40103;
inline constexpr int32_t kEnvCmdReset = 40104;
inline constexpr int32_t kEnvCmdInsertNode = 40106;
inline constexpr int32_t kEnvCmdDeleteSelected = 40306;
inline constexpr int32_t kEnvCmdLevelSelected = 40307;

class CGrobEnvelope : public CGrobTimelineItem, private CSpecListener {
public:
    CGrobEnvelope(CSpecEnvelope* envelope, CGrob* parent, CTrackTimeMap* map, CSpecTimeline* document,
                  CGrobEnvelopeOwner* owner, bool useOverlayCache);
    ~CGrobEnvelope() override;

    CSpecEnvelope* GetEnvelope() const { return m_envelope; }
    CGrobEnvelopeOwner* GetOwner() const { return m_owner; }
    bool IsHovered() const { return m_hovered != 0; }
    bool IsDragging() const { return m_dragging != 0; }
    int32_t GetHotNode() const { return m_hotNode; }
    // Seconds per column of the view it is shown in.
    double TimeScale() const;
    const CGrowArray<int32_t>& GetSelection() const { return m_selection; }
    // What the owner puts in the envelope's view slot.
    CTrackViewSlot* GetViewSlot() { return &m_slot; }

    // Level 0..100 and row; YToValue is false when the grob is no taller than its node
    // image, where no level can be read from a row.
    int32_t ValueToY(float level) const;
    bool YToValue(int32_t y, float& level) const;
    // The node's rectangle; -1 is the envelope's start, past the end stands at 28800 s.
    CRectV GetNodeRect(int32_t index) const;
    int32_t HitTestNode(const CPointV& point) const;
    bool HitTestCurve(const CPointV& point) const;
    void SelectNode(int32_t index, bool additive);
    void DeleteSelectedNodes();
    // The curve and its nodes as they are drawn directly (and into the overlay cache).
    void DrawCurve(CDrawDC& dc, const CRectV& clip);

    // The context menu at a client point; RunMenuCommand carries a chosen command out.
    void BuildMenu(CPopupMenu& menu, const CPointV& point);
    void RunMenuCommand(int32_t command, const CPointV& point);

    void SetPlacement(const CRectV& rect) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnLButtonDown(CGrobMouseEvent& event) override;
    void OnLButtonUp(CGrobMouseEvent& event) override;
    void OnLButtonDblClk(CGrobMouseEvent& event) override;
    void OnRButtonUp(CGrobMouseEvent& event) override;
    void OnMouseMove(CGrobMouseEvent& event) override;
    void OnMouseLeave() override;
    bool OnKeyDown(CGrobKeyEvent& event) override;
    void OnKillFocus() override;
    bool AcceptsHit(const CPointV& point) override;

private:
    void OnSpecEvent(const CSpecEvent* event) override;
    void SetHovered(bool hovered);
    double NodeTime(int32_t index) const;
    float NodeLevel(int32_t index) const;
    CStr Tooltip(double time, float level, int32_t onNode) const;
    void ShowDragCursor() const;
    void DragNode(const CPointV& mouse);
    void DragLine(const CPointV& mouse);
    void InsertAt(const CPointV& point);
    // The time step cut so that no selected node comes within 1 ms of a neighbour.
    double LimitNodeShift(double step) const;
    void MoveSelected(double timeStep, float levelStep, CGrobKeyEvent& event);

    CSpecEnvelope* m_envelope;
    CGrobEnvelopeOwner* m_owner;
    CTrackTimeMap* m_map;
    int32_t m_useCache;
    CTrackViewSlot m_slot;
    int32_t m_nodeWidth = 0, m_nodeHeight = 0;
    int32_t m_hovered = 0;
    int32_t m_hotNode = -1;
    CGrowArray<int32_t> m_selection;
    int32_t m_dragging = 0;
    int32_t m_dragLine = 0;
    int32_t m_dragA = -1, m_dragB = -1;
    // A line drag: the rows of A's and B's nodes from the mouse.
    int32_t m_offsetAY = 0, m_offsetBY = 0;
    // Where a line drag was pressed and the pair's times then.
    int32_t m_pressX = 0;
    double m_pressTimeA = 0.0, m_pressTimeB = 0.0;
};

}  // namespace velmor
