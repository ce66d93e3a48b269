/*
 * Keeps the running instances of effects and transitions and draws frames with them. Items of one
 * class id share a counted entry from GetInstance, which is reloaded whenever the item to draw has
 * other parameters than those it holds. While an item's settings dialog is open, the item has a
 * private instance instead, made by ShowSettings, and ApplyEffect and Transform look for that one
 * first. The dialog's events save it to the item or report a change, and DropDialogInstance ends
 * it. One lock covers both lists and is taken again by nested calls, so it must be re-entrant.
 */
#include "effects/VideoEffMgr.h"

#include <algorithm>

#include "effects/VFXBase.h"
#include "effects/VTransBase.h"
#include "foundation/Log.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "mixdoc/SpecEffect.h"

namespace velmor {
namespace {

// Tells views that an item's parameters are being edited.
constexpr int32_t kEvtEffectEdited = 74;

}  // namespace

CVideoEffMgr::CVideoEffMgr() = default;

CVideoEffMgr::~CVideoEffMgr()
{
    // Emptied in the body, so the instances are deleted while the manager's own members still
    // exist.
    CCritLock lock(m_lock);
    m_entries.clear();
    m_items.clear();
}

// Finds or makes the shared entry for the item's class id; each entry handed out is to be given
// back through ReleaseInstance. An empty class id, or one for which no instance can be made, gives
// null.
CVideoEffEntry* CVideoEffMgr::GetInstance(CSpecEffect* effect)
{
    if (!effect || effect->GetClassId() == Guid{}) return nullptr;
    CCritLock lock(m_lock);
    CVideoEffEntry* entry = nullptr;
    for (auto& e : m_entries)
        if (e->id == effect->GetClassId()) entry = e.get();
    if (entry) {
        ++entry->refs;
    } else {
        auto pair = std::make_unique<CVideoEffInstance>();
        VideoFX_CreateInstance(*pair, effect);
        if (!pair->effect && !pair->transition) {
            effect->SetRunningInstance(nullptr);
            return nullptr;
        }
        auto made = std::make_unique<CVideoEffEntry>();
        made->id = effect->GetClassId();
        made->pair = std::move(pair);
        entry = made.get();
        m_entries.push_back(std::move(made));
    }
    // The item gets a bare pointer that it does not own, converted from the base class pointer; a
    // reader has to cast it back to that same base class.
    effect->SetRunningInstance(entry->pair->effect ? static_cast<void*>(entry->pair->effect)
                                                   : static_cast<void*>(entry->pair->transition));
    return entry;
}

// Ends the item's dialog, if one is open, and gives back its share of the entry. The caller's
// pointer is cleared in either case, but the answer is true only when the entry itself went: from
// a count of 2, the first release answers false and the second true.
bool CVideoEffMgr::ReleaseInstance(CSpecEffect* effect, CVideoEffEntry** entry)
{
    CCritLock lock(m_lock);
    if (ItemEntry* item = FindItem(effect)) {
        // The dialog ends as cancelled: its private instance goes. Ending it drops the
        // item already (its listener's cancel), so nothing of the item is read after.
        CVFXBase* fx = item->pair->effect;
        CVTransBase* trans = item->pair->transition;
        if (fx) {
            VideoFX_CloseDialog(fx);
            // Finds nothing when closing the dialog has already dropped the instance; the pointer
            // is only compared, so a stale one does no harm.
            DropDialogInstance(fx, false);
        } else {
            VideoTrans_CloseDialog(trans);
            DropDialogInstance(trans, true);
        }
    }
    if (effect) effect->SetRunningInstance(nullptr);
    if (!entry || !*entry) return false;
    CVideoEffEntry* shared = *entry;
    *entry = nullptr;
    if (--shared->refs > 0) return false;
    std::erase_if(m_entries, [&](const auto& e) { return e.get() == shared; });
    return true;
}

// A shared instance holds the parameters of one item at a time, and the CRC tells which ones. Two
// items with different parameters drawn in turn therefore reload it at every switch, while items
// with equal CRCs do not.
void CVideoEffMgr::ReloadIfChanged(CVideoEffEntry& entry, CSpecEffect* effect, bool log)
{
    // The loaded flag covers a fresh entry, whose crc says nothing yet.
    if (entry.loaded && entry.crc == effect->GetCrc()) return;
    if (log) Log_Write(9, "CVideoEffMgr::Transform", __LINE__, u" BLOB reset!! \r\n");
    CVideoEffInstance& pair = *entry.pair;
    if (pair.effect) pair.effect->Reset();
    if (pair.transition) pair.transition->Reset();
    if (pair.effect) pair.effect->LoadParams(effect);
    if (pair.transition) pair.transition->LoadParams(effect);
    entry.crc = effect->GetCrc();
    entry.loaded = true;
}

int CVideoEffMgr::ApplyEffect(CVideoBuffer* frame, float level, CSpecEffect* effect, CVideoEffEntry** entry,
                              double time)
{
    CCritLock lock(m_lock);
    if (!effect || !entry || !*entry) return 0;
    // The private instance is not reloaded from the item, as that would overwrite edits the dialog
    // has not saved yet.
    if (ItemEntry* item = FindItem(effect))
        return item->pair->effect ? item->pair->effect->Transform(frame, level, time) : 0;
    ReloadIfChanged(**entry, effect, false);
    CVFXBase* fx = (*entry)->pair->effect;
    return fx ? fx->Transform(frame, level, time) : 0;
}

CVideoBuffer* CVideoEffMgr::Transform(CSpecEffect* effect, CVideoBuffer* frameA, CVideoBuffer* frameB,
                                      CVideoEffEntry** entry, double time)
{
    if (!effect || !frameA) return nullptr;
    CCritLock lock(m_lock);
    if (frameB) {
        // Taken so that the one Release at the end fits both cases, the caller's frame and the
        // black one made here.
        frameB->AddRef();
    } else {
        try {
            frameB = MemMgr_GetVideoBuffer(*frameA);
        } catch (...) {
            frameB = nullptr;
        }
        if (!frameB) return nullptr;
        frameB->ResetForReuse();
        if (!frameB->Clear(0)) {
            frameB->Release();
            return nullptr;
        }
    }
    CVideoBuffer* result = nullptr;
    if (entry && *entry) {
        CVTransBase* trans = nullptr;
        if (ItemEntry* item = FindItem(effect)) {
            trans = item->pair->transition;
        } else {
            ReloadIfChanged(**entry, effect, true);
            trans = (*entry)->pair->transition;
        }
        if (trans) result = trans->Transform(frameA, frameB, time, effect->GetStart(), effect->GetEnd());
    }
    // A family that returns one of its input frames must have added a reference to it, as
    // CVTransSplitScreen does, because the one held on frame B ends here.
    frameB->Release();
    return result;
}

int CVideoEffMgr::HasSettingsDialog(CVideoEffEntry** entry)
{
    CCritLock lock(m_lock);
    if (!entry || !*entry) return 0;
    const CVideoEffInstance& pair = *(*entry)->pair;
    if (pair.effect) return pair.effect->HasSettingsDialog();
    return pair.transition ? pair.transition->HasSettingsDialog() : 0;
}

// Opens the dialog on a private instance, reusing the one the item may already have. The answer is
// 1 on every path, so it does not tell whether a dialog opened.
int CVideoEffMgr::ShowSettings(CSpecEffect* effect, CVideoBuffer* preview, CWndCore* parent, CPointV position)
{
    if (!effect) return 1;
    CVFXBase* fx = nullptr;
    CVTransBase* trans = nullptr;
    {
        CCritLock lock(m_lock);
        ItemEntry* item = FindItem(effect);
        if (!item) {
            auto pair = std::make_unique<CVideoEffInstance>();
            VideoFX_CreateInstance(*pair, effect);
            if (!pair->effect && !pair->transition) return 1;
            m_items.push_back({std::move(pair), effect});
            item = &m_items.back();
        }
        // Only the instance pointers leave the locked block, since the list may change once the
        // lock is free. The dialog is opened without the lock, so frames drawn on other threads
        // need not wait for it.
        fx = item->pair->effect;
        trans = item->pair->transition;
    }
    bool shown = false;
    if (effect->GetType() == kSpecEffectVideo) {
        if (fx) shown = VideoFX_ShowDialog(fx, {parent, preview, nullptr}, position, &m_effectListener);
    } else if (trans) {
        shown = VideoTrans_ShowDialog(trans, parent, position, &m_transListener);
    }
    // Nothing opened (a family without a dialog): no dialog would ever end the private
    // instance, so the item draws with the shared one again.
    if (!shown) DropDialogInstance(fx ? static_cast<void*>(fx) : static_cast<void*>(trans), !fx);
    return 1;
}

bool CVideoEffMgr::HasDialogInstance(const CSpecEffect* effect)
{
    CCritLock lock(m_lock);
    return FindItem(effect) != nullptr;
}

// The manager keeps ownership; the pointer is good only until the item's dialog instance is
// dropped.
CVideoEffInstance* CVideoEffMgr::GetDialogInstance(const CSpecEffect* effect)
{
    CCritLock lock(m_lock);
    ItemEntry* item = FindItem(effect);
    return item ? item->pair.get() : nullptr;
}

// The caller must hold the lock and must not use the result after m_items has changed.
CVideoEffMgr::ItemEntry* CVideoEffMgr::FindItem(const CSpecEffect* effect)
{
    for (ItemEntry& item : m_items)
        if (item.effect == effect && item.pair) return &item;
    return nullptr;
}

CVideoEffMgr::ItemEntry* CVideoEffMgr::FindItemByInstance(void* instance, bool transition)
{
    // A pair can have a null effect or transition, so a null instance would match an unrelated
    // item.
    if (!instance) return nullptr;
    for (ItemEntry& item : m_items) {
        if (!item.pair) continue;
        const void* held = transition ? static_cast<void*>(item.pair->transition) : static_cast<void*>(item.pair->effect);
        if (held == instance) return &item;
    }
    return nullptr;
}

// Saves the dialog's instance into a copy of the item first, so that the CRCs can be compared
// before the item itself is touched. The private instance is dropped even when nothing changed or
// no copy could be made.
void CVideoEffMgr::OnDialogOk(void* instance, bool transition)
{
    m_lock.Enter();
    if (ItemEntry* item = FindItemByInstance(instance, transition)) {
        CSpecEffect* target = item->effect;
        CSpecEffect* copy = CSpecEffect::CopyConstruct(target);
        if (copy) {
            if (transition) item->pair->transition->SaveParams(copy);
            else item->pair->effect->SaveParams(copy);
            // CopyFrom sends its event without the lock held; from here on only target and copy
            // are used, as the list entry may be gone.
            m_lock.Leave();
            // Only a real change reaches the document (and its event 69).
            if (copy->GetCrc() != target->GetCrc()) target->CopyFrom(copy);
            m_lock.Enter();
            copy->Release();
        }
    }
    m_lock.Leave();
    DropDialogInstance(instance, transition);
}

void CVideoEffMgr::OnDialogChanged(void* instance, bool transition)
{
    m_lock.Enter();
    ItemEntry* item = FindItemByInstance(instance, transition);
    CSpecEffect* target = item ? item->effect : nullptr;
    m_lock.Leave();
    // Sent after the lock is released, so whatever the event sets off does not run under it.
    if (target) target->Notify(kEvtEffectEdited);
}

void CVideoEffMgr::DropDialogInstance(void* instance, bool transition)
{
    CCritLock lock(m_lock);
    // Moved out first: deleting the pair may call back into the manager.
    std::unique_ptr<CVideoEffInstance> gone;
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        if (!it->pair) continue;
        const void* held = it->pair->effect ? static_cast<void*>(it->pair->effect)
                                            : static_cast<void*>(it->pair->transition);
        // The second test finds a transition whose pair also holds an effect, since held is then
        // the effect.
        if (held == instance || (transition && it->pair->transition == instance)) {
            // As gone is declared after the lock, the pair is deleted before the lock is released.
            // Frames are drawn under the same lock, so no other thread can be drawing with the
            // instance at that moment.
            gone = std::move(it->pair);
            m_items.erase(it);
            break;
        }
    }
}

}  // namespace velmor
