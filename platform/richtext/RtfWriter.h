// Rtf_Write: the RTF writer of the rich text layer, in the form the system's rich edit
// engine writes: \ansicpg1252, font and colour tables, one \pard group per paragraph,
// every character outside ASCII as \uN with its code-page byte as the fallback.
#pragma once

#include <string>

#include "platform/richtext/RichTextModel.h"

namespace velmor {

std::string Rtf_Write(const RichTextModel& model);

}  // namespace velmor
