// What the timeline panel brings into its mix and takes out of it: scratch roots from a
// drop or the clipboard merged at the point of release, lane effects added from the
// context menu, and copies of the selection.
#include <algorithm>
#include <new>

#include "engine/Timeline.h"
#include "foundation/CommonDialogs.h"
#include "foundation/Exceptions.h"
#include "mixdoc/Clipboard.h"
#include "mixdoc/MergeProgress.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecTimeFrame.h"
#include "platform/dialogs/DialogHost.h"
#include "timeline/GrobTrackArea.h"
#include "timeline/GrobTrackLane.h"
#include "timeline/ScratchMix.h"
#include "timeline/TimelinePanel.h"
#include "timeline/TimelinePanelHold.h"
#include "timeline/TimelineWnd.h"
#include "platform/window/WinDragOffer.h"
#include "toolkit/GrobHost.h"

namespace velmor {
namespace {

constexpr double kMinRange = 0.05;
constexpr double kTolerance = 0.0001;
// A new effect spans this many columns at the present zoom.
constexpr int32_t kEffectColumns = 100;

bool IsRange(double start, double end) { return end - start >= kMinRange - kTolerance; }

const char16_t* KindWord(int32_t kind)
{
    switch (kind) {
    case kSpecEffectAudio: return u"audio effect";
    case kSpecEffectVideo: return u"video effect";
    default: return u"video transition";
    }
}

// Audio lanes take audio lanes; the two picture types take each other.
bool LanesMatch(const CSpecLane* target, const CSpecLane* source)
{
    if (source->GetLaneType() == kSpecLaneAudio) return target->GetLaneType() == kSpecLaneAudio;
    return target->IsPictureLane() && source->IsPictureLane();
}

}  // namespace

bool TimelineHold_LaneHoldsEffect(CSpecLane* lane, const CSpecEffect* effect)
{
    if (!lane || !effect) return false;
    for (int32_t i = 0; i < lane->GetEffectCount(); ++i)
        if (lane->GetEffectAt(i) == effect) return true;
    return false;
}

bool CTimelinePanel::DropMixAtPoint(CSpecTimeline* root, const CPointV& point, bool moveCursor)
{
    if (!root) return false;
    return DropMix(root, point.y, moveCursor, TimeAtColumn(point.x));
}

bool CTimelinePanel::DropMix(CSpecTimeline* root, int32_t y, bool moveCursor, double t)
{
    if (!root) return false;
    t = SpecTime_Clamp(t);
    // A clip of the clip editor comes in as the mix it stands for.
    CScratchMix converted(kSpecDocMix);
    double end = 0.0;
    bool moved = false;
    try {
        CSpecLock lock(kSpecLockBoth, m_doc);
        if (root->IsEmpty()) return false;
        if (root->GetDocType() == kSpecDocClip) {
            if (!converted.Get()) return false;
            root->ConvertClipToMix(converted.Get());
            root = converted.Get();
            if (root->IsEmpty()) return false;
        }
        double start = 0.0, stop = 0.0;
        root->ComputeContentExtent(start, stop);
        double shift = 0.0;
        CGrobTrackLane* grob = m_area->LaneAtY(y, false);
        if (grob && m_doc->GetLaneIndex(grob->GetLane()) >= 0) {
            MergeIntoLanes(root, grob->GetLane(), shift, t);
        } else {
            m_doc->MergeFrom(root, &shift, SpecMergeOptions{}, t);
        }
        if (moveCursor && !m_doc->IsPlaying()) {
            end = SpecTime_Clamp(t + shift + (stop - start));
            if (IsRange(m_doc->GetLoopStart(), m_doc->GetLoopEnd()) && m_doc->GetLoopEnd() < end)
                m_doc->SetLoopRegion(m_doc->GetLoopStart(), end);
            moved = true;
        }
    } catch (const CExcptFile&) {
        // Cancelled in the progress window: the merge took its lanes out again.
        return false;
    } catch (const std::bad_alloc&) {
        AppMessageBox(HostWindowId(), CStr(u"There is not enough memory to add this material to the mix."),
                      kMbOk | kMbIconWarning);
        return false;
    }
    if (moved) {
        m_doc->SetPlayPosition(end);
        m_centrePending = 1;
    }
    m_layoutPending = m_rangesPending = 1;
    SetFocus();
    return true;
}

int32_t CTimelinePanel::MergeIntoLanes(CSpecTimeline* root, CSpecLane* target, double& shift, double t)
{
    shift = 0.0;
    CSpecLock lock(kSpecLockBoth, m_doc);
    const int32_t first = std::max(0, m_doc->GetLaneIndex(target));

    // The root's content moves to start at t, then onto the mix's beat grid.
    double start = 0.0, end = 0.0;
    root->ComputeContentExtent(start, end);
    root->CropToRange(start, end, false);
    root->ShiftMixRange(-start);
    root->ShiftMixRange(SpecTime_Clamp(t));
    const double beat = CSpecTimeline::GetMergeBeatOffset(root, m_doc);
    root->ShiftMixRange(beat);

    MergeProgress progress;
    CMergeProgressScope closeDialog(progress);
    MergeProgress_Init(root, CStr(u"Merging"), &progress);
    const bool envelopes = m_doc->GetEnvelopesFollowItems() != 0;
    // Lanes appended for surplus root lanes are not searched: each stays a lane of its own.
    const int32_t existing = m_doc->GetLaneCount();
    int32_t next = first;
    for (int32_t i = 0; i < root->GetLaneCount(); ++i) {
        CSpecLane* source = root->GetLaneAt(i);
        source->GetStartTime();
        source->UpdateEndTime();
        bool merged = false;
        for (int32_t k = next; k < existing && !merged; ++k) {
            CSpecLane* lane = m_doc->GetLaneAt(k);
            if (!LanesMatch(lane, source)) continue;
            // Lanes of the two picture types cannot take each other's objects: such a
            // lane is passed over.
            if (!lane->CopyEffectsFrom(&progress, source, envelopes, false)) continue;
            next = k + 1;
            merged = true;
        }
        if (!merged) {
            if (!m_doc->AddLane(source->GetLaneType(), source, envelopes, false, &progress)) throw std::bad_alloc();
            m_doc->MarkChanged();
        }
        MergeProgress_StepLane(&progress);
    }
    shift = beat;
    return 1;
}

bool CTimelinePanel::PasteAt(bool moveCursor, int32_t x, int32_t y)
{
    if (!Clipboard_CanPasteToMix(nullptr)) return false;
    CScratchMix root(kSpecDocMix);
    if (!root.Get()) return false;
    root.Get()->DropFiles(m_id, nullptr);
    if (root.Get()->IsEmpty()) return false;
    return DropMixAtPoint(root.Get(), CPointV(x, y), moveCursor);
}

bool CTimelinePanel::PasteAtPlayPosition(bool moveCursor)
{
    int32_t x = 0, y = 0;
    {
        CSpecLock lock(kSpecLockBoth, m_doc);
        x = ColumnOfTime(m_doc->GetPlayPosition());
        y = m_areaRect.top;
        CSpecLane* selected = nullptr;
        for (int32_t i = 0; i < m_doc->GetLaneCount() && !selected; ++i)
            if (m_doc->GetLaneAt(i)->IsSelected()) selected = m_doc->GetLaneAt(i);
        if (CGrobTrackLane* grob = selected ? TrackLane_Of(selected) : nullptr) {
            y = grob->GetRect().top;
        } else if (CGrobTrackLane* last = m_area->LastLane()) {
            // Below every lane: the material comes in as lanes of its own.
            y = last->GetRect().bottom + 50;
        }
    }
    return PasteAt(moveCursor, x, y);
}

bool CTimelinePanel::CopySelection()
{
    CScratchMix scratch(kSpecDocMix);
    CSpecTimeline* copy = scratch.Get();
    if (!copy) return false;
    {
        CSpecLock lock(kSpecLockBoth, m_doc);
        copy->CopyFrom(m_doc);
        const double start = m_doc->GetSelectionStart(), end = m_doc->GetSelectionEnd();
        if (IsRange(start, end)) {
            // Lanes the range box leaves out come in flagged as outside it.
            for (int32_t i = 0; i < copy->GetLaneCount() && i < m_doc->GetLaneCount(); ++i)
                copy->GetLaneAt(i)->SetOutsideSelection(m_doc->GetLaneAt(i)->GetOutsideSelection());
            copy->SetSelectionRange(0.0, 0.0);
            copy->CropToRange(start, end, true);
        } else if (m_doc->HasSelectionAt(true, -1.0)) {
            copy->ReduceToSelection();
        }
    }
    // A paste must not arrive with lanes that never play.
    for (int32_t i = 0; i < copy->GetLaneCount(); ++i) copy->GetLaneAt(i)->SetOutsideSelection(0);
    if (copy->IsEmpty()) return false;
    return Clipboard_CopyObject(copy, m_id, false);
}

bool CTimelinePanel::DropEffect(CSpecLane* lane, const CPointV& point, int32_t kind, const CStr& name,
                                CSpecEffect* under)
{
    if (!lane || name.IsEmpty() || kind < kSpecEffectAudio || kind > kSpecEffectTransition) return false;
    // The lane and the effect under the pointer stay alive while the question is open;
    // what became of them is looked at again afterwards.
    CSpecHold hold(m_doc);
    double start = 0.0, end = 0.0;
    CStr question;
    {
        CSpecLock lock(kSpecLockBoth, m_doc);
        if (m_doc->GetLaneIndex(lane) < 0) return false;
        if (!TimelineHold_LaneHoldsEffect(lane, under)) under = nullptr;
        hold.Add(lane);
        hold.Add(under);
        const double t = TimeAtColumn(point.x);
        start = t;
        end = SpecTime_Clamp(t + kEffectColumns * m_doc->GetTimeScale());
        if (under) {
            start = under->GetStart();
            end = under->GetEnd();
            if (under->GetName() != name) {
                question.Format(u"Would you like to replace the %s \"%s\" with the %s \"%s\"?.\r\n\r\nClick \"Yes\" to "
                                u"replace or \"No\" to add a new %s.",
                                KindWord(under->GetType()), under->GetName().GetString(), KindWord(kind),
                                name.GetString(), KindWord(kind));
            }
        }
    }
    if (!question.IsEmpty()) {
        const CGrobWatch self(this);
        const int answer = AppMessageBox(HostWindowId(), question, kMbYesNoCancel | kMbIconQuestion);
        // The mix's tab closed while the question was open: nothing left to add to.
        if (self.IsGone() || answer == kIdCancel) return false;
        if (answer == kIdYes) {
            CSpecLock lock(kSpecLockBoth, m_doc);
            // Removed meanwhile (an undo, another view): nothing left to replace.
            if (m_doc->GetLaneIndex(lane) >= 0 && TimelineHold_LaneHoldsEffect(lane, under)) lane->RemoveEffect(under);
        }
    }
    CSpecEffect* effect = nullptr;
    {
        CSpecLock lock(kSpecLockBoth, m_doc);
        if (m_doc->GetLaneIndex(lane) < 0) return false;
        effect = m_doc->AddLaneEffect(lane, kind, name.GetString(), start, end);
    }
    if (!effect) return false;
    if (CGrobTrackLane* grob = TrackLane_Of(lane)) grob->ChoosePriority(effect, point);
    return true;
}

WindowId CTimelinePanel::HostWindowId() const
{
    CGrobHostWindow* window = GetWindow();
    return window ? window->GetWindowId() : WindowId(0);
}

// The window's drop target: what the mix can take is accepted while hovering and merged
// where it is released, the play cursor left where it is. Anything else travels on (a
// mix document dropped here is for the main frame to open).
CGrob* CTimelineWnd::OnDragOver(CGrobDragEvent& event)
{
    if (!event.data) return nullptr;
    WinDragOffer offer(event.data);
    if (!Clipboard_CanPasteToMix(&offer)) return nullptr;
    event.passOn = 0;
    if (!event.drop) return this;
    CScratchMix root(kSpecDocMix);
    if (!root.Get()) return nullptr;
    root.Get()->DropFiles(m_panel->GetId(), &offer);
    if (root.Get()->IsEmpty()) return nullptr;
    return m_panel->DropMixAtPoint(root.Get(), event.clientPoint, false) ? this : nullptr;
}

}  // namespace velmor
