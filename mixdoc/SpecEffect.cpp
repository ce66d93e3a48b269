/*
 * Holds the settings of one effect on the mix timeline and takes them over from a catalogue entry,
 * another effect, a document image or an archive. The CRC covers the class id, the blob size and
 * the blob, so code that replaces the class id does so before it installs the blob. The level
 * envelope is a separate object that the effect owns. Range edits hand it the new span, which
 * either stretches the curve or crops it.
 */
#include "mixdoc/SpecEffect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Crc.h"
#include "foundation/Exceptions.h"
#include "mixdoc/SpecAddrMap.h"
#include "mixdoc/SpecArchiveBounds.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecFactory.h"
#include "mixdoc/SpecImageRead.h"

namespace velmor {
namespace {

constexpr double kTimeTolerance = 1e-4;

// Versions of the effect chunk's layouts.
constexpr uint32_t kVersionOldest = 0x0200006C;     // 2.0.108: inverted mute, spare fields, no priority
// A version packs major and minor into one byte each and the build into the low 16 bits:
// 0x040000F4 is 4, 0 and 0xF4 = 244. Versions can therefore be compared as plain integers.
constexpr uint32_t kVersionSpareWord = 0x040000F4;  // up to 4.0.244: a word before the envelope

// Spare fields of 2.0.108 after the envelope: a 32-byte block, an int32, two doubles, an int32.
constexpr size_t kOldTrailer = 32 + 4 + 8 + 8 + 4;

double ClampTime(double t) { return std::clamp(t, 0.0, kSpecMaxTime); }

bool Near(double a, double b) { return std::fabs(a - b) <= kTimeTolerance; }

// Bytes a block of a document image holds behind its header.
int64_t ImageRoom(const void* copy)
{
    // The size in a pool header counts the header too. The pointer must be the start of a block.
    return CSpecPool::HeaderOf(const_cast<void*>(copy))->size - int64_t(kSpecBlockHeader);
}

void WriteGuid(CBinArchive& archive, const Guid& id)
{
    archive.WriteUInt(id.data1);
    archive.WriteUShort(id.data2);
    archive.WriteUShort(id.data3);
    archive.WriteBytes(id.data4, sizeof id.data4);
}

Guid ReadGuid(CBinArchive& archive)
{
    Guid id;
    id.data1 = archive.ReadUInt();
    id.data2 = archive.ReadUShort();
    id.data3 = archive.ReadUShort();
    archive.ReadBytes(id.data4, sizeof id.data4);
    return id;
}

}  // namespace

CSpecEffect* SpecEffect_New(CSpecObject* parent) { return SpecObject_New<CSpecEffect>(parent); }

// m_envelope is still null when Clear runs. If Clear cannot make the envelope it throws and the
// destructor body does not run, but the effect owns neither blob nor envelope by then.
CSpecEffect::CSpecEffect(CSpecObject* parent) : CSpecObject(parent, kSpecKindEffect), m_name(GetPool()) { Clear(); }

CSpecEffect::~CSpecEffect()
{
    FreeBlob();
    DropEnvelope();
}

CSpecEffect* CSpecEffect::CopyConstruct(const CSpecEffect* other)
{
    CSpecEffect* effect = SpecEffect_New(nullptr);
    if (!effect || !other) return effect;
    try {
        // The copy can run out of memory after the effect exists; its only reference is then given
        // back.
        effect->CopyFrom(other);
    } catch (const std::bad_alloc&) {
        effect->Release();
        return nullptr;
    }
    return effect;
}

void CSpecEffect::DropEnvelope()
{
    if (!m_envelope) return;
    m_envelope->SetParent(nullptr);
    RefPtr_Release(m_envelope);
}

void CSpecEffect::Clear()
{
    // The replacement is made before the old envelope goes, so a failed allocation leaves the
    // effect with its old settings.
    CSpecEnvelope* envelope = SpecEnvelope_New(this, -1, 100.0f, 0);
    if (!envelope) throw std::bad_alloc();
    DropEnvelope();
    m_envelope = envelope;
    m_classId = Guid{};
    SetBlob(nullptr, 0);
    m_name.Empty();
    m_type = kSpecEffectAudio;
    m_start = m_end = 0.0;
    m_muted = 0;
    m_switch = 1;
    m_priority = 5;
}

void CSpecEffect::Init(const Guid& classId, const CStr& name, int32_t type)
{
    // Has to be in place before SetBlob below, whose CRC covers it. The single zero byte set there
    // counts as a blob, so the CRC is computed rather than set to 0.
    m_classId = classId;
    m_type = type;
    m_name = name;
    m_start = 0.0;
    m_end = kSpecMaxTime;
    m_instance = nullptr;
    m_muted = 0;
    m_switch = 1;
    m_priority = 5;
    m_envelope->SetOwnerType(type == kSpecEffectAudio ? 0 : 1);
    m_envelope->SetEnabled(type != kSpecEffectTransition);
    m_envelope->SetRange(m_start, m_end - m_start, false);
    SetBlob(nullptr, 1);
    MarkChanged();
}

// ---- parameters --------------------------------------------------------------------------

uint32_t CSpecEffect::ComputeCrc() const
{
    if (!m_blob || m_blobSize <= 0) return 0;
    uint32_t crc = Crc32_Update(&m_classId, sizeof m_classId, 0);
    crc = Crc32_Update(&m_blobSize, sizeof m_blobSize, crc);
    return Crc32_Update(m_blob, size_t(m_blobSize), crc);
}

void CSpecEffect::FreeBlob()
{
    PoolFree(m_blob);
    m_blob = nullptr;
    m_blobSize = 0;
}

// No size frees the blob, a new size gets a new block, and the same size reuses the block. With 8
// bytes held, 8 new ones are written in place, while 12 go to a fresh block. If that allocation
// fails, the old blob and CRC are untouched.
bool CSpecEffect::SetBlob(const void* bytes, int32_t size)
{
    if (size <= 0) {
        FreeBlob();
    } else if (size != m_blobSize || !m_blob) {
        // The new block is filled before the old one goes: bytes may lie in it.
        auto* blob = static_cast<uint8_t*>(PoolAlloc(size_t(size)));
        if (!blob) throw std::bad_alloc();
        if (bytes) std::memcpy(blob, bytes, size_t(size));
        else std::memset(blob, 0, size_t(size));
        FreeBlob();
        m_blob = blob;
        m_blobSize = size;
    } else if (bytes) {
        // memmove, since bytes may be this very block, as when CopyParamsFrom is given the effect
        // itself.
        std::memmove(m_blob, bytes, size_t(size));
    } else {
        std::memset(m_blob, 0, size_t(size));
    }
    const uint32_t crc = ComputeCrc();
    const bool changed = crc != m_crc;
    m_crc = crc;
    return changed;
}

// Sends the event even when the bytes equal those already held. Copying from an effect without a
// blob leaves one zero byte here.
void CSpecEffect::SetParams(const void* bytes, int32_t size)
{
    // Fewer than one byte keeps a single zero byte.
    if (SetBlob(size > 0 ? bytes : nullptr, std::max(size, 1))) MarkChanged();
    MarkChanged();
    Notify(kSpecEvtEffectParams);
}

void CSpecEffect::UpdateCrc()
{
    const uint32_t crc = ComputeCrc();
    if (crc == m_crc) return;
    m_crc = crc;
    MarkChanged();
}

void CSpecEffect::CopyParamsFrom(const CSpecEffect* other)
{
    if (other) SetParams(other->m_blob, other->m_blobSize);
}

void CSpecEffect::CopyEnvelopeFrom(const CSpecEffect* other)
{
    // Takes the points and the default level only. Points are fractions of the span, so the curve
    // is fitted to this effect's own range.
    if (other && other != this) m_envelope->CopyPointsFrom(other->m_envelope);
}

void CSpecEffect::SetType(int32_t type)
{
    if (type == m_type) return;
    m_type = type;
    MarkChanged();
}

// ---- time range -------------------------------------------------------------------------

void CSpecEffect::RangeChanged()
{
    // With false the points keep their fractions and the curve stretches: a point halfway along
    // 0..10 lies at 5 s, and after a change to 0..20 at 10 s. The envelope raises a length below
    // 0.05 s to that minimum.
    m_envelope->SetRange(m_start, m_end - m_start, false);
    MarkChanged();
    Notify(kSpecEvtEffectRange);
}

// The end comes first in the arguments. An end before the start is pulled up to it, so
// SetTimeRange(5, 8) gives the empty range 8..8.
void CSpecEffect::SetTimeRange(double end, double start)
{
    start = ClampTime(start);
    end = ClampTime(std::max(end, start));
    if (Near(start, m_start) && Near(end, m_end)) return;
    m_start = start;
    m_end = end;
    RangeChanged();
}

void CSpecEffect::ShiftTime(double offset)
{
    // Each end is clamped on its own, so a shift past the edge of the timeline shortens the
    // effect: 2..6 moved by -4 becomes 0..2.
    const double start = ClampTime(m_start + offset);
    const double end = ClampTime(m_end + offset);
    if (Near(start, m_start) && Near(end, m_end)) return;
    m_start = start;
    m_end = end;
    RangeChanged();
}

void CSpecEffect::ClipTimeRange(double low, double high)
{
    // A range wholly outside the window collapses onto the nearer edge: 2..4 clipped to 6..10
    // becomes 6..6. RangeChanged is not used afterwards, because its SetRange would stretch the
    // curve.
    const double start = std::min(std::max(m_start, low), high);
    const double end = std::min(std::max(m_end, low), high);
    if (Near(start, m_start) && Near(end, m_end)) return;
    m_start = start;
    m_end = end;
    // The level curve stays where it was on the timeline.
    m_envelope->CropTo(m_start, m_end);
    MarkChanged();
    Notify(kSpecEvtEffectRange);
}

// ---- switches and envelope ----------------------------------------------------------------

void CSpecEffect::SetMuted(bool muted)
{
    SetField(m_muted, muted ? 1 : 0, kSpecEvtEffectMuted);
}

void CSpecEffect::SetPriority(int32_t priority)
{
    SetField(m_priority, priority, kSpecEvtEffectPriority);
}

void CSpecEffect::SetSwitch(bool on)
{
    SetField(m_switch, on ? 1 : 0, kSpecEvtEffectSwitch);
}

void CSpecEffect::SetEnvelopeEnabled(bool enabled) { m_envelope->SetEnabled(enabled); }

void CSpecEffect::SetEnvelopeSteps(int32_t steps) { m_envelope->SetValueSteps(steps); }

void CSpecEffect::SetLockedWithEnvelope(bool locked)
{
    SetLocked(locked);
    m_envelope->SetLocked(locked);
}

float CSpecEffect::GetLevelAt(double time) const
{
    return m_envelope->IsEnabled() ? m_envelope->GetValueAt(time) : 100.0f;
}

// ---- copies ----------------------------------------------------------------------------------

void CSpecEffect::CopyFrom(const CSpecEffect* other)
{
    if (!other || other == this) return;
    CopyAttributes(other);
    m_classId = other->m_classId;
    m_name = other->m_name;
    m_type = other->m_type;
    m_start = other->m_start;
    m_end = other->m_end;
    m_muted = other->m_muted;
    m_switch = other->m_switch;
    m_priority = other->m_priority;
    m_envelope->CopyFrom(other->m_envelope);
    // Comes after the class id is copied, because SetBlob recomputes the CRC over it.
    SetBlob(other->m_blob, other->m_blobSize);
    Notify(kSpecEvtEffectParams);
    MarkChanged();
}

void CSpecEffect::TakeName(const CStr& name, const CSpecAddrMap* map)
{
    if (!map) {
        m_name = name;
        return;
    }
    // The copy's text pointer still names the live block: its header lies in front.
    const auto* data = static_cast<const CStrData*>(
        map->Lookup(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(name.GetString()) - sizeof(CStrData))));
    if (!data) {
        m_name.Empty();
        return;
    }
    // Text room is what the block holds behind the string header, in 16-bit units, less one for
    // the terminator: 40 bytes give 20 - 1 = 19 units. The stored length is cut to that.
    const int64_t units = (ImageRoom(data) - int64_t(sizeof(CStrData))) / 2 - 1;
    m_name.SetString(data->Chars(), int(std::clamp<int64_t>(data->length, 0, std::max<int64_t>(units, 0))));
}

