// The prompt store: for each help-prompt id below kPromptCount a tooltip text, filled
// from the "PROMPTS" resource of the resource library at start.
#pragma once

#include <cstdint>

#include "foundation/Str.h"

namespace velmor {

inline constexpr int32_t kPromptCount = 320;

// The tooltip text of the prompt id; empty for ids outside 0..kPromptCount - 1.
CStr Prompts_GetTooltip(int32_t id);

}  // namespace velmor
