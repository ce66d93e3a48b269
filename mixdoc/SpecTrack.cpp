/*
 * Builds a lane item, binds it to its analysed media, changes its fields, copies it and stores it.
 * AttachMedia turns the path into a parse entry, a media record and, for audio, a beat grid;
 * CheckMediaReady settles the media range once the parse job is complete, and RefreshMediaFacts
 * picks up later changes of the record. A changed path takes effect only after DetachMedia, since
 * AttachMedia keeps an entry it already holds. Copying and loading fill the fields first, then
 * bind, then fill the text content, which binding creates. SerializeBody and LoadBody have to
 * agree on one field order.
 */
#include "mixdoc/SpecTrack.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "analysis/AudioParseJob.h"
#include "analysis/BeatGrid.h"
#include "analysis/MediaFile.h"
#include "analysis/ParseEntry.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "mixdoc/MediaPacker.h"
#include "mixdoc/MergeProgress.h"
#include "mixdoc/SpecArchiveBounds.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecFactory.h"
#include "mixdoc/SpecImageRead.h"
#include "mixdoc/SpecText.h"
#include "mixdoc/SpecTrackFx.h"

namespace velmor {
namespace {

// In seconds: times a tenth of a millisecond apart count as equal, which keeps rounding from being
// taken for a change.
constexpr double kTimeTolerance = 1e-4;
constexpr float kLevelTolerance = 0.01f;
// Seconds of media a still keeps at least when its picture's duration shrinks under it.
constexpr double kMinSpan = 0.05;

// Versions of the item chunk's layouts.
constexpr uint32_t kVersionOldest = 0x0200006C;      // 2.0.108: no first media type, slots or placement
// The major number sits in the top byte, so a plain integer comparison puts versions in order:
// 0x030000B1 (3.0.177) is below 0x040000A0 (4.0.160).
constexpr uint32_t kVersionSpareWords = 0x040000F4;  // up to 4.0.244: two spare words
constexpr uint32_t kVersionEmptyEnds = 0x030000B1;   // up to 3.0.177: empty first and last segments
constexpr uint32_t kVersionBpm = 0x040000A0;         // from 4.0.160: the grid's BPM

constexpr const char16_t* kTextPath = u"Text";

double ClampTime(double t) { return std::clamp(t, 0.0, kSpecMaxTime); }

// The field order has to match ReadSegment. One stored segment takes as many bytes as the struct,
// which LoadBody relies on when it checks a count against the bytes ahead.
void WriteSegment(CBinArchive& archive, const CSpecSegment& s)
{
    archive.WriteDouble(s.localStart);
    archive.WriteDouble(s.length);
    archive.WriteDouble(s.mediaIn);
    archive.WriteDouble(s.mediaOut);
    archive.WriteFloat(s.rate);
    // The unused word goes out as zero whatever the segment holds, so leftover values do not
    // spread through saved documents.
    archive.WriteInt(0);
}

CSpecSegment ReadSegment(CBinArchive& archive)
{
    CSpecSegment s;
    s.localStart = archive.ReadDouble();
    s.length = archive.ReadDouble();
    s.mediaIn = archive.ReadDouble();
    s.mediaOut = archive.ReadDouble();
    s.rate = archive.ReadFloat();
    s.unused = archive.ReadInt();
    return s;
}

// Written field by field in the order ReadPlacement expects; the two integer flags stand between
// the zoom centre and the angle.
void WritePlacement(CBinArchive& archive, const SpecPicturePlacement& p)
{
    archive.WriteFloat(p.offsetX);
    archive.WriteFloat(p.offsetY);
    archive.WriteFloat(p.zoom);
    archive.WriteFloat(p.zoomCentreX);
    archive.WriteFloat(p.zoomCentreY);
    archive.WriteInt(p.mirror);
    archive.WriteInt(p.upsideDown);
    archive.WriteFloat(p.angle);
}

SpecPicturePlacement ReadPlacement(CBinArchive& archive)
{
    SpecPicturePlacement p;
    p.offsetX = archive.ReadFloat();
    p.offsetY = archive.ReadFloat();
    p.zoom = archive.ReadFloat();
    p.zoomCentreX = archive.ReadFloat();
    p.zoomCentreY = archive.ReadFloat();
    p.mirror = archive.ReadInt();
    p.upsideDown = archive.ReadInt();
    p.angle = archive.ReadFloat();
    return p;
}

// Releases a child after cutting it loose, so that a reference held elsewhere never
// walks up to the item.
template <class T>
void DropChild(T*& child)
{
    if (!child) return;
    child->SetParent(nullptr);
    RefPtr_Release(child);
}

}  // namespace

CSpecTrack* SpecTrack_New(CSpecObject* parent, const CStr& path, int32_t mediaType, double mediaIn, double mediaOut,
                          double firstSegmentTime)
{
    return SpecObject_New<CSpecTrack>(parent, path, mediaType, mediaIn, mediaOut, firstSegmentTime);
}

CSpecTrack::CSpecTrack(CSpecObject* parent, const CStr& path, int32_t mediaType, double mediaIn, double mediaOut,
                       double firstSegmentTime)
    : CSpecObject(parent, kSpecKindItem), m_path(GetPool()), m_mediaType(mediaType), m_segments(GetPool())
{
    // The children come first because Reset clears the pitch envelope, and Reset comes before the
    // arguments are stored because it would wipe them.
    try {
        m_pitch = SpecEnvelope_New(this, mediaType, 50.0f, 0);
        if (!m_pitch) throw std::bad_alloc();
        m_pitch->SetValueSteps(24);
        m_fx = SpecTrackFx_New(this, this);
        if (!m_fx) throw std::bad_alloc();
        Reset();
        m_path = path;
        m_mediaType = mediaType;
        m_mediaIn = mediaIn;
        m_mediaOut = mediaOut;
        if (IsText()) {
            // A fixed path that is not empty: AttachMedia refuses an empty one before it gets to
            // making the text content.
            m_path = kTextPath;
            m_mediaIn = m_mediaOut = 0.0;
            m_mode = kSpecMapTempo;
        } else if (mediaOut < 0.0) {
            if (CMediaFile* media = CMediaFile::Lookup(m_path)) {
                // A still has no running time of its own in this sense, so its effective duration
                // is used; audio and video take the plain duration.
                m_mediaOut = media->IsImage() ? media->GetEffectiveDuration() : media->GetDuration();
                media->Release();
            }
            // Without a record the item spans nothing until its media is found.
            m_mediaOut = std::max(m_mediaOut, m_mediaIn);
            // Makes CheckMediaReady take the duration again after parsing. It is set before
            // AttachMedia, which may already find the job complete and clear it.
            m_lengthFromMedia = 1;
        }
        // Binding may still move the media out point, so it runs before the first segment is made
        // from it. The result is not needed: an item whose media is absent is still a valid item,
        // only unbound.
        AttachMedia();
        m_rate = 1.0f;
        AddSegment(m_mediaOut, m_rate, firstSegmentTime);
        Subscribe(kSpecEvtSelected, this);
        Subscribe(kSpecEvtLocked, this);
    } catch (...) {
        // The destructor does not run for a constructor that throws.
        DetachMedia();
        // GetFx hands out counted references, so the slots can outlive the item; their way back to
        // it is cut before they are released.
        if (m_fx) m_fx->DetachOwner();
        DropChild(m_text);
        DropChild(m_fx);
        DropChild(m_pitch);
        RefPtr_Release(m_mediaFile);
        throw;
    }
}

CSpecTrack::~CSpecTrack()
{
    // Nothing is notified from here: the item may go with its lane.
    Unsubscribe(this);
    // No null check is needed here: the constructor throws when the slots cannot be made, so a
    // finished item has them.
    m_fx->DetachOwner();
    DetachMedia();
    if (m_text) m_text->Detach();
    DropChild(m_text);
    DropChild(m_fx);
    DropChild(m_pitch);
    RefPtr_Release(m_mediaFile);
}

// Unbinds first, while the entry that keeps the beat grid alive is still held, and only then
// clears the fields. The envelope is emptied but stays the same object, so pointers to it remain
// valid.
void CSpecTrack::Reset()
{
    DetachMedia();
    if (m_text) {
        // Its use of the text goes while it can still reach the document's store.
        m_text->Detach();
        DropChild(m_text);
    }
    m_mediaReady = 0;
    m_sigFailLogged = 0;
    m_grid = nullptr;
    m_path.Empty();
    m_volume = 100.0f;
    m_volumeBound = 200.0f;
    m_mediaIn = m_mediaOut = 0.0;
    m_start = 0.0;
    m_tempoFactor = 1.0f;
    m_pan = 0.0f;
    m_muted = 0;
    m_reversed = 0;
    m_audioFlag = 1;
    m_spare = 0;
    m_length = 0.0;
    m_mode = kSpecMapPlain;
    m_rate = 1.0f;
    if (m_pitch) m_pitch->Clear();
    m_picture = SpecPicturePlacement{};
    m_collage = 1;
    m_onTop = 1;
    m_lengthFromMedia = 0;
    m_segments.RemoveAll();
    // Lies outside the range of real tempos, so the comparison in RefreshMediaFacts finds a
    // difference from any real BPM.
    m_bpmSeen = -1.0f;
    m_orientation = -1;
    m_multiFrame = 0;
    m_pictureDuration = 0.0;
    RefPtr_Release(m_mediaFile);
}

// ---- media binding ---------------------------------------------------------------------------

int CSpecTrack::AttachMedia()
{
    // An entry already held ends the call at once, whatever the path says now. Text items never
    // hold one here, so for them the steps below run on each call and must bear repeating.
    if (m_entry) return 1;
    RefPtr_Release(m_mediaFile);
    if (m_path.IsEmpty()) return 0;
    if (IsText()) {
        if (!m_text) {
            m_text = SpecText_New(this);
            if (!m_text) return 0;
        }
        // Shifts a text's range to begin at zero with its span kept: 3 to 8 becomes 0 to 5. A
        // second call subtracts zero and changes nothing.
        m_mediaOut -= m_mediaIn;
        m_mediaIn = 0.0;
    } else {
        bool unreadable = false;
        m_entry = CParseEntry::GetOrCreate(m_path, true, nullptr, &unreadable);
        if (!m_entry) {
            // Once per item until it binds: the timeline asks again at every refresh.
            if (unreadable && !m_sigFailLogged) {
                MediaSig_LogFailure(m_path);
                m_sigFailLogged = 1;
            }
            return 0;
        }
        m_sigFailLogged = 0;
        if (IsAudio()) {
            if (CAudioParseJob* job = m_entry->GetAudioJob()) {
                // The grid is borrowed, not counted, so it must not be used after m_entry is
                // released.
                m_grid = job->GetBeatGrid();  // the entry keeps the job alive
                job->Release();
            }
        }
        // The record may be missing; the item still counts as bound, and the code that reads the
        // record tests for null.
        m_mediaFile = CMediaFile::Lookup(m_entry->GetKey(), m_path);
    }
    // Runs after the media record is looked up, because a range taken from the media needs its
    // duration.
    CheckMediaReady();
    UpdateBeatOffsets();
    if (m_mediaFile) {
        // Notes the state of the record as seen now, so that RefreshMediaFacts reacts only to
        // changes made after the binding.
        m_factsStamp = m_mediaFile->GetChangeCount();
        m_orientation = m_mediaFile->GetOrientation();
        m_multiFrame = m_mediaFile->GetFrameCount() > 1 ? 1 : 0;
        m_pictureDuration = m_mediaFile->GetEffectiveDuration();
    }
    return 1;
}

// Lets go of the entry but keeps the media record and any text content; AttachMedia and Reset
// release the record. The beat marks are worked out again because the grid is gone.
void CSpecTrack::DetachMedia()
{
    // Cleared before the entry is released, since the entry is what keeps the grid alive.
    m_grid = nullptr;
    RefPtr_Release(m_entry);
    m_mediaReady = 0;
    UpdateBeatOffsets();
}

// No reference is added for a media item's entry: the pointer holds only while the item stays
// bound.
CParseEntry* CSpecTrack::GetParseEntry() const
{
    if (IsText()) return m_text ? m_text->GetParseEntry() : nullptr;
    return m_entry;
}

// Takes effect once per binding: m_mediaReady stops later calls until DetachMedia clears it. It
// settles the range but does not touch the segment table itself; RefreshMediaFacts remaps audio
// and video when it sees the item become ready.
void CSpecTrack::CheckMediaReady()
{
    if (m_mediaReady) return;
    const CParseEntry* entry = GetParseEntry();
    if (!entry || !entry->IsJobComplete(m_mediaType)) return;
    if (m_lengthFromMedia && m_mediaFile) {
        m_mediaOut = m_mediaFile->GetEffectiveDuration();
        m_lengthFromMedia = 0;
    }
    m_mediaIn = ClampTime(m_mediaIn);
    // Keeps the out point from falling before the in point: 5 to 3 becomes the empty range 5 to 5.
    // The in point is clamped first because it is the lower limit here.
    m_mediaOut = std::max(ClampTime(m_mediaOut), m_mediaIn);
    m_mediaReady = 1;
    Notify(kSpecEvtItemMediaRange);
}

void CSpecTrack::RefreshMediaFacts()
{
    if (!m_mediaReady) {
        CheckMediaReady();
        // True only in the call that made the item ready, so the remapping for the finished
        // analysis is done once and not at each tick.
        if (m_mediaReady) {
            if (IsAudio()) {
                UpdateBeatOffsets();
                RemapToBpm();
            } else if (IsVideo()) {
                RemapToBpm();
            }
        }
    }
    if (!m_mediaFile) return;
    const int32_t stamp = m_mediaFile->GetChangeCount();
    // Everything below depends on the record, so an unchanged count makes the tick cheap. It also
    // means that a tempo difference is looked at only after the record changes.
    if (stamp == m_factsStamp) return;
    m_factsStamp = stamp;

    if (IsVideo() || IsStill()) {
        const int32_t orientation = m_mediaFile->GetOrientation();
        if (orientation != m_orientation) {
            m_orientation = orientation;
            Notify(kSpecEvtItemMediaFacts);
        }
    }
    if (IsStill()) {
        const double duration = m_mediaFile->GetEffectiveDuration();
        const double old = m_pictureDuration;
        // A smaller change leaves m_pictureDuration as it was, so a slow drift adds up against the
        // old value until it passes the tolerance.
        if (std::fabs(duration - old) >= kTimeTolerance) {
            if (std::fabs(m_mediaIn) <= kTimeTolerance && std::fabs(m_mediaOut - old) <= kTimeTolerance) {
                // The item showed the whole picture: it still does.
                m_mediaIn = 0.0;
                m_mediaOut = duration;
            } else {
                // Keeps the span where it fits by sliding the range back. With 4 to 10 shown, a
                // new duration of 8 gives 2 to 8; a duration of 5 gives 0 to 5, as the in point
                // stops at zero. A longer picture leaves the out point where it is.
                const double span = m_mediaOut - m_mediaIn;
                m_mediaOut = std::min(m_mediaOut, duration);
                m_mediaIn = std::max(0.0, m_mediaOut - span);
                // A duration of 0.02 would leave 0 to 0.02; the out point then moves to 0.05,
                // beyond the picture's own duration, so that there is something to fill segments
                // with.
                if (m_mediaOut - m_mediaIn < kMinSpan) m_mediaOut = m_mediaIn + kMinSpan;
            }
            // Saved because ClearSegments sets the length to zero. The table is then grown from
            // nothing to the same timeline length with the start fixed, so neighbours in the lane
            // are not disturbed.
            const double length = m_length;
            ClearSegments();
            RebuildSegments(GetSnapToGrid() != 0, true, m_mediaIn, length);
            m_pictureDuration = duration;
        }
    }
    if (IsAudio() && std::fabs(m_mediaFile->GetBpm() - m_bpmSeen) > 0.001) RemapToBpm();
}

// The caller releases what it gets, and gets null when the item has no media record.
CMediaFile* CSpecTrack::GetMediaFile() const
{
    if (m_mediaFile) m_mediaFile->AddRef();
    return m_mediaFile;
}

CSpecTrackFx* CSpecTrack::GetFx() const
{
    if (m_fx) m_fx->AddRef();
    return m_fx;
}

CStr CSpecTrack::GetParseStatusText() const
{
    const CParseEntry* entry = GetParseEntry();
    return entry ? entry->GetStatusText(m_mediaType) : CStr();
}

// Looks for forward slashes only; LoadBody turns backslashes into them. For "a/b/c.mp3" this gives
// "c.mp3", and GetFolder gives "a/b".
CStr CSpecTrack::GetFileName() const
{
    const int slash = m_path.ReverseFind(u'/');
    return slash < 0 ? m_path : m_path.Mid(slash + 1);
}

// Empty both for a path without a slash and for a file directly under the root.
CStr CSpecTrack::GetFolder() const
{
    const int slash = m_path.ReverseFind(u'/');
    return slash < 0 ? CStr() : m_path.Left(slash);
}

// ---- setters -----------------------------------------------------------------------------------

void CSpecTrack::SetStart(double start)
{
    // Clamped before the comparison, so dragging an item further left when it already starts at
    // zero counts as no change.
    start = ClampTime(start);
    if (std::fabs(start - m_start) <= kTimeTolerance) return;
    m_start = start;
    m_pitch->SetRange(m_start, m_length, false);
    // Moved: a lookup outside it is worth reporting again.
    __atomic_store_n(&m_outOfRange, 0, __ATOMIC_RELAXED);
    NotifyChange(kSpecEvtItemMoved);
}

void CSpecTrack::SetReversed(bool reversed)
{
    SetField(m_reversed, reversed ? 1 : 0, kSpecEvtItemReversed);
}

// Stored as given, while SetReversed and SetMuted reduce their argument to 0 or 1.
void CSpecTrack::SetAudioFlag(int32_t flag)
{
    SetField(m_audioFlag, flag, kSpecEvtItemAudio);
}

// Sets m_volumeBound, the upper limit of the volume, and sends the same event as SetRangeLow, so a
// listener has to read both values.
void CSpecTrack::SetRangeHigh(float bound)
{
    SetLevelBound(m_volumeBound, m_volume, bound, kLevelTolerance, kSpecEvtItemVolume);
}

void CSpecTrack::SetRangeLow(float volume)
{
    // The bound wins: asking for 180 under a bound of 150 stores 150, so to go louder the bound is
    // raised first. The bound must not be negative, as std::clamp needs its lower limit to be no
    // greater than its upper one.
    SetFieldNear(m_volume, std::clamp(volume, 0.0f, m_volumeBound), kLevelTolerance, kSpecEvtItemVolume);
}

void CSpecTrack::SetMuted(bool muted)
{
    SetField(m_muted, muted ? 1 : 0, kSpecEvtItemMuted);
}

void CSpecTrack::SetPan(float pan)
{
    SetFieldNear(m_pan, std::clamp(pan, -100.0f, 100.0f), kLevelTolerance, kSpecEvtItemPan);
}

void CSpecTrack::SetPictureProperties(const SpecPicturePlacement& p)
{
    const SpecPicturePlacement& q = m_picture;
    // Floats that differ by rounding count as equal; the two flags are compared exactly.
    auto near = [](float a, float b) { return std::fabs(a - b) <= 1e-4f; };
    if (near(p.offsetX, q.offsetX) && near(p.offsetY, q.offsetY) && near(p.zoom, q.zoom) &&
        near(p.zoomCentreX, q.zoomCentreX) && near(p.zoomCentreY, q.zoomCentreY) && near(p.angle, q.angle) &&
        p.mirror == q.mirror && p.upsideDown == q.upsideDown)
        return;
    m_picture = p;
    m_picture.zoomCentreX = std::clamp(p.zoomCentreX, 0.0f, 1.0f);
    m_picture.zoomCentreY = std::clamp(p.zoomCentreY, 0.0f, 1.0f);
    // Clamped and not wrapped: 370 becomes 360, not 10. Offsets and zoom are stored as given.
    m_picture.angle = std::clamp(p.angle, 0.0f, 360.0f);
    NotifyChange(kSpecEvtItemPlacement);
}

void CSpecTrack::ResetPictureProperties() { SetPictureProperties(SpecPicturePlacement{}); }

void CSpecTrack::SetCollageMember(int32_t member)
{
    SetField(m_collage, member, kSpecEvtItemCollage);
}

void CSpecTrack::SetOnTop(int32_t onTop)
{
    SetField(m_onTop, onTop, kSpecEvtItemOnTop);
}

// ---- copies ------------------------------------------------------------------------------------

void CSpecTrack::ReplaceSegments(const CSpecSegment* segments, int32_t count)
{
    // The table is emptied before the source is read, so the source must not be this item's own
    // table. The item's length is left alone; callers copy it themselves.
    m_segments.RemoveAll();
    if (count <= 0 || !segments) return;
    m_segments.SetSize(count);
    std::copy(segments, segments + count, m_segments.GetData());
}

void CSpecTrack::CopyFrom(const CSpecTrack* other)
{
    if (!other || other == this) return;
    CopyAttributes(other);
    // Must come before AttachMedia below, which would otherwise keep the old file's entry under
    // the new path.
    DetachMedia();
    m_path = other->m_path;
    m_mediaIn = other->m_mediaIn;
    m_mediaOut = other->m_mediaOut;
    m_mediaType = other->m_mediaType;
    m_start = other->m_start;
    m_tempoFactor = other->m_tempoFactor;
    m_mode = other->m_mode;
    m_rate = other->m_rate;
    m_spare = other->m_spare;
    m_reversed = other->m_reversed;
    m_audioFlag = other->m_audioFlag;
    m_collage = other->m_collage;
    m_onTop = other->m_onTop;
    m_volume = other->m_volume;
    m_volumeBound = other->m_volumeBound;
    m_pan = other->m_pan;
    m_muted = other->m_muted;
    // A copy of an item still waiting for its media's duration goes on waiting and takes it when
    // its own binding becomes ready.
    m_lengthFromMedia = other->m_lengthFromMedia;
    ReplaceSegments(other->m_segments.GetData(), other->m_segments.GetCount());
    m_length = other->m_length;
    m_pitch->CopyFrom(other->m_pitch);
    m_fx->CopyFrom(other->m_fx);
    m_picture = other->m_picture;
    AttachMedia();
    // Only after AttachMedia, which creates the text content that is filled here.
    if (IsText() && m_text && other->m_text) m_text->CopyFrom(other->m_text);
    NotifyChange(kSpecEvtItemAdded);
}

int CSpecTrack::Assign(const CSpecObject* other, const CSpecAddrMap* map)
{
    // The kind is checked before the downcast below, which does no check of its own.
    if (!other || other->GetKind() != kSpecKindItem) return 0;
    CSpecObject::Assign(other, map);
    const auto* copy = static_cast<const CSpecTrack*>(other);
    m_mediaIn = copy->m_mediaIn;
    m_mediaOut = copy->m_mediaOut;
    m_mediaType = copy->m_mediaType;
    m_minLength = copy->m_minLength;
    m_rate = copy->m_rate;
    m_mode = copy->m_mode;
    m_spare = copy->m_spare;
    m_reversed = copy->m_reversed;
    m_audioFlag = copy->m_audioFlag;
    m_start = copy->m_start;
    m_tempoFactor = copy->m_tempoFactor;
    m_volume = copy->m_volume;
    m_volumeBound = copy->m_volumeBound;
    m_pan = copy->m_pan;
    m_muted = copy->m_muted;
    m_collage = copy->m_collage;
    m_onTop = copy->m_onTop;
    m_length = copy->m_length;
    m_loaded = copy->m_loaded;
    m_picture = copy->m_picture;
    m_startsOnBeat = copy->m_startsOnBeat;
    m_endsOnBeat = copy->m_endsOnBeat;
    m_beatAligned = copy->m_beatAligned;
    m_bpmSeen = copy->m_bpmSeen;
    m_orientation = copy->m_orientation;
    m_multiFrame = copy->m_multiFrame;
    m_lengthFromMedia = copy->m_lengthFromMedia;
    // With a map, the other item lies in a document image and the pointers in it are addresses to
    // be translated; strings, the segment table and the children all go through the map.
    SpecImage_TakeString(m_path, copy->m_path, map);
    AttachMedia();

    const CSpecSegment* segments = copy->m_segments.GetData();
    int64_t count = copy->m_segments.GetCount();
    if (map && segments) {
        // The table of the copy is a block of the image: never read past it.
        segments = static_cast<const CSpecSegment*>(map->Lookup(segments));
        // The room left in the block limits the count: 100 bytes hold two segments of 40, even if
        // the count says 50. A table that the map does not find counts as empty.
        count = segments ? std::min<int64_t>(count, SpecImage_Room(segments) / int64_t(sizeof(CSpecSegment))) : 0;
    }
    // A negative count becomes zero, which empties the table.
    ReplaceSegments(segments, int32_t(std::max<int64_t>(count, 0)));

    // The children's contents are taken, never their pointers, so this item goes on owning its own
    // envelope, slots and text. The kind is passed along for the lookup, and a child is not
    // assigned to itself.
    if (const CSpecEnvelope* pitch = SpecImage_Object(copy->m_pitch, kSpecKindEnvelope, map); pitch && pitch != m_pitch)
        m_pitch->Assign(pitch, map);
    if (const CSpecTrackFx* fx = SpecImage_Object(copy->m_fx, kSpecKindTrackFx, map); fx && fx != m_fx)
        m_fx->Assign(fx, map);
    if (const CSpecText* text = SpecImage_Object(copy->m_text, kSpecKindText, map); m_text && text && text != m_text)
        m_text->Assign(text, map);
    Notify(kSpecEvtItemAssigned);
    return 1;
}

// ---- serialisation ----------------------------------------------------------------------------------

void CSpecTrack::Serialize(CBinArchive& archive) { SerializeBody(archive, nullptr, nullptr); }

// One routine for both directions: loading hands over to LoadBody inside the same chunk. A field
// added to one side needs its counterpart in the other, behind a version test for older documents.
void CSpecTrack::SerializeBody(CBinArchive& archive, CMediaPacker* packer, MergeProgress* progress)
{
    CSpecObject::Serialize(archive);
    CArchiveChunk chunk(archive);
    if (archive.IsLoading()) {
        LoadBody(archive, chunk, packer, progress);
        chunk.End();
        return;
    }
    // The media type is written twice. This first copy tells the loader, before it reaches the
    // path, whether a packed file or a plain string follows.
    archive.WriteInt(m_mediaType);
    // A text has no file to pack, so its path goes out as a string even with a packer.
    if (packer && !IsText()) {
        packer->PackFile(archive, m_path);
        MergeProgress_CheckCancel(progress);
    } else {
        archive.WriteString(m_path);
    }
    archive.WriteInt(m_mediaType);
    archive.WriteDouble(m_start);
    archive.WriteFloat(m_tempoFactor);
    archive.WriteDouble(m_mediaIn);
    archive.WriteDouble(m_mediaOut);
    archive.WriteInt(m_spare);
    archive.WriteInt(m_mode);
    archive.WriteFloat(m_rate);
    archive.WriteInt(m_reversed);
    archive.WriteInt(m_audioFlag);
    archive.WriteFloat(m_volume);
    archive.WriteFloat(m_volumeBound);
    archive.WriteFloat(m_pan);
    archive.WriteInt(m_muted);
    archive.WriteDouble(m_length);
    archive.WriteInt(m_segments.GetCount());
    for (const CSpecSegment& segment : m_segments) WriteSegment(archive, segment);
    m_pitch->Serialize(archive);
    m_fx->Serialize(archive);
    WritePlacement(archive, m_picture);
    archive.WriteInt(m_collage);
    archive.WriteInt(m_onTop);
    if (IsText() && m_text) m_text->Serialize(archive);
    // The tempo the mapping was saved with; LoadBody compares it with the tempo of the media at
    // hand.
    archive.WriteFloat(GetBpm());
    chunk.End();
}

void CSpecTrack::LoadBody(CBinArchive& archive, const CArchiveChunk& chunk, CMediaPacker* packer,
                          MergeProgress* progress)
{
    const uint32_t version = chunk.GetVersion();
    // Drops the binding made for the old path, so that AttachMedia below binds to the loaded one.
    DetachMedia();
    m_loaded = 1;
    // In the oldest layout, the type the item was constructed with decides how the path is read,
    // until the stored type follows after it.
    if (version > kVersionOldest) m_mediaType = archive.ReadInt();
    if (packer && !IsText()) {
        packer->UnpackFile(archive, m_path);
        MergeProgress_CheckCancel(progress);
    } else {
        archive.ReadString(m_path);
    }
    // Paths written on other systems may separate their folders with backslashes.
    m_path.ReplaceChar(u'\\', u'/');
    m_mediaType = archive.ReadInt();
    m_start = archive.ReadDouble();
    m_tempoFactor = archive.ReadFloat();
    m_mediaIn = archive.ReadDouble();
    m_mediaOut = archive.ReadDouble();
    // A media range of less than a sample (or no number) is damage: nothing can play it,
    // and looping it would never end.
    if (!IsText() && (!std::isfinite(m_mediaIn) || !std::isfinite(m_mediaOut) ||
                      (m_mediaIn < m_mediaOut && m_mediaOut - m_mediaIn < kSpecMinMediaRange)))
        throw CExcptFile(kFileShortRead);
    m_spare = archive.ReadInt();
    m_mode = archive.ReadInt();
    m_rate = archive.ReadFloat();
    // Read and thrown away to keep the position right; newer layouts lack this word. A second one
    // follows the placement block.
    if (version <= kVersionSpareWords) archive.ReadInt();
    m_reversed = archive.ReadInt();
    m_audioFlag = archive.ReadInt();
    m_volume = archive.ReadFloat();
    m_volumeBound = archive.ReadFloat();
    m_pan = archive.ReadFloat();
    m_muted = archive.ReadInt();
    m_length = archive.ReadDouble();

    // Every segment is read over: the block the constructor made is kept where it fits.
    int32_t count;
    try {
        // The count is checked against the bytes present before SetSize, so a damaged count cannot
        // ask for a huge table.
        count = archive.ReadInt();
        SpecArchive_CheckAhead(archive, chunk, count, int64_t(sizeof(CSpecSegment)));
    } catch (...) {
        // Without this, segments from before the load would stay beside the fields already read.
        m_segments.RemoveAll();
        throw;
    }
    m_segments.SetSize(count);
    for (CSpecSegment& segment : m_segments) segment = ReadSegment(archive);
    if (version <= kVersionEmptyEnds) {
        if (m_segments.GetCount() > 0 && std::fabs(m_segments[0].length) <= kTimeTolerance) m_segments.RemoveAt(0);
        // Counted after the first removal: a table with a single empty segment is already empty
        // here, giving -1, and the second test is skipped.
        const int32_t last = m_segments.GetCount() - 1;
        if (last >= 0 && std::fabs(m_segments[last].length) <= kTimeTolerance) m_segments.RemoveAt(last);
    }

    m_pitch->Serialize(archive);
    if (version > kVersionOldest) {
        m_fx->Serialize(archive);
        m_picture = ReadPlacement(archive);
        m_collage = archive.ReadInt();
        m_onTop = archive.ReadInt();
        if (version <= kVersionSpareWords) archive.ReadInt();
    } else {
        // Documents of the oldest layout load with both flags off, although a new item has them
        // on.
        m_collage = m_onTop = 0;
    }

    // Unbound, the rest of the chunk stays unread; the chunk's end skips it.
    if (!AttachMedia()) return;
    // Reads into the content that AttachMedia has just made, so it cannot move up beside the other
    // fields.
    if (IsText() && m_text) m_text->Serialize(archive);
    if (version >= kVersionBpm) {
        const float bpm = archive.ReadFloat();
        // Saved at 128 but now analysed at 127.5, the segments no longer fit the beats and are
        // made anew. Without a grid GetBpm gives 120, so a document saved at 128 is remapped then
        // too.
        if (std::fabs(bpm - GetBpm()) > 0.001f) RemapToBpm();
    }
    // Reached only by a bound item; one whose media could not be bound has returned above without
    // this event.
    Notify(kSpecEvtItemAdded);
}

}  // namespace velmor
