// The audio effect module functions: instances of catalogue rows, and the set-up that
// makes a document effect an audio effect carrying its plug-in's defaults.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/Guid.h"
#include "foundation/WaveFormat.h"

namespace velmor {

class CAFXBase;
class CSpecEffect;

// An instance of the catalogue's plug-in with that class id, not attached; null for a
// kind other than 1 or 2. Without such a row the instance exists but cannot attach.
std::unique_ptr<CAFXBase> AudioFX_Create(int32_t kind, const Guid& clsid, const char16_t* name);
// The effect's row made and attached for the block format; null when that fails.
std::unique_ptr<CAFXBase> AudioFX_CreateForEffect(const WaveFormat& format, CSpecEffect* effect);
// An effect without a class id becomes an audio effect of the class (the row's name, or
// none when unknown); then the plug-in's default values are stored as its blob. False
// for a class the catalogue does not have.
bool AudioFX_InitEffect(const Guid& clsid, CSpecEffect* effect);
// The default level envelope of the effect's plug-in; false for an unknown class.
bool AudioFX_SetDefaultEnvelope(CSpecEffect* effect);

}  // namespace velmor
