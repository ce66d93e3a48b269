/*
 * Checks the caption and the list text made for missing items: a percent sign in a document's name
 * stays as it is, and names are trimmed.
 */
#include <gtest/gtest.h>
#include <vector>

#include "shell/MissingItems.h"

namespace velmor {
namespace {

TEST(MissingItems, CaptionNamesTheDocumentAndNamesAreTrimmedOnePerLine)
{
    EXPECT_TRUE(MissingItems_Caption(CStr(u"Holiday.mix")) == CStr(u"Missing items from Holiday.mix"));
    EXPECT_TRUE(MissingItems_Caption(CStr(u"100%s.mix")) == CStr(u"Missing items from 100%s.mix"));
    const struct {
        std::vector<const char16_t*> names;
        const char16_t* text;
    } kCases[] = {
        {{}, u""},
        {{u"  Sepia Tone "}, u"Sepia Tone\r\n"},
        {{u"\tRipple", u"Page Curl", u"   "}, u"Ripple\r\nPage Curl\r\n\r\n"},
    };
    // No names give an empty text, while a name of blanks still keeps its own empty line.
    for (const auto& c : kCases) {
        CStrArray names;
        for (const char16_t* name : c.names) names.AddText(name);
        EXPECT_TRUE(MissingItems_ListText(names) == CStr(c.text)) << c.names.size();
    }
}

}  // namespace
}  // namespace velmor
