// Dragging data out of the program. The window layer runs drags and connects itself
// here when it starts, so that code below it (the document model) can start one.
#pragma once

#include <cstdint>
#include <span>

#include "platform/clipboard/ClipData.h"

namespace velmor {

// Runs a drag of the formats with copy and move allowed until it ends, the effect the
// target took in effect (0 none, 1 copy, 2 move). False when no drag can run.
using ClipDragRunner = bool (*)(std::span<const ClipFormatData> formats, uint32_t& effect, void* context);
// Null disconnects.
void ClipDrag_SetRunner(ClipDragRunner runner, void* context);

// UI thread. Escape cancels the drag and releasing the left button drops; false when
// no runner is connected.
bool ClipDrag_Run(std::span<const ClipFormatData> formats, uint32_t& effect);

}  // namespace velmor
