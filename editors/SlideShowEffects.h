// The effect lists of a slide-show window: six effect slots of the preset in three
// groups (photo effects, crossfade effects, the transition), and the effects pass that
// puts every slot on every photo item of the slide show, a few dozen items a step on
// the window's worker. Photo effects become lane effects spanning each photo (held in
// the item's owner words 2 to 4); crossfade effects and the transition go into the
// item's own effect slots.
//
// Threads: menus, buttons, dialogs and ticks on the UI thread; ApplyStep, Refresh and
// the Apply operations on the worker; both under the document lock (kSlwDocLock).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "effects/EffectDlgListener.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecListener.h"
#include "toolkit/Grob.h"
#include "toolkit/GrobButtonListener.h"
#include "toolkit/GrobCtrlListener.h"

namespace velmor {

class CGrobButton;
class CGrobDivider;
class CGrobIconButton;
class CGrobLabel;
class CPopupMenu;
class CSlideShowEffectsPane;
class CSpecEffect;
class CSpecSlideShowPreset;
class CSpecTimeline;
class CSpecTrack;
class CVFXBase;
class CVTransBase;

inline constexpr int32_t kSlwEffectsTemplate = 15312;

// Commands of a slot's menu besides the catalogue rows (44000 + video effect row,
// 46000 + transition row).
inline constexpr int32_t kSlwCmdClearEffect = 40013;
inline constexpr int32_t kSlwCmdClearAllEffects = 40030;
inline constexpr int32_t kSlwCmdEnableAllEffects = 40261;
inline constexpr int32_t kSlwCmdDisableAllEffects = 40262;

class CSlideShowEffectSlot : public CGrob,
                             public CGrobCtrlListener,
                             public CGrobButtonListener,
                             public CSpecListener {
public:
    static constexpr int32_t kPropertiesIcon = 207;
    static constexpr int32_t kMaxFontId = 38;

    CSlideShowEffectSlot(CSlideShowEffectsPane* pane, CSpecSlideShowPreset* preset, int32_t index);
    ~CSlideShowEffectSlot() override;

    int32_t GetIndex() const { return m_index; }
    int32_t GetPhotoWord() const { return m_photoWord; }
    int32_t GetItemSlot() const { return m_itemSlot; }
    bool IsCrossfadeKind() const { return m_crossfadeKind != 0; }
    bool IsEffectEnabled() const { return m_enabled != 0; }
    bool HasSettings() const { return m_hasSettings != 0; }
    CSpecEffect* GetTemplate() const { return m_template; }
    CSpecEffect* GetWorkingCopy() const { return m_working; }
    CSpecLane* GetLane() const { return m_lane; }
    CGrobIconButton& GetEnableButton() const { return *m_enable; }
    CGrobButton& GetPropertiesButton() const { return *m_properties; }
    CVFXBase* GetFxDialog() const { return m_fxDialog; }
    CVTransBase* GetTransitionDialog() const { return m_transDialog; }
    bool IsHovered() const { return m_hover != 0; }
    // The skin font the name is drawn in, held to the skin's table.
    int32_t GetNameFont() const;

    // ---- the worker's side ----
    // The template for the coming pass: the working copy while a dialog edits it, else
    // the preset's effect; its enabled state and whether it has a settings dialog.
    void Refresh();
    void ApplyToItem(CSpecTrack* item);
    void ApplyPhotoEffect(CSpecTrack* item);
    void ApplyCrossfadeEffect(CSpecTrack* item);

    // ---- the UI side ----
    // The catalogue rows of the slot's kind, then the clear and enable commands that
    // apply to the slots' state.
    void BuildMenu(CPopupMenu& menu);
    // What a command of the menu does; commands the menu does not offer do nothing.
    void RunMenuCommand(int32_t command);
    // The menu at the event's screen position.
    void ShowMenu(CGrobMouseEvent& event);
    // Opens the settings dialog of the slot's effect over a copy the dialog edits.
    void OnPropertiesClick(CGrobButton* sender);
    void OnEnableToggled(CGrob* sender);
    void OnSpecEvent(const CSpecEvent* event) override;

    void OnButtonClick(CGrobButton* button) override { OnPropertiesClick(button); }
    void OnCtrlChanged(CGrob* control) override { OnEnableToggled(control); }
    int32_t OnCtrlTooltip(CGrob* /*control*/, CStr& /*tooltip*/) override { return 0; }
    void OnCtrlRButtonUp(CGrob* /*control*/, CGrobMouseEvent& /*event*/) override {}

    void OnTick(const CGrobTickInfo& tick) override;
    void SetPlacement(const CRectV& rect) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnRButtonUp(CGrobMouseEvent& event) override { ShowMenu(event); }
    void OnLButtonUp(CGrobMouseEvent& /*event*/) override {}
    void OnMouseMove(CGrobMouseEvent& event) override;
    void OnMouseLeave() override;
    // An empty chunk.
    int32_t Serialize(CBinArchive& archive) override;

    // What the open dialogs tell the slot: 0 accepted, 1 cancelled, 2 changed, 3 the
    // level envelope changed (effects only).
    void OnFxDialog(int32_t what);
    void OnTransitionDialog(int32_t what);

private:
    struct FxListener final : CEffectDlgListener {
        CSlideShowEffectSlot* slot;
        void OnDialogOk(void*) override { slot->OnFxDialog(0); }
        void OnDialogCancel(void*) override { slot->OnFxDialog(1); }
        void OnDialogChanged(void*) override { slot->OnFxDialog(2); }
        void OnLevelChanged(void*) override { slot->OnFxDialog(3); }
    };
    struct TransListener final : CEffectDlgListener {
        CSlideShowEffectSlot* slot;
        void OnDialogOk(void*) override { slot->OnTransitionDialog(0); }
        void OnDialogCancel(void*) override { slot->OnTransitionDialog(1); }
        void OnDialogChanged(void*) override { slot->OnTransitionDialog(2); }
    };

    CSpecEffect* PresetEffect() const;
    void CloseDialogs(const CStr& keepName);
    void ReleaseWorkingCopy();
    void Restart();
    // The lane effect in the item's photo word off the lane, the word cleared.
    void RemovePhotoEffect(CSpecTrack* item);
    // A lane effect removed by someone else: no photo word may keep pointing at it.
    void ForgetLaneEffect(const CSpecEffect* effect);

    CSlideShowEffectsPane* m_pane;
    CSpecSlideShowPreset* m_preset;
    int32_t m_index;
    CSpecTimeline* m_root = nullptr;
    CSpecLane* m_lane = nullptr;
    int32_t m_photoWord;
    int32_t m_itemSlot;
    std::unique_ptr<CGrobIconButton> m_enable;
    std::unique_ptr<CGrobButton> m_properties;
    CVFXBase* m_fxDialog = nullptr;
    CVTransBase* m_transDialog = nullptr;
    CSpecEffect* m_working = nullptr;  // one reference
    int32_t m_hasSettings = 0;
    int32_t m_enabled = 0;
    int32_t m_crossfadeKind = 0;
    CSpecEffect* m_template = nullptr;  // not counted: the working copy or the preset's
    int32_t m_hover = 0;
    FxListener m_fxListener;
    TransListener m_transListener;
};

class CSlideShowEffectsPane : public CGrob {
public:
    static constexpr int32_t kSlotCount = 6;
    static constexpr int32_t kItemsPerStep = 50;
    static constexpr int32_t kSlotIds[kSlotCount] = {487, 489, 491, 493, 494, 496};
    static constexpr int32_t kSlotAnchors[kSlotCount] = {0, 18, 36, 54, 72, 90};

