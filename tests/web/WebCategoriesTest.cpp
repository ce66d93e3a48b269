/*
 * Pins the built-in category table row by row, term and label, so a changed order fails as well as
 * a changed text. kWebCategoryCount also sizes the expected array: a new category needs its row
 * here, since a row left out would hold null pointers, which cannot be compared as strings.
 */
#include <gtest/gtest.h>

#include <string>

#include "web/WebCategories.h"

using namespace velmor;

TEST(WebCategories, TheBuiltInPairsInOfferOrder)
{
    const char16_t* const expected[kWebCategoryCount][2] = {
        {u"Autos", u"Cars & Vehicles"},     {u"Comedy", u"Comedy"},
        {u"Education", u"Education"},       {u"Entertainment", u"Entertainment"},
        {u"Film", u"Film & Animation"},     {u"Games", u"Gaming"},
        {u"Howto", u"Howto & Style"},       {u"Music", u"Music"},
        {u"News", u"News & Politics"},      {u"Nonprofit", u"Nonprofits & Activism"},
        {u"People", u"People & Blogs"},     {u"Animals", u"Pets & Animals"},
        {u"Tech", u"Science & Technology"}, {u"Sports", u"Sports"},
        {u"Travel", u"Travel & Events"},
    };
    for (int32_t row = 0; row < kWebCategoryCount; ++row) {
        EXPECT_EQ(std::u16string(kWebCategories[row].term), expected[row][0]) << row;
        EXPECT_EQ(std::u16string(kWebCategories[row].label), expected[row][1]) << row;
    }
}
