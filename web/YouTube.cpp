#include "web/YouTube.h"

namespace velmor {

// Uploads are not offered yet, so none can be running.
int YouTube_CanClose() { return 1; }

}  // namespace velmor
