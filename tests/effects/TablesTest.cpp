/*
 * Compares the direction tables of the slide-in and slide-out effects, row by row, with a single
 * expected list. A row number is a dialog position and differs from the stored code: row 0, Top,
 * carries code 6, while code 0 sits in row 4.
 */
#include <gtest/gtest.h>

#include <string>

#include "effects/video/VFXSlideIn.h"
#include "effects/video/VFXSlideOut.h"

using namespace velmor;

// The rows the slide dialogs list, in their order, with the code each stores.
TEST(SlideDirections, BothTablesListTheNamesInDialogOrderWithTheirCodes)
{
    const struct { int32_t code; const char16_t* name; } expected[kVFXSlideDirectionCount] = {
        {6, u"Top"}, {7, u"Bottom"}, {1, u"Left"}, {4, u"Right"},
        {0, u"Top Left"}, {3, u"Top Right"}, {2, u"Bottom Left"}, {5, u"Bottom Right"},
    };
    for (const auto* table : {&CVFXSlideIn::kDirections, &CVFXSlideOut::kDirections}) {
        for (int32_t row = 0; row < kVFXSlideDirectionCount; ++row) {
            EXPECT_EQ((*table)[row].code, expected[row].code) << row;
            EXPECT_EQ(std::u16string((*table)[row].name), expected[row].name) << row;
        }
    }
}
