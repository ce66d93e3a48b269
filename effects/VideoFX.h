// The video effect and transition set-ups over the catalogues, the factory of video
// effect families, the settings dialogs (not yet opened) and the installation of the
// catalogues into the document model.
#pragma once

#include "foundation/Guid.h"

namespace velmor {

class CSpecEffect;
class CVFXBase;
class CVTransBase;
class CEffectDlgListener;
class CVideoBuffer;
class CWindow;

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
    CWindow* parent = nullptr;
    CVideoBuffer* preview = nullptr;
    CSpecEffect* documentEffect = nullptr;
};

// The settings dialogs come with the dialog layer; until then nothing opens and the
// close calls find nothing to close.
bool VideoFX_ShowDialog(CVFXBase* effect, const VideoFxDialogParams& params, int position,
                        CEffectDlgListener* listener);
bool VideoTrans_ShowDialog(CVTransBase* transition, CWindow* parent, int position, CEffectDlgListener* listener);
void VideoFX_CloseDialog(CVFXBase* effect);
void VideoTrans_CloseDialog(CVTransBase* transition);

// Puts the effect set-ups and lookups at the document model's disposal.
void Effects_InstallCatalogue();

}  // namespace velmor
