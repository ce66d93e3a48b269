// The default level envelopes of the video effect families.
#pragma once

#include <cstdint>

namespace velmor {

class CSpecEffect;

// Replaces the points of the effect's level envelope by those of a shape preset (the
// numbers of CSpecEnvelope::SetShape), each reached on the given curve, then sets the
// envelope's value steps. 1; 0 without an envelope.
int VFX_SetEnvelopeShape(CSpecEffect* effect, int32_t preset, int32_t curve, int32_t valueSteps);

}  // namespace velmor
