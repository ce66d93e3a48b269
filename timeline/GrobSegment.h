// CGrobSegment: one media item of a lane on screen. It draws the item's media strip
// (waveform, video or still thumbnails, rendered text) with its frame, badges and parse
// status, lets the user select it and trim it by its edges with snapping, and shows its
// tooltips. The lane grob makes one for each visible item and keeps it in the item's
// view slot.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/Str.h"
#include "mixdoc/SpecListener.h"
#include "timeline/GrobCrossfade.h"
#include "timeline/GrobEnvelope.h"
#include "timeline/GrobTimelineItem.h"
#include "timeline/TrackTimeMap.h"
#include "timeline/TrackViewSlot.h"
#include "toolkit/GrobButtonListener.h"

namespace velmor {

class CGrobButton;
class CGrobLabel;
class CPopupMenu;
class CGrobTrackLane;
class CSpecTrack;
struct ControlColours;

class CGrobSegment;
// The segment grob that keeps an item's view slot; null when the item has none.
CGrobSegment* TrackSegment_Of(CSpecTrack* item);

class CGrobSegment : public CGrobTimelineItem,
                     private CSpecListener,
                     private CGrobButtonListener,
                     private CGrobEnvelopeOwner,
                     private CGrobCrossfadeOwner {
public:
    CGrobSegment(CGrob* parent, CTrackTimeMap* map, CSpecTimeline* document, CSpecTrack* item, CGrobTrackLane* lane);
    ~CGrobSegment() override;

    CSpecTrack* GetItem() const { return m_item; }
    CGrobTrackLane* GetLane() const { return m_lane; }
    CTrackViewSlot* GetViewSlot() { return &m_slot; }
    bool IsTrimming() const { return m_trimming != 0; }
    bool IsHovered() const { return m_hover != 0; }
    // A segment in a move drag keeps its grob out of view; moves come with the group drag.
    bool IsInDrag() const { return false; }

    // Starts trimming the end edge (1) or the start edge (0) with the mouse.
    void BeginEdgeTrim(int32_t endEdge);
    // While trimming: the media-boundary mark or the neighbour's snap mark.
    void DrawTrimIndicator(CDrawDC& dc, const CRectV& clip);
    // The text editor of a text item, else the media properties of the item's file.
    void ShowFileProperties();
    // The lock and group entries of a segment's or an effect box's object in the
    // timeline's context menu; nothing in a single-clip document.
    static void ShowLockGroupMenu(CPopupMenu& menu, CSpecObject* object, CSpecTimeline* root);
    // Carries out a lock or group command on the object, and on the whole selection when
    // the object is selected; false for any other command.
    static bool OnLockGroupCommand(int32_t command, CSpecObject* object, CSpecTimeline* root);
    // The pitch envelope's value text of a level 0..100: -12 .. +12 semitones.
    static CStr FormatPitchValue(double level);
    // The content only; overlayOnly skips the background and the loop seams.
    void DrawContent(CDrawDC& dc, const CRectV& clip, bool overlayOnly);

    CGrobLabel* GetStatusLabel() const { return m_status.get(); }
    CGrobButton* GetPropsButton() const { return m_props.get(); }
    CGrobButton* GetTextPropsButton() const { return m_textProps.get(); }
    CGrobButton* GetGroupBadge() const { return m_groupBadge.get(); }
    CGrobButton* GetLockBadge() const { return m_lockBadge.get(); }
    // The pitch envelope's grob of an audio item; null for other items.
    CGrobEnvelope* GetPitchGrob() const { return m_pitch.get(); }
    // The fades and crossfade of an item in a mix; null elsewhere.
    CGrobCrossfade* GetCrossfadeGrob() const { return m_crossfade.get(); }

    void SetPlacement(const CRectV& rect) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnLButtonDown(CGrobMouseEvent& event) override;
    void OnLButtonUp(CGrobMouseEvent& event) override;
    void OnLButtonDblClk(CGrobMouseEvent& event) override;
    void OnRButtonUp(CGrobMouseEvent& event) override;
    void OnMouseMove(CGrobMouseEvent& event) override;
    void OnMouseLeave() override;
    void OnTick(const CGrobTickInfo& tick) override;

private:
    void OnSpecEvent(const CSpecEvent* event) override;
    void OnButtonClick(CGrobButton* button) override;
    void GetDrawInfo(CSpecEnvelope* envelope, CGrobEnvelopeDrawInfo& info) override;
    void FormatValue(CSpecEnvelope* envelope, float level, int32_t onNode, CStr& text) override;
    bool CanHide(CGrobEnvelope* grob) override;
    void OnEnvelopeHover(CGrobEnvelope* grob, bool hovered) override;
    void OnCrossfadeLeave() override;
    // The crossfading neighbours' content over the crossfade's regions.
    void DrawNeighbours(CDrawDC& dc, const CRectV& clip);
    void ShowPitch();
    void LayoutChildren();
    // The grob's rectangle within the visible area.
    CRectV VisiblePart() const;
    // Which edge zone holds the point: 0 none, 1 start, 2 end.
    int32_t EdgeZone(const CPointV& point) const;
    void TrimTo(double t);
    void ShowCursor(int32_t cursor) const;
    CStr TrimTooltip() const;
    void DrawPieces(CDrawDC& dc, const CRectV& visible, const ControlColours& colours, bool overlayOnly,
                    bool picturesOnly);
    void DrawPictureStrip();
    void ShowStatus(bool parsing);

    CTrackTimeMap* m_map;
    CSpecTrack* m_item;
    CGrobTrackLane* m_lane;
    CTrackViewSlot m_slot;
    std::unique_ptr<CGrobButton> m_props;
    std::unique_ptr<CGrobButton> m_textProps;
    std::unique_ptr<CGrobButton> m_groupBadge;
    std::unique_ptr<CGrobButton> m_lockBadge;
    std::unique_ptr<CGrobLabel> m_status;
    std::unique_ptr<CGrobEnvelope> m_pitch;
    std::unique_ptr<CGrobCrossfade> m_crossfade;
    int32_t m_hover = 0;
    CRectV m_pending;
    // Edge trim.
    int32_t m_trimming = 0;
    int32_t m_trimStart = 0;
    int32_t m_snapped = 0;
    CTrackSnapState m_snap;
    int32_t m_mediaSnapped = 0;
    // Press.
    int32_t m_pressed = 0;
    int32_t m_captured = 0;
    int32_t m_moved = 0;
    int32_t m_doubleClicked = 0;
    CPointV m_pressPoint;
};

}  // namespace velmor
