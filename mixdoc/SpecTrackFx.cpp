/*
 * Keeps the fades of one item, the crossfade with the item before it and the effects in its slots,
 * and answers how loud or visible the item is at a given time. Two neighbouring items share a
 * link: this object holds the previous item and subscribes to its events, while the previous
 * item's object holds the owner as its next. Move events only raise m_relink; the overlap is
 * measured again when LinkPrevious next runs. Changes to the fades end in ClampFades or
 * FitSlotsToFadeIn, so the slot effects follow the fade-in. Slot numbers run from 1 to 3, array
 * indexes from 0 to 2.
 */
#include "mixdoc/SpecTrackFx.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "mixdoc/EffectCatalogue.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecFactory.h"
#include "mixdoc/SpecImageRead.h"
#include "mixdoc/SpecTrack.h"

namespace velmor {
namespace {

constexpr double kTolerance = 1e-4;

// Versions of the chunk's layouts.
constexpr uint32_t kVersionSpareWord = 0x040000F4;   // up to 4.0.244: a leading word
// Going by these limits, a version holds major, minor and a 16-bit build from the top byte down,
// so plain integer comparison orders them: 0x0332003D is 3, 50, 61.
constexpr uint32_t kVersionOneSlot = 0x0332003D;     // up to 3.50.61: the transition slot only
constexpr uint32_t kVersionCrossfade = 0x04010004;   // from 4.1.4: crossfade and settled stored

// The curve of a fade from one level to another at x in 0..1.
float FadeCurve(int32_t shape, float from, float to, double x)
{
    const CSpecEnvPoint p0{0.0, from, shape};
    const CSpecEnvPoint p1{1.0, to, shape};
    return CSpecEnvelope::InterpolatePoints(p0, p1, x);
}

}  // namespace

CSpecTrackFx* SpecTrackFx_New(CSpecObject* parent, CSpecTrack* owner)
{
    return SpecObject_New<CSpecTrackFx>(parent, owner);
}

CSpecTrackFx::CSpecTrackFx(CSpecObject* parent, CSpecTrack* owner)
    : CSpecObject(parent, kSpecKindTrackFx), m_owner(owner)
{
    Reset();
}

// The links go first, so neither neighbour keeps a pointer to this item. DropSlot is used instead
// of ClearSlot because it sends no events from an object that is being destroyed.
CSpecTrackFx::~CSpecTrackFx()
{
    DetachOwner();
    for (int32_t i = 0; i < kSpecSlotCount; ++i) DropSlot(i);
}

// Cuts only the link to the previous item; m_next stays, since the following item's object manages
// it.
void CSpecTrackFx::Reset()
{
    m_crossfade = m_settled = m_relink = 0;
    Unlink();
    for (int32_t n = 1; n <= kSpecSlotCount; ++n) ClearSlot(n);
    m_fadeIn = m_fadeOut = 0.0;
    m_fadeInShape = m_fadeOutShape = kSpecCurveLinear;
}

// m_owner is cleared last: Unlink needs it to unsubscribe and to recognise the previous object's
// m_next, and the check on the next item compares against it.
void CSpecTrackFx::DetachOwner()
{
    Unlink();
    // The next item's link to the owner goes with it, wherever the item is released.
    if (m_next) {
        CSpecTrackFx* next = m_next->GetFxPtr();
        if (next && next->m_previous == m_owner) next->Unlink();
        m_next = nullptr;
    }
    m_owner = nullptr;
}

void CSpecTrackFx::Changed() { NotifyChange(kSpecEvtTrackFx); }

double CSpecTrackFx::ItemStart() const { return m_owner ? m_owner->GetStart() : 0.0; }

// A negative length counts as 0, which keeps the upper bound of the setters' clamp from falling
// below its lower bound.
double CSpecTrackFx::ItemLength() const { return m_owner ? std::max(m_owner->GetLength(), 0.0) : 0.0; }

CSpecTrackFx* CSpecTrackFx::PreviousFx() const { return m_previous ? m_previous->GetFxPtr() : nullptr; }

// ---- fades --------------------------------------------------------------------------------

void CSpecTrackFx::SetFadeIn(double length)
{
    const double itemLength = ItemLength();
    length = std::clamp(length, 0.0, itemLength);
    if (std::fabs(length - m_fadeIn) <= kTolerance) return;
    m_fadeIn = length;
    // The fade set last wins and the other gives way: in a 10 s item with a fade-out of 4, a
    // fade-in of 8 cuts the fade-out to 2.
    if (!m_crossfade && m_fadeIn + m_fadeOut > itemLength) m_fadeOut = itemLength - m_fadeIn;
    ClampFades();
    Changed();
}

void CSpecTrackFx::SetFadeOut(double length)
{
    const double itemLength = ItemLength();
    length = std::clamp(length, 0.0, itemLength);
    if (std::fabs(length - m_fadeOut) <= kTolerance) return;
    m_fadeOut = length;
    // In a crossfade the fade-in is tied to the overlap, so the fade-out yields instead. With a 10
    // s item and a fade-in of 4, asking for 8 gives a fade-out of 6; without a crossfade the
    // fade-out is 8 and the fade-in drops to 2.
    if (m_crossfade) m_fadeOut = std::min(m_fadeOut, itemLength - m_fadeIn);
    else if (m_fadeIn + m_fadeOut > itemLength) m_fadeIn = itemLength - m_fadeOut;
    ClampFades();
    Changed();
}

void CSpecTrackFx::SetFadeShape(int32_t shape)
{
    // The previous item takes the shape whenever a link exists, whether or not the crossfade flag
    // is set.
    SetField(m_fadeInShape, shape, kSpecEvtTrackFx);
    if (CSpecTrackFx* previous = PreviousFx()) previous->SetFadeOutShape(shape);
}

void CSpecTrackFx::SetFadeOutShape(int32_t shape)
{
    SetField(m_fadeOutShape, shape, kSpecEvtTrackFx);
}

void CSpecTrackFx::ClampFades()
{
    // Works on timeline positions: c is where the fade-in ends, d where the fade-out starts, and
    // on a clash the fade-in wins. An item from 10 to 14 with fades of 3 and 2 has c = 13 and d =
    // 12, so the fade-out becomes 1. No event is sent here; callers do that.
    const double s = ItemStart();
    const double e = s + ItemLength();
    const double c = std::min(s + m_fadeIn, e);
    const double d = std::max(e - m_fadeOut, s);
    m_fadeIn = c - s;
    m_fadeOut = e - std::max(c, d);
    if (m_previous && m_crossfade) m_fadeIn = std::max(0.0, std::min(m_fadeIn, m_previous->GetEnd() - s));
    FitSlotsToFadeIn();
}

void CSpecTrackFx::FitSlotsToFadeIn()
{
    const double s = ItemStart();
    for (CSpecEffect* effect : m_slots)
        if (effect) effect->SetTimeRange(s + m_fadeIn, s);
}

bool CSpecTrackFx::HasFades() const { return m_fadeIn > kTolerance || m_fadeOut > kTolerance; }

float CSpecTrackFx::GetFadeLevelAt(int32_t crossfadeMode, double time) const
{
    const double s = ItemStart();
    const double f = s + ItemLength() - m_fadeOut;
    // The fade position x is the share of the fade-in already played: 1 s into a 2 s fade gives
    // 0.5. Without a fade-in this branch is reached only before the item's start, and x = 0 avoids
    // dividing by zero.
    if (time < s + m_fadeIn - kTolerance)
        return FadeCurve(m_fadeInShape, 0.0f, 100.0f, m_fadeIn > 0.0 ? (time - s) / m_fadeIn : 0.0);
    if (time >= f - kTolerance) {
        // With no next item the flag counts as 1, so the last item still plays its fade-out in
        // crossfade mode.
        const int32_t nextCrossfades = m_next ? GetNextFxFlag() : 1;
        if (crossfadeMode && !nextCrossfades) return 0.0f;
        // Without a fade-out the item is at full level to its end and silent after it.
        const double x = m_fadeOut > 0.0 ? (time - f) / m_fadeOut : (time > f ? 1.0 : 0.0);
        return FadeCurve(m_fadeOutShape, 100.0f, 0.0f, x);
    }
    // Reached only between the two fades, so a next item that starts during this item's fade-in
    // does not silence it yet.
    if (crossfadeMode && m_next && m_next->GetStart() <= time) return 0.0f;
    return 100.0f;
}

// ---- crossfade link ------------------------------------------------------------------------

void CSpecTrackFx::Unlink()
{
    // Undoes what Link set up. The previous object's m_next is cleared only if it still names this
    // owner, because another item may have linked itself there since. m_previous is reset last, as
    // PreviousFx reads it.
    if (!m_previous) return;
    if (m_owner) m_owner->Unsubscribe(this);
    m_previous->Unsubscribe(this);
    CSpecTrackFx* previous = PreviousFx();
    if (previous && previous->m_next == m_owner) previous->m_next = nullptr;
    m_previous = nullptr;
}

void CSpecTrackFx::Link(CSpecTrack* previous)
{
    // Overwrites m_previous without unsubscribing, so an existing link must go through Unlink
    // first, and m_owner must be set when previous is not null. Both items' moves matter, since
    // either one changes the overlap.
    m_previous = previous;
    if (!previous) return;
    m_owner->Subscribe(kSpecEvtItemMoved, this);
    previous->Subscribe(kSpecEvtItemMoved, this);
    previous->Subscribe(kSpecEvtItemRemoved, this);
    if (CSpecTrackFx* fx = PreviousFx()) fx->m_next = m_owner;
}

void CSpecTrackFx::LinkPrevious(CSpecTrack* previous, int32_t defaultCrossfade)
{
    if (!m_owner || previous == m_owner) return;
    // The old values are kept to tell at the end whether the recomputation really altered this
    // object.
    const int32_t oldCrossfade = m_crossfade, oldInShape = m_fadeInShape, oldOutShape = m_fadeOutShape;
    const double oldIn = m_fadeIn, oldOut = m_fadeOut;
    int32_t crossfade = defaultCrossfade;
    bool update = false;

    // A settled flag outlives a change of neighbour, so the default applies only to an unsettled
    // one. Losing the neighbour unsettles it, and the next link takes the default again.
    if (m_settled) {
        if (previous) crossfade = m_crossfade;
        else m_settled = 0;
    }
    CSpecTrackFx* before = PreviousFx();
    // The neighbour being left loses the fade-out that belonged to the overlap. The setter is used
    // so that its listeners hear of it.
    if (before && previous != m_previous) before->SetFadeOut(0.0);
    if (!previous && before && m_crossfade) {
        // Written directly as well, because SetFadeOut ignores a change within the tolerance and
        // could leave a tiny remainder.
        before->m_fadeOut = 0.0;
        m_fadeIn = 0.0;
        m_crossfade = m_settled = 0;
        update = true;
    }
    if (previous != m_previous) {
        Unlink();
        Link(previous);
        m_relink = 1;
    }
    before = PreviousFx();
    // If the neighbour is the same and neither item has moved, m_relink is 0 and the fades stay as
    // they are.
    if (before && m_relink) {
        const double ownerStart = ItemStart();
        // A previous item ending at 12 and an owner starting at 10 overlap by 2; a gap between
        // them counts as 0.
        const double overlap = std::max(0.0, m_previous->GetEnd() - ownerStart);
        if (m_crossfade && !crossfade) {
            m_crossfade = 0;
            before->m_fadeOut = 0.0;
            m_fadeIn = 0.0;
        }
        if (crossfade) {
            m_crossfade = 1;
            m_fadeIn = overlap;
            before->m_fadeOut = overlap;
            before->m_fadeOutShape = m_fadeInShape;
            const double itemLength = ItemLength();
            // The crossfade has priority over the owner's fade-out: an overlap of 3 in a 4 s item
            // cuts a fade-out of 2 down to 1.
            if (m_fadeOut + overlap > itemLength) m_fadeOut = std::max(0.0, itemLength - overlap);
            const double previousStart = m_previous->GetStart();
            // The previous item's own fade-in must be over when the owner starts. If it starts at
            // 5 with a fade-in of 6 and the owner starts at 10, the fade-in becomes 5. A fade-in
            // that is itself a crossfade is left alone, as it follows another overlap.
            if (!before->m_crossfade && previousStart + before->m_fadeIn > ownerStart)
                before->SetFadeIn(ownerStart - previousStart);
        }
        before->m_fadeOut = overlap;
        update = true;
    }
    m_relink = 0;
    if (update && (m_crossfade != oldCrossfade || m_fadeInShape != oldInShape || m_fadeOutShape != oldOutShape ||
                   std::fabs(m_fadeIn - oldIn) > kTolerance || std::fabs(m_fadeOut - oldOut) > kTolerance))
        MarkChanged();
    if (previous) m_settled = 1;
    if (update) {
        // The fade-in was written past its setter, so the slots have to be fitted here.
        FitSlotsToFadeIn();
        Notify(kSpecEvtTrackFx);
    }
}

void CSpecTrackFx::RemoveCrossfade(int32_t defaultCrossfade)
{
    if (!m_previous) return;
    // Forces the recomputation although the neighbour is unchanged, and clearing m_settled lets
    // the default replace the flag held so far.
    m_relink = 1;
    m_settled = 0;
    LinkPrevious(m_previous, defaultCrossfade);
    m_settled = 1;
}

int32_t CSpecTrackFx::GetNextFxFlag() const
{
    const CSpecTrackFx* next = m_next ? m_next->GetFxPtr() : nullptr;
    return next ? next->m_crossfade : 0;
}

// Being settled, the crossfade survives the next LinkPrevious whatever default is passed.
void CSpecTrackFx::SetCrossfadeFlags() { m_crossfade = m_settled = 1; }

void CSpecTrackFx::OnSpecEvent(const CSpecEvent* event)
{
    // A null source would compare equal to an unset owner or neighbour. A move only marks the
    // overlap as stale; LinkPrevious does the work later.
    if (!event->source) return;
    if (event->code == kSpecEvtItemRemoved && event->source == m_previous) Unlink();
    else if (event->code == kSpecEvtItemMoved && (event->source == m_owner || event->source == m_previous)) m_relink = 1;
}

// ---- slots ------------------------------------------------------------------------------------

CSpecEffect* CSpecTrackFx::GetSlot(int32_t n) const { return n >= 1 && n <= kSpecSlotCount ? m_slots[n - 1] : nullptr; }

int32_t CSpecTrackFx::GetEffectSlot(const CSpecEffect* effect) const
{
    // A null effect would otherwise match the first empty slot. RemoveEffect relies on the 0,
    // which ClearSlot ignores.
    if (!effect) return 0;
    for (int32_t i = 0; i < kSpecSlotCount; ++i)
        if (m_slots[i] == effect) return i + 1;
    return 0;
}

void CSpecTrackFx::DropSlot(int32_t index)
{
    // Takes an array index, not a slot number. The slot is emptied before the release, so nothing
    // the release sets off can find the effect here.
    CSpecEffect* effect = m_slots[index];
    if (!effect) return;
    m_slots[index] = nullptr;
    // A reference held elsewhere must never walk up to this object.
    effect->SetParent(nullptr);
    effect->Release();
}

CSpecEffect* CSpecTrackFx::CreateSlot(int32_t n)
{
    if (n < 1 || n > kSpecSlotCount) return nullptr;
    // The new effect is made before the old one is cleared, so a failed allocation leaves the slot
    // as it was.
    CSpecEffect* effect = SpecEffect_New(this);
    if (!effect) return nullptr;
    ClearSlot(n);
    if (n == 1) {
        effect->SetType(kSpecEffectTransition);
        effect->SetEnvelopeEnabled(false);
    } else {
        effect->SetEnvelopeEnabled(true);
        effect->SetType(IsPictureItem() ? kSpecEffectVideo : kSpecEffectAudio);
    }
    m_slots[n - 1] = effect;
    MarkChanged();
    return effect;
}

CSpecEffect* CSpecTrackFx::ApplyCatalogueEffect(int32_t n, const Guid& clsid)
{
    CSpecEffect* effect = CreateSlot(n);
    if (!effect) return nullptr;
    // Without a catalogue the effect stays in the slot with just its type and envelope state.
    if (CEffectCatalogue* catalogue = EffectCatalogue_Get()) {
        switch (effect->GetType()) {
        case kSpecEffectVideo: catalogue->InitVideoEffect(effect, clsid); break;
        case kSpecEffectTransition:
            catalogue->InitTransition(effect, clsid);
            effect->SetEnvelopeEnabled(false);
            break;
        default: catalogue->InitAudioEffect(effect, clsid); break;
        }
    }
    // Also hands the new effect its time range, which CreateSlot does not set.
    ClampFades();
    Changed();
    return effect;
}

void CSpecTrackFx::ClearSlot(int32_t n)
{
    if (n < 1 || n > kSpecSlotCount || !m_slots[n - 1]) return;
    // Sent while the effect is still in its slot, so listeners can look up its number; after
    // DropSlot that would give 0.
    m_slots[n - 1]->Notify(kSpecEvtEffectRemoved);
    DropSlot(n - 1);
    MarkChanged();
}

CSpecEffect* CSpecTrackFx::GetOrCreateSlot(int32_t n, const CSpecEffect* model)
{
    if (n < 1 || n > kSpecSlotCount || !model) return nullptr;
    CSpecEffect* effect = m_slots[n - 1];
    bool changed = false;
    // An effect of the same class is reused and only differing parts are copied, so applying the
    // same template twice sends no second change event.
    if (!effect || !(effect->GetClassId() == model->GetClassId())) {
        effect = CreateSlot(n);
        if (!effect) return nullptr;
        effect->Init(model->GetClassId(), model->GetName(), model->GetType());
        changed = true;
    }
    if (effect->GetCrc() != model->GetCrc()) {
        effect->SetParams(model->GetParams(), model->GetParamsSize());
        changed = true;
    }
    if (effect->GetEnvelope()->GetChecksum() != model->GetEnvelope()->GetChecksum()) {
        effect->CopyEnvelopeFrom(model);
        changed = true;
    }
    ClampFades();
    if (changed) Changed();
    return effect;
}

int32_t CSpecTrackFx::CountSelectedSlots() const
{
    int32_t count = 0;
    for (const CSpecEffect* effect : m_slots)
        if (effect && effect->IsSelected()) ++count;
    return count;
}

void CSpecTrackFx::SelectUnlockedSlots()
{
    for (CSpecEffect* effect : m_slots)
        if (effect) effect->SetSelected(!effect->IsLocked());
}

void CSpecTrackFx::DeselectSlotsExcept(const CSpecObject* keep)
{
    // A null keep deselects the effects in all slots.
    for (CSpecEffect* effect : m_slots)
        if (effect && effect != keep) effect->SetSelected(false);
}

void CSpecTrackFx::GroupSelectedSlots(int32_t group)
{
    for (CSpecEffect* effect : m_slots)
        if (effect && effect->IsSelected()) effect->SetGroup(group);
}

void CSpecTrackFx::RemoveSelectedSlots(int32_t group)
{
    for (int32_t n = 1; n <= kSpecSlotCount; ++n) {
        const CSpecEffect* effect = m_slots[n - 1];
        if (effect && (effect->IsSelected() || effect->IsInGroup(group))) ClearSlot(n);
    }
}

bool CSpecTrackFx::IsPictureItem() const { return m_owner && m_owner->IsPicture(); }

bool CSpecTrackFx::IsAudioItem() const { return m_owner && m_owner->IsAudio(); }

// ---- copies -------------------------------------------------------------------------------------

void CSpecTrackFx::CopyFrom(const CSpecTrackFx* other)
{
    // Copying onto itself would clear each slot before reading it. The crossfade flags and the
    // link are not copied by this method's own assignments.
    if (!other || other == this) return;
    CopyAttributes(other);
    m_fadeIn = other->m_fadeIn;
    m_fadeInShape = other->m_fadeInShape;
    m_fadeOut = other->m_fadeOut;
    m_fadeOutShape = other->m_fadeOutShape;
    for (int32_t n = 1; n <= kSpecSlotCount; ++n) {
        ClearSlot(n);
        const CSpecEffect* theirs = other->m_slots[n - 1];
        if (!theirs) continue;
        CSpecEffect* effect = CreateSlot(n);
        if (!effect) throw std::bad_alloc();
        effect->CopyFrom(theirs);
    }
}

int CSpecTrackFx::Assign(const CSpecObject* other, const CSpecAddrMap* map)
{
    // The kind check is what makes the static_cast below valid.
    if (!other || other->GetKind() != kSpecKindTrackFx) return 0;
    CSpecObject::Assign(other, map);
    const auto* copy = static_cast<const CSpecTrackFx*>(other);
    m_fadeIn = copy->m_fadeIn;
    m_fadeInShape = copy->m_fadeInShape;
    m_fadeOut = copy->m_fadeOut;
    m_fadeOutShape = copy->m_fadeOutShape;
    m_crossfade = copy->m_crossfade;
    m_settled = copy->m_settled;
    // The link is not taken over; the other's m_previous is only tested for null. If the other
    // state had no neighbour, the current neighbour drops its fade-out.
    if (CSpecTrackFx* before = PreviousFx(); before && !copy->m_previous) before->m_fadeOut = 0.0;
    for (int32_t n : {2, 3, 1}) {
        // In a document image the stored slot pointers cannot be used directly, so they are
        // resolved through the map.
        const CSpecEffect* theirs = SpecImage_Object(copy->m_slots[n - 1], kSpecKindEffect, map);
        if (!theirs) {
            ClearSlot(n);
            continue;
        }
        // An effect already in the slot is kept and assigned in place, so pointers to it stay
        // valid, unlike in CopyFrom.
        if (!m_slots[n - 1] && !CreateSlot(n)) throw std::bad_alloc();
        m_slots[n - 1]->Assign(theirs, map);
    }
    return 1;
}

// ---- serialisation --------------------------------------------------------------------------------

void CSpecTrackFx::LoadSlot(CBinArchive& archive, int32_t index)
{
    // The slot must be empty beforehand, because the pointer is overwritten without a release;
    // Serialize clears all slots before loading.
    if (!archive.ReadInt()) return;
    CSpecEffect* effect = SpecEffect_New(this);
    if (!effect) throw std::bad_alloc();
    m_slots[index] = effect;  // owned before it reads, so a failed read still frees it
    effect->Serialize(archive);
}

void CSpecTrackFx::Serialize(CBinArchive& archive)
{
    CSpecObject::Serialize(archive);
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        // Each fade is written as length, length, shape, length, shape, and the loading branch
        // must consume exactly the same sequence.
        for (const auto& [length, shape] : {std::pair{m_fadeIn, m_fadeInShape}, std::pair{m_fadeOut, m_fadeOutShape}}) {
            archive.WriteDouble(length);
            archive.WriteDouble(length);
            archive.WriteInt(shape);
            archive.WriteDouble(length);
            archive.WriteInt(shape);
        }
        for (CSpecEffect* effect : m_slots) {
            archive.WriteInt(effect ? 1 : 0);
            if (effect) effect->Serialize(archive);
        }
        archive.WriteInt(m_crossfade);
        // Storing changes this object too: from here on LinkPrevious keeps the flag.
        m_settled = 1;
        archive.WriteInt(m_settled);
        chunk.End();
        return;
    }

