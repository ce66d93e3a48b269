// The body of a mix (the root's settings, time frame, file store and lanes) as mix
// documents, archives and the clipboard hold it, and the merge of a scratch root into an
// open mix at a drop point.
#include <algorithm>
#include <cmath>
#include <new>

#include "analysis/SigBatch.h"
#include "export/targets/TargetSize.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "mixdoc/MergeProgress.h"
#include "mixdoc/SpecArchiveBounds.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecFileStore.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecTimeFrame.h"
#include "mixdoc/SpecTimeline.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/SpecTrackFx.h"

namespace velmor {
namespace {

// Versions of the root chunk's layouts.
constexpr uint32_t kVersionOldest = 0x0200006C;    // 2.0.108: a leading block, no switches or file store
constexpr uint32_t kVersionZoomFloat = 0x03320040; // 3.50.64: the zoom as a scale, before as a table index
constexpr uint32_t kVersionProgress = 0x03320069;  // 3.50.105: the progress chunk
constexpr size_t kOldLeadingBlock = 32;

// A lane record holds at least its base chunk and its own chunk, each with a magic and
// a version.
constexpr int64_t kMinLaneBytes = 16;

constexpr float kRateTolerance = 0.00001f;

// Bytes a saved body takes per lane (its envelopes), item (with an effect slot and a few
// points) and lane effect, a little above what mixes take: room that is not written is
// never touched.
constexpr int64_t kReserveLane = 16384;
constexpr int64_t kReserveItem = 1024;
constexpr int64_t kReserveEffect = 512;

// A float read from a file: one that is no number keeps the fallback.
float Sane(float value, float fallback) { return std::isnan(value) ? fallback : value; }

// A root of its own for working copies, released at the end of the scope.
class CScratchRoot {
public:
    explicit CScratchRoot(int32_t docType) : m_root(CSpecTimeline::New(docType))
    {
        if (!m_root) throw std::bad_alloc();
    }
    CScratchRoot(const CScratchRoot&) = delete;
    CScratchRoot& operator=(const CScratchRoot&) = delete;
    ~CScratchRoot() { m_root->Release(); }
    CSpecTimeline* operator->() const { return m_root; }
    CSpecTimeline* Get() const { return m_root; }

private:
    CSpecTimeline* m_root;
};

}  // namespace

// ---- body -------------------------------------------------------------------------------

void CSpecTimeline::Serialize(CBinArchive& archive) { SerializeBody(archive, nullptr, nullptr); }

void CSpecTimeline::SerializeBody(CBinArchive& archive, CMediaPacker* packer, MergeProgress* progress)
{
    CSpecObject::Serialize(archive);
    CArchiveChunk chunk(archive);
    if (archive.IsLoading()) {
        // Without a record of the caller's the file's counts still have to be read.
        MergeProgress counts;
        try {
            LoadBody(archive, chunk, progress ? *progress : counts, packer);
            chunk.End();
        } catch (...) {
            // What was built before the failure stands in the tree: it is announced too.
            MarkChanged();
            Notify(kSpecEvtDocRebuilt);
            throw;
        }
        // The whole load is one change, heard once.
        MarkChanged();
        Notify(kSpecEvtDocRebuilt);
        return;
    }
    // The chunk tells a later loader what this root holds, whatever the caller's record
    // has counted so far.
    MergeProgress counts;
    MergeProgress_Count(this, &counts);
    // A body in memory (the clipboard's) takes about this much: reserved at once, its
    // block is not regrown and copied as the lanes go in.
    archive.Reserve(kReserveLane * counts.lanes + kReserveItem * counts.items + kReserveEffect * counts.effects);
    MergeProgress_Serialize(archive, &counts);
    archive.WriteInt(m_docType);
    archive.WriteFloat(m_zoomScale);
    archive.WriteInt(m_snapToGrid);
    archive.WriteInt(m_clipLoad);
    archive.WriteInt(m_envFollowItems);
    archive.WriteFloat(m_rateFactor);
    for (double v : {m_mixStart, m_mixEnd, m_loopStart, m_loopEnd, m_selStart, m_selEnd}) archive.WriteDouble(v);
    for (float v : {m_outputLevel, m_outputLevelBound, m_secondLevel, m_secondLevelBound, m_masterPan})
        archive.WriteFloat(v);
    for (int32_t v : {m_audioMuted, m_pictureMuted, m_clipReversed, m_itemFadeDefault, m_switch22, m_frameSize})
        archive.WriteInt(v);
    m_fileStore->Serialize(archive);
    archive.WriteInt(GetLaneCount());
    for (CSpecLane* lane : m_lanes) {
        lane->SerializeBody(archive, packer, progress);
        MergeProgress_StepLane(progress);
        MergeProgress_CheckCancel(progress);
    }
    chunk.End();
}

void CSpecTimeline::LoadBody(CBinArchive& archive, const CArchiveChunk& chunk, MergeProgress& progress,
                             CMediaPacker* packer)
{
    // Items that share a media file bind with one reading of it.
    CSigBatch signatures;
    const uint32_t version = chunk.GetVersion();
    // Listeners drop what they hold for the old lanes; the new ones are built unheard.
    RemoveAllLanes();
    CSpecLoadScope quiet(this);
    if (version <= kVersionOldest) {
        unsigned char ignored[kOldLeadingBlock];
        archive.ReadBytes(ignored, sizeof ignored);
    }
    if (version >= kVersionProgress) MergeProgress_Serialize(archive, &progress);
    m_docType = archive.ReadInt();
    if (version >= kVersionZoomFloat) m_zoomScale = float(SpecZoom_Clamp(archive.ReadFloat()));
    else m_zoomScale = float(SpecZoom_ScaleAt(archive.ReadInt()));
    m_snapToGrid = archive.ReadInt();
    m_clipLoad = archive.ReadInt();
    m_envFollowItems = archive.ReadInt();
    m_rateFactor = SpecRate_Clamp(archive.ReadFloat());
    for (CSharedValue<double>* v : {&m_mixStart, &m_mixEnd, &m_loopStart, &m_loopEnd, &m_selStart, &m_selEnd})
        *v = archive.ReadDouble();
    if (m_docType == kSpecDocMix) m_mixEnd = kSpecMaxTime;
    NormaliseMixRange();
    const float outputLevel = archive.ReadFloat();
    m_outputLevelBound = std::max(Sane(archive.ReadFloat(), 200.0f), 0.0f);
    m_outputLevel = std::clamp(Sane(outputLevel, 100.0f), 0.0f, m_outputLevelBound.Get());
    const float secondLevel = archive.ReadFloat();
    m_secondLevelBound = std::max(Sane(archive.ReadFloat(), 200.0f), 0.0f);
    m_secondLevel = std::clamp(Sane(secondLevel, 100.0f), 0.0f, m_secondLevelBound.Get());
    m_masterPan = std::clamp(Sane(archive.ReadFloat(), 0.0f), -100.0f, 100.0f);
    m_audioMuted = archive.ReadInt();
    m_pictureMuted = archive.ReadInt();
    if (version > kVersionOldest) {
        m_clipReversed = archive.ReadInt();
        m_itemFadeDefault = archive.ReadInt();
        m_switch22 = archive.ReadInt();
        m_frameSize = archive.ReadInt();
        m_fileStore->Serialize(archive);
    } else {
        // Older bodies have none of these: the defaults hold, whatever the root held.
        m_clipReversed = 0;
        m_itemFadeDefault = 1;
        m_switch22 = 1;
        m_frameSize = TargetSize_GetDefaultId();
        m_fileStore->Clear();
    }

    const int32_t count = archive.ReadInt();
    SpecArchive_CheckAhead(archive, chunk, count, kMinLaneBytes);
    for (int32_t i = 0; i < count; ++i) {
        CSpecLane* lane = AddLane(-1, nullptr, true, false, nullptr);
        if (!lane) throw std::bad_alloc();
        lane->SerializeBody(archive, packer, &progress);
        if (std::fabs(lane->GetRate() - m_rateFactor) > kRateTolerance) lane->SetRate(m_rateFactor);
        lane->Notify(kSpecEvtLaneAdded);
        MergeProgress_StepLane(&progress);
        MergeProgress_CheckCancel(&progress);
    }
    // What the lanes' events would have made the root do as they came in.
    UpdateSolo();
}

// ---- merge --------------------------------------------------------------------------------

int CSpecTimeline::MergeFrom(CSpecTimeline* source, double* beatOffset, const SpecMergeOptions& options, double time)
{
    MergeProgress progress;
    CMergeProgressScope closeDialog(progress);
    MergeProgress_Init(source, CStr(u"Merging"), &progress);
    if (beatOffset) *beatOffset = 0.0;

    for (CSpecLane* lane : source->m_lanes) {
        for (auto* node = lane->GetEffects().GetList().GetHead(); node; node = node->next) {
            CSpecEffect* effect = node->Data()->value;
            if (options.clearEffectSwitch) effect->SetSwitch(false);
            if (options.unlockEffects) effect->SetLockedWithEnvelope(false);
        }
    }

    // The source's content moves to start at the drop time, then onto the beat grid.
    double start = 0.0, end = 0.0;
    source->ComputeContentExtent(start, end);
    source->CropToRange(start, end, false);
    source->ShiftMixRange(-start);
    source->ShiftMixRange(SpecTime_Clamp(time));
    const double offset = GetMergeBeatOffset(source, this);
    source->ShiftMixRange(offset);

    // New lanes behind the existing ones; a cancel takes them out again.
    const int32_t firstNew = GetLaneCount();
    try {
        for (CSpecLane* lane : source->m_lanes) {
            if (!AddLane(lane->GetLaneType(), lane, m_envFollowItems != 0, false, &progress)) throw std::bad_alloc();
            MergeProgress_StepLane(&progress);
            MergeProgress_CheckCancel(&progress);
        }
    } catch (...) {
        DropLanesFrom(firstNew);
        throw;
    }

    // Copies of items do not carry the crossfade flags, so the merged items get them.
    if (options.crossfadeItems)
        for (int32_t i = firstNew; i < GetLaneCount(); ++i)
            for (auto* node = m_lanes[i]->GetItems().GetList().GetHead(); node; node = node->next)
                node->Data()->value->GetFxPtr()->SetCrossfadeFlags();
    if (m_docType == kSpecDocClip) CropToRange(m_mixStart, m_mixEnd, false);
    if (beatOffset) *beatOffset = offset;
    MarkChanged();
    return 1;
}

void CSpecTimeline::DropLanesFrom(int32_t firstNew)
{
    for (int32_t i = GetLaneCount() - 1; i >= firstNew; --i) RemoveLaneAt(i);
}

double CSpecTimeline::GetMergeBeatOffset(CSpecTimeline* source, CSpecTimeline* target)
{
    if (!source || !target || target->m_docType != kSpecDocMix) return 0.0;
    for (CSpecLane* lane : source->m_lanes) {
        if (lane->GetLaneType() != kSpecLaneAudio || !lane->GetStretchMode() || lane->GetItemCount() == 0) continue;
        const CSpecTrack* first = lane->GetItemAt(0);

        // An item placed as the target's grid would place it.
        CScratchRoot scratch(kSpecDocMix);
        scratch->SetZoomScale(SpecZoom_Clamp(target->m_zoomScale));
        CSpecLane* probeLane = scratch->AddLane(kSpecLaneAudio);
        if (!probeLane) throw std::bad_alloc();
        CSpecTrack* probe = probeLane->AddItem(kSpecMediaAudio, CStr(), 0.0, 0.0, 0.0, 0.0);
        if (!probe) throw std::bad_alloc();
        probeLane->SetStretchMode(0);
        probe->CopyFrom(first);
        probeLane->SetStretchMode(1);
        return probe->GetStart() - first->GetStart();
    }
    return 0.0;
}

}  // namespace velmor
