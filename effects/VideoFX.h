// The video effect and transition set-ups over the catalogues, the factory of video
// effect families, the settings dialogs (opened through the dialog layer's hooks) and the
// installation of the catalogues into the document model.
#pragma once

#include "foundation/Guid.h"
#include "toolkit/draw/PointV.h"

namespace velmor {

class CSpecEffect;
class CVFXBase;
class CVTransBase;
class CEffectDlgListener;
class CVideoBuffer;
class CWndCore;

// {DE59AE0F-867F-4C99-BACF-245D42CB248D}: made by the factory, never offered.
inline constexpr Guid kVideoFxBorders = {0xDE59AE0F, 0x867F, 0x4C99, {0xBA, 0xCF, 0x24, 0x5D, 0x42, 0xCB, 0x24, 0x8D}};

// The pair of instances one effect is drawn with; owns both.
struct CVideoEffInstance {
    CVFXBase* effect = nullptr;
    CVTransBase* transition = nullptr;
    CVideoEffInstance() = default;
    CVideoEffInstance(const CVideoEffInstance&) = delete;
    CVideoEffInstance& operator=(const CVideoEffInstance&) = delete;
    ~CVideoEffInstance();
};

// A new instance of the family of one of the 18 known class ids, with its defaults;
// null for any other class id.
CVFXBase* VideoFX_Create(const Guid& clsid);
CVFXBase* VideoFX_CreateForEffect(CSpecEffect* effect);
bool VideoFX_InitEffect(const Guid& clsid, CSpecEffect* effect);
bool VideoFX_SetDefaultEnvelope(CSpecEffect* effect);
// Both null, then by the effect's type: 1 a catalogue video effect, 2 an available
// transition, each attached to the effect.
void VideoFX_CreateInstance(CVideoEffInstance& pair, CSpecEffect* effect);

struct VideoFxDialogParams {
    CWndCore* parent = nullptr;
    CVideoBuffer* preview = nullptr;         // may be null
    CSpecEffect* documentEffect = nullptr;   // the effect whose envelope is edited; may be null
};

// The settings dialogs live in the dialog layer above the effects, which connects these
// at start; unconnected, nothing opens (the show calls answer false) and the close calls
// find nothing to close.
struct VideoFxDialogHooks {
    bool (*showEffect)(CVFXBase*, const VideoFxDialogParams&, CPointV, CEffectDlgListener*) = nullptr;
    bool (*showTransition)(CVTransBase*, CWndCore*, CPointV, CEffectDlgListener*) = nullptr;
    void (*closeEffect)(CVFXBase*) = nullptr;
    void (*closeTransition)(CVTransBase*) = nullptr;
    // A new, not yet created settings dialog for the transition family of the class id;
    // null for a family without one.
    CWndCore* (*createTransitionDialog)(const Guid& clsid, CVTransBase*, CWndCore* parent) = nullptr;
    // The same for the video effect family of the instance.
    CWndCore* (*createEffectDialog)(CVFXBase*, const VideoFxDialogParams&) = nullptr;
};
// Null disconnects. UI thread, at start and at the end.
void VideoFX_SetDialogHooks(const VideoFxDialogHooks* hooks);

// position: the dialog's top-left in the parent's client area; (0, 0) centres it over
// the parent. At most one dialog is open per instance: a second call brings it forward.
bool VideoFX_ShowDialog(CVFXBase* effect, const VideoFxDialogParams& params, CPointV position,
                        CEffectDlgListener* listener);
bool VideoTrans_ShowDialog(CVTransBase* transition, CWndCore* parent, CPointV position,
                           CEffectDlgListener* listener);
// End the instance's open dialog as cancelled.
void VideoFX_CloseDialog(CVFXBase* effect);
void VideoTrans_CloseDialog(CVTransBase* transition);
// What the transition families' CreateSettingsDialog answer.
CWndCore* VideoTrans_CreateSettingsDialog(const Guid& clsid, CVTransBase* transition, CWndCore* parent);
// What the video effect families' CreateSettingsDialog answer.
CWndCore* VideoFX_CreateSettingsDialog(CVFXBase* effect, const VideoFxDialogParams& params);

// Puts the effect set-ups and lookups at the document model's disposal.
void Effects_InstallCatalogue();

}  // namespace velmor
