// The prompt store: for each help-prompt id below kPromptCount a tooltip text, to be
// filled from the "PROMPTS" resource of the resource library at start. Not built yet:
// until the help-prompts module exists every prompt is empty (see Prompts.cpp).
#pragma once

#include <cstdint>

#include "foundation/Str.h"

namespace velmor {

inline constexpr int32_t kPromptCount = 320;

// The tooltip text of the prompt id; empty for ids outside 0..kPromptCount - 1 (and,
// until the store is filled, for every id).
CStr Prompts_GetTooltip(int32_t id);

}  // namespace velmor
