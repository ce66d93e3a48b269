/*
 * Holds a mix as an ordered list of lanes, with the time ranges that frame them and the settings
 * they share. Setters store a value and send an event; the root also listens to events itself, and
 * OnEvent then forgets the cached content extent, updates solo silencing or renumbers the lanes.
 * Array order and lane numbers mirror each other: RenumberLanes sorts by number, then writes 1, 2,
 * 3 back. Edits of the ranges go through NormaliseMixRange, which keeps loop and selection inside
 * the mix range. Assign restores another root's state while reusing the lanes that both have.
 */
#include "mixdoc/SpecTimeline.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "export/targets/TargetSize.h"
#include "mixdoc/SpecAddrMap.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecFactory.h"
#include "mixdoc/SpecFileStore.h"
#include "mixdoc/SpecImageRead.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecPool.h"
#include "mixdoc/SpecTimeFrame.h"
#include "mixdoc/SpecTimeGrid.h"

namespace velmor {
namespace {

// Seconds per pixel, finest first: from 0.00025 each pair is 1 and 1.5 times a power of
// two up to 0.384, then coarse steps.
constexpr double kZoomTable[] = {0.00025, 0.000375, 0.0005, 0.00075, 0.001, 0.0015, 0.002, 0.003,
                                 0.004,   0.006,    0.008,  0.012,   0.016, 0.024,  0.032, 0.048,
                                 0.064,   0.096,    0.128,  0.192,   0.256, 0.384,  0.5,   0.75,
                                 1.0,     2.0,      4.0,    8.0,     16.0,  32.0};
constexpr int32_t kZoomCount = int32_t(std::size(kZoomTable));
constexpr int32_t kZoomDefaultIndex = 14;  // 0.032

constexpr float kLevelTolerance = 0.01f;
constexpr float kRateTolerance = 0.00001f;

// The first entry that is not finer than the scale, so a scale between two entries takes the
// coarser one: 0.03 gives 14, the index of 0.032. The tolerance absorbs the rounding of a scale
// stored as float.
int32_t ZoomIndexOf(double scale)
{
    for (int32_t i = 0; i < kZoomCount; ++i)
        if (kZoomTable[i] >= scale - kSpecTimeTolerance) return i;
    return kZoomCount - 1;
}

}  // namespace

double SpecZoom_ScaleAt(int32_t index) { return kZoomTable[std::clamp(index, 0, kZoomCount - 1)]; }

double SpecZoom_Clamp(double scale)
{
    // Written as a negated comparison so that NaN enters the branch too. NaN, zero and negative
    // scales give the default 0.032, a positive scale that is too fine gives 0.00025.
    if (!(scale >= kZoomTable[0])) return scale > 0 ? kZoomTable[0] : kZoomTable[kZoomDefaultIndex];
    return std::min(scale, kZoomTable[kZoomCount - 1]);
}

// ---- construction ---------------------------------------------------------------------

CSpecTimeline* CSpecTimeline::New(int32_t docType) { return SpecObject_New<CSpecTimeline>(nullptr, docType); }

CSpecTimeline::CSpecTimeline(CSpecObject* parent, int32_t docType)
    : CSpecObject(parent, kSpecKindRoot), m_docType(docType), m_lanes(GetPool()), m_fileStore(new CSpecFileStore)
{
    // Needs the file store, which the initialiser list has made by now, and gives the fields their
    // first values before the attach event goes out.
    Reset();
    SendAttachEvent();
}

CSpecTimeline::~CSpecTimeline()
{
    // The lanes go while the root still listens and the store still exists, since their removal
    // sends events that OnEvent handles.
    RemoveAllLanes();
    Unsubscribe(this);
    RefPtr_Release(m_fileStore);
}

void CSpecTimeline::SetDefaults()
{
    m_clipLoad = 0;
    m_envFollowItems = 1;
    m_itemFadeDefault = 1;
    m_switch22 = 1;
    m_frameSize = TargetSize_GetDefaultId();
    m_clipReversed = 0;
    m_rateFactor = 1.0f;
    m_zoomScale = float(kZoomTable[kZoomDefaultIndex]);
    m_outputLevel = 100.0f;
    m_outputLevelBound = 200.0f;
    m_secondLevel = 100.0f;
    m_secondLevelBound = 200.0f;
    m_masterPan = 0.0f;
    m_audioMuted = 0;
    m_pictureMuted = 0;
    m_snapToGrid = 1;
    m_mixStart = 0.0;
    m_mixEnd = kSpecMaxTime;
    // Equal ends make an empty range, which HasValidLoop and HasValidSelection report as none.
    m_loopStart = m_loopEnd = 0.0;
    m_selStart = m_selEnd = 0.0;
    // Negative means not computed yet; real times start at 0, so the mark cannot be mistaken for
    // one.
    m_contentStart = m_contentEnd = -1.0;
}

void CSpecTimeline::Reset()
{
    RemoveAllLanes();
    SetDefaults();
    m_fileStore->Clear();
    MarkChanged();
    Notify(kSpecEvtDocRebuilt);
}

// ---- lanes ------------------------------------------------------------------------------

CSpecLane* CSpecTimeline::AddLane(int32_t laneType)
{
    return AddLane(laneType, nullptr, false, false, nullptr);
}

// The caller gets a borrowed pointer, null when no lane could be made; the reference stays with
// the array. With a source, the source's type replaces laneType.
CSpecLane* CSpecTimeline::AddLane(int32_t laneType, CSpecLane* source, bool copyEnvelopes, bool linked,
                                  MergeProgress* progress)
{
    if (source) laneType = source->GetLaneType();
    CSpecLane* lane = SpecLane_New(this, laneType, IsMix() ? 1 : 0);
    if (!lane) return nullptr;
    InsertLane(GetLaneCount(), lane);
    // The count already includes the new lane, so the third lane gets number 3.
    lane->SetLaneNumber(std::max(1, GetLaneCount()));
    GiveLaneMixRange(lane, false);
    lane->SetRate(m_rateFactor);
    if (HasValidSelection()) lane->SetOutsideSelection(1);
    // Sent before a source is copied in, so listeners meet the lane while it is still empty.
    lane->Notify(kSpecEvtLaneAdded);
    if (source) {
        const int32_t number = lane->GetLaneNumber();
        lane->CopyFrom(source, progress, false);
        if (!copyEnvelopes)
            for (CSpecEnvelope* e : {lane->GetPanEnvelope(), lane->GetVolumeEnvelope(), lane->GetVideoEnvelope()})
                e->Clear();
        // Number, outside flag and rate are set again after the copy, so that the lane keeps this
        // document's values whatever the copy brought along.
        lane->SetLaneNumber(number);
        if (HasValidSelection()) lane->SetOutsideSelection(1);
        lane->SetRate(m_rateFactor);
    } else if (IsMix() && laneType == kSpecLaneAudio) {
        // Audio linked to a picture keeps its own timing.
        lane->SetStretchMode(linked ? 0 : 1);
    }
    MarkChanged();
    return lane;
}

// Takes over the caller's reference, also on failure: when the array cannot grow, the lane is cut
// loose and released before the exception goes on. The index must lie in 0 to the count before the
// call.
void CSpecTimeline::InsertLane(int32_t index, CSpecLane* lane)
{
    try {
        m_lanes.Add(lane);
    } catch (...) {
        lane->SetParent(nullptr);
        lane->Release();
        throw;
    }
    CSpecLane** data = m_lanes.GetData();
    // The lane was added at the end only to make room. Inserting X at 1 into A B C gives A B C X,
    // then B and C move up by one and X lands at 1: A X B C.
    std::move_backward(data + index, data + GetLaneCount() - 1, data + GetLaneCount());
    data[index] = lane;
}

void CSpecTimeline::GiveLaneMixRange(CSpecLane* lane, bool keepPositions)
{
    lane->SetRangeStart(m_mixStart);
    // Envelopes take a start and a length, not an end: a mix of 10 to 70 s gives them 10 and 60.
    for (CSpecEnvelope* e : {lane->GetPanEnvelope(), lane->GetVolumeEnvelope(), lane->GetVideoEnvelope()})
        e->SetRange(m_mixStart, m_mixEnd - m_mixStart, keepPositions);
}

void CSpecTimeline::RemoveLaneAt(int32_t index)
{
    // Also catches the -1 of GetLaneIndex, so RemoveLane with a lane of another document does
    // nothing.
    if (index < 0 || index >= GetLaneCount()) return;
    CSpecLane* lane = m_lanes[index];
    m_lanes.RemoveAt(index);
    // Sent once the lane has left the array, so that the renumbering and solo update it sets off
    // see only the lanes that remain.
    lane->Notify(kSpecEvtLaneRemoved);
    // Cut loose first: a reference held elsewhere must never walk up to this root.
    lane->SetParent(nullptr);
    lane->Release();
    MarkChanged();
}

void CSpecTimeline::RemoveLane(CSpecLane* lane) { RemoveLaneAt(GetLaneIndex(lane)); }

void CSpecTimeline::RemoveAllLanes()
{
    // From the end, so that a removal does not shift the lanes still to be visited.
    for (int32_t i = GetLaneCount() - 1; i >= 0; --i) RemoveLaneAt(i);
}

void CSpecTimeline::MoveLane(int32_t from, int32_t to)
{
    // Passing through both sections lets a block or frame being made finish first.
    CSpecLockRecord* record = GetLockRecord();
    record->GetAudioSection().Enter();
    record->GetAudioSection().Leave();
    record->GetVideoSection().Enter();
    record->GetVideoSection().Leave();
    const int32_t count = GetLaneCount();
    if (from < 0 || from >= count || to < 0 || to >= count || from == to) return;

    // The numbers say the new order; the root's own renumbering waits until they all do.
    SetNotifyEnabled(false);
    // The lanes between the two places close up by one and the moved lane takes the freed number.
    // From 0 to 2: lanes 1 and 2 get numbers 1 and 2, the moved one 3. From 3 to 1: lanes 1 and 2
    // get 3 and 4, the moved one 2. The array itself is reordered only by RenumberLanes below.
    if (from < to)
        for (int32_t i = from + 1; i <= to; ++i) m_lanes[i]->SetLaneNumber(i);
    else
        for (int32_t i = to; i < from; ++i) m_lanes[i]->SetLaneNumber(i + 2);
    m_lanes[from]->SetLaneNumber(to + 1);
    SetNotifyEnabled(true);
    RenumberLanes();
    MarkChanged();
}

int32_t CSpecTimeline::GetLaneIndex(const CSpecLane* lane) const
{
    for (int32_t i = 0; i < GetLaneCount(); ++i)
        if (m_lanes[i] == lane) return i;
    return -1;
}

// The start lets Assign skip the places it has already settled; a negative one counts as 0.
int32_t CSpecTimeline::FindLaneById(int32_t start, int32_t uniqueId) const
{
    for (int32_t i = std::max(start, 0); i < GetLaneCount(); ++i)
        if (m_lanes[i]->GetUniqueId() == uniqueId) return i;
    return -1;
}

CSpecLane* CSpecTimeline::FindFirstLane(int32_t side) const
{
    for (CSpecLane* lane : m_lanes)
        if (side == 0 ? lane->GetLaneType() == kSpecLaneAudio : lane->IsPictureLane()) return lane;
    return nullptr;
}

void CSpecTimeline::RenumberLanes()
{
    // Numbering sends 42, which asks for this again: the outer call finishes the job.
    if (m_renumbering) return;
    m_renumbering = 1;
    // Stable, so that a lane inserted with the number of the lane at its place stays
    // in front of it.
    CSpecLane** data = m_lanes.GetData();
    for (int32_t i = 1; i < GetLaneCount(); ++i) {
        CSpecLane* lane = data[i];
        int32_t j = i;
        for (; j > 0 && data[j - 1]->GetLaneNumber() > lane->GetLaneNumber(); --j) data[j] = data[j - 1];
        data[j] = lane;
    }
    // Closes gaps and resolves duplicates: numbers 1, 3, 3 become 1, 2, 3.
    for (int32_t i = 0; i < GetLaneCount(); ++i) m_lanes[i]->SetLaneNumber(i + 1);
    m_renumbering = 0;
}

void CSpecTimeline::UpdateSolo()
{
    const bool anySolo = HasSoloLane();
    // With no solo lane left, this clears the silencing on all lanes again.
    for (CSpecLane* lane : m_lanes) lane->SetSoloSilenced(anySolo && !lane->GetSolo() ? 1 : 0);
}

bool CSpecTimeline::HasSoloLane() const
{
    return std::any_of(m_lanes.begin(), m_lanes.end(), [](const CSpecLane* lane) { return lane->GetSolo() != 0; });
}

void CSpecTimeline::ClearOutsideSelection()
{
    for (CSpecLane* lane : m_lanes)
        if (lane->GetOutsideSelection()) lane->SetOutsideSelection(0);
}

CSpecLane* CSpecTimeline::FindSelectedLane() const
{
    for (CSpecLane* lane : m_lanes)
        if (lane->IsSelected()) return lane;
    return nullptr;
}

// ---- time frame -------------------------------------------------------------------------

void CSpecTimeline::NormaliseMixRange()
{
    m_mixStart = SpecTime_Clamp(m_mixStart);
    m_mixEnd = SpecTime_Clamp(m_mixEnd);
    // The mix range is settled before the other two, which are clamped into it. A range that is
    // too short grows at its end, or moves back at the limit: a start of 28799.98 would end at
    // 28800.03, so the range becomes 28799.95 to 28800.
    if (!SpecSpan_IsValid(m_mixStart, m_mixEnd)) {
        m_mixEnd = m_mixStart + kSpecMinSpan;
        if (m_mixEnd > kSpecMaxTime) {
            m_mixEnd = kSpecMaxTime;
            m_mixStart = kSpecMaxTime - kSpecMinSpan;
        }
    }
    for (auto range : {std::pair{&m_loopStart, &m_loopEnd}, std::pair{&m_selStart, &m_selEnd}}) {
        const double mixStart = m_mixStart, mixEnd = m_mixEnd;
        double start = std::clamp(SpecTime_Clamp(*range.first), mixStart, mixEnd);
        double end = std::clamp(SpecTime_Clamp(*range.second), start, mixEnd);
        // A hair of a range is kept as it is, and counts as empty.
        if (end - start > kSpecTimeTolerance && !SpecSpan_IsValid(start, end)) {
            // A selection of 10 to 10.02 becomes 10 to 10.05; in a mix that ends at 10.03 it
            // becomes 9.98 to 10.03. The start cannot slip below the mix start, because the mix
            // itself is at least 0.05 s long.
            end = start + kSpecMinSpan;
            if (end > mixEnd) {
                end = mixEnd;
                start = end - kSpecMinSpan;
            }
        }
        *range.first = start;
        *range.second = end;
    }
}

// Changes whichever pair of fields it is given and tells the caller whether to send the event.
// Both ends must be within the tolerance to count as unchanged. A NaN fails that test, is stored
// and then becomes 0 in NormaliseMixRange.
bool CSpecTimeline::SetRange(CSharedValue<double>& start, CSharedValue<double>& end, double newStart, double newEnd)
{
    if (std::fabs(newStart - start) <= kSpecTimeTolerance && std::fabs(newEnd - end) <= kSpecTimeTolerance) return false;
    start = newStart;
    end = newEnd;
    NormaliseMixRange();
    MarkChanged();
    return true;
}

void CSpecTimeline::SetSelectionRange(double start, double end)
{
    if (SetRange(m_selStart, m_selEnd, start, end)) Notify(kSpecEvtRanges);
}

void CSpecTimeline::SetLoopRegion(double start, double end)
{
    if (SetRange(m_loopStart, m_loopEnd, start, end)) Notify(kSpecEvtRanges);
}

void CSpecTimeline::SetMixRangeRaw(double start, double end)
{
    if (!SetRange(m_mixStart, m_mixEnd, start, end)) return;
    // Runs after SetRange has normalised the fields, so the lanes get the corrected range and not
    // the raw arguments.
    for (CSpecLane* lane : m_lanes) GiveLaneMixRange(lane, false);
    Notify(kSpecEvtRanges);
}

void CSpecTimeline::CropToRange(double start, double end, bool updateMediaBounds)
{
    start = SpecTime_Clamp(start);
    // A reversed range collapses to an empty one at its start.
    end = std::max(SpecTime_Clamp(end), start);
    m_mixStart = start;
    m_mixEnd = end;
    NormaliseMixRange();
    // The lanes are cut to the range as asked, not to the mix range, which NormaliseMixRange may
    // have stretched to 0.05 s.
    for (CSpecLane* lane : m_lanes) lane->CropToRange(updateMediaBounds, start, end);
    for (int32_t i = GetLaneCount() - 1; i >= 0; --i)
        if (m_lanes[i]->IsEmpty() || m_lanes[i]->GetOutsideSelection()) RemoveLaneAt(i);
    MarkChanged();
}

void CSpecTimeline::ShiftMixRange(double offset)
{
    // Each end is clamped on its own, so a shift past zero shortens the range: 10 to 100 moved by
    // -20 becomes 0 to 80. Loop and selection are emptied, not moved along.
    m_mixStart = SpecTime_Clamp(m_mixStart + offset);
    m_mixEnd = SpecTime_Clamp(m_mixEnd + offset);
    m_loopStart = m_loopEnd = m_selStart = m_selEnd = 0.0;
    NormaliseMixRange();
    for (CSpecLane* lane : m_lanes) lane->ShiftBy(offset);
    MarkChanged();
}

// Cuts a hole into the lanes that are not flagged as outside the selection. A copy of the lane is
// made in a scratch document, the lane keeps what lies before the hole, the copy what lies after
// it, and the copy's content is then brought back. Removing 20 to 30 from content at 10 to 50
// leaves 10 to 20 and 30 to 50; nothing moves up to close the gap.
void CSpecTimeline::RemoveRangeFromLanes(double from, double to)
{
    from = SpecTime_Clamp(from);
    to = std::max(SpecTime_Clamp(to), from);
    for (CSpecLane* lane : m_lanes) {
        if (lane->GetOutsideSelection()) continue;
        CSpecTimeline* scratch = CSpecTimeline::New(m_docType);
        if (!scratch) throw std::bad_alloc();
        // Releases the scratch document, and with it the copied lane, at the end of each pass and
        // also when one of the calls below throws.
        struct Release {
            CSpecTimeline* root;
            ~Release() { root->Release(); }
        } release{scratch};
        CSpecLane* rest = scratch->AddLane(lane->GetLaneType());
        if (!rest) throw std::bad_alloc();
        rest->CopyFrom(lane, nullptr, true);
        lane->CropToRange(false, 0.0, from);
        rest->CropToRange(false, to, kSpecMaxTime);
        lane->CopyEffectsFrom(nullptr, rest, true, true);
        // The crop narrowed the envelopes: they span the mix again, points in place.
        GiveLaneMixRange(lane, true);
    }
    MarkChanged();
}

bool CSpecTimeline::HasValidSelection() const { return SpecSpan_IsValid(m_selStart, m_selEnd); }

bool CSpecTimeline::HasValidLoop() const { return SpecSpan_IsValid(m_loopStart, m_loopEnd); }

// The selection wins over the loop, and the loop over the content or mix range. GetPlayEnd asks in
// the same order, so that both ends come from the same range.
double CSpecTimeline::GetPlayStart(bool content)
{
    if (HasValidSelection()) return m_selStart;
    if (HasValidLoop()) return m_loopStart;
    return content ? GetContentStart() : m_mixStart.Get();
}

double CSpecTimeline::GetPlayEnd(bool content)
{
    if (HasValidSelection()) return m_selEnd;
    if (HasValidLoop()) return m_loopEnd;
    return content ? GetContentEnd() : m_mixEnd.Get();
}

void CSpecTimeline::ComputeContentExtent(double& start, double& end) const
{
    // Starts as a reversed range that the first content found replaces. If it is still reversed at
    // the end, no lane had items or effects, and the extent is 0 to 0.
    start = kSpecMaxTime;
    end = 0.0;
    for (CSpecLane* lane : m_lanes) {
        if (lane->GetItemCount() > 0) {
            start = std::min(start, lane->GetStartTime());
            end = std::max(end, lane->GetEndTime());
        }
        if (lane->GetEffectCount() > 0) {
            start = std::min(start, lane->GetEffectsStartTime());
            end = std::max(end, lane->GetEffectsEndTime());
        }
    }
    if (start > end) start = end = 0.0;
}

double CSpecTimeline::GetContentStart()
{
    // One pass fills both ends, so asking for the end afterwards costs nothing until OnEvent sets
    // them back to -1.
    if (m_contentStart < 0.0) ComputeContentExtent(m_contentStart, m_contentEnd);
    return m_contentStart;
}

double CSpecTimeline::GetContentEnd()
{
    if (m_contentEnd < 0.0) ComputeContentExtent(m_contentStart, m_contentEnd);
    return m_contentEnd;
}

int32_t CSpecTimeline::TimeToPixel(int32_t rounding, double time) const
{
    // Columns count from the mix start. With a start of 10 s and 0.032 s per pixel, 10.1 s lies at
    // 3.125: column 3, or 4 when rounding up. The clamp comes before the cast, since converting a
    // double that does not fit into int32_t is undefined.
    const double columns = (time - m_mixStart) / m_zoomScale;
    const double whole = rounding == kSpecPixelRoundUp ? std::ceil(columns) : std::trunc(columns);
    return int32_t(std::clamp(whole, double(INT32_MIN), double(INT32_MAX)));
}

double CSpecTimeline::PixelToTime(int32_t column) const
{
    // Negative columns count as 0, so the result does not fall before the mix start.
    return SpecTime_Clamp(m_mixStart + double(m_zoomScale) * std::max(column, 0));
}

int32_t CSpecTimeline::DurationToPixels(double duration) const
{
    return int32_t(std::clamp(std::trunc(duration / m_zoomScale), double(INT32_MIN), double(INT32_MAX)));
}

double CSpecTimeline::PixelsToDuration(int32_t pixels) const { return double(m_zoomScale) * pixels; }

// ---- zoom and snapping ------------------------------------------------------------------

void CSpecTimeline::SetZoomScale(double scale)
{
    scale = SpecZoom_Clamp(scale);
    // The closest table entries, 0.00025 and 0.000375, are 0.000125 apart, so the tolerance does
    // not swallow a zoom step.
    if (std::fabs(scale - m_zoomScale) <= kSpecTimeTolerance) return;
    m_zoomScale = float(scale);
    Notify(kSpecEvtZoom);
}

// A lower index is a finer scale. At the finest one this asks for index -1, which SpecZoom_ScaleAt
// clamps to 0, so nothing changes.
void CSpecTimeline::ZoomIn() { SetZoomScale(SpecZoom_ScaleAt(ZoomIndexOf(m_zoomScale) - 1)); }

void CSpecTimeline::ZoomOut() { SetZoomScale(SpecZoom_ScaleAt(ZoomIndexOf(m_zoomScale) + 1)); }

// Runs against the index: 30 at the finest scale, 1 at the coarsest, 16 at the default.
int32_t CSpecTimeline::GetZoomLevel() const { return kZoomCount - ZoomIndexOf(m_zoomScale); }

double CSpecTimeline::GetMinScale() { return kZoomTable[0]; }

double CSpecTimeline::GetMaxScale() { return kZoomTable[kZoomCount - 1]; }

double CSpecTimeline::GetGridStep() const { return velmor::GetGridStep(m_zoomScale); }

// ---- settings ---------------------------------------------------------------------------

void CSpecTimeline::SetClipLoadFlag(int32_t flag) { SetField(m_clipLoad, flag, kSpecEvtClipLoad); }

void CSpecTimeline::SetClipReversed(int32_t flag) { SetField(m_clipReversed, flag, kSpecEvtClipReversed); }

void CSpecTimeline::SetAudioMuted(int32_t flag) { SetField(m_audioMuted, flag, kSpecEvtAudioMuted); }

void CSpecTimeline::SetPictureMuted(int32_t flag) { SetField(m_pictureMuted, flag, kSpecEvtPictureMuted); }

void CSpecTimeline::SetSnapToGrid(int32_t flag) { SetField(m_snapToGrid, flag, kSpecEvtSnapToGrid); }

void CSpecTimeline::SetEnvelopesFollowItems(int32_t flag)
{
    SetField(m_envFollowItems, flag, kSpecEvtEnvFollowItems);
}

void CSpecTimeline::SetItemFadeDefault(int32_t flag)
{
    SetField(m_itemFadeDefault, flag, kSpecEvtItemFadeDefault);
}

void CSpecTimeline::SetSwitch22(int32_t flag) { SetField(m_switch22, flag, kSpecEvtRootSwitch22); }

void CSpecTimeline::SetTargetFrameSize(int32_t id) { SetField(m_frameSize, id, kSpecEvtFrameSize); }

void CSpecTimeline::SetOutputLevel(float level)
{
    // Get() yields the plain float that std::clamp needs, as its three arguments must share one
    // type.
    SetFieldNear(m_outputLevel, std::clamp(level, 0.0f, m_outputLevelBound.Get()), kLevelTolerance, kSpecEvtOutputLevel);
}

void CSpecTimeline::SetOutputLevelBound(float bound)
{
    SetLevelBound(m_outputLevelBound, m_outputLevel, bound, kLevelTolerance, kSpecEvtOutputLevelBound);
}

void CSpecTimeline::SetSecondLevel(float level)
{
    SetFieldNear(m_secondLevel, std::clamp(level, 0.0f, m_secondLevelBound.Get()), kLevelTolerance, kSpecEvtLevel2);
}

void CSpecTimeline::SetSecondLevelBound(float bound)
{
    SetLevelBound(m_secondLevelBound, m_secondLevel, bound, kLevelTolerance, kSpecEvtLevel2Bound);
}

void CSpecTimeline::SetMasterPan(float pan) { SetFieldNear(m_masterPan, std::clamp(pan, -100.0f, 100.0f), kLevelTolerance, kSpecEvtMasterPan); }

void CSpecTimeline::SetTempoScale(float rate)
{
    rate = SpecRate_Clamp(rate);
    if (std::fabs(rate - m_rateFactor) <= kRateTolerance) return;
    m_rateFactor = rate;
    // The lanes follow before the event goes out, so that whoever reacts to it finds the new rate
    // in all of them.
    for (CSpecLane* lane : m_lanes) lane->SetRate(rate);
    MarkChanged();
    Notify(kSpecEvtRateFactor);
}

// ---- copies and events ------------------------------------------------------------------

void CSpecTimeline::CopySettings(const CSpecTimeline& other)
{
    // Leaves out the zoom and the cached extent: Assign keeps the present zoom, while CopyFrom
    // copies it separately. A new setting has to be added here and in SetDefaults.
    m_docType = other.m_docType;
    m_clipLoad = other.m_clipLoad;
    m_envFollowItems = other.m_envFollowItems;
    m_itemFadeDefault = other.m_itemFadeDefault;
    m_switch22 = other.m_switch22;
    m_frameSize = other.m_frameSize;
    m_clipReversed = other.m_clipReversed;
    m_rateFactor = other.m_rateFactor;
    m_outputLevel = other.m_outputLevel;
    m_outputLevelBound = other.m_outputLevelBound;
    m_secondLevel = other.m_secondLevel;
    m_secondLevelBound = other.m_secondLevelBound;
    m_masterPan = other.m_masterPan;
    m_audioMuted = other.m_audioMuted;
    m_pictureMuted = other.m_pictureMuted;
    m_snapToGrid = other.m_snapToGrid;
    m_mixStart = other.m_mixStart;
    m_mixEnd = other.m_mixEnd;
    m_loopStart = other.m_loopStart;
    m_loopEnd = other.m_loopEnd;
    m_selStart = other.m_selStart;
    m_selEnd = other.m_selEnd;
}

void CSpecTimeline::CopyFrom(const CSpecTimeline* other)
{
    if (!other || other == this) return;
    // Comes before the lanes, because AddLane reads the document type, mix range, selection and
    // rate from this root.
    CopySettings(*other);
    m_zoomScale = other->m_zoomScale;
    RemoveAllLanes();
    // The store is filled first, so that texts in the copied lanes find their blobs when they take
    // a use.
    m_fileStore->CopyFrom(*other->m_fileStore);
    for (CSpecLane* lane : other->m_lanes)
        if (!AddLane(lane->GetLaneType(), lane, true, false, nullptr)) throw std::bad_alloc();
    MarkChanged();
    Notify(kSpecEvtDocRebuilt);
}

int CSpecTimeline::Assign(const CSpecObject* other, const CSpecAddrMap* map)
{
    if (!other || other->GetKind() != kSpecKindRoot) return 0;
    // A copy in an image must hold a whole root.
    if (map && SpecImage_Room(other) < int64_t(sizeof(CSpecTimeline))) return 0;
    const auto* copy = static_cast<const CSpecTimeline*>(other);
    // The copy's lanes, in the image when there is a map; the count must fit the lane
    // array's block. Everything is checked before anything changes.
    const int32_t count = copy->m_lanes.GetCount();
    if (count < 0) return 0;
    CSpecLane* const* lanes = copy->m_lanes.GetData();
    if (map && count > 0) {
        // With a map, the pointers inside the copy are addresses from the image and must be looked
        // up before they are followed; without one the copy is a live object and they hold as they
        // are.
        lanes = map->LookupAs(lanes);
        if (!lanes || int64_t(count) > SpecImage_Room(lanes) / int64_t(sizeof(CSpecLane*))) return 0;
    }
    CGrowArray<const CSpecLane*> sources;
    sources.SetSize(count);
    for (int32_t i = 0; i < count; ++i) {
        sources[i] = map ? SpecImage_Object<CSpecLane>(lanes[i], kSpecKindLane, map) : lanes[i];
        if (!sources[i]) return 0;
    }
    if (!CSpecObject::Assign(other, map)) return 0;
    CopySettings(*copy);

    // Settles place i in each pass, matching lanes by unique id. With own lanes A B C and a copy
    // holding C A, C moves to the front, A is found at 1, and B, left at index 2, is removed after
    // the loop.
    for (int32_t i = 0; i < count; ++i) {
        const CSpecLane* source = sources[i];
        CSpecLane* lane;
        const int32_t found = FindLaneById(i, source->GetUniqueId());
        if (found >= 0) {
            MoveLane(found, i);
            lane = m_lanes[i];
            // Same id and same change count mean the same content, so the lane only had to be
            // moved.
            if (lane->GetChangeCount() == source->GetChangeCount()) continue;
        } else {
            lane = SpecLane_New(this, source->GetLaneType(), IsMix() ? 1 : 0);
            if (!lane) throw std::bad_alloc();
            // Shares its number with the lane now at this place until the added event renumbers;
            // the stable sort then keeps the new lane in front.
            lane->SetLaneNumber(i + 1);
            InsertLane(i, lane);
            lane->Notify(kSpecEvtLaneAdded);
        }
        lane->Assign(source, map);
        // Count and id are taken over last, so that changes counted during Assign do not remain
        // and the next Assign can recognise an unchanged lane.
        lane->CopyChangeCount(source);
        lane->CopyUniqueId(source);
    }
    for (int32_t i = GetLaneCount() - 1; i >= count; --i) RemoveLaneAt(i);
    RenumberLanes();
    return 1;
}

void CSpecTimeline::OnEvent(const CSpecEvent* event)
{
    const int32_t code = event->code;
    if (code == kSpecEvtAttach) {
        // The root listens only from its attach event on; a code handled below must also be in
        // this list to arrive.
        for (int32_t c : {kSpecEvtDocRebuilt, kSpecEvtItemMoved, kSpecEvtItemRemoved, kSpecEvtItemAdded,
                          kSpecEvtEffectRange, kSpecEvtEffectRemoved, kSpecEvtEffectParams, kSpecEvtRateFactor,
                          kSpecEvtLaneSolo, kSpecEvtLaneAdded, kSpecEvtLaneBodyLoaded, kSpecEvtLaneRemoved,
                          kSpecEvtDocRestored, kSpecEvtLaneNumber})
            Subscribe(c, this);
        return;
    }
    switch (code) {
    case kSpecEvtDocRebuilt:
    case kSpecEvtDocRestored:
    case kSpecEvtRateFactor:
    case kSpecEvtItemRemoved:
    case kSpecEvtItemAdded:
    case kSpecEvtItemMoved:
    case kSpecEvtEffectRemoved:
    case kSpecEvtEffectParams:
    case kSpecEvtEffectRange:
        // Only marks the extent as unknown; GetContentStart or GetContentEnd computes it when next
        // asked, so a burst of events costs one pass over the lanes.
        m_contentStart = m_contentEnd = -1.0;
        break;
    default:
        break;
    }
    // A comparison of numeric values: a subscribed code that falls between these two also updates
    // the solo state, so their order matters.
    if (code >= kSpecEvtLaneRemoved && code <= kSpecEvtLaneSolo) UpdateSolo();
    if (code == kSpecEvtDocRebuilt || code == kSpecEvtDocRestored || code == kSpecEvtLaneRemoved ||
        code == kSpecEvtLaneAdded || code == kSpecEvtLaneNumber)
        RenumberLanes();
}

}  // namespace velmor
