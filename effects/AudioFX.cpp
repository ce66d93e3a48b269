/*
 * Looks up a class id in the catalogue and builds plug-in instances from the row found, either
 * attached to a block format or as a short-lived helper that writes a plug-in's defaults into a
 * document effect.
 */
#include "effects/AudioFX.h"

#include "effects/AFXFilter.h"
#include "effects/tables/AudioFxCatalogue.h"
#include "mixdoc/SpecEffect.h"

namespace velmor {

std::unique_ptr<CAFXBase> AudioFX_Create(int32_t kind, const Guid& clsid, const char16_t* name)
{
    if (kind != kAudioFxKindFilter && kind != kAudioFxKindParams) return nullptr;
    const AudioFxRow* row = AudioFX_FindByGuid(clsid);
    return std::make_unique<CAFXFilter>(name ? name : u"", kind, row ? row->plugin : nullptr);
}

std::unique_ptr<CAFXBase> AudioFX_CreateForEffect(const WaveFormat& format, CSpecEffect* effect)
{
    if (!effect) return nullptr;
    const AudioFxRow* row = AudioFX_FindByGuid(effect->GetClassId());
    if (!row) return nullptr;
    auto fx = AudioFX_Create(row->kind, row->clsid, row->name.GetString());
    if (!fx || !fx->Attach(format, effect)) return nullptr;
    return fx;
}

bool AudioFX_InitEffect(const Guid& clsid, CSpecEffect* effect)
{
    if (!effect) return false;
    const AudioFxRow* row = AudioFX_FindByGuid(clsid);
    // This runs before the row check, so a blank effect keeps even an unknown class id, without a
    // name, although the result is then false.
    if (effect->GetClassId() == Guid{}) effect->Init(clsid, row ? row->name : CStr(), kSpecEffectAudio);
    if (!row) return false;
    auto fx = AudioFX_Create(row->kind, clsid, row->name.GetString());
    return fx && fx->SaveParams(effect) != 0;
}

bool AudioFX_SetDefaultEnvelope(CSpecEffect* effect)
{
    if (!effect) return false;
    const AudioFxRow* row = AudioFX_FindByGuid(effect->GetClassId());
    if (!row) return false;
    auto fx = AudioFX_Create(row->kind, row->clsid, effect->GetName().GetString());
    // The instance serves this one call and is destroyed on return; only what it stored in the
    // effect remains.
    return fx && fx->SetDefaultEnvelope(effect) != 0;
}

}  // namespace velmor
