// The length in whole seconds given to a still picture: the duration of a still's media
// record, of an image dropped on a mix and of a new slide show's segments. The options
// set it at start and whenever the user changes it.
#pragma once

#include <cstdint>

namespace velmor {

inline constexpr int32_t kDefaultImageLengthSeconds = 5;

// Any thread.
int32_t DefaultImageLength_Get();
void DefaultImageLength_Set(int32_t seconds);

}  // namespace velmor
