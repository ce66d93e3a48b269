// CSpecTrackFx: the fades and effect slots of one item: fade-in and fade-out with their
// curve shapes, the crossfade link to the item before it on its lane, the item's
// transition (slot 1) and two effects of its medium (slots 2 and 3). The mixer and the
// compositor read the item's fade level from it.
#pragma once

#include <cstdint>

#include "foundation/Guid.h"
#include "mixdoc/SpecObject.h"

namespace velmor {

class CSpecEffect;
class CSpecTrack;

inline constexpr int32_t kSpecSlotCount = 3;

class CSpecTrackFx : public CSpecObject, public CSpecListener {
public:
    // Kind 7 for the owning item (not counted), reset.
    CSpecTrackFx(CSpecObject* parent, CSpecTrack* owner);
    ~CSpecTrackFx() override;

    // No crossfade, no link, no slots (68 on each effect), no fades, shapes Linear.
    void Reset();

    // ---- fades; each setter clamps to 0..item length, ignores changes within
    // 0.0001 s, keeps both fades apart and sends 79 ----
    double GetFadeIn() const { return m_fadeIn; }
    double GetFadeOut() const { return m_fadeOut; }
    int32_t GetFadeInShape() const { return m_fadeInShape; }
    int32_t GetFadeOutShape() const { return m_fadeOutShape; }
    void SetFadeIn(double length);
    void SetFadeOut(double length);
    // The fade-in shape; the previous item's fade-out takes the same shape.
    void SetFadeShape(int32_t shape);
    void SetFadeOutShape(int32_t shape);
    // The fades fit the item and never overlap; a crossfade ends where the previous
    // item ends; the slots span the fade-in.
    void ClampFades();
    void FitSlotsToFadeIn();
    bool HasFades() const;

    // ---- crossfade link ----
    CSpecTrack* GetOwner() const { return m_owner; }
    CSpecTrack* GetPrevious() const { return m_previous; }
    CSpecTrack* GetNext() const { return m_next; }
    // Links the owner to the item before it (null: none) and recomputes the crossfade
    // over their overlap; a settled crossfade flag is kept, else it takes the default.
    void LinkPrevious(CSpecTrack* previous, int32_t defaultCrossfade);
    // The crossfade flag takes the default anew.
    void RemoveCrossfade(int32_t defaultCrossfade);
    int32_t GetCrossfadeFlag() const { return m_crossfade; }
    int32_t GetSettled() const { return m_settled; }
    bool IsCrossfadedWithPrevious() const { return m_previous && m_crossfade; }
    // The next item's crossfade flag; 0 without a next item.
    int32_t GetNextFxFlag() const;
    // Crossfade and settled set, without notification.
    void SetCrossfadeFlags();
    // The item's fade level 0..100 at a timeline time. In crossfade mode the fade-out
    // gives 0 when the next item does not crossfade, and a next item that has started
    // silences this one.
    float GetFadeLevelAt(int32_t crossfadeMode, double time) const;

    // ---- slots 1..3 ----
    // Null for an empty slot or another number.
    CSpecEffect* GetSlot(int32_t n) const;
    // 1..3, or 0 when the effect is in no slot.
    int32_t GetEffectSlot(const CSpecEffect* effect) const;
    bool HasEffect(const CSpecEffect* effect) const { return GetEffectSlot(effect) != 0; }
    bool HasTransition() const { return m_slots[0] != nullptr; }
    // A new effect in the slot: slot 1 a transition with its level envelope off, slots
    // 2 and 3 an effect of the item's medium with the envelope on. Null when no
    // effect can be made or n is not 1..3.
    CSpecEffect* CreateSlot(int32_t n);
    // Sends 68 on the effect and releases it; an empty slot changes nothing.
    void ClearSlot(int32_t n);
    void RemoveEffect(const CSpecEffect* effect) { ClearSlot(GetEffectSlot(effect)); }
    // A new effect in the slot set up by the installed catalogue as the class of its type
    // (audio effects keep no class until their catalogue comes); a transition's envelope
    // stays off. Null when the slot cannot be made.
    CSpecEffect* ApplyCatalogueEffect(int32_t n, const Guid& clsid);
    // The slot made or brought to the template's class, parameters and level points.
    CSpecEffect* GetOrCreateSlot(int32_t n, const CSpecEffect* model);

    int32_t CountSelectedSlots() const;
    bool AnySlotSelected() const { return CountSelectedSlots() > 0; }
    // Each slot effect becomes selected exactly when it is not locked.
    void SelectUnlockedSlots();
    void DeselectSlotsExcept(const CSpecObject* keep);
    void GroupSelectedSlots(int32_t group);
    // Removes every slot effect that is selected or in the group.
    void RemoveSelectedSlots(int32_t group);

    bool IsPictureItem() const;
    bool IsAudioItem() const;

    // Lengths, shapes and slots of the other (no link).
    void CopyFrom(const CSpecTrackFx* other);

    // ---- document object ----
    // The base chunk, then: the fades (each length stored three times), the slots with
    // a presence flag each, the crossfade flag and settled. Storing settles the flag;
    // files before 4.1.4 give the crossfade flag the document's default, unsettled.
    void Serialize(CBinArchive& archive) override;
    // Takes the other's fades, flags and slots; other may be a copy in a document image.
    int Assign(const CSpecObject* other, const CSpecAddrMap* map) override;
    void OnSpecEvent(const CSpecEvent* event) override;

    // The item is going: forgets it, and the links to and from its neighbours.
    void DetachOwner();

private:
    double ItemStart() const;
    double ItemLength() const;
    // Cuts the link to the previous item (both ways) and unsubscribes.
    void Unlink();
    void Link(CSpecTrack* previous);
    CSpecTrackFx* PreviousFx() const;
    // Releases the slot's effect after cutting it loose; no event.
    void DropSlot(int32_t index);
    // Reads the presence flag of a slot and its effect.
    void LoadSlot(CBinArchive& archive, int32_t index);
    void Changed();

    CSpecTrack* m_owner;
    CSpecTrack* m_previous = nullptr;
    CSpecTrack* m_next = nullptr;
    double m_fadeIn = 0.0;
    int32_t m_fadeInShape = 1;
    double m_fadeOut = 0.0;
    int32_t m_fadeOutShape = 1;
    CSpecEffect* m_slots[kSpecSlotCount] = {};  // owned
    int32_t m_crossfade = 0;
    int32_t m_settled = 0;
    int32_t m_relink = 0;
};

// The per-item slots factory: the new object in its parent's pool (the heap without
// one), with one reference; null when memory runs out.
CSpecTrackFx* SpecTrackFx_New(CSpecObject* parent, CSpecTrack* owner);

}  // namespace velmor
