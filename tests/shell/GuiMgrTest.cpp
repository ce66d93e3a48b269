// The interface's screen metrics, unit conversions and font list on the offscreen platform.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/window/Window.h"
#include "shell/skin/GuiMgr.h"

using namespace velmor;

namespace {

std::array<int32_t, 4> Sides(const CRectV& r) { return {r.left, r.top, r.right, r.bottom}; }


// The window layer is started and stopped around each test, and a failed start ends the test
// before its body runs.
class GuiMgr : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(WinSys_Start()); }
    void TearDown() override { WinSys_Stop(); }
};

}  // namespace

TEST_F(GuiMgr, ConversionsFollowTheScreen)
{
    ASSERT_EQ(GuiMgr_Init(), 1);
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const int dpi = int(std::lround(screen->logicalDotsPerInchX()));
    EXPECT_EQ(GuiMgr_GetLogPixelsX(), dpi);
    EXPECT_EQ(GuiMgr_GetScreenWidthPx(), screen->geometry().width());
    EXPECT_DOUBLE_EQ(GuiMgr_GetTwipsPerPixelX(), 1440.0 / dpi);

    const CRectV pixels(1, 2, 100, 333);
    const CRectV twips = GuiMgr_PixelsToTwips(pixels);
    // The expected value is cut to a whole number by the cast, not rounded. At 96 dpi one pixel is
    // 1440 / 96 = 15 twips, so left 1 gives 15.
    EXPECT_EQ(twips.left, int32_t(1 * 1440.0 / dpi));
    EXPECT_EQ(twips.bottom, int32_t(333 * 1440.0 / GuiMgr_GetLogPixelsY()));
    if (dpi == 96) {
        EXPECT_EQ(Sides(GuiMgr_PixelsToTwips(CRectV(0, 0, 1, 1))), Sides(CRectV(0, 0, 15, 15)));
    }
    EXPECT_EQ(Sides(GuiMgr_TwipsToPixels(twips)), Sides(pixels)) << "a round trip";

    // The whole screen in hundredths of a millimetre must agree with its size in millimetres, so a
    // width of 300 mm has to come out as 30000.
    const CRectV himetric = GuiMgr_PixelsToHimetric(CRectV(0, 0, GuiMgr_GetScreenWidthPx(), GuiMgr_GetScreenHeightPx()));
    EXPECT_EQ(himetric.right, GuiMgr_GetScreenWidthMm() * 100);
    EXPECT_EQ(himetric.bottom, GuiMgr_GetScreenHeightMm() * 100);
}

TEST_F(GuiMgr, FontListHasNoVerticalFaces)
{
    ASSERT_EQ(GuiMgr_BuildFontList(), 1);
    // The stale entry shows that the call replaces the vector's contents: if it appended, the size
    // would be one more than the font list's.
    std::vector<CStr> names = {CStr(u"stale")};
    GuiMgr_GetFontNames(names);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.size(), GuiMgr_GetFontList().size());
    for (const CStr& name : names) EXPECT_NE(name.GetString()[0], u'@');
    const auto& fonts = GuiMgr_GetFontList();
    // Needs Liberation Sans on the machine running the test; without it the search ends at the
    // list's end and the test stops.
    auto sans = std::find_if(fonts.begin(), fonts.end(), [](const GuiFontEntry& e) { return e.face == CStr(u"Liberation Sans"); });
    ASSERT_NE(sans, fonts.end());
    EXPECT_EQ(sans->trueType, 1);
    EXPECT_EQ(sans->charSet, 0);
}
