// CSpecSlideShowPreset: how the slide-show editor turns photos into a video segment: how
// long each photo shows, the cross-fade between photos, a mode and six effect slots (five
// video effects, a transition in the last). Presets live on the heap, outside documents,
// and are kept in files of their own.
#pragma once

#include <cstdint>

#include "foundation/Str.h"
#include "mixdoc/SpecObject.h"

namespace velmor {

class CSpecEffect;

inline constexpr int32_t kPresetSlotCount = 6;
inline constexpr int32_t kPresetTransitionSlot = 5;  // slots 0 to 4 hold video effects

class CSpecSlideShowPreset : public CSpecObject {
public:
    // Kind 10, with the defaults: the option's photo length, a cross-fade of 0.25 s,
    // mode 1 and six empty slots.
    explicit CSpecSlideShowPreset(CSpecObject* parent);
    ~CSpecSlideShowPreset() override;

    double GetDuration() const { return m_duration; }
    float GetCrossfade() const { return m_crossfade; }
    int32_t GetMode() const { return m_mode; }
    // The slot's effect, null when it is empty or out of range.
    CSpecEffect* GetEffect(int32_t slot) const;

    // Kept in 0.05..10 s and rounded to the millisecond; 86.
    void SetDuration(double seconds);
    // Kept in 0..0.5 s and cut to whole milliseconds; 87.
    void SetCrossfade(double seconds);
    void SetMode(int32_t mode);  // 88

    // Puts the catalogue's video effect (slot 5: transition) of that display name into
    // the slot, with the slot's placement value and its switch cleared; 89. 1, also when
    // the slot holds an effect of that name already; 0 for a slot out of range or a name
    // the catalogue does not know, which changes nothing.
    int SetEffect(int32_t slot, const CStr& name);
    // Empty the slot, or every slot; 89 per effect released. 1.
    int ClearEffect(int32_t slot);
    int ClearAllEffects();
    // The effect's disabled flag (72 on the effect) where it differs; 89.
    void EnableEffect(int32_t slot, bool enable);
    void EnableAllEffects(bool enable);
    // Empty for an empty slot.
    CStr GetEffectName(int32_t slot) const;
    // Ignoring case; false for an empty slot or an effect without a name.
    bool HasEffectNamed(int32_t slot, const CStr& name) const;

    // The CRC-64 of the serialised preset, computed again only after a change.
    int64_t GetContentHash();

    // Locked, group and selected, then the values and a copy of every effect; 85.
    void CopyFrom(const CSpecSlideShowPreset* source);

    // The base chunk, then duration, cross-fade, the slots and the mode. Loading keeps
    // only effects the catalogues offer in a slot of their type and sends 85; a load
    // that fails leaves the preset reset and rethrows.
    void Serialize(CBinArchive& archive) override;

    // Defaults back, slots emptied, the hash forgotten.
    void Reset();

private:
    void DropSlot(int32_t slot);
    void LoadBody(CBinArchive& archive);
    // Whether the catalogue offers a loaded effect for the slot.
    static bool IsOffered(const CSpecEffect* effect, int32_t slot);

    double m_duration;
    float m_crossfade;
    int32_t m_mode;
    CSpecEffect* m_slots[kPresetSlotCount] = {};  // owned
    int32_t m_hashCount = -1;
    int64_t m_hash = -1;
};

// The preset factory (SpecObject_New): in the parent's pool, the heap without one; one
// reference, null when memory runs out.
CSpecSlideShowPreset* SpecSlideShowPreset_New(CSpecObject* parent);

}  // namespace velmor
