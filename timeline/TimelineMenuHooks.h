// What the timeline's context menu asks of the program above it: showing a media file in
// the media browser. The program connects it at start; unconnected, the command does
// nothing.
#pragma once

#include <cstdint>

#include "foundation/Str.h"

namespace velmor {

using TimelineShowInBrowserHook = int32_t (*)(const CStr& path);
void Timeline_SetShowInBrowserHook(TimelineShowInBrowserHook hook);

}  // namespace velmor
