/*
 * Holds a slide show's timing, its mode and a fixed row of effect slots, and stores them in an
 * archive. Values from callers, files and other presets pass through the same range helpers, so
 * duration and crossfade stay within their limits. The preset owns its effects: they are created
 * with it as parent, and DropSlot is the one way out of a slot. Loading and copying both start
 * from Reset, then fill the empty slots and send one event at the end. The content hash is cached
 * against the change counter.
 */
#include "mixdoc/SpecSlideShowPreset.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "analysis/options/DefaultImageLength.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Crc.h"
#include "mixdoc/EffectCatalogue.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecFactory.h"
#include "mixdoc/SpecTimeGrid.h"

namespace velmor {
namespace {

constexpr double kMinDuration = 0.05;
constexpr double kMaxDuration = 10.0;
constexpr double kMaxCrossfade = 0.5;
constexpr float kDefaultCrossfade = 0.25f;
constexpr int32_t kDefaultMode = 1;
// A tenth of a millisecond, so a step of one millisecond in the duration still counts as a change.
constexpr double kDurationTolerance = 1e-4;

// The first chunk version after which the mode is stored.
constexpr uint32_t kVersionNoMode = 0x04000106;  // 4.00.262

constexpr int64_t kHashArchiveSize = 2048;
constexpr uint64_t kCrcStart = ~uint64_t(0);

// Where the slide-show builder places each slot's effect.
constexpr int32_t kPlacement[kPresetSlotCount] = {5, 3, 1, 5, 1, 3};

bool IsSlot(int32_t slot) { return slot >= 0 && slot < kPresetSlotCount; }

double DefaultDuration() { return std::clamp(double(DefaultImageLength_Get()), kMinDuration, kMaxDuration); }

double KeepDuration(double seconds) { return RoundToMs(std::clamp(seconds, kMinDuration, kMaxDuration)); }

// Whole milliseconds, cut. A float holding a whole millisecond may lie a hair below it
// (0.129f is 0.12899999...), which must not cost it that millisecond.
int32_t CrossfadeMs(double seconds)
{
    // For 0.129f the product is about 128.99999; the added 0.001 lifts it past 129 before the cut.
    // 0.7 is clamped first and gives 500.
    return int32_t(std::trunc(std::clamp(seconds, 0.0, kMaxCrossfade) * 1000.0 + 1e-3));
}

// The float error over 0 to 500 ms is far below the 0.001 that CrossfadeMs adds, so converting
// back yields the same count.
float MsToSeconds(int32_t ms) { return float(ms / 1000.0); }

}  // namespace

CSpecSlideShowPreset* SpecSlideShowPreset_New(CSpecObject* parent) { return SpecObject_New<CSpecSlideShowPreset>(parent); }

CSpecSlideShowPreset::CSpecSlideShowPreset(CSpecObject* parent)
    : CSpecObject(parent, kSpecKindPreset), m_duration(DefaultDuration()), m_crossfade(kDefaultCrossfade),
      m_mode(kDefaultMode)
{
    // The values are already set; this call adds the change mark and the empty hash cache.
    Reset();
}

CSpecSlideShowPreset::~CSpecSlideShowPreset()
{
    for (int32_t slot = 0; slot < kPresetSlotCount; ++slot) DropSlot(slot);
}

void CSpecSlideShowPreset::DropSlot(int32_t slot)
{
    CSpecEffect* effect = m_slots[slot];
    if (!effect) return;
    // Emptied before the release, so the slot never points at an effect the preset has given up.
    m_slots[slot] = nullptr;
    // A reference held elsewhere must never walk up to this preset.
    effect->SetParent(nullptr);
    effect->Release();
}

// Marks the change but sends no event; Serialize and CopyFrom notify once they have filled the
// preset again.
void CSpecSlideShowPreset::Reset()
{
    m_duration = DefaultDuration();
    m_crossfade = kDefaultCrossfade;
    m_mode = kDefaultMode;
    for (int32_t slot = 0; slot < kPresetSlotCount; ++slot) DropSlot(slot);
    MarkChanged();
    m_hashCount = -1;
    m_hash = -1;
}

// The pointer is borrowed: no reference is added, and replacing or clearing the slot gives up the
// preset's own.
CSpecEffect* CSpecSlideShowPreset::GetEffect(int32_t slot) const { return IsSlot(slot) ? m_slots[slot] : nullptr; }

// ---- values ----------------------------------------------------------------------------------

void CSpecSlideShowPreset::SetDuration(double seconds)
{
    // std::clamp lets a NaN through, so it has to be stopped here.
    if (!std::isfinite(seconds)) return;
    SetFieldNear(m_duration, KeepDuration(seconds), kDurationTolerance, kSpecEvtPresetDuration);
}

void CSpecSlideShowPreset::SetCrossfade(double seconds)
{
    if (!std::isfinite(seconds)) return;
    // Compared in whole milliseconds: a tolerance of one millisecond on a float would
    // swallow every one-millisecond step.
    const int32_t ms = CrossfadeMs(seconds);
    // With 0.25 stored, 0.2504 also gives 250 and is ignored, while 0.251 gives 251 and is taken.
    if (ms == CrossfadeMs(m_crossfade)) return;
    m_crossfade = MsToSeconds(ms);
    NotifyChange(kSpecEvtPresetCrossfade);
}

void CSpecSlideShowPreset::SetMode(int32_t mode) { SetField(m_mode, mode, kSpecEvtPresetMode); }

// ---- effect slots ----------------------------------------------------------------------------

int CSpecSlideShowPreset::SetEffect(int32_t slot, const CStr& name)
{
    if (!IsSlot(slot)) return 0;
    // An effect already there under this name, case ignored, keeps its settings, and no event is
    // sent.
    if (HasEffectNamed(slot, name)) return 1;
    CEffectCatalogue* catalogue = EffectCatalogue_Get();
    if (!catalogue || name.IsEmpty()) return 0;
    const bool transition = slot == kPresetTransitionSlot;
    Guid clsid{};
    if (!(transition ? catalogue->FindTransByName(name.GetString(), clsid)
                     : catalogue->FindVideoFxByName(name.GetString(), clsid)))
        return 0;

    // Built completely before the old effect is dropped, so an unknown name or an exception leaves
    // the slot as it was.
    CSpecEffect* effect = SpecEffect_New(this);
    if (!effect) throw std::bad_alloc();
    try {
        // A set-up that cannot make the effect's defaults still leaves its identity.
        if (transition) catalogue->InitTransition(effect, clsid);
        else catalogue->InitVideoEffect(effect, clsid);
        if (effect->GetClassId() == Guid{})
            effect->Init(clsid, name, transition ? kSpecEffectTransition : kSpecEffectVideo);
    } catch (...) {
        // The new effect is in no slot yet, so DropSlot would not reach it; it is detached and
        // released here.
        effect->SetParent(nullptr);
        effect->Release();
        throw;
    }
    DropSlot(slot);
    m_slots[slot] = effect;
    effect->SetPriority(kPlacement[slot]);
    effect->SetSwitch(false);
    NotifyChange(kSpecEvtPresetSlots);
    return 1;
}

int CSpecSlideShowPreset::ClearEffect(int32_t slot)
{
    // A slot that is empty or out of range also counts as success, but without an event.
    if (!IsSlot(slot) || !m_slots[slot]) return 1;
    DropSlot(slot);
    NotifyChange(kSpecEvtPresetSlots);
    return 1;
}

int CSpecSlideShowPreset::ClearAllEffects()
{
    for (int32_t slot = 0; slot < kPresetSlotCount; ++slot) ClearEffect(slot);
    return 1;
}

void CSpecSlideShowPreset::EnableEffect(int32_t slot, bool enable)
{
    CSpecEffect* effect = GetEffect(slot);
    // Enabled is kept as the inverse of the effect's mute flag; a slot already in the wanted state
    // sends no event.
    if (!effect || effect->IsMuted() == !enable) return;
    effect->SetMuted(!enable);
    NotifyChange(kSpecEvtPresetSlots);
}

void CSpecSlideShowPreset::EnableAllEffects(bool enable)
{
    for (int32_t slot = 0; slot < kPresetSlotCount; ++slot) EnableEffect(slot, enable);
}

CStr CSpecSlideShowPreset::GetEffectName(int32_t slot) const
{
    const CSpecEffect* effect = GetEffect(slot);
    return effect ? CStr(effect->GetName()) : CStr();
}

bool CSpecSlideShowPreset::HasEffectNamed(int32_t slot, const CStr& name) const
{
    const CSpecEffect* effect = GetEffect(slot);
    // An effect without a name matches nothing, not even an empty search name.
    return effect && !effect->IsNameEmpty() && effect->GetName().CompareNoCase(name.GetString()) == 0;
}

// ---- whole preset ----------------------------------------------------------------------------

int64_t CSpecSlideShowPreset::GetContentHash()
{
    const int32_t count = GetChangeCount();
    // Relies on changes to stored content moving the counter; one that did not would be answered
    // with the old hash.
    if (count == m_hashCount) return m_hash;
    CBinArchive archive;
    archive.OpenMemoryWrite(kHashArchiveSize);
    Serialize(archive);
    m_hash = int64_t(Crc64_Update(archive.GetBuffer(), size_t(archive.GetLength()), kCrcStart));
    // Set only after serializing has succeeded, so an exception leaves the cached count and hash a
    // matching pair.
    m_hashCount = count;
    return m_hash;
}

void CSpecSlideShowPreset::CopyFrom(const CSpecSlideShowPreset* source)
{
    // Copying from itself must stop here, since Reset would drop the very effects to be copied.
    if (!source || source == this) return;
    CopyAttributes(source);
    Reset();
    m_duration = KeepDuration(source->m_duration);
    m_crossfade = MsToSeconds(CrossfadeMs(source->m_crossfade));
    m_mode = source->m_mode;
    for (int32_t slot = 0; slot < kPresetSlotCount; ++slot) {
        const CSpecEffect* from = source->m_slots[slot];
        if (!from) continue;
        CSpecEffect* effect = SpecEffect_New(this);
        if (!effect) throw std::bad_alloc();
        // Placed in the slot before Assign, so the preset already owns the effect if that throws.
        m_slots[slot] = effect;
        effect->Assign(from, nullptr);
    }
    NotifyChange(kSpecEvtPresetLoaded);
}

bool CSpecSlideShowPreset::IsOffered(const CSpecEffect* effect, int32_t slot)
{
    CEffectCatalogue* catalogue = EffectCatalogue_Get();
    // Without a catalogue nothing can be confirmed, so a load then keeps no effects.
    if (!catalogue) return false;
    // A slot plays its own kind: a video effect where the transition belongs (or the
    // reverse) could come only from a damaged file.
    if (slot == kPresetTransitionSlot)
        return effect->GetType() == kSpecEffectTransition && catalogue->FindTransByGuid(effect->GetClassId());
    return effect->GetType() == kSpecEffectVideo && catalogue->FindVideoFxByGuid(effect->GetClassId());
}

void CSpecSlideShowPreset::LoadBody(CBinArchive& archive)
{
    CSpecObject::Serialize(archive);
    CArchiveChunk chunk(archive);
    const double duration = archive.ReadDouble();
    const float crossfade = archive.ReadFloat();
    // Values from a file are brought into range like any other.
    m_duration = std::isfinite(duration) ? KeepDuration(duration) : DefaultDuration();
    m_crossfade = std::isfinite(crossfade) ? MsToSeconds(CrossfadeMs(crossfade)) : kDefaultCrossfade;
    for (int32_t slot = 0; slot < kPresetSlotCount; ++slot) {
        if (archive.ReadInt() == 0) continue;
        CSpecEffect* effect = SpecEffect_New(this);
        if (!effect) throw std::bad_alloc();
        m_slots[slot] = effect;  // released by the reset of a failed load
        effect->Serialize(archive);
        // Checked only after the effect has been read in full, which leaves the archive at the
        // next slot's flag.
        if (!IsOffered(effect, slot)) DropSlot(slot);
    }
    // Version 0x04000106 has no mode yet, 0x04000107 does; for older chunks the default from Reset
    // stands.
    if (chunk.GetVersion() > kVersionNoMode) m_mode = archive.ReadInt();
    chunk.End();
}

void CSpecSlideShowPreset::Serialize(CBinArchive& archive)
{
    if (archive.IsStoring()) {
        CSpecObject::Serialize(archive);
        CArchiveChunk chunk(archive);
        archive.WriteDouble(m_duration);
        archive.WriteFloat(m_crossfade);
        // Each slot writes a flag, even when empty, because LoadBody tells the slots apart by
        // order alone.
        for (CSpecEffect* effect : m_slots) {
            archive.WriteInt(effect ? 1 : 0);
            if (effect) effect->Serialize(archive);
        }
        archive.WriteInt(m_mode);
        chunk.End();
        return;
    }
    // LoadBody overwrites the slot pointers without releasing them, so they must be empty first.
    Reset();
    try {
        LoadBody(archive);
    } catch (...) {
        // A failed load ends with the defaults, not the earlier content, and sends no loaded
        // event.
        Reset();
        throw;
    }
    NotifyChange(kSpecEvtPresetLoaded);
}

}  // namespace velmor
