// CGrobCrossfade: the fades of one segment over its whole rectangle: the fade-in and
// fade-out with their handles and curves and, while the item crossfades with the one
// before it, the crossfade area with its transition and two effect slots as effect
// boxes. Its context menu makes and removes crossfades, sets fade shapes and puts
// effects into the slots.
#pragma once

#include <cstdint>

#include "mixdoc/SpecListener.h"
#include "timeline/GrobEffectLevel.h"
#include "toolkit/Grob.h"

namespace velmor {

class CGrobSegment;
class CPopupMenu;
class CSpecEffect;
class CSpecTimeline;
class CSpecTrackFx;
class CTrackTimeMap;

// Told when the mouse leaves the crossfade.
class CGrobCrossfadeOwner {
public:
    virtual void OnCrossfadeLeave() = 0;

protected:
    ~CGrobCrossfadeOwner() = default;
};

// Menu commands.
inline constexpr int32_t kCxCmdFadeType = 40146;
inline constexpr int32_t kCxCmdInsertAudioEffect = 40141;
inline constexpr int32_t kCxCmdInsertVideoEffect = 40142;
inline constexpr int32_t kCxCmdInsertTransition = 40143;
inline constexpr int32_t kCxCmdProperties = 40137;
inline constexpr int32_t kCxCmdRemove = 40138;
inline constexpr int32_t kCxCmdMute = 40139;
inline constexpr int32_t kCxCmdCrossfade = 40410;
inline constexpr int32_t kCxCmdRemoveCrossfade = 40411;
inline constexpr int32_t kCxCmdAudioEffectBase = 48000;
inline constexpr int32_t kCxCmdVideoEffectBase = 48500;
inline constexpr int32_t kCxCmdTransitionBase = 49000;
inline constexpr int32_t kCxVideoEffectCount = 17;
inline constexpr int32_t kCxTransitionCount = 21;

// The fade shapes in menu order, with their texts and commands.
struct CrossfadeShape {
    int32_t shape;
    const char16_t* text;
    int32_t command;
};
inline constexpr CrossfadeShape kCrossfadeShapes[11] = {
    {1, u"Linear", 40120},    {6, u"Smooth", 40135},      {7, u"Sharp", 40136},        {2, u"Slow", 40121},
    {4, u"Very Slow", 40123}, {3, u"Fast", 40122},        {5, u"Very Fast", 40124},    {8, u"Single Step", 40125},
    {9, u"5 Step", 40126},    {10, u"10 Step", 40127},    {11, u"20 Step", 40128},
};

class CGrobCrossfade : public CGrob, private CSpecListener, private CGrobEffectHost {
public:
    CGrobCrossfade(CGrobSegment* parent, CTrackTimeMap* map, CSpecTimeline* document, CSpecTrackFx* fx,
                   CGrobCrossfadeOwner* owner);
    ~CGrobCrossfade() override;

    const CRectV& GetFadeInRect() const { return m_fadeInRect; }
    const CRectV& GetFadeOutRect() const { return m_fadeOutRect; }
    bool IsDraggingFadeIn() const { return m_dragIn != 0; }
    bool IsDraggingFadeOut() const { return m_dragOut != 0; }
    // The box of a slot 1..3; null while the slot shows none.
    CGrobEffectLevel* GetSlotGrob(int32_t slot) const;
    bool HitFadeInHandle(const CPointV& point) const;
    bool HitFadeOutHandle(const CPointV& point) const;
    bool IsCrossfaded() const;
    // While its item changes (an edge trim) the crossfade keeps its layout; switching it back
    // on lays it out once over the changed item.
    void SetLayoutEnabled(bool enabled);
    bool IsLayoutEnabled() const { return m_layoutEnabled != 0; }

    // The context menu at a client point; RunMenuCommand carries a chosen command out and
    // returns the commands that are not its own (0 when it handled it). The slot effect
    // under the point is remembered between the two.
    void BuildMenu(CPopupMenu& menu, const CPointV& point);
    int32_t RunMenuCommand(int32_t command, const CPointV& point);

    void SetPlacement(const CRectV& rect) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnLButtonDown(CGrobMouseEvent& event) override;
    void OnLButtonUp(CGrobMouseEvent& event) override;
    void OnRButtonUp(CGrobMouseEvent& event) override;
    void OnMouseMove(CGrobMouseEvent& event) override;
    void OnMouseLeave() override;

private:
    void OnSpecEvent(const CSpecEvent* event) override;
    void OnEffectHover(CGrobEffectLevel* grob, bool hovered) override;
    void GetColours(CGrobEffectLevel* grob, DrawColour& top, DrawColour& bottom, DrawColour& frame,
                    DrawColour& label) override;
    void Layout();
    void DrawFades(CDrawDC& dc, const CRectV& clip);
    void DeleteSlotGrob(int32_t index);
    void DeleteSlotGrobs();
    void ShowCursor(int32_t cursor) const;
    CSpecTrack* Item() const;
    double SecondsPerPixel() const;
    CSpecEffect* SlotEffectAt(const CPointV& point) const;
    // The slot a new effect goes to: the clicked effect's, else by the half of the click.
    int32_t TargetSlot(const CPointV& point) const;

    CTrackTimeMap* m_map;
    CSpecTimeline* m_root;
    CGrobSegment* m_segment;
    CGrobCrossfadeOwner* m_owner;
    CSpecTrackFx* m_fx;
    CGrobEffectLevel* m_slots[3] = {};  // owned
    int32_t m_dragIn = 0, m_dragOut = 0;
    double m_lowestStart = 0.0, m_highestEnd = 0.0;
    CRectV m_fadeInRect, m_fadeOutRect;
    int32_t m_layoutEnabled = 1;
    CSpecEffect* m_menuEffect = nullptr;
};

}  // namespace velmor
