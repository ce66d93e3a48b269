// The effect catalogues as the document model sees them: set-ups that make a document
// effect an effect of a catalogue class, and lookups by name and class id. The effects
// subsystem installs its catalogues at start; until then set-ups and lookups fail.
#pragma once

#include "foundation/Guid.h"

namespace velmor {

class CSpecEffect;

class CEffectCatalogue {
public:
    // Type 0: an audio effect of the class; 1: a video effect; 2: a transition. Each
    // stores the class's default parameters; false when the class is not offered.
    virtual bool InitAudioEffect(CSpecEffect* effect, const Guid& clsid) = 0;
    virtual bool InitVideoEffect(CSpecEffect* effect, const Guid& clsid) = 0;
    virtual bool InitTransition(CSpecEffect* effect, const Guid& clsid) = 0;
    // The class id of the offered row with that name (ignoring case), or whether a class
    // id is offered.
    virtual bool FindVideoFxByName(const char16_t* name, Guid& clsid) = 0;
    virtual bool FindVideoFxByGuid(const Guid& clsid) = 0;
    virtual bool FindTransByName(const char16_t* name, Guid& clsid) = 0;
    virtual bool FindTransByGuid(const Guid& clsid) = 0;

protected:
    ~CEffectCatalogue() = default;
};

// Null uninstalls. The catalogue outlives every document that uses it.
void EffectCatalogue_Install(CEffectCatalogue* catalogue);
CEffectCatalogue* EffectCatalogue_Get();

}  // namespace velmor
