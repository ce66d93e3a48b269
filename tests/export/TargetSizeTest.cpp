/*
 * Pins down the table of target sizes through the free functions that take a row id: which row an
 * id resolves to, what kind of target it is, which encoding it implies and how it is displayed.
 * Each test runs literal ids against literal results, so editing the table means editing these
 * values too.
 */
#include <gtest/gtest.h>

#include "export/targets/TargetSize.h"

using namespace velmor;

TEST(TargetSize, LookupFallsBackForUnknownIds)
{
    struct Case {
        int32_t id, rowId, width;
    };
    // Ids without a row land on one of two others: -5 and 304 give row 3, while 35 and 150 give
    // row 203.
    for (Case c : {Case{200, 200, 1280}, Case{-5, 3, 320}, Case{304, 3, 320}, Case{35, 203, 1920}, Case{150, 203, 1920},
                   Case{0, 0, 0}, Case{19, 19, 768}}) {
        EXPECT_EQ(TargetSize_Get(c.id)->id, c.rowId) << c.id;
        EXPECT_EQ(TargetSize_GetFrameSize(c.id).width, c.width) << c.id;
    }
    EXPECT_EQ(TargetSize_GetRows().size(), 59u);
    EXPECT_EQ(TargetSize_GetDefaultId(), 200);
    // Id 0 ends at the last separator row.
    EXPECT_EQ(TargetSize_Get(0), &TargetSize_GetRows()[15]);
}

TEST(TargetSize, KindsOfRows)
{
    struct Case {
        int32_t id;
        bool upload;
        int32_t device;
        bool separator;
    };
    // Id 35 has no row of its own and counts as an upload only because its lookup ends at row 203.
    for (Case c : {Case{200, true, 0, false}, Case{203, true, 0, false}, Case{103, false, 0, false},
                   Case{100, false, 1, false}, Case{101, false, 2, false}, Case{102, false, 3, false},
                   Case{300, false, 4, false}, Case{303, false, 4, false}, Case{0, false, 0, true},
                   Case{35, true, 0, false}, Case{3, false, 0, false}}) {
        EXPECT_EQ(TargetSize_IsUploadTarget(c.id), c.upload) << c.id;
        EXPECT_EQ(TargetSize_GetDeviceKind(c.id), c.device) << c.id;
        EXPECT_EQ(TargetSize_IsSeparator(c.id), c.separator) << c.id;
    }
}

TEST(TargetSize, EncodingExtensionAndFilter)
{
    // The outputs start at values no result should have, so the checks after the refused call
    // prove that it resets them instead of leaving them alone.
    CStr extension(u"x");
    int32_t audio = -9, bitRate = -9, video = -9, level = -9;
    float rate = -9;
    EXPECT_FALSE(TargetSize_GetEncoding(1, extension, audio, bitRate, video, level, rate));
    EXPECT_TRUE(extension.IsEmpty());
    EXPECT_EQ(audio, 0);
    EXPECT_EQ(bitRate, -1);

    ASSERT_TRUE(TargetSize_GetEncoding(202, extension, audio, bitRate, video, level, rate));
    EXPECT_EQ(extension, CStr(u"mp4"));
    EXPECT_EQ(audio, 2);
    EXPECT_EQ(bitRate, 128000);
    EXPECT_EQ(video, 7);
    EXPECT_EQ(level, 3);
    EXPECT_EQ(rate, 20.0f);

    // The Windows Media row names its container, but only uploads choose one here.
    EXPECT_TRUE(TargetSize_GetExtension(103).IsEmpty());
    EXPECT_EQ(TargetSize_GetExtension(201), CStr(u"mp4"));
    EXPECT_EQ(TargetSize_GetFilter(203), CStr(u"(*.mp4)|*.mp4|"));
    EXPECT_TRUE(TargetSize_GetFilter(100).IsEmpty());
}

TEST(TargetSize, DisplayTexts)
{
    struct Case {
        int32_t id;
        bool tabs;
        const char16_t* text;
    };
    // Without tabs, two spaces stand where each tab was. Id 304 yields an empty text although its
    // lookup gives row 3, whereas -5 shows row 3's text.
    for (Case c : {Case{1, true, u"320  * 192\t(5:3)\t"}, Case{18, true, u"720  * 480\t(3:2)\tNTSC DV"},
                   Case{18, false, u"720  * 480  (3:2)  NTSC DV"}, Case{3, true, u"320  * 240\t(4:3)\tQVGA"},
                   Case{200, true, u"YouTube HD               \t1280 * 720\t(16:9)"},
                   Case{200, false, u"YouTube HD               "
                                                 u"  1280 * 720  (16:9)"},
                   Case{0, true, u"=============="}, Case{304, true, u""}, Case{-5, false, u"320  * 240  (4:3)  QVGA"}})
        EXPECT_EQ(TargetSize_GetDisplayText(c.id, c.tabs), CStr(c.text)) << c.id << " " << c.tabs;

    // Indexes 0 and 11 are the ends of the valid range; one step beyond either gives an empty
    // text.
    EXPECT_EQ(GetFrameRateText(0), CStr(u"5"));
    EXPECT_EQ(GetFrameRateText(11), CStr(u"60"));
    EXPECT_TRUE(GetFrameRateText(12).IsEmpty());
    EXPECT_TRUE(GetFrameRateText(-1).IsEmpty());
    EXPECT_EQ(GetFrameRateValue(5), 30.0f);
}
