// The comments that the FLAC and Ogg Vorbis writers store: UTF-8 values, cut so that the
// readers' fixed buffers hold them.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Str.h"

namespace velmor {

class CMediaTags;

// Longest comment value in bytes (a reader's buffer holds one more for the terminator).
inline constexpr size_t kVorbisCommentMaxBytes = 999;

// The text as UTF-8 of at most maxBytes bytes, never ending inside a character.
std::string VorbisComment_Value(const CStr& text, size_t maxBytes = kVorbisCommentMaxBytes);

// The non-empty comments of the tags as name and value, in the order the readers expect.
std::vector<std::pair<const char*, std::string>> VorbisComment_List(const CMediaTags& tags);

}  // namespace velmor
