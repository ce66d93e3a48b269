// The one context menu of the track area: built from what lies under the pointer (an
// effect box, a segment, a lane or nothing), shown, and its command carried out. The
// objects it was built for, and the mix, are held while the menu's loop runs: an undo or
// another thread may take them out of the mix meanwhile, or the mix's tab may close, and
// a command then does nothing.
#include <atomic>
#include <cmath>
#include <memory>

#include "editors/open/EditorsOpen.h"
#include "effects/tables/AudioFxCatalogue.h"
#include "effects/tables/VideoFxCatalogue.h"
#include "effects/tables/VideoTransCatalogue.h"
#include "engine/Timeline.h"
#include "export/targets/TargetSize.h"
#include "foundation/GrowArray.h"
#include "mixdoc/Clipboard.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecTrack.h"
#include "timeline/GrobEffectLevel.h"
#include "timeline/GrobSegment.h"
#include "timeline/GrobTimelineItem.h"
#include "timeline/GrobTrackArea.h"
#include "timeline/GrobTrackLane.h"
#include "timeline/TimelineMenuHooks.h"
#include "timeline/TimelinePanel.h"
#include "timeline/TimelinePanelHold.h"
#include "toolkit/PopupMenu.h"

namespace velmor {
namespace {

// The numbers carry meaning beyond being distinct. FillContextMenu forms priority entry i as
// kCmdPriority1 + i - 1 and RunMenuCommand subtracts to get the value back, so the range from
// kCmdPriority1 to kCmdPriority5 must stay unbroken. The three values ending in Last close the
// ranges that begin at kAudioFxMenuBase, kVideoFxMenuBase and kVideoTransMenuBase; a command
// placed inside those ranges would be taken for an effect and never reach the switch.
enum : int32_t {
    kCmdPaste = 40004,
    kCmdVolumeEnvelope = 40015,
    kCmdPanEnvelope = 40016,
    kCmdVideoEnvelope = 40017,
    kCmdInsertAudio = 40018,
    kCmdInsertVideo = 40019,
    kCmdSplit = 40020,
    kCmdSplitSelected = 40021,
    kCmdSnap = 40023,
    kCmdExport = 40066,
    kCmdDeleteEffect = 40107,
    kCmdDeleteSegment = 40108,
    kCmdEffectProperties = 40109,
    kCmdSegmentProperties = 40110,
    kCmdDeleteLane = 40111,
    kCmdDeleteAllLanes = 40113,
    kCmdMuteSegment = 40118,
    kCmdMuteEffect = 40119,
    kCmdAutoSelect = 40129,
    kCmdMaximise = 40132,
    kCmdFileProperties = 40133,
    kCmdTextProperties = 40134,
    kMenuEnvelopes = 40140,
    kMenuAudioEffects = 40141,
    kMenuVideoEffects = 40142,
    kMenuTransitions = 40143,
    kMenuDelete = 40144,
    kMenuInsert = 40145,
    kMenuPriority = 40157,
    kCmdPriority1 = 40158,
    kCmdPriority5 = 40162,
    kCmdPitchEnvelope = 40192,
    kCmdCredits = 40195,
    kCmdEffectEnvelope = 40201,
    kCmdCopySegment = 40202,
    kCmdCopyEffect = 40203,
    kCmdCopyTransition = 40204,
    kCmdCopySelected = 40205,
    kCmdCopyMix = 40206,
    kCmdShowInBrowser = 40217,
    kCmdUpload = 40226,
    kMenuSelectAll = 40500,
    kCmdSelectMix = 40501,
    kCmdSelectMixLeft = 40502,
    kCmdSelectMixRight = 40503,
    kCmdSelectLane = 40504,
    kCmdSelectLaneLeft = 40505,
    kCmdSelectLaneRight = 40506,
    kCmdSelectAbove = 40507,
    kCmdSelectBelow = 40508,
    kCmdSelectAboveLeft = 40509,
    kCmdSelectAboveRight = 40510,
    kCmdSelectBelowLeft = 40511,
    kCmdSelectBelowRight = 40512,
    kCmdAudioEffectLast = 43999,
    kCmdVideoEffectLast = 45999,
    kCmdTransitionLast = 47999,
};

// SelectItemsBeyond flags: the lane and those above (1) or below (2); before (4) or
// after (8) the time.
constexpr int32_t kAbove = 1, kBelow = 2, kLeft = 4, kRight = 8;
// The four flags together: 1 + 2 + 4 + 8.
constexpr int32_t kAllObjects = 15;
// A new text item is this many columns long at the present zoom.
constexpr int32_t kCreditsColumns = 160;
// A new text item whose length is within this much of the wanted length is left as it is.
constexpr double kTolerance = 0.0001;

// The "select beyond" items a lane offers, in menu order: command, the flags asked of the
// mix, the flags the command selects with.
struct SelectBeyond {
    int32_t command;
    int32_t query;
    int32_t select;
    const char16_t* text;
};
// Read twice: FillContextMenu offers a row when its query finds something, and RunMenuCommand
// looks the command up here and selects with the other flags. The first two rows ask without a
// side of the play cursor but select with both sides set. A further row needs no case in the
// switch, as long as its command is not handled earlier there.
constexpr SelectBeyond kLaneBeyond[] = {
    {kCmdSelectAbove, kAbove, kAbove | kLeft | kRight, u"All objects on this track and above"},
    {kCmdSelectBelow, kBelow, kBelow | kLeft | kRight, u"All objects on this track and below"},
    {kCmdSelectAboveLeft, kAbove | kLeft, kAbove | kLeft, u"All objects on this track and above left of the play cursor"},
    {kCmdSelectBelowLeft, kBelow | kLeft, kBelow | kLeft, u"All objects on this track and below left of the play cursor"},
    {kCmdSelectAboveRight, kAbove | kRight, kAbove | kRight,
     u"All objects on this track and above right of the play cursor"},
    {kCmdSelectBelowRight, kBelow | kRight, kBelow | kRight,
     u"All objects on this track and below right of the play cursor"},
};

// Atomic, so that the hook may be set on one thread while a command reads it on another. Null
// means that nothing is connected.
std::atomic<TimelineShowInBrowserHook> g_showInBrowser{nullptr};

bool IsTransition(const CSpecEffect* effect) { return effect->GetType() == kSpecEffectTransition; }

// Tells whether a split at this time would cut a selected item. Both comparisons are strict: an
// item from 2.0 to 5.0 counts at 3.0 but not at 2.0 or 5.0, where one of the halves would be
// empty. It walks the lanes and items by index, so the caller must hold the mix's lock, as
// FillContextMenu does.
bool SelectedItemSpans(CSpecTimeline* mix, double time)
{
    for (int32_t i = 0; i < mix->GetLaneCount(); ++i) {
        CSpecLane* lane = mix->GetLaneAt(i);
        for (int32_t k = 0; k < lane->GetItemCount(); ++k) {
            const CSpecTrack* item = lane->GetItemAt(k);
            if (item->IsSelected() && item->GetStart() < time && time < item->GetEnd()) return true;
        }
    }
    return false;
}

// Accepts null, because an item need not have a pitch envelope.
void ToggleEnvelope(CSpecEnvelope* envelope)
{
    if (envelope) envelope->SetEnabled(!envelope->IsEnabled());
}

}  // namespace

// Climbs from the parent of the given element to the nearest timeline panel and leaves the request
// there; the element itself is not tested. Without a panel above it the event is marked unhandled.
void TimelineItem_PassContextMenu(CGrob* from, CGrobMouseEvent& event)
{
    for (CGrob* grob = from ? from->GetParent() : nullptr; grob; grob = grob->GetParent()) {
        if (auto* panel = dynamic_cast<CTimelinePanel*>(grob)) {
            panel->RequestContextMenu(event);
            return;
        }
    }
    event.unhandled = 1;
}

void Timeline_SetShowInBrowserHook(TimelineShowInBrowserHook hook) { g_showInBrowser.store(hook); }

// What the pointer was over when the menu was asked for. An item or effect is set only together
// with its lane, and RunMenuCommand relies on that when it uses the lane after testing just the
// item or effect.
struct CTimelinePanel::MenuTarget {
    explicit MenuTarget(CSpecObject* document) : hold(document) {}
    CPointV point;
    CSpecLane* lane = nullptr;
    CSpecTrack* item = nullptr;
    CSpecEffect* effect = nullptr;
    double t = 0.0;  // the time under the pointer
    // Taken once, so that the entries offered and the command carried out use the same position
    // even if playback moves on while the menu is open.
    double p = 0.0;  // the play position
    // Keeps the mix and the found objects referenced for as long as the target exists, so that the
    // plain pointers above stay valid after the lock is released.
    CSpecHold hold;
};

// Fills the target in stages and stops at the first that fails, leaving the later pointers null.
// The point and both times are set in any case, so commands that need no lane, such as paste,
// still have a place to act.
void CTimelinePanel::FindMenuTarget(const CPointV& point, MenuTarget& target)
{
    CSpecLock lock(kSpecLockBoth, m_doc);
    target.point = point;
    target.t = TimeAtColumn(point.x);
    target.p = m_doc->GetPlayPosition();
    if (!m_areaRect.Contains(point.x, point.y)) return;
    CGrobTrackLane* grob = m_area->LaneAtY(point.y, false);
    // The lane's element on screen may still be there after the lane has left the mix; such a lane
    // counts as nothing under the pointer. The effect and the item get the same test below.
    if (!grob || m_doc->GetLaneIndex(grob->GetLane()) < 0) return;
    target.lane = grob->GetLane();
    if (CGrobEffectLevel* box = grob->EffectAt(point))
        if (TimelineHold_LaneHoldsEffect(target.lane, box->GetEffect())) target.effect = box->GetEffect();
    if (CGrobSegment* segment = grob->SegmentAt(point))
        if (target.lane->GetItemPosition(segment->GetItem()) >= 0) target.item = segment->GetItem();
    // Added while the lock is still held, so nothing can be taken out and released between the
    // search and the hold.
    target.hold.Add(target.lane);
    target.hold.Add(target.item);
    target.hold.Add(target.effect);
}

// Builds the menu without showing it. The target ends with this call, so a command chosen from
// such a menu goes through RunContextCommand, which searches again from the point.
void CTimelinePanel::BuildContextMenu(CPopupMenu& menu, const CPointV& point)
{
    MenuTarget target(m_doc);
    FindMenuTarget(point, target);
    FillContextMenu(menu, target);
}

// Appends the groups in a fixed order under one lock, so that all entries describe the same state
// of the mix. An effect and an item can both be under the pointer; properties, deleting, locking
// and muting then go to the effect, while copying is offered for both.
void CTimelinePanel::FillContextMenu(CPopupMenu& menu, MenuTarget& target)
{
    CSpecLock lock(kSpecLockBoth, m_doc);
    CSpecLane* lane = target.lane;
    CSpecTrack* item = target.item;
    CSpecEffect* effect = target.effect;
    const bool audioLane = lane && lane->GetLaneType() == kSpecLaneAudio;
    const bool pictureLane = lane && lane->IsPictureLane();
    const bool transition = effect && IsTransition(effect);
    const bool empty = m_doc->IsEmpty();

    // 1. Properties.
    if (effect) {
        menu.AppendItem(kCmdEffectProperties, transition ? u"Transition Properties" : u"Effect Properties");
        const int32_t kind = effect->GetType();
        // Audio effects keep the entry enabled. Video effects and transitions keep it only if the
        // track area has settings for that kind, and an effect of another kind gets it greyed.
        if (kind != kSpecEffectAudio &&
            ((kind != kSpecEffectVideo && kind != kSpecEffectTransition) || !m_area->EffectHasSettings(kind)))
            menu.EnableItem(kCmdEffectProperties, false);
    } else if (item) {
        menu.AppendItem(kCmdSegmentProperties, u"Segment Properties");
        if (item->IsText()) menu.AppendItem(kCmdTextProperties, u"Text Properties");
    }
    menu.AppendSeparator();

    // 2. Envelopes.
    if (lane) {
        if (auto sub = menu.AppendSubMenu(kMenuEnvelopes, u"View Envelopes")) {
            if (audioLane) {
                sub->AppendItem(kCmdVolumeEnvelope, u"Volume Envelope");
                sub->CheckItem(kCmdVolumeEnvelope, lane->GetVolumeEnvelope()->IsEnabled());
                sub->AppendItem(kCmdPanEnvelope, u"Pan Envelope");
                sub->CheckItem(kCmdPanEnvelope, lane->GetPanEnvelope()->IsEnabled());
                // The pitch envelope belongs to the item, unlike volume and pan, which belong to
                // the lane, so it needs an item under the pointer that has one.
                if (item && item->GetPitchEnvelope()) {
                    sub->AppendItem(kCmdPitchEnvelope, u"Pitch Envelope");
                    sub->CheckItem(kCmdPitchEnvelope, item->GetPitchEnvelope()->IsEnabled());
                }
            } else {
                sub->AppendItem(kCmdVideoEnvelope, u"Video Envelope");
                sub->CheckItem(kCmdVideoEnvelope, lane->GetVideoEnvelope()->IsEnabled());
            }
            if (effect && !transition) {
                sub->AppendItem(kCmdEffectEnvelope, u"Effect Envelope");
                // An effect without an envelope still gets the entry, unchecked; choosing it then
                // changes nothing.
                sub->CheckItem(kCmdEffectEnvelope, effect->GetEnvelope() && effect->GetEnvelope()->IsEnabled());
            }
        }
    }

    // 3. Effects to add.
    if (audioLane) {
        if (auto sub = menu.AppendSubMenu(kMenuAudioEffects, u"Audio Effects")) AudioFX_BuildMenu(*sub);
    } else if (pictureLane) {
        if (auto sub = menu.AppendSubMenu(kMenuVideoEffects, u"Video Effects")) VideoFX_BuildMenu(*sub, nullptr);
        if (auto sub = menu.AppendSubMenu(kMenuTransitions, u"Video Transitions")) VideoTrans_BuildMenu(*sub, nullptr);
        // Over a picture lane the credits go to that lane. With no lane under the pointer the
        // Insert submenu offers them instead, and the command adds a lane. Over an audio lane they
        // are not offered.
        menu.AppendItem(kCmdCredits, u"Video Credits");
    }
    menu.AppendSeparator();

    // 4. Deleting.
    if (m_doc->GetLaneCount() > 0) {
        if (auto sub = menu.AppendSubMenu(kMenuDelete, u"Delete")) {
            if (effect) sub->AppendItem(kCmdDeleteEffect, transition ? u"Delete Transition" : u"Delete Effect");
            else if (item) sub->AppendItem(kCmdDeleteSegment, u"Delete Segment");
            if (lane) sub->AppendItem(kCmdDeleteLane, u"Delete Track");
            sub->AppendItem(kCmdDeleteAllLanes, u"Delete all Tracks");
        }
        menu.AppendSeparator();
    }

    // 5. Lock and group.
    if (effect || item) {
        // The cast gives both branches of the conditional the common base type. RunMenuCommand
        // must pick the object in the same way, effect before item, or a lock or group command
        // would reach a different object than the menu showed.
        CGrobSegment::ShowLockGroupMenu(menu, effect ? static_cast<CSpecObject*>(effect) : item, m_doc);
        menu.AppendSeparator();
    }

    // 6. Mute and priority.
    if (effect) {
        menu.AppendItem(kCmdMuteEffect, transition ? u"Mute Transition" : u"Mute Effect");
        menu.CheckItem(kCmdMuteEffect, effect->IsMuted());
        if (auto sub = menu.AppendSubMenu(kMenuPriority, transition ? u"Transition Priority" : u"Effect Priority")) {
            for (int32_t i = 1; i <= 5; ++i) {
                CStr text;
                text.Format(u"Priority %d", i);
                sub->AppendItem(kCmdPriority1 + i - 1, text.GetString());
                // The menu counts the other way round from the stored value: a stored priority of
                // 5 checks "Priority 1", and a stored 1 checks "Priority 5". A value outside 1 to
                // 5 checks none.
                if (6 - effect->GetPriority() == i) sub->CheckItem(kCmdPriority1 + i - 1, true);
            }
        }
    } else if (item) {
        menu.AppendItem(kCmdMuteSegment, u"Mute Segment");
        menu.CheckItem(kCmdMuteSegment, item->IsMuted());
    }
    menu.AppendSeparator();

    // 7. Copies.
    if (item) menu.AppendItem(kCmdCopySegment, u"Copy Segment");
    if (effect) menu.AppendItem(transition ? kCmdCopyTransition : kCmdCopyEffect, transition ? u"Copy Transition" : u"Copy Effect");
    const int32_t selected = m_doc->CountSelected();
    const bool targetSelected = (item && item->IsSelected()) || (effect && effect->IsSelected());
    // With one object selected the entry appears only if that object is not the one under the
    // pointer, whose own copy entry covers it already. With two or more selected it appears in any
    // case.
    if (selected > 1 || (selected == 1 && !targetSelected)) menu.AppendItem(kCmdCopySelected, u"Copy Selected Items");
    if (!empty) menu.AppendItem(kCmdCopyMix, u"Copy Entire Mix");
    menu.AppendSeparator();

    // 8. Paste.
    if (Clipboard_CanPasteToMix(nullptr)) menu.AppendItem(kCmdPaste, u"Paste");
    menu.AppendSeparator();

    // 9. Splitting.
    if (item && !item->IsLocked()) menu.AppendItem(kCmdSplit, u"Split Segment");
    // Tested at the play position, not under the pointer, because the command splits there.
    if (SelectedItemSpans(m_doc, target.p)) menu.AppendItem(kCmdSplitSelected, u"Split Selected Segments at Play Cursor");
    menu.AppendSeparator();

    // 10. Snapping.
    if (!empty) {
        menu.AppendItem(kCmdSnap, u"Snap To Grid");
        menu.CheckItem(kCmdSnap, m_doc->GetSnapToGridFlag() != 0);
    }
    menu.AppendSeparator();

    // 11. Selecting.
    if (!empty) {
        menu.AppendItem(kCmdAutoSelect, u"Start Auto Selection");
        if (auto sub = menu.AppendSubMenu(kMenuSelectAll, u"Select All")) {
            sub->AppendItem(kCmdSelectMix, u"All objects in the mix");
            if (m_doc->CanSelectItemsBeyond(nullptr, kLeft, target.p))
                sub->AppendItem(kCmdSelectMixLeft, u"All objects in the mix left of the play cursor");
            if (m_doc->CanSelectItemsBeyond(nullptr, kRight, target.p))
                sub->AppendItem(kCmdSelectMixRight, u"All objects in the mix right of the play cursor");
            if (lane && !lane->IsEmpty()) {
                sub->AppendSeparator();
                sub->AppendItem(kCmdSelectLane, u"All objects on this track");
                if (lane->HasItemsBeyond(kLeft, target.p))
                    sub->AppendItem(kCmdSelectLaneLeft, u"All objects on this track left of the play cursor");
                if (lane->HasItemsBeyond(kRight, target.p))
                    sub->AppendItem(kCmdSelectLaneRight, u"All objects on this track right of the play cursor");
                sub->AppendSeparator();
                // The sides are judged against the play position saved in the target, which is the
                // one RunMenuCommand will select with.
                for (const SelectBeyond& row : kLaneBeyond)
                    if (m_doc->CanSelectItemsBeyond(lane, row.query, target.p)) sub->AppendItem(row.command, row.text);
            }
        }
    }

    // 12. Lane height.
    if (lane) menu.AppendItem(kCmdMaximise, u"Maximize Track Height");
    menu.AppendSeparator();

    // 13. Inserting.
    if (auto sub = menu.AppendSubMenu(kMenuInsert, u"Insert")) {
        sub->AppendItem(kCmdInsertAudio, u"Audio Track");
        sub->AppendItem(kCmdInsertVideo, u"Video Track");
        if (!lane) sub->AppendItem(kCmdCredits, u"Video Credits");
    }
    menu.AppendSeparator();

    // 14. Rendering.
    int32_t beatSync = 0;
    // The call fills this and beatSync, but here just its result counts: whether the play range
    // has sound to render.
    CSpecTrack* firstAudio = nullptr;
    const bool audible = m_doc->GetFirstAudioItemInPlayRange(&beatSync, &firstAudio);
    const bool pictures = m_doc->GetPictureItemsInPlayRange(nullptr);
    if (audible || pictures) {
        menu.AppendItem(kCmdExport, u"Export to...");
        if (pictures) {
            menu.AppendItem(kCmdUpload, u"Upload to YouTube...");
            // With pictures in range the upload entry is shown, but greyed unless the mix's frame
            // size is one the upload accepts.
            menu.EnableItem(kCmdUpload, TargetSize_IsUploadTarget(m_doc->GetTargetFrameSize()));
        }
        menu.AppendSeparator();
    }

    // 15. The file.
    if (item && !item->IsText()) {
        menu.AppendItem(kCmdShowInBrowser, u"View File in Browser");
        menu.AppendItem(kCmdFileProperties, u"File Properties");
    }
}

// Runs the whole menu: find the target, fill, show, carry out. The target stays on the stack while
// the menu's loop runs, which is what keeps its objects held. The result is 0, or the command if
// nothing here took it.
int32_t CTimelinePanel::OnContextMenu(CGrob* /*sender*/, CPopupMenu& menu, CGrobMouseEvent& event)
{
    MenuTarget target(m_doc);
    FindMenuTarget(event.clientPoint, target);
    FillContextMenu(menu, target);
    if (menu.GetItemCount() == 0) return 0;
    // Notices the panel's destruction during the menu's loop. It must be made before Track and
    // asked right after, before any member is touched.
    const CGrobWatch self(this);
    const int32_t command = menu.Track(event.screenPoint, HostWindowId());
    // The mix's tab closed while the menu was open: the choice has nothing left to act on.
    if (self.IsGone()) return 0;
    return RunMenuCommand(command, target);
}

// Carries out a command by number for a point, searching the target afresh. It is the counterpart
// of BuildContextMenu for callers that show the menu themselves.
int32_t CTimelinePanel::RunContextCommand(int32_t command, const CPointV& point)
{
    MenuTarget target(m_doc);
    FindMenuTarget(point, target);
    return RunMenuCommand(command, target);
}

void CTimelinePanel::OnRButtonUp(CGrobMouseEvent& event)
{
    if (!m_areaRect.Contains(event.clientPoint.x, event.clientPoint.y)) {
        event.unhandled = 1;
        return;
    }
    RequestContextMenu(event);
}

// Keeps a copy of the event for OnTick, which opens the menu, so the menu's loop does not run
// inside the mouse handler. A second request before that tick replaces the first.
void CTimelinePanel::RequestContextMenu(const CGrobMouseEvent& event)
{
    m_menuEvent = event;
    m_menuPending = 1;
}

// Returns 0 when the command was carried out or had nothing to act on, and the command itself when
// it is unknown here, so that the caller can try it elsewhere.
int32_t CTimelinePanel::RunMenuCommand(int32_t command, MenuTarget& target)
{
    if (command == 0) return 0;
    CSpecLane* lane = target.lane;
    CSpecTrack* item = target.item;
    CSpecEffect* effect = target.effect;
    {
        // What the menu was built for must still be in the mix.
        CSpecLock lock(kSpecLockBoth, m_doc);
        if (lane && m_doc->GetLaneIndex(lane) < 0) return 0;
        if (item && lane->GetItemPosition(item) < 0) return 0;
        if (effect && !TimelineHold_LaneHoldsEffect(lane, effect)) return 0;
    }
    const CPointV& point = target.point;
    const double t = target.t, p = target.p;
    const WindowId host = HostWindowId();

    // The number's distance from the start of its range is the index in the catalogue:
    // kVideoFxMenuBase + 3 is the video effect with index 3. A number between the ranges, or an
    // index the catalogue does not know, leaves kind at -1 and nothing is dropped.
    if (command >= kAudioFxMenuBase && command <= kCmdTransitionLast) {
        if (!lane) return 0;
        CStr name;
        int32_t kind = -1;
        if (command <= kCmdAudioEffectLast) {
            if (AudioFX_GetNameByIndex(command - kAudioFxMenuBase, name)) kind = kSpecEffectAudio;
        } else if (command >= kVideoFxMenuBase && command <= kCmdVideoEffectLast) {
            if (VideoFX_GetNameByIndex(command - kVideoFxMenuBase, name)) kind = kSpecEffectVideo;
        } else if (command >= kVideoTransMenuBase) {
            if (VideoTrans_GetNameByIndex(command - kVideoTransMenuBase, name)) kind = kSpecEffectTransition;
        }
        if (kind >= 0) DropEffect(lane, point, kind, name, effect);
        return 0;
    }

    switch (command) {
    case kCmdPaste: PasteAt(false, point.x, point.y); return 0;
    case kCmdVolumeEnvelope:
    case kCmdPanEnvelope:
    case kCmdVideoEnvelope: {
        if (!lane) return 0;
        CSpecLock lock(kSpecLockBoth, m_doc);
        ToggleEnvelope(command == kCmdVolumeEnvelope ? lane->GetVolumeEnvelope()
                       : command == kCmdPanEnvelope  ? lane->GetPanEnvelope()
                                                     : lane->GetVideoEnvelope());
        return 0;
    }
    case kCmdPitchEnvelope:
        if (item) {
            CSpecLock lock(kSpecLockBoth, m_doc);
            ToggleEnvelope(item->GetPitchEnvelope());
        }
        return 0;
    case kCmdInsertAudio:
    case kCmdInsertVideo: {
        CSpecLock lock(kSpecLockBoth, m_doc);
        const int32_t index = lane ? m_doc->GetLaneIndex(lane) : -1;
        // The new lane is expected at the end and is then moved to the clicked lane's index. With
        // three lanes and a click on index 1, it goes from index 3 to 1 and the clicked lane
        // becomes 2. Without a lane it stays where AddLane put it.
        if (m_doc->AddLane(command == kCmdInsertAudio ? kSpecLaneAudio : kSpecLaneVideo) && index >= 0)
            m_doc->MoveLane(m_doc->GetLaneCount() - 1, index);
        return 0;
    }
    case kCmdSplit:
        if (item) {
            CSpecLock lock(kSpecLockBoth, m_doc);
            lane->SplitItemAt(t, item);
        }
        return 0;
    case kCmdSplitSelected: {
        CSpecLock lock(kSpecLockBoth, m_doc);
        m_doc->SplitSelectedAt(p);
        return 0;
    }
    case kCmdSnap: m_doc->SetSnapToGrid(m_doc->GetSnapToGridFlag() ? 0 : 1); return 0;
    case kCmdExport: m_doc->ShowRenderDialog(uintptr_t(host), -1.0); return 0;
    case kCmdDeleteEffect:
        if (effect) {
            CSpecLock lock(kSpecLockBoth, m_doc);
            lane->RemoveEffect(effect);
        }
        return 0;
    case kCmdDeleteSegment:
        if (item) {
            CSpecLock lock(kSpecLockBoth, m_doc);
            lane->RemoveItem(item, m_doc->GetEnvelopesFollowItems() != 0);
        }
        return 0;
    case kCmdEffectProperties:
        if (effect) m_area->ShowEffectSettings(effect, 0);
        return 0;
    case kCmdSegmentProperties:
        if (item) m_area->OpenSegmentProperties(item);
        return 0;
    case kCmdDeleteLane:
        if (lane) {
            CSpecLock lock(kSpecLockBoth, m_doc);
            // The index is asked for under the same lock as the removal, so no other change can
            // shift the lanes in between.
            m_doc->RemoveLaneAt(m_doc->GetLaneIndex(lane));
        }
        return 0;
    case kCmdDeleteAllLanes: {
        CSpecLock lock(kSpecLockBoth, m_doc);
        m_doc->RemoveAllLanes();
        return 0;
    }
    case kCmdMuteSegment:
        if (item) item->SetMuted(!item->IsMuted());
        return 0;
    case kCmdMuteEffect:
        if (effect) effect->SetMuted(!effect->IsMuted());
        return 0;
    case kCmdAutoSelect: m_area->BeginLasso(point, 0); return 0;
    case kCmdMaximise:
        // The height is not set here; the panel's OnDocEvent answers this code, because it knows
        // the height of the visible area.
        if (lane) lane->Notify(kSpecEvtLaneMaxHeight);
        return 0;
    case kCmdFileProperties:
    case kCmdTextProperties:
        if (CGrobSegment* segment = item ? TrackSegment_Of(item) : nullptr) segment->ShowFileProperties();
        return 0;
    case kCmdEffectEnvelope:
        if (effect && effect->GetEnvelope()) effect->SetEnvelopeEnabled(!effect->GetEnvelope()->IsEnabled());
        return 0;
    case kCmdCopySegment:
        if (item) m_doc->CopyItemToClipboard(lane, item, m_id, false);
        return 0;
    case kCmdCopyEffect:
    case kCmdCopyTransition:
        if (effect) m_doc->CopyEffectToClipboard(lane, effect, m_id, false);
        return 0;
    case kCmdCopySelected: m_doc->CopySelectionToClipboard(m_id, false); return 0;
    case kCmdCopyMix: m_doc->CopyMixToClipboard(m_id, false); return 0;
    case kCmdShowInBrowser:
        if (item)
            if (const TimelineShowInBrowserHook show = g_showInBrowser.load()) show(item->GetPath());
        return 0;
    case kCmdUpload: m_doc->CheckUploadLength(uintptr_t(host)); return 0;
    case kCmdCredits: {
        CSpecTrack* text = nullptr;
        {
            CSpecLock lock(kSpecLockBoth, m_doc);
            // This name hides the MenuTarget parameter within the block; the lane and the time
            // were copied out of it at the top.
            CSpecLane* target = lane;
            if (!target) {
                target = m_doc->AddLane(kSpecLaneVideo);
                if (!target) return 0;
                target->SetAlwaysOnTop(1);
            }
            text = target->AddItem(kSpecMediaText, CStr(u"TEXT"), t, 0.0, 0.0, 0.0);
            if (!text) return 0;
            // The time scale is the time per column, so the item looks equally wide at any zoom:
            // at 0.05 seconds per column, 160 columns make 8 seconds.
            const double length = kCreditsColumns * m_doc->GetTimeScale();
            if (std::fabs(text->GetLength() - length) > kTolerance)
                text->RebuildSegments(false, true, text->GetMediaIn(), length);
        }
        // Opened after the block above has released the lock, so this command does not keep the
        // mix locked while the editor opens.
        TextEdit_Open(m_doc, text, 0, m_doc->GetTargetFrameSize(), host);
        return 0;
    }
    case kCmdSelectMix: {
        CSpecLock lock(kSpecLockBoth, m_doc);
        for (int32_t i = 0; i < m_doc->GetLaneCount(); ++i) m_doc->GetLaneAt(i)->SelectItemsBeyond(kAllObjects, p);
        return 0;
    }
    case kCmdSelectMixLeft:
    case kCmdSelectMixRight: {
        CSpecLock lock(kSpecLockBoth, m_doc);
        m_doc->SelectItemsBeyond(nullptr, command == kCmdSelectMixLeft ? kLeft : kRight, p);
        return 0;
    }
    case kCmdSelectLane:
    case kCmdSelectLaneLeft:
    case kCmdSelectLaneRight:
        if (lane) {
            CSpecLock lock(kSpecLockBoth, m_doc);
            lane->SelectItemsBeyond(command == kCmdSelectLane ? kAllObjects : command == kCmdSelectLaneLeft ? kLeft : kRight, p);
        }
        return 0;
    default: break;
    }
    for (const SelectBeyond& row : kLaneBeyond) {
        if (row.command != command) continue;
        if (lane) {
            CSpecLock lock(kSpecLockBoth, m_doc);
            m_doc->SelectItemsBeyond(lane, row.select, p);
        }
        return 0;
    }
    if (command >= kCmdPriority1 && command <= kCmdPriority5) {
        // Turns the menu's order back into the stored one: "Priority 1" gives 40163 - 40158 = 5,
        // "Priority 5" gives 1.
        if (effect) effect->SetPriority(kCmdPriority5 + 1 - command);
        return 0;
    }
    CSpecObject* object = effect ? static_cast<CSpecObject*>(effect) : item;
    // ShowLockGroupMenu appended these entries, so CGrobSegment also decides whether the number is
    // one of its own.
    if (object && CGrobSegment::OnLockGroupCommand(command, object, m_doc)) return 0;
    return command;
}

}  // namespace velmor
