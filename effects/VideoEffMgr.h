// CVideoEffMgr: the live video effect and transition instances of one playing or
// rendering mix. Items sharing an effect class share one instance, which reloads whenever
// the item drawn carries another parameter blob than the one last loaded; an item whose
// settings dialog is open draws with a private instance instead.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "effects/EffectDlgListener.h"
#include "effects/VideoFX.h"
#include "foundation/CritSection.h"
#include "foundation/Guid.h"
#include "foundation/RefObject.h"
#include "toolkit/draw/PointV.h"

namespace velmor {

class CSpecEffect;
class CVideoBuffer;
class CWndCore;

// One per effect class in a manager.
struct CVideoEffEntry {
    Guid id{};
    int32_t refs = 1;
    bool loaded = false;  // false until the first draw loads a blob
    uint32_t crc = 0;     // CRC of the blob last loaded
    std::unique_ptr<CVideoEffInstance> pair;
};

class CVideoEffMgr : public CRefObject {
public:
    CVideoEffMgr();
    ~CVideoEffMgr() override;

    // The shared entry of the effect's class with one more reference, made on first use;
    // null for the null class id or a class without an instance (the item then draws
    // without it). Sets the effect's running instance.
    CVideoEffEntry* GetInstance(CSpecEffect* effect);
    // Ends an open settings dialog of the effect as cancelled, then drops one reference
    // of the entry and clears the caller's pointer. True when the entry went.
    bool ReleaseInstance(CSpecEffect* effect, CVideoEffEntry** entry);
    // The effect's Transform on the frame; 0 without an entry or an effect instance.
    int ApplyEffect(CVideoBuffer* frame, float level, CSpecEffect* effect, CVideoEffEntry** entry, double time);
    // The transition's output (one reference for the caller) blending frame A in from
    // frame B, or from black of A's size and format without B; null without an entry or
    // a transition, or when it fails.
    CVideoBuffer* Transform(CSpecEffect* effect, CVideoBuffer* frameA, CVideoBuffer* frameB, CVideoEffEntry** entry,
                            double time);
    int HasSettingsDialog(CVideoEffEntry** entry);
    // Gives the item a private instance with its current parameters and opens its
    // settings dialog on it. Returns 1.
    // position: the dialog's top-left in the parent's client area; (0, 0) centres it
    // over the parent.
    int ShowSettings(CSpecEffect* effect, CVideoBuffer* preview, CWndCore* parent, CPointV position);

    // The dialogs' listeners: effect side and transition side.
    CEffectDlgListener* GetEffectListener() { return &m_effectListener; }
    CEffectDlgListener* GetTransitionListener() { return &m_transListener; }

    // For callers checking the item's state.
    bool HasDialogInstance(const CSpecEffect* effect);
    CVideoEffInstance* GetDialogInstance(const CSpecEffect* effect);

private:
    struct ItemEntry {
        std::unique_ptr<CVideoEffInstance> pair;
        CSpecEffect* effect = nullptr;
    };
    class CListener final : public CEffectDlgListener {
    public:
        CListener(CVideoEffMgr& mgr, bool transition) : m_mgr(mgr), m_transition(transition) {}
        void OnDialogOk(void* instance) override { m_mgr.OnDialogOk(instance, m_transition); }
        void OnDialogCancel(void* instance) override { m_mgr.DropDialogInstance(instance, m_transition); }
        void OnDialogChanged(void* instance) override { m_mgr.OnDialogChanged(instance, m_transition); }

    private:
        CVideoEffMgr& m_mgr;
        bool m_transition;
    };

    ItemEntry* FindItem(const CSpecEffect* effect);
    ItemEntry* FindItemByInstance(void* instance, bool transition);
    // Reloads the shared pair when the effect's blob differs from the one last loaded.
    void ReloadIfChanged(CVideoEffEntry& entry, CSpecEffect* effect, bool log);
    void OnDialogOk(void* instance, bool transition);
    void OnDialogChanged(void* instance, bool transition);
    void DropDialogInstance(void* instance, bool transition);

    CListener m_effectListener{*this, false};
    CListener m_transListener{*this, true};
    CCritSection m_lock;
    std::vector<std::unique_ptr<CVideoEffEntry>> m_entries;
    std::vector<ItemEntry> m_items;
};

}  // namespace velmor
