/*
 * Turns the class id held by a document effect into a live effect or transition, seeds new effects
 * with their family's default parameters and envelope, and forwards dialog requests to the dialog
 * layer. Creation goes through the catalogue lookup, the family factory and then Attach. The
 * dialog functions share one set of hooks, which starts unconnected, so they open and close
 * nothing until VideoFX_SetDialogHooks has run. The adapter at the end exposes the set-ups and
 * lookups to the document model once Effects_InstallCatalogue is called.
 */
#include "effects/VideoFX.h"

#include <memory>

#include "effects/AudioFX.h"
#include "effects/VFXBase.h"
#include "effects/VTransBase.h"
#include "effects/VideoTrans.h"
#include "effects/tables/VideoFxCatalogue.h"
#include "effects/tables/VideoTransCatalogue.h"
#include "mixdoc/EffectCatalogue.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"

namespace velmor {

// Answers 1 even for a null effect or one without an envelope, so the result does not show that an
// envelope was written.
int CVFXBase::SetDefaultEnvelope(CSpecEffect* effect)
{
    if (CSpecEnvelope* envelope = effect ? effect->GetEnvelope() : nullptr) {
        envelope->SetShape(0, 1);  // flat: no points, default 100
        envelope->SetValueSteps(1000);
    }
    return 1;
}

int CVFXBase::GetLevelText(const CSpecEffect*, float level, int withValue, CStr& text)
{
    // The doubled percent sign prints as one: level 50 gives "Effect Level: 50.0%".
    if (withValue) text.Format(u"Effect Level: %0.1f%%", double(level));
    else text = u"Effect Level";
    return 1;
}

// Defined here because the header only forward-declares both classes; deleting them needs the full
// types from VFXBase.h and VTransBase.h.
CVideoEffInstance::~CVideoEffInstance()
{
    delete effect;
    delete transition;
}

CVFXBase* VideoFX_CreateForEffect(CSpecEffect* effect)
{
    // The catalogue is asked first because the factory also makes a family that is never offered.
    // The caller owns the result.
    if (!effect || !VideoFX_FindByGuid(effect->GetClassId())) return nullptr;
    CVFXBase* fx = VideoFX_Create(effect->GetClassId());
    if (fx) fx->Attach(effect);
    return fx;
}

bool VideoFX_InitEffect(const Guid& clsid, CSpecEffect* effect)
{
    if (!effect) return false;
    const VideoFxRow* row = VideoFX_FindByGuid(clsid);
    // An effect that already has a class id keeps it. Init comes before the row check, so a
    // null-id effect has been initialised as type 1 even when the call then returns false.
    if (effect->GetClassId() == Guid{}) effect->Init(clsid, CStr(row ? row->name : u""), 1);
    if (!row) return false;
    std::unique_ptr<CVFXBase> temp(VideoFX_Create(clsid));
    if (!temp) return false;
    // The temporary was not attached to any effect, so what it saves are the family's defaults.
    // The envelope is reset only after that save succeeded.
    const bool saved = temp->SaveParams(effect) != 0;
    if (saved) temp->SetDefaultEnvelope(effect);
    return saved;
}

bool VideoFX_SetDefaultEnvelope(CSpecEffect* effect)
{
    if (!effect) return false;
    // A throwaway instance is built because SetDefaultEnvelope is called on the family object; an
    // id unknown to the factory gives false.
    std::unique_ptr<CVFXBase> temp(VideoFX_Create(effect->GetClassId()));
    return temp && temp->SetDefaultEnvelope(effect);
}

void VideoFX_CreateInstance(CVideoEffInstance& pair, CSpecEffect* effect)
{
    // Both pointers are overwritten without a delete, so the pair passed in must not own
    // instances. At most one of them is set afterwards.
    pair.effect = nullptr;
    pair.transition = nullptr;
    if (!effect) return;
    if (effect->GetType() == kSpecEffectVideo) {
        if (VideoFX_FindByGuid(effect->GetClassId())) {
            pair.effect = VideoFX_Create(effect->GetClassId());
            if (pair.effect) pair.effect->Attach(effect);
        }
    } else if (effect->GetType() == kSpecEffectTransition) {
        // VideoTrans_Create would also build an unavailable family; this lookup keeps such a
        // transition out of the pair.
        if (VideoTrans_FindByGuid(effect->GetClassId())) {
            pair.transition = VideoTrans_Create(effect->GetClassId());
            if (pair.transition) pair.transition->Attach(effect);
        }
    }
}

namespace {

// Held by value, so the struct given to VideoFX_SetDialogHooks may be a local of the caller.
VideoFxDialogHooks g_dialogHooks;

}  // namespace

void VideoFX_SetDialogHooks(const VideoFxDialogHooks* hooks) { g_dialogHooks = hooks ? *hooks : VideoFxDialogHooks{}; }

bool VideoFX_ShowDialog(CVFXBase* effect, const VideoFxDialogParams& params, CPointV position,
                        CEffectDlgListener* listener)
{
    return effect && g_dialogHooks.showEffect && g_dialogHooks.showEffect(effect, params, position, listener);
}

bool VideoTrans_ShowDialog(CVTransBase* transition, CWndCore* parent, CPointV position, CEffectDlgListener* listener)
{
    return transition && g_dialogHooks.showTransition &&
           g_dialogHooks.showTransition(transition, parent, position, listener);
}

void VideoFX_CloseDialog(CVFXBase* effect)
{
    if (effect && g_dialogHooks.closeEffect) g_dialogHooks.closeEffect(effect);
}

void VideoTrans_CloseDialog(CVTransBase* transition)
{
    if (transition && g_dialogHooks.closeTransition) g_dialogHooks.closeTransition(transition);
}

CWndCore* VideoTrans_CreateSettingsDialog(const Guid& clsid, CVTransBase* transition, CWndCore* parent)
{
    return g_dialogHooks.createTransitionDialog ? g_dialogHooks.createTransitionDialog(clsid, transition, parent)
                                                : nullptr;
}

CWndCore* VideoFX_CreateSettingsDialog(CVFXBase* effect, const VideoFxDialogParams& params)
{
    return effect && g_dialogHooks.createEffectDialog ? g_dialogHooks.createEffectDialog(effect, params) : nullptr;
}

CWndCore* CVFXBase::CreateSettingsDialog(const VideoFxDialogParams& params)
{
    // Null for a family without its own dialog; ShowEffect tests the same condition beforehand and
    // makes a CVFXDlg instead.
    return HasSettingsDialog() ? VideoFX_CreateSettingsDialog(this, params) : nullptr;
}

namespace {

class CEffectsCatalogue final : public CEffectCatalogue {
public:
    bool InitAudioEffect(CSpecEffect* effect, const Guid& clsid) override { return AudioFX_InitEffect(clsid, effect); }
    bool InitVideoEffect(CSpecEffect* effect, const Guid& clsid) override { return VideoFX_InitEffect(clsid, effect); }
    bool InitTransition(CSpecEffect* effect, const Guid& clsid) override { return VideoTrans_InitEffect(effect, clsid); }
    bool FindVideoFxByName(const char16_t* name, Guid& clsid) override { return VideoFX_GetGuidByName(name, clsid); }
    bool FindVideoFxByGuid(const Guid& clsid) override { return VideoFX_FindByGuid(clsid) != nullptr; }
    bool FindTransByName(const char16_t* name, Guid& clsid) override { return VideoTrans_GetGuidByName(name, clsid); }
    bool FindTransByGuid(const Guid& clsid) override { return VideoTrans_FindByGuid(clsid) != nullptr; }
};

CEffectsCatalogue g_catalogue;

}  // namespace

void Effects_InstallCatalogue() { EffectCatalogue_Install(&g_catalogue); }

}  // namespace velmor
