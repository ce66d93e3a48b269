// The directions of the Slide In and Slide Out video effects: the names their settings
// dialogs list, in that order, with the code each effect stores in its parameters.
#pragma once

#include <cstdint>

namespace velmor {

struct SlideDirRow {
    int32_t code;
    const char16_t* name;
};

inline constexpr int32_t kSlideDirCount = 8;

// Both effects offer the same rows; each has its own table.
inline constexpr SlideDirRow kSlideInDirs[kSlideDirCount] = {
    {6, u"Top"}, {7, u"Bottom"}, {1, u"Left"}, {4, u"Right"},
    {0, u"Top Left"}, {3, u"Top Right"}, {2, u"Bottom Left"}, {5, u"Bottom Right"},
};
inline constexpr SlideDirRow kSlideOutDirs[kSlideDirCount] = {
    {6, u"Top"}, {7, u"Bottom"}, {1, u"Left"}, {4, u"Right"},
    {0, u"Top Left"}, {3, u"Top Right"}, {2, u"Bottom Left"}, {5, u"Bottom Right"},
};

// The first row of the table with that code; -1 when none has it.
constexpr int32_t SlideDir_FindCode(const SlideDirRow (&table)[kSlideDirCount], int32_t code)
{
    for (int32_t row = 0; row < kSlideDirCount; ++row)
        if (table[row].code == code) return row;
    return -1;
}

}  // namespace velmor
