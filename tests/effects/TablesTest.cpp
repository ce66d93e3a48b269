#include <gtest/gtest.h>

#include <string>

#include "effects/tables/SlideDirections.h"

using namespace velmor;

namespace {

std::u16string Name(const SlideDirRow (&table)[kSlideDirCount], int32_t code)
{
    int32_t row = SlideDir_FindCode(table, code);
    return row < 0 ? u"(none)" : table[row].name;
}

}  // namespace

TEST(SlideDirections, BothTablesListTheNamesInDialogOrderWithTheirCodes)
{
    const struct { int32_t code; const char16_t* name; } expected[kSlideDirCount] = {
        {6, u"Top"}, {7, u"Bottom"}, {1, u"Left"}, {4, u"Right"},
        {0, u"Top Left"}, {3, u"Top Right"}, {2, u"Bottom Left"}, {5, u"Bottom Right"},
    };
    for (const auto* table : {&kSlideInDirs, &kSlideOutDirs}) {
        for (int32_t row = 0; row < kSlideDirCount; ++row) {
            EXPECT_EQ((*table)[row].code, expected[row].code) << row;
            EXPECT_EQ(std::u16string((*table)[row].name), expected[row].name) << row;
        }
    }
}

TEST(SlideDirections, StoredCodesFindTheirRow)
{
    const struct { int32_t code; int32_t row; const char16_t* name; } cases[] = {
        {6, 0, u"Top"}, {0, 4, u"Top Left"}, {5, 7, u"Bottom Right"}, {8, -1, u"(none)"}, {-1, -1, u"(none)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SlideDir_FindCode(kSlideInDirs, c.code), c.row) << c.code;
        EXPECT_EQ(Name(kSlideOutDirs, c.code), c.name) << c.code;
    }
    static_assert(SlideDir_FindCode(kSlideInDirs, 6) == 0, "a table fixed when compiled");
}
