#include "web/AppUpdate.h"

namespace velmor {

// Update downloads are not offered yet, so none can be running.
int AppUpdate_CanClose() { return 1; }

}  // namespace velmor
