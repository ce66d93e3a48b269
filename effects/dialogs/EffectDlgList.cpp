#include "effects/dialogs/EffectDlgList.h"

#include <algorithm>
#include <vector>

#include "effects/EffectDlgListener.h"
#include "effects/VFXBase.h"
#include "effects/VTransBase.h"
#include "effects/VideoFX.h"
#include "effects/dialogs/EffectDialogs.h"
#include "effects/dialogs/VFXDlg.h"
#include "effects/dialogs/VFXFamilyDlg.h"
#include "effects/dialogs/VTransDialogs.h"
#include "toolkit/WndCore.h"

namespace velmor {
namespace {

struct OpenDialog {
    CWndCore* dialog = nullptr;
    void* instance = nullptr;
    CEffectDlgListener* listener = nullptr;
};

std::vector<OpenDialog>& List(bool transition)
{
    static std::vector<OpenDialog> transitions, effects;
    return transition ? transitions : effects;
}

std::vector<CWndCore*>& Ended()
{
    static std::vector<CWndCore*> ended;
    return ended;
}

OpenDialog* FindByInstance(bool transition, const void* instance)
{
    for (OpenDialog& open : List(transition))
        if (open.instance == instance) return &open;
    return nullptr;
}

// Brings the open dialog forward without taking the focus from where the user works.
void ShowNoActivate(CWndCore& dialog) { dialog.ShowNoMove(false); }

// Records, places, creates and shows a new dialog; false (the dialog gone) when the
// window could not be made.
bool Open(bool transition, CWndCore* dialog, void* instance, CPointV position, CEffectDlgListener* listener)
{
    EffectDlgList_Add(transition, dialog, instance, listener);
    dialog->StorePosition(position.x, position.y);
    dialog->SetCreateHidden(true);
    if (!dialog->Create(false)) {
        // Ended while being made: OnDestroy has queued it; else it never had a window.
        const bool queued = std::find(Ended().begin(), Ended().end(), dialog) != Ended().end();
        if (!queued) {
            std::erase_if(List(transition), [dialog](const OpenDialog& o) { return o.dialog == dialog; });
            delete dialog;
        }
        return false;
    }
    if (dialog->GetWindow()) ShowNoActivate(*dialog);
    return true;
}

bool ShowTransition(CVTransBase* transition, CWndCore* parent, CPointV position, CEffectDlgListener* listener)
{
    EffectDialogs_DeleteEnded();
    if (OpenDialog* open = FindByInstance(true, transition)) {
        ShowNoActivate(*open->dialog);
        return true;
    }
    CWndCore* dialog = transition->CreateSettingsDialog(parent);
    return dialog && Open(true, dialog, transition, position, listener);
}

bool ShowEffect(CVFXBase* effect, const VideoFxDialogParams& params, CPointV position, CEffectDlgListener* listener)
{
    EffectDialogs_DeleteEnded();
    if (OpenDialog* open = FindByInstance(false, effect)) {
        ShowNoActivate(*open->dialog);
        return true;
    }
    CWndCore* dialog = effect->HasSettingsDialog() ? effect->CreateSettingsDialog(params) : new CVFXDlg(params);
    return dialog && Open(false, dialog, effect, position, listener);
}

void CloseInstance(bool transition, const void* instance)
{
    if (OpenDialog* open = FindByInstance(transition, instance)) EffectDlg_End(*open->dialog, 0);
}

}  // namespace

void EffectDlgList_Add(bool transition, CWndCore* dialog, void* instance, CEffectDlgListener* listener)
{
    List(transition).push_back({dialog, instance, listener});
}

void EffectDlgList_Report(bool transition, const CWndCore* dialog, EffectDlgOutcome outcome)
{
    const auto& list = List(transition);
    auto it = std::find_if(list.begin(), list.end(), [dialog](const OpenDialog& o) { return o.dialog == dialog; });
    if (it == list.end() || !it->listener) return;
    // The listener may end the instance: the record's fields are read first.
    CEffectDlgListener* listener = it->listener;
    void* instance = it->instance;
    switch (outcome) {
    case EffectDlgOutcome::Ok: listener->OnDialogOk(instance); break;
    case EffectDlgOutcome::Cancel: listener->OnDialogCancel(instance); break;
    case EffectDlgOutcome::Changed: listener->OnDialogChanged(instance); break;
    case EffectDlgOutcome::LevelChanged: listener->OnLevelChanged(instance); break;
    }
}

void EffectDlgList_Remove(bool transition, CWndCore* dialog)
{
    std::erase_if(List(transition), [dialog](const OpenDialog& o) { return o.dialog == dialog; });
    // Its window is still being destroyed by the caller: deleted at the next show or close.
    if (dialog->IsModeless()) Ended().push_back(dialog);
}

void EffectDlg_End(CWndCore& dialog, int result) { dialog.Close(result); }

CWndCore* EffectDialogs_Find(const void* instance)
{
    for (bool transition : {true, false})
        if (OpenDialog* open = FindByInstance(transition, instance)) return open->dialog;
    return nullptr;
}

void EffectDialogs_DeleteEnded()
{
    std::vector<CWndCore*> ended;
    ended.swap(Ended());
    for (CWndCore* dialog : ended) delete dialog;
}

void EffectDialogs_Connect()
{
    VideoFxDialogHooks hooks;
    hooks.showEffect = &ShowEffect;
    hooks.showTransition = &ShowTransition;
    hooks.closeEffect = [](CVFXBase* effect) {
        CloseInstance(false, effect);
        EffectDialogs_DeleteEnded();
    };
    hooks.closeTransition = [](CVTransBase* transition) {
        CloseInstance(true, transition);
        EffectDialogs_DeleteEnded();
    };
    hooks.createTransitionDialog = &VTransDlg_Create;
    hooks.createEffectDialog = &VFXFamilyDlg_Create;
    VideoFX_SetDialogHooks(&hooks);
}

void EffectDialogs_Disconnect()
{
    VideoFX_SetDialogHooks(nullptr);
    // Ending one removes its record, so the ends run over a copy; nothing is deleted
    // before the last of them (the hooks that delete are gone).
    for (bool transition : {true, false}) {
        const std::vector<OpenDialog> open = List(transition);
        for (const OpenDialog& o : open) EffectDlg_End(*o.dialog, 0);
    }
    EffectDialogs_DeleteEnded();
}

}  // namespace velmor