    CSlideShowEffectsPane(CGrob* parent, CSpecSlideShowPreset* preset);
    ~CSlideShowEffectsPane() override;

    CSlideShowEffectSlot& GetSlot(int32_t index) const { return *m_slots[index]; }
    CGrobLabel& GetLabel(int32_t group) const { return *m_labels[group]; }
    CSpecTimeline* GetRoot() const { return m_root; }
    CSpecLane* GetLane() const { return m_lane; }
    bool IsDone() const { return m_done.load() != 0; }

    // One step of the effects pass, on the worker: the percentage of items done.
    float ApplyStep();
    // The pass starts over at the next step. Any thread.
    void RestartPass()
    {
        m_done.store(0);
        m_restart.store(1);
    }

    // The lane effect a slot is taking off a photo itself (document lock held), which
    // the slots' watch for lane effects removed elsewhere passes over.
    void SetOwnRemoval(const CSpecEffect* effect) { m_ownRemoval = effect; }
    const CSpecEffect* GetOwnRemoval() const { return m_ownRemoval; }

    void Paint(CDrawDC& dc, const CRectV& clip) override;
    // One chunk holding the slots' chunks.
    int32_t Serialize(CBinArchive& archive) override;

private:
    CSpecSlideShowPreset* m_preset;
    CSpecTimeline* m_root = nullptr;
    CSpecLane* m_lane = nullptr;
    std::unique_ptr<CGrobLabel> m_labels[3];
    std::unique_ptr<CGrobDivider> m_dividers[2];
    std::unique_ptr<CSlideShowEffectSlot> m_slots[kSlotCount];
    // Set by the UI thread and by document events, read by the worker.
    std::atomic<int32_t> m_done{0};
    std::atomic<int32_t> m_restart{1};
    // The worker's, under the document lock.
    int32_t m_total = 0;
    int32_t m_count = 0;
    CSpecLane::ItemList::Node* m_cursor = nullptr;
    const CSpecEffect* m_ownRemoval = nullptr;
};

// The document root above a preset, and the root's first picture lane.
CSpecTimeline* SlideShow_FindRoot(CSpecObject* object);
CSpecLane* SlideShow_FindPictureLane(CSpecTimeline* root);

}  // namespace velmor
