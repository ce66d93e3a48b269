// The transition families' factory and set-ups, and the start scan that marks which
// catalogue rows this system can draw.
#pragma once

#include "foundation/Guid.h"

namespace velmor {

class CSpecEffect;
class CVTransBase;

// The family of one of the 21 class ids, available or not; null for another class id or
// a family not built into this program.
CVTransBase* VideoTrans_Create(const Guid& clsid);
// The effect's available family, attached to it; null otherwise.
CVTransBase* VideoTrans_CreateForEffect(CSpecEffect* effect);
// Makes the effect a transition (when its class id is still null) and gives it the
// family's default parameters; false for a missing or unavailable row.
bool VideoTrans_InitEffect(CSpecEffect* effect, const Guid& clsid);
int VideoTrans_HasSettingsDialog(const Guid& clsid);

// Clears the available flags, marks the rows whose transform the video-transition
// category lists, then every row that needs no registration. Always true: a system
// without registered transforms still offers Split Screen.
bool ParseVideoTrans();

}  // namespace velmor
