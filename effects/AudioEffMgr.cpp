/*
 * Keeps two sets of effect instances under one re-entrant lock. Running entries are shared by
 * effects of the same class and counted: GetInstance takes a reference, Process runs the entry,
 * ReleaseInstance gives the reference back. Dialog items each hold a private instance for one
 * effect; while an item exists, Process runs that instance instead, so edits are heard at once. OK
 * writes the private instance's parameters into the effect, Cancel discards them, and either way
 * the item goes. The running entry then picks up a changed effect through its crc.
 */
#include "effects/AudioEffMgr.h"

#include "effects/AFXBase.h"
#include "effects/AudioFX.h"
#include "effects/LadspaParamPage.h"
#include "mixdoc/SpecEffect.h"
#include "platform/ladspa/LadspaInstance.h"

namespace velmor {

namespace {

AudioFxPropertyHooks g_hooks;

// The pages of a private instance; the dialog's reference keeps the instance alive while
// its page still points into it.
class CAudioFxPages final : public IPropPageProvider {
public:
    explicit CAudioFxPages(std::shared_ptr<CAFXBase> instance) : m_instance(std::move(instance)) {}
    std::unique_ptr<IPropPage> CreateFirstPage() override
    {
        CLadspaInstance* filter = m_instance->GetFilter();
        if (!filter || !filter->HasControlInputs()) return nullptr;
        return std::make_unique<CLadspaParamPage>(*filter);
    }

private:
    std::shared_ptr<CAFXBase> m_instance;
};

}  // namespace

void AudioFX_SetPropertyHooks(const AudioFxPropertyHooks& hooks) { g_hooks = hooks; }

CAudioEffMgr::CAudioEffMgr(int32_t channels, int32_t frameRate)
{
    m_format.formatTag = kWaveFormatPcm;
    m_format.channels = uint16_t(channels);
    m_format.samplesPerSec = uint32_t(frameRate);
    m_format.bitsPerSample = 16;
    m_format.blockAlign = uint16_t(channels * 2);
    m_format.avgBytesPerSec = uint32_t(frameRate) * m_format.blockAlign;
}

CAudioEffMgr::~CAudioEffMgr()
{
    // An open dialog must not report to a manager that is gone.
    std::vector<ItemEntry> items;
    {
        CCritLock lock(m_lock);
        // Emptying the list first means a cancel reported from the close hook finds no item, and
        // the loop below walks a list no callback can change.
        items.swap(m_items);
    }
    for (ItemEntry& item : items)
        if (g_hooks.close && item.pages) g_hooks.close(item.pages.get());
    CCritLock lock(m_lock);
    m_entries.clear();
}

void* CAudioEffMgr::GetInstance(CSpecEffect* effect)
{
    if (!effect || effect->GetClassId() == Guid{}) return nullptr;
    CCritLock lock(m_lock);
    CAudioEffEntry* entry = nullptr;
    // Effects of one class share an entry even when their parameters differ. The entry's crc tells
    // whose blob was loaded last, and Process reloads when it differs.
    for (auto& e : m_entries)
        if (e->id == effect->GetClassId()) {
            entry = e.get();
            break;
        }
    if (entry) {
        ++entry->refs;
    } else {
        std::unique_ptr<CAFXBase> instance = AudioFX_CreateForEffect(m_format, effect);
        if (!instance) {
            effect->SetRunningInstance(nullptr);
            return nullptr;
        }
        auto made = std::make_unique<CAudioEffEntry>();
        made->id = effect->GetClassId();
        made->crc = effect->GetCrc();  // creating it loaded this blob
        made->instance = std::move(instance);
        entry = made.get();
        m_entries.push_back(std::move(made));
    }
    effect->SetRunningInstance(entry);
    return entry;
}

bool CAudioEffMgr::ReleaseInstance(CSpecEffect* effect, void* instance)
{
    CCritLock lock(m_lock);
    if (ItemEntry* item = FindItem(effect)) {
        // This copy keeps the provider alive: the close hook may report a cancel, which erases the
        // item and leaves the item pointer dangling.
        const std::shared_ptr<IPropPageProvider> pages = item->pages;
        // Reports cancel through this (re-entrant) lock; a dialog that defers its close
        // finds nothing left when it does.
        if (g_hooks.close) g_hooks.close(pages.get());
        DropDialogInstance(pages.get());
    }
    auto* entry = static_cast<CAudioEffEntry*>(instance);
    if (!entry) return false;
    // The pointer is only compared until it is found in the list, so one whose entry is already
    // gone is not dereferenced. True is returned only when the last reference went.
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->get() != entry) continue;
        if (--entry->refs > 0) return false;
        m_entries.erase(it);
        return true;
    }
    return false;
}

