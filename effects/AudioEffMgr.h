// CAudioEffMgr: the audio effect instances of one mixer lane. Effects of one class share
// an instance, reloaded whenever the effect processed carries another parameter blob than
// the one last loaded; an effect whose parameter pages are open runs a private instance.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "effects/AudioFxPropListener.h"
#include "foundation/CritSection.h"
#include "foundation/Guid.h"
#include "foundation/WaveFormat.h"

namespace velmor {

class CAFXBase;
class CAudioBuffer;
class CSpecEffect;

// One per effect class in a manager.
struct CAudioEffEntry {
    Guid id{};
    int32_t refs = 1;
    uint32_t crc = 0;  // of the blob last loaded
    std::unique_ptr<CAFXBase> instance;
};

class CAudioEffMgr : public CAudioFxPropListener {
public:
    // The mixer's blocks: 16-bit PCM of that many channels at that rate.
    CAudioEffMgr(int32_t channels, int32_t frameRate);
    virtual ~CAudioEffMgr();
    CAudioEffMgr(const CAudioEffMgr&) = delete;
    CAudioEffMgr& operator=(const CAudioEffMgr&) = delete;

    // The shared entry of the effect's class (a CAudioEffEntry) with one more reference,
    // made on first use; null for the null class id or when no instance can be made (the
    // effect then plays without it). Sets the effect's running instance.
    void* GetInstance(CSpecEffect* effect);
    // Ends the effect's open pages as cancelled, then drops one reference of the entry;
    // true when the entry went.
    bool ReleaseInstance(CSpecEffect* effect, void* instance);
    // Runs the effect over the block at the level (percent); false, with the block
    // unchanged, without an instance.
    bool Process(CAudioBuffer& buffer, float level, CSpecEffect* effect, void* instance, double time);
    // Clears every shared instance's history (after a seek). Returns 1.
    int ResetAll();
    // Gives the effect a private instance carrying its parameters and opens its pages on
    // it; 0 when no instance can be made or the pages cannot open.
    int ShowProperties(CSpecEffect* effect, WindowId parent, int position);
    bool HasPropertiesOpen(const CSpecEffect* effect);
    // The private instance the effect's open pages edit; null when none are open.
    CAFXBase* GetDialogInstance(const CSpecEffect* effect);

    void OnPropertiesOk(IPropPageProvider* object) override;
    void OnPropertiesCancel(IPropPageProvider* object) override;

    const WaveFormat& GetFormat() const { return m_format; }

private:
    struct ItemEntry {
        std::shared_ptr<CAFXBase> instance;
        std::shared_ptr<IPropPageProvider> pages;
        CSpecEffect* effect = nullptr;
    };
    ItemEntry* FindItem(const CSpecEffect* effect);
    ItemEntry* FindItemByPages(const IPropPageProvider* pages);
    void DropDialogInstance(IPropPageProvider* pages);

    CCritSection m_lock;
    WaveFormat m_format{};
    std::vector<std::unique_ptr<CAudioEffEntry>> m_entries;
    std::vector<ItemEntry> m_items;
};

}  // namespace velmor
