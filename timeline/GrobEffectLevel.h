// CGrobEffectLevel: one effect or transition as a shaded box on the timeline: a lane
// effect the user moves and resizes, a fixed slot of a segment's crossfade, or the box of
// an effect settings dialog. It carries the effect's name, a properties button, an
// expand button, group and lock badges and, for effects that are not transitions, the
// effect's level envelope, shown while the effect is expanded. Its background and name
// are blended from the overlay caches.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/Str.h"
#include "mixdoc/SpecListener.h"
#include "timeline/GrobEnvelope.h"
#include "timeline/GrobTimelineItem.h"
#include "timeline/TrackTimeMap.h"
#include "timeline/TrackViewSlot.h"
#include "toolkit/GrobButtonListener.h"
#include "toolkit/draw/DrawDC.h"

namespace velmor {

class CGrobButton;
class CGrobEffectLevel;
class CSpecEffect;
struct COvlEffectLook;

// Skin colours of effect boxes: per effect type (audio effect, video effect, transition)
// the top, bottom and frame of the gradient and the label; the muted triplet; the frame
// of a crossfade's fade areas.
inline constexpr int32_t kSkinEffectColours[3][4] = {{139, 140, 141, 142}, {143, 144, 145, 146}, {147, 148, 149, 150}};
inline constexpr int32_t kSkinEffectMuted[3] = {151, 153, 154};
inline constexpr int32_t kSkinCrossfadeFrame = 155;

// The one that shows slot effects (the crossfade) supplies their colours and hears of
// hovering.
class CGrobEffectHost {
public:
    virtual void OnEffectHover(CGrobEffectLevel* grob, bool hovered) = 0;
    virtual void GetColours(CGrobEffectLevel* grob, DrawColour& top, DrawColour& bottom, DrawColour& frame,
                            DrawColour& label) = 0;

protected:
    ~CGrobEffectHost() = default;
};

// The effect box that keeps an effect's view slot; null when it has none.
CGrobEffectLevel* EffectLevel_Of(CSpecEffect* effect);

class CGrobEffectLevel : public CGrobTimelineItem,
                         private CSpecListener,
                         private CGrobEnvelopeOwner,
                         private CGrobButtonListener {
public:
    // zBase: 1000 for lane effects, 100 in crossfades and dialogs; movable boxes move,
    // resize and show the expand button.
    CGrobEffectLevel(CSpecEffect* effect, CGrob* parent, CTrackTimeMap* map, CSpecTimeline* document, int32_t zBase,
                     bool movable, CGrobEffectHost* host);
    ~CGrobEffectLevel() override;

    CSpecEffect* GetEffect() const { return m_effect; }
    bool IsMovable() const { return m_movable != 0; }
    bool IsEdgeDragging() const { return m_resizing != 0; }
    // It or its envelope is under the mouse.
    bool IsHovered() const;
    void ClearAllowHiding() { m_allowHiding = 0; }
    // Hides the buttons for good.
    void SuppressButtons();
    const CRectV& GetLabelRect() const { return m_labelRect; }
    // The colours of the present muted state, keyed for the background cache.
    COvlEffectLook GetLook() const;
    DrawColour GetLabelColour() const { return m_label; }
    CGrobEnvelope* GetEnvelopeGrob() const { return m_envelope.get(); }
    CGrobButton* GetPropsButton() const { return m_props.get(); }
    CGrobButton* GetExpandButton() const { return m_expand.get(); }
    CGrobButton* GetGroupBadge() const { return m_groupBadge.get(); }
    CGrobButton* GetLockBadge() const { return m_lockBadge.get(); }
    CTrackViewSlot* GetViewSlot() { return &m_slot; }
    // The envelope's value text of an effect level 0..100.
    static CStr FormatLevel(double level);

    void SetPlacement(const CRectV& rect) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnLButtonDown(CGrobMouseEvent& event) override;
    void OnLButtonUp(CGrobMouseEvent& event) override;
    void OnLButtonDblClk(CGrobMouseEvent& event) override;
    void OnRButtonUp(CGrobMouseEvent& event) override;
    void OnMouseMove(CGrobMouseEvent& event) override;
    void OnMouseLeave() override;

private:
    void OnSpecEvent(const CSpecEvent* event) override;
    void GetDrawInfo(CSpecEnvelope* envelope, CGrobEnvelopeDrawInfo& info) override;
    void FormatValue(CSpecEnvelope* envelope, float level, int32_t onNode, CStr& text) override;
    bool CanHide(CGrobEnvelope* grob) override;
    void OnEnvelopeHover(CGrobEnvelope* grob, bool hovered) override;
    void OnButtonClick(CGrobButton* button) override;
    void Layout();
    void UpdateButtons();
    // Which edge strip holds the point: 0 none, 1 left, 2 right.
    int32_t EdgeAt(const CPointV& point) const;
    void DragEdge(const CPointV& point);
    void SetHovered(bool hovered);
    void ShowCursor(int32_t cursor) const;
    CStr RangeTooltip() const;
    CRectV Visible() const;

    CSpecEffect* m_effect;
    CTrackTimeMap* m_map;
    CGrobEffectHost* m_host;
    CTrackViewSlot m_slot;
    int32_t m_zBase;
    int32_t m_movable;
    std::unique_ptr<CGrobButton> m_props;
    std::unique_ptr<CGrobButton> m_expand;
    std::unique_ptr<CGrobButton> m_groupBadge;
    std::unique_ptr<CGrobButton> m_lockBadge;
    std::unique_ptr<CGrobEnvelope> m_envelope;
    int32_t m_hovered = 0;
    DrawColour m_top = 0, m_bottom = 0, m_frame = 0, m_label = 0;
    DrawColour m_mutedTop = 0, m_mutedBottom = 0, m_mutedFrame = 0;
    int32_t m_allowHiding = 1;
    int32_t m_suppressed = 0;
    int32_t m_showExpand;
    int32_t m_showProps = 1;
    int32_t m_showGroup = 0;
    int32_t m_showLock = 0;
    CRectV m_labelRect;
    // Edge drag.
    int32_t m_resizing = 0;
    int32_t m_leftEdge = 0;
    int32_t m_rightEdge = 0;
    int32_t m_snapShown = 0;
    CTrackSnapState m_snap;
    // Press.
    int32_t m_pressPending = 0;
    int32_t m_tracking = 0;
    int32_t m_dragged = 0;
    int32_t m_doubleClicked = 0;
    CPointV m_pressPoint;
};

}  // namespace velmor
