// The video-sharing service's built-in categories: the term an upload names and the
// label the upload dialog shows, in the order they are offered. The category list
// starts with them and falls back to them when a downloaded one is too short.
#pragma once

#include <cstdint>

namespace velmor {

struct WebCategory {
    const char16_t* term;
    const char16_t* label;
};

inline constexpr int32_t kWebCategoryCount = 15;

extern const WebCategory kWebCategories[kWebCategoryCount];

}  // namespace velmor