bool CAudioEffMgr::Process(CAudioBuffer& buffer, float level, CSpecEffect* effect, void* instance, double time)
{
    // Held for the whole block, so no other thread can release or reset the instance while it
    // runs.
    CCritLock lock(m_lock);
    auto* entry = static_cast<CAudioEffEntry*>(instance);
    if (!entry || !effect || !entry->instance) return false;
    // The instance the open pages edit is never reloaded.
    if (ItemEntry* item = FindItem(effect)) return item->instance->Process(buffer, time, level) != 0;
    if (effect->GetCrc() != entry->crc) {
        // Reset comes first because it may rebuild the plug-in and put the old control values
        // back, which would undo a load done before it.
        entry->instance->Reset();
        entry->instance->LoadParams(effect);
        entry->crc = effect->GetCrc();
    }
    return entry->instance->Process(buffer, time, level) != 0;
}

int CAudioEffMgr::ResetAll()
{
    CCritLock lock(m_lock);
    for (auto& entry : m_entries)
        if (entry->instance) entry->instance->Reset();
    return 1;
}

int CAudioEffMgr::ShowProperties(CSpecEffect* effect, WindowId parent, int position)
{
    if (!effect) return 0;
    std::shared_ptr<IPropPageProvider> pages;
    std::string name;
    {
        CCritLock lock(m_lock);
        ItemEntry* item = FindItem(effect);
        // A second request for the same effect reuses its item, edits included, instead of making
        // another instance.
        if (!item) {
            std::shared_ptr<CAFXBase> instance = AudioFX_CreateForEffect(m_format, effect);
            if (!instance) return 0;
            auto provider = std::make_shared<CAudioFxPages>(instance);
            m_items.push_back({std::move(instance), std::move(provider), effect});
            item = &m_items.back();
        }
        // Copied under the lock, because once it is released another call may move or erase the
        // item.
        pages = item->pages;
        name = item->instance->GetName().ToUtf8();
    }
    // Outside the lock: the dialog may call back from its own handling.
    if (g_hooks.show && g_hooks.show(pages, name, parent, position, this)) return 1;
    // With no dialog to report OK or Cancel, the item would stay and Process would go on running
    // the private instance.
    DropDialogInstance(pages.get());
    return 0;
}

bool CAudioEffMgr::HasPropertiesOpen(const CSpecEffect* effect)
{
    CCritLock lock(m_lock);
    return FindItem(effect) != nullptr;
}

CAFXBase* CAudioEffMgr::GetDialogInstance(const CSpecEffect* effect)
{
    CCritLock lock(m_lock);
    ItemEntry* item = FindItem(effect);
    return item ? item->instance.get() : nullptr;
}

void CAudioEffMgr::OnPropertiesOk(IPropPageProvider* object)
{
    m_lock.Enter();
    if (ItemEntry* item = FindItemByPages(object)) {
        CSpecEffect* target = item->effect;
        CSpecEffect* copy = CSpecEffect::CopyConstruct(target);
        if (copy) {
            item->instance->SaveParams(copy);
            // Parameters are saved into a copy first, so an OK without changes leaves the document
            // untouched.
            if (copy->GetCrc() != target->GetCrc()) {
                // The document's listeners may call back into the manager.
                target->AddRef();
                // The added reference keeps the target alive while the lock is open. The item must
                // not be used from here on, since a callback may have erased it.
                m_lock.Leave();
                target->CopyFrom(copy);
                target->Release();
                m_lock.Enter();
            }
            copy->Release();
        }
    }
    m_lock.Leave();
    DropDialogInstance(object);
}

void CAudioEffMgr::OnPropertiesCancel(IPropPageProvider* object) { DropDialogInstance(object); }

// The caller must hold the lock, and the pointer is good only until m_items changes.
CAudioEffMgr::ItemEntry* CAudioEffMgr::FindItem(const CSpecEffect* effect)
{
    for (ItemEntry& item : m_items)
        if (item.effect == effect && item.instance) return &item;
    return nullptr;
}

CAudioEffMgr::ItemEntry* CAudioEffMgr::FindItemByPages(const IPropPageProvider* pages)
{
    for (ItemEntry& item : m_items)
        if (item.pages.get() == pages) return &item;
    return nullptr;
}

void CAudioEffMgr::DropDialogInstance(IPropPageProvider* pages)
{
    ItemEntry gone;
    {
        CCritLock lock(m_lock);
        // A provider dropped earlier matches nothing, so a second drop, as after a cancel during
        // ReleaseInstance, does nothing.
        for (auto it = m_items.begin(); it != m_items.end(); ++it)
            if (it->pages.get() == pages) {
                gone = std::move(*it);
                m_items.erase(it);
                break;
            }
    }
    // The instance goes outside the lock (or later, with the dialog's own reference).
}

}  // namespace velmor
