// The program's folder in the user's local application data: the home of the documents'
// temporary file stores and undo journals.
#pragma once

#include "foundation/Str.h"

namespace velmor {

// "<local application data>/Corvelund/VelmorPC", created when missing; empty when it
// cannot be created.
CStr AppDataFolder_Get();

}  // namespace velmor
