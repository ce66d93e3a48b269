// The prompt store: for each help-prompt id below kPromptCount a tooltip, a title, an
// optional tutorial address and a blurb, filled once at start from the "PROMPTS" text
// resource of the resource library.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/Str.h"

namespace velmor {

inline constexpr int32_t kPromptCount = 320;
inline constexpr uint32_t kPromptsResourceId = 15238;
// The prompt shown when nothing with a prompt is under the mouse; its texts are empty.
inline constexpr int32_t kPromptClear = 2;

// The prompts module of the start-up chain: resets the store and parses the resource.
// A missing resource or a damaged item leaves the store as far as it got. Always true.
bool Prompts_Init();
// Empties every text of every id.
void Prompts_Reset();
// Removes the comments and parses item after item; false at the first damaged item,
// which is reported in a warning box (the items before it stay).
bool Prompts_ParseAll(std::u16string_view text);
// Parses one item (from its "<IDENTIFIER>" to the next); false when it is damaged.
bool Prompts_ParseItem(std::u16string_view item);
// The resource's bytes as text: exactly that many bytes, UTF-8, no terminator needed.
bool Prompts_ParseResource(const uint8_t* bytes, size_t size);

// The texts of an id; empty for ids outside 0..kPromptCount - 1.
CStr Prompts_GetTooltip(int32_t id);
CStr Prompts_GetTitle(int32_t id);
CStr Prompts_GetTutorialUrl(int32_t id);
CStr Prompts_GetBlurb(int32_t id);

// The id an identifier name stands for, or 0 when the table has no such name.
int32_t Prompts_FindIdentifier(std::u16string_view name);

}  // namespace velmor