    const uint32_t version = chunk.GetVersion();
    for (int32_t n = 1; n <= kSpecSlotCount; ++n) ClearSlot(n);
    // The oldest layouts meet both conditions: a one-slot file is also below this limit and has
    // the leading word.
    if (version <= kVersionSpareWord) archive.ReadInt();
    // Each length and shape was stored more than once; the first ones count.
    for (auto [length, shape] : {std::pair{&m_fadeIn, &m_fadeInShape}, std::pair{&m_fadeOut, &m_fadeOutShape}}) {
        *length = archive.ReadDouble();
        archive.ReadDouble();
        *shape = archive.ReadInt();
        archive.ReadDouble();
        archive.ReadInt();
    }
    LoadSlot(archive, 0);
    // For one-slot files slots 2 and 3 stay empty, as cleared above.
    if (version > kVersionOneSlot) {
        LoadSlot(archive, 1);
        LoadSlot(archive, 2);
    }
    if (version < kVersionCrossfade) {
        // Left unsettled, so the next LinkPrevious may still replace the flag with the default it
        // is given.
        m_crossfade = GetDocOption2() != 0 ? 1 : 0;
        m_settled = 0;
    } else {
        m_crossfade = archive.ReadInt() != 0 ? 1 : 0;
        m_settled = archive.ReadInt() != 0 ? 1 : 0;
    }
    chunk.End();
}

}  // namespace velmor