int CSpecEffect::Assign(const CSpecObject* other, const CSpecAddrMap* map)
{
    if (!other || other->GetKind() != kSpecKindEffect) return 0;
    CSpecObject::Assign(other, map);
    const auto* copy = static_cast<const CSpecEffect*>(other);
    m_classId = copy->m_classId;
    m_type = copy->m_type;
    m_start = copy->m_start;
    m_end = copy->m_end;
    m_muted = copy->m_muted;
    m_switch = copy->m_switch;
    m_priority = copy->m_priority;

    const uint8_t* blob = copy->m_blob;
    int64_t size = copy->m_blobSize;
    if (map && blob) {
        // The copied pointer names a live address, which the map turns into the block in the
        // image. A blob not found there becomes no blob, and the size is cut to the block's room.
        blob = static_cast<const uint8_t*>(map->Lookup(blob));
        if (blob) size = std::min(size, ImageRoom(blob));
    }
    SetBlob(blob, blob ? int32_t(std::max<int64_t>(size, 0)) : 0);

    TakeName(copy->m_name, map);
    const CSpecEnvelope* envelope = SpecImage_Object(copy->m_envelope, kSpecKindEnvelope, map);
    // The contents go into the envelope this effect already owns, so pointers to it stay valid.
    // When none is found, the present settings are kept.
    if (envelope && envelope != m_envelope) m_envelope->Assign(envelope, map);
    // The running instance stays: the engine owns it and hears of the new settings
    // through the event, so an undo neither loses nor leaks it.
    Notify(kSpecEvtEffectAssigned);
    return 1;
}

