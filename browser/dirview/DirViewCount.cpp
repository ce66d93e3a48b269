/*
 * Defines the interface's virtual destructor once, out of line.
 */
#include "browser/dirview/DirViewCount.h"

namespace velmor {

CDirViewCount::~CDirViewCount() = default;

}  // namespace velmor
