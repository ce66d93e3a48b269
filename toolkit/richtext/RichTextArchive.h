// Rich text inside a binary archive: one chunk holding an int32 length and that many bytes
// of RTF, streamed out of or into anything that answers the rich edit's stream messages
// (a rich edit window, the windowless text services).
#pragma once

#include <cstdint>
#include <functional>

namespace velmor {

class CBinArchive;

// Sends one rich edit message to the text's owner.
using RichTextSender = std::function<intptr_t(uint32_t message, uintptr_t wParam, intptr_t lParam)>;

// Stores or loads by the archive's mode. A short write of the length throws CExcptFile 8,
// a short read of it 7; an archive error while the RTF streams is caught and ends the
// streaming as a failure (false). Loading replaces the text only when all of it was read.
bool RichText_StreamArchive(CBinArchive& archive, const RichTextSender& send);

// Loading in two steps: the RTF is read and checked first; only when it is good does
// beforeReplace run (a window empties its selection there) and the text take its place.
// False, with the text as it was, when the RTF is not whole or not RTF.
bool RichText_LoadChecked(CBinArchive& archive, const RichTextSender& send, const std::function<void()>& beforeReplace);

}  // namespace velmor
