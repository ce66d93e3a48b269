/*
 * Holds the program's table of video effects to a fixed list of names, class ids and icon numbers,
 * then checks how menu commands turn into rows of it. Both tests read the table through
 * VideoFX_GetRow, which gives null for a row outside the table, and they share no state, so their
 * order does not matter.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "effects/tables/VideoFxCatalogue.h"

using namespace velmor;

namespace {

// Upper-case hexadecimal with the last eight bytes in storage order, so a mismatch prints as
// readable text. The result has 36 characters, which fit the buffer of 40 with their terminator.
std::string GuidText(const Guid& g)
{
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.data1, g.data2, g.data3,
                  g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
    return text;
}

}  // namespace

TEST(VideoFxCatalogue, RowsInMenuOrderWithClassIdAndIcon)
{
    // The position here is the row number, so order matters. Icons do not follow it: Inset has 298
    // between 294 and 295.
    const struct { const char16_t* name; const char* clsid; int32_t icon; } expected[] = {
        {u"Blur", "A4B62007-270B-42BA-9124-D232EABB9740", 291},
        {u"Clone", "6456728C-1750-4A1E-A6FA-14B117BD979B", 293},
        {u"Hix", "B539C6F8-9B10-4BD5-AEA7-4836874D78CE", 294},
        {u"Inset", "70AB1615-01E8-4785-9D53-480A936D203D", 298},
        {u"Mirror", "92112B78-170E-4F9D-A4AA-08FEAC2BBA0B", 295},
        {u"Monochrome", "25ED4CBB-BB4D-47A3-A4EB-712437BD1F35", 296},
        {u"Negative", "360E8693-D9A2-4102-BAC1-EE9CA0D9D745", 297},
        {u"Pixelate", "D4F792B5-5647-456B-ADEE-30433E9018E0", 299},
        {u"Rotate", "4EFB166A-6A34-427D-A6A6-3B4FC34DA625", 300},
        {u"Sepia", "08B65D38-25C9-440C-82DD-615557781AA7", 301},
        {u"Slide In", "F14720D5-275F-404D-8213-DF0D6D436F48", 302},
        {u"Slide Out", "02954528-DABB-4585-8169-F04D44392D75", 303},
        {u"Swirl", "58385E31-1B1B-4ECE-A268-803C81B7D103", 304},
        {u"Tinge", "CDDB94DF-C94F-48E3-8D28-7BDAF4ED6004", 305},
        {u"Vibrate", "8AF34308-5AE4-467F-8688-7EAA0C32E38B", 404},
        {u"Warp", "2F95B144-516C-426A-BE84-5BBD02A7DEDE", 306},
        {u"Zoom", "7F13675E-C8EB-409A-8A6C-1DE1FB7F8889", 307},
    };
    // Keeps the loop below inside the list when the table grows or shrinks.
    static_assert(std::size(expected) == kVideoFxCount);
    for (int32_t row = 0; row < kVideoFxCount; ++row) {
        const VideoFxRow* r = VideoFX_GetRow(row);
        ASSERT_NE(r, nullptr) << row;
        EXPECT_EQ(std::u16string(r->name), expected[row].name) << row;
        EXPECT_EQ(GuidText(r->clsid), expected[row].clsid) << row;
        EXPECT_EQ(r->icon, expected[row].icon) << row;
    }
}

TEST(VideoFxCatalogue, MenuCommandsMapToRows)
{
    // Two command ranges reach the same rows: 44016 and 48516 both give row 16. 44017 gives 17,
    // one past the end, and 43999 gives -1.
    const struct { int32_t command; const char16_t* name; } cases[] = {
        {44000, u"Blur"}, {44016, u"Zoom"}, {48516, u"Zoom"}, {44014, u"Vibrate"}, {44017, nullptr}, {48517, nullptr},
        {43999, nullptr},
    };
    for (const auto& c : cases) {
        int32_t row = c.command >= 48500 ? c.command - 48500 : c.command - 44000;
        const VideoFxRow* r = VideoFX_GetRow(row);
        if (!c.name) {
            EXPECT_EQ(r, nullptr) << c.command;
        } else {
            ASSERT_NE(r, nullptr) << c.command;
            EXPECT_EQ(std::u16string(r->name), c.name) << c.command;
        }
    }
}