// ---- serialisation --------------------------------------------------------------------------

void CSpecEffect::Serialize(CBinArchive& archive)
{
    CSpecObject::Serialize(archive);
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        // The loading half reads these fields in the same order, so the two must change together.
        WriteGuid(archive, m_classId);
        archive.WriteInt(m_type);
        archive.WriteInt(m_blobSize);
        archive.WriteString(m_name);
        if (m_blob && m_blobSize > 0) archive.WriteBytes(m_blob, size_t(m_blobSize));
        archive.WriteDouble(m_start);
        archive.WriteDouble(m_end);
        archive.WriteInt(m_muted);
        m_envelope->Serialize(archive);
        archive.WriteInt(m_priority);
        archive.WriteUInt(m_crc);
        archive.WriteInt(m_switch);
        chunk.End();
        return;
    }

    const uint32_t version = chunk.GetVersion();
    m_classId = ReadGuid(archive);
    m_type = archive.ReadInt();
    const int32_t size = archive.ReadInt();
    if (size < 0) throw CExcptFile(kFileShortRead);
    archive.ReadString(m_name);
    // Sized only once the bytes are known to be there.
    SpecArchive_CheckAhead(archive, chunk, size, 1);
    if (size > 0) {
        // Read straight into the block the effect keeps.
        auto* blob = static_cast<uint8_t*>(PoolAlloc(size_t(size)));
        if (!blob) throw std::bad_alloc();
        try {
            archive.ReadBytes(blob, size_t(size));
        } catch (...) {
            // A failed read gives back the new block; the old blob and its CRC are still in place.
            PoolFree(blob);
            throw;
        }
        FreeBlob();
        m_blob = blob;
        m_blobSize = size;
        m_crc = ComputeCrc();
    } else {
        SetBlob(nullptr, 0);
    }
    m_start = archive.ReadDouble();
    m_end = archive.ReadDouble();
    m_muted = archive.ReadInt() != 0 ? 1 : 0;
    if (version == kVersionOldest) {
        // The oldest layout has two spare words here, and the test below skips a third, since this
        // version is also below kVersionSpareWord.
        archive.ReadInt();
        m_muted = m_muted ? 0 : 1;  // stored as "on"
        archive.ReadInt();
    }
    if (version <= kVersionSpareWord) archive.ReadInt();
    m_envelope->Serialize(archive);
    if (version == kVersionOldest) {
        uint8_t spare[kOldTrailer];
        archive.ReadBytes(spare, sizeof spare);
    }
    if (version <= kVersionOldest) {
        // Files this old carry neither field, so both get the values that Clear and Init set.
        m_priority = 5;
        m_switch = 1;
    } else {
        m_priority = archive.ReadInt();
        // The stored CRC is the blob's by definition; SetBlob computed it from the bytes.
        archive.ReadUInt();
        m_switch = archive.ReadInt() != 0 ? 1 : 0;
    }
    chunk.End();
    Notify(kSpecEvtEffectParams);
}

}  // namespace velmor
