// Rtf_Read: the RTF reader of the rich text layer. It takes what the program writes and
// what other programs write for the same subset: code-page text with \'hh escapes, \uN
// with its \ucN skip, font and colour tables, character and paragraph formats; pictures,
// objects, ignorable and unknown destinations are skipped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/richtext/RichTextModel.h"

namespace velmor {

// False for bytes that are not RTF (no "{\rtf" at the start) or nest groups deeper than
// the reader follows; the model is then left empty. Never throws for any input.
bool Rtf_Read(const uint8_t* data, size_t size, RichTextModel& model);

}  // namespace velmor
