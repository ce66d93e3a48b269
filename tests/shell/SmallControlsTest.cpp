// The small controls other windows embed: the shuttle slider's deltas and spring, the
// area selector's drags, menu and painting, the web browser bar over the browser widget
// and the media properties' tab bar, driven by synthetic mouse events and ticks.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ShellDialogFixture.h"
#include "browser/propdlg/MediaInfoTabBar.h"
#include "platform/draw/DrawObjects.h"
#include "platform/resources/ResModule.h"
#include "platform/window/WinMessages.h"
#include "shell/GrobAreaSelect.h"
#include "toolkit/GrobDivider.h"
#include "toolkit/GrobShuttleSlider.h"
#include "shell/skin/SkinGraphics.h"
#include "shell/WebBrowserBar.h"
#include "shell/webnav/WebBrowserNav.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/DrawDC.h"
#include "toolkit/GrobButton.h"
#include "PlainGrobHost.h"
#include "toolkit/GrobDispatcher.h"
#include "toolkit/GrobRangeSlider.h"
#include "toolkit/PopupMenu.h"
#include "web/alerts/WebBrowserWidget.h"

using namespace velmor;
using namespace velmor::test;

namespace {

// Rectangles are compared as text, so a failed check prints all four edges, for instance
// "0,0,26,24".
std::string R(const CRectV& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// Client and screen point are the same, as if the host's window stood at the screen's origin.
CGrobMouseEvent At(int32_t x, int32_t y)
{
    CGrobMouseEvent event;
    event.clientPoint = CPointV(x, y);
    event.screenPoint = CPointV(x, y);
    return event;
}

// The bitmap's pixel (0xAARRGGBB) is the 0x00BBGGRR colour give or take one step of
// a gradient over some twenty rows.
bool Near(uint32_t pixel, DrawColour colour)
{
    // The two formats keep red and blue at opposite ends, so the pixel's bits 16 to 23 are paired
    // with the colour's lowest byte. For the colour 0xB85F17 the red to match is 0x17. Alpha is
    // left out.
    const int channels[][2] = {{int(pixel >> 16 & 0xFF), int(colour & 0xFF)},
                               {int(pixel >> 8 & 0xFF), int(colour >> 8 & 0xFF)},
                               {int(pixel & 0xFF), int(colour >> 16 & 0xFF)}};
    for (const auto& c : channels)
        if (std::abs(c[0] - c[1]) > 6) return false;
    return true;
}

// Adds an open skin and a 400 by 300 host to the dialog fixture. Tests hang their controls on the
// host's root.
class SmallControls : public ShellDialogs {
protected:
    void SetUp() override
    {
        // The base comes first, because it starts the window layer that the host needs.
        ShellDialogs::SetUp();
        // A library handle of its own, since the base fixture keeps its handle private. It is
        // freed here and not by the base.
        m_skin = Res_LoadModule(VELMOR_WENDRA);
        ASSERT_NE(m_skin, nullptr);
        ASSERT_EQ(GIDX_Init(m_skin), 1);
        host = std::make_unique<PlainGrobHost>(400, 300);
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp: the host goes while the skin and the window
        // layer still exist.
        host.reset();
        GIDX_Kill();
        // TearDown also runs after a failed SetUp, when the library may not have been loaded.
        if (m_skin) Res_FreeModule(m_skin);
        ShellDialogs::TearDown();
    }

    std::unique_ptr<PlainGrobHost> host;

private:
    ResModule* m_skin = nullptr;
};

// Keeps the reported deltas in order, so a test can check their values as well as that none was
// added.
struct ShuttleOwner : CGrobShuttleListener {
    void OnShuttleChanged(CGrobShuttleSlider*, float delta) override { deltas.push_back(delta); }
    std::vector<float> deltas;
};

// The host is registered as a frame window's root is: listed, and its window's messages
// reach the objects (an unregistered dispatcher leaves every message unhandled).
TEST_F(SmallControls, TheHostIsRegisteredAsAFrameWindowIs)
{
    bool listed = false;
    for (int32_t i = 0; i < GrobRoots_GetCount(); ++i) listed = listed || GrobRoots_Get(i) == &host->root;
    EXPECT_TRUE(listed);
    // True means that the message was handled. The point packs the new width and height.
    EXPECT_TRUE(host->dispatcher->OnMessage(kMsgSize, 0, Msg_PackPoint(400, 300)));
}

TEST_F(SmallControls, ShuttleReportsDeltasAndSpringsBackWithoutReporting)
{
    // Declared before the slider that reports to it, so it is destroyed after it.
    ShuttleOwner owner;
    CGrobShuttleSlider shuttle(&host->root, &owner);
    CGrobRangeSlider& slider = shuttle.GetSlider();
    const int32_t thumb = slider.GetThumbSize().x;
    // A travel of 200 pixels: one pixel is 0.01 of the range.
    shuttle.SetPlacement(CRectV(0, 0, 236 + thumb, 24));
    // The button takes 26 pixels on the left and 10 stay free on the right. That leaves the slider
    // 200 pixels plus the thumb's width, hence a travel of 200.
    EXPECT_EQ(R(shuttle.GetButton().GetRect()), R(CRectV(0, 0, 26, 24)));
    EXPECT_EQ(R(slider.GetRect()), R(CRectV(26, 0, 226 + thumb, 24)));
    // The button serves only as a label for the slider, so it is disabled.
    EXPECT_FALSE(shuttle.GetButton().IsEnabled());
    EXPECT_EQ(shuttle.GetButton().GetIcon(), CGrobShuttleSlider::kLabelIcon);

    const int32_t start = slider.GetRect().left, middle = slider.GetThumb1().rect.top + 2;
    // The resting value 0 lies in the middle of the travel, 100 pixels from the slider's left
    // edge.
    ASSERT_EQ(slider.GetThumb1().rect.left, start + 100);
    // Pressed one pixel inside the thumb. The moves below count from this point, not from the
    // thumb's edge.
    CGrobMouseEvent down = At(start + 101, middle);
    slider.OnLButtonDown(down);
    CGrobMouseEvent out = At(start + 141, middle);
    slider.OnMouseMove(out);
    CGrobMouseEvent back = At(start + 111, middle);
    slider.OnMouseMove(back);
    ASSERT_EQ(owner.deltas.size(), 2u);
    // Each delta is measured from the previous report and not from the middle: 141 - 101 = 40
    // pixels give 0.4, then 111 - 141 = -30 give -0.3.
    EXPECT_NEAR(owner.deltas[0], 0.4f, 1e-5);
    EXPECT_NEAR(owner.deltas[1], -0.3f, 1e-5);
    CGrobMouseEvent up = At(start + 111, middle);
    slider.OnLButtonUp(up);
    EXPECT_EQ(owner.deltas.size(), 2u) << "the release reports nothing";
    // The release has put the thumb back in the middle and cleared the last reported value, so the
    // next drag starts from 0.
    EXPECT_EQ(slider.GetValue(), 0.0f);
    EXPECT_EQ(shuttle.GetLastReported(), 0.0f);

    // A thumb left off the middle while nothing holds the mouse goes back at the tick.
    slider.SetValue(0.5f);
    // The tick is delivered by hand, with no time passed and no button held.
    CGrobTickInfo tick;
    tick.Advance(0.0, CPointV(), CPointV());
    shuttle.OnTick(tick);
    EXPECT_EQ(slider.GetValue(), 0.0f);
    // Neither setting the value nor the spring back was reported, so an owner that sums up deltas
    // is not disturbed.
    EXPECT_EQ(owner.deltas.size(), 2u);

    // Without the button the slider keeps 6 pixels on each side.
    shuttle.GetButton().SetVisible(false);
    shuttle.SetPlacement(CRectV(10, 0, 210, 24));
    EXPECT_EQ(R(slider.GetRect()), R(CRectV(16, 0, 204, 24)));
}

// Allows the whole 400 by 300 host area and counts the change reports.
struct AreaOwner : CGrobAreaSelectListener {
    void GetAllowedArea(CGrobAreaSelect*, CRectV& area) override { area = CRectV(0, 0, 400, 300); }
    void OnAreaChanged(CGrobAreaSelect*) override { ++changes; }
    int changes = 0;
};

class AreaSelect : public SmallControls {
protected:
    // Gives each case a known starting rectangle, whatever the one before left behind.
    void Show(const CRectV& rect)
    {
        select->SetPlacement(rect);
        select->SetVisible(true);
    }
    // Presses the button and follows the path, but does not let go. A test can thus look at the
    // mode in mid-drag, add further moves or press again, and ends with Release.
    void Drag(CPointV from, const std::vector<CPointV>& path)
    {
        CGrobMouseEvent down = At(from.x, from.y);
        select->OnLButtonDown(down);
        for (const CPointV& p : path) {
            CGrobMouseEvent move = At(p.x, p.y);
            select->OnMouseMove(move);
        }
    }
    // The button comes up at (0, 0), far from where the last move ended.
    void Release()
    {
        CGrobMouseEvent up = At(0, 0);
        select->OnLButtonUp(up);
    }
    void SetUp() override
    {
        SmallControls::SetUp();
        // Created on the host's root, so the base SetUp has to run first.
        select = std::make_unique<CGrobAreaSelect>(&host->root, &owner);
    }
    void TearDown() override
    {
        // Destroyed before the base class takes away the host whose root it was given.
        select.reset();
        SmallControls::TearDown();
    }
    AreaOwner owner;
    std::unique_ptr<CGrobAreaSelect> select;
};

TEST_F(AreaSelect, EdgesAndCornersThatCrossSwitchSidesAndMovesKeepTheSize)
{
    // The left edge dragged past the right one goes on as the right edge.
    Show(CRectV(100, 100, 200, 200));
    // Pressed one pixel inside the left edge at 100 and moved beyond the right edge at 200. The
    // old right edge becomes the left one, and the right edge follows the mouse to 250.
    Drag(CPointV(101, 150), {CPointV(250, 150)});
    EXPECT_EQ(select->GetMode(), CGrobAreaSelect::kRight);
    EXPECT_EQ(R(select->GetRect()), R(CRectV(200, 100, 250, 200)));
    Drag(CPointV(249, 150), {CPointV(300, 150)});
    // The edge goes to the mouse position itself. Adding the 51 pixels of the move to 250 would
    // have given 301.
    EXPECT_EQ(R(select->GetRect()), R(CRectV(200, 100, 300, 200)));
    Release();
    EXPECT_FALSE(select->IsDragging());

    // The top-left corner crossing the right edge becomes the top-right one; then the
    // top crossing the bottom makes it the bottom-right one.
    Show(CRectV(100, 100, 200, 200));
    Drag(CPointV(101, 101), {CPointV(250, 150)});
    EXPECT_EQ(select->GetMode(), CGrobAreaSelect::kTopRight);
    // The mouse is at height 150, yet the top stays at 100: the move that switches the side
    // changes only the horizontal extent. The next move deals with the vertical one.
    EXPECT_EQ(R(select->GetRect()), R(CRectV(200, 100, 250, 200)));
    CGrobMouseEvent move = At(260, 250);
    select->OnMouseMove(move);
    EXPECT_EQ(select->GetMode(), CGrobAreaSelect::kBottomRight);
    // Now the top passes the bottom edge at 200. The old bottom becomes the top, and the right
    // edge follows to 260.
    EXPECT_EQ(R(select->GetRect()), R(CRectV(200, 200, 260, 250)));
    Release();

    // Edges stop at the area; a move pushed against the right edge keeps its size.
    Show(CRectV(250, 100, 350, 200));
    Drag(CPointV(300, 150), {CPointV(400, 150)});
    // A press in the middle moves the whole rectangle. By 100 pixels it would reach 450, so it
    // stops at 400 and keeps its width of 100.
    EXPECT_EQ(R(select->GetRect()), R(CRectV(300, 100, 400, 200)));
    Drag(CPointV(350, 150), {CPointV(-100, -100)});
    // The same holds towards the top left: the move of -450 and -250 is held at 0, 0.
    EXPECT_EQ(R(select->GetRect()), R(CRectV(0, 0, 100, 100)));
    Release();
    Show(CRectV(100, 100, 200, 200));
    Drag(CPointV(198, 198), {CPointV(900, 900)});
    // A dragged corner stops at the area too, but here the rectangle grows, since the opposite
    // corner stays put.
    EXPECT_EQ(R(select->GetRect()), R(CRectV(100, 100, 400, 300)));
    Release();
    EXPECT_GT(owner.changes, 0);
}

TEST_F(AreaSelect, ANewRectanglePicksItsCornerByTheFirstDiagonalMove)
{
    // One case for each diagonal: up right gives mode 6, up left 5, down right 8 and down left 7.
    const struct {
        int32_t dx, dy, mode;
    } cases[] = {{6, -6, 6}, {-6, -6, 5}, {6, 6, 8}, {-6, 6, 7}};
    for (const auto& c : cases) {
        ASSERT_EQ(select->StartNew(CPointV(200, 150)), 1);
        EXPECT_EQ(select->StartNew(CPointV(10, 10)), 0) << "a drag is on";
        // Moves only up or down from the start, which does not yet tell left from right. No corner
        // is chosen and nothing is shown.
        CGrobMouseEvent straight = At(200, 150 + c.dy);
        select->OnMouseMove(straight);
        EXPECT_EQ(select->GetMode(), CGrobAreaSelect::kNew) << "one axis only";
        EXPECT_FALSE(select->IsVisible());
        CGrobMouseEvent diagonal = At(200 + c.dx, 150 + c.dy);
        select->OnMouseMove(diagonal);
        EXPECT_EQ(select->GetMode(), c.mode);
        EXPECT_TRUE(select->IsVisible());
        // Five times the step of 6 gives 30 pixels each way from the starting point, whichever
        // corner is being dragged.
        CGrobMouseEvent further = At(200 + 5 * c.dx, 150 + 5 * c.dy);
        select->OnMouseMove(further);
        EXPECT_EQ(select->GetRect().Width(), 30) << c.mode;
        EXPECT_EQ(select->GetRect().Height(), 30);
        // Hiding also ends the drag, which lets the next case start a new one. A second call finds
        // nothing to hide and returns 0.
        EXPECT_EQ(select->Hide(), 1);
        EXPECT_FALSE(select->IsDragging());
        EXPECT_EQ(select->Hide(), 0);
    }
}

TEST_F(AreaSelect, MenuPresetsCursorsAndHalfOpaquePainting)
{
    CPopupMenu menu;
    select->BuildMenu(menu);
    // Six choices and two separators, at positions 1 and 6.
    ASSERT_EQ(menu.GetItemCount(), 8);
    EXPECT_TRUE(menu.IsSeparator(1, true));
    EXPECT_TRUE(menu.IsSeparator(6, true));

    // All start from a 100 by 100 rectangle. Centring keeps that size, so left is (400 - 100) / 2
    // = 150 and top (300 - 100) / 2 = 100. The others take a share of the area around its middle.
    // Halves round to the even number: a quarter gives 112.5 and 187.5, so 112 and 188, and three
    // quarters give 37.5 and 262.5, so 38 and 262.
    const struct {
        int32_t item;
        CRectV expected;
    } cases[] = {
        {CGrobAreaSelect::kMenuCenter, CRectV(150, 100, 250, 200)},
        {CGrobAreaSelect::kMenuMax, CRectV(0, 0, 400, 300)},
        {CGrobAreaSelect::kMenuHalf, CRectV(100, 75, 300, 225)},
        {CGrobAreaSelect::kMenuQuarter, CRectV(150, 112, 250, 188)},
        {CGrobAreaSelect::kMenuThreeQuarters, CRectV(50, 38, 350, 262)},
    };
    for (const auto& c : cases) {
        Show(CRectV(10, 20, 110, 120));
        const int before = owner.changes;
        select->ApplyMenuChoice(c.item);
        EXPECT_EQ(R(select->GetRect()), R(c.expected)) << c.item;
        // Each preset reports exactly one change, even though it may move all four edges at once.
        EXPECT_EQ(owner.changes, before + 1);
    }
    select->ApplyMenuChoice(CGrobAreaSelect::kMenuReset);
    EXPECT_FALSE(select->IsVisible());

    // Cursors by hit area, the corners first.
    Show(CRectV(100, 100, 200, 200));
    // The opposite corners share a cursor, 8 for top left and bottom right and 7 for the other
    // two. Points one or two pixels inside an edge still count as the edge.
    const struct {
        int32_t x, y, cursor;
    } cursors[] = {{101, 101, 8}, {198, 198, 8}, {198, 101, 7}, {101, 198, 7}, {101, 150, 13},
                   {198, 150, 13}, {150, 101, 12}, {150, 198, 12}, {150, 150, 2}};
    for (const auto& c : cursors) {
        // Moves without a pressed button leave the rectangle alone and only choose the cursor.
        CGrobMouseEvent move = At(c.x, c.y);
        select->OnMouseMove(move);
        EXPECT_EQ(select->GetCursor(), c.cursor) << c.x << "," << c.y;
    }

    // White at half opacity over black, a black line round it.
    CDrawDC dc;
    // The height is given first: 300 rows of 400 pixels.
    ASSERT_TRUE(dc.CreateCompatible(nullptr) && dc.ResizeBitmap(300, 400));
    Draw_FillRect(0x000000, dc, CRectV(0, 0, 400, 300));
    select->Paint(dc, CRectV(0, 0, 400, 300));
    const uint32_t inside = DrawBitmap_GetPixel(dc.GetSelectedBitmap(), 150, 150);
    for (int shift : {0, 8, 16}) {
        // Half of 255 is 127.5, so either neighbour is right.
        const uint32_t channel = inside >> shift & 0xFF;
        EXPECT_TRUE(channel == 127 || channel == 128) << std::hex << inside;
    }
    // The line runs within the rectangle, over columns 100 and 199, because the right edge at 200
    // is exclusive. Without it these pixels would show the half white of the inside.
    EXPECT_EQ(DrawBitmap_GetPixel(dc.GetSelectedBitmap(), 100, 150), 0xFF000000u);
    EXPECT_EQ(DrawBitmap_GetPixel(dc.GetSelectedBitmap(), 199, 150), 0xFF000000u);
    EXPECT_EQ(DrawBitmap_GetPixel(dc.GetSelectedBitmap(), 250, 150), 0xFF000000u) << "nothing outside";
}

TEST_F(SmallControls, BrowserBarPlacesItsButtonsFromTheTemplateAndDrivesTheBrowser)
{
    // Created before the bar that keeps working with it, so it also outlives the bar.
    CWebBrowserWidget browser(&host->root, CStr(u"https://example.org/start"));
    CWebBrowserBar bar(&host->root, &browser);
    const int32_t row = DlgRes_FindTemplate(CWebBrowserBar::kTemplateId);
    ASSERT_GE(row, 0);
    const CPointV size = DlgRes_GetTreeSize(row);
    // The bar gets the template's own size, so the item rectangles can be compared without any
    // scaling.
    bar.SetPlacement(CRectV(0, 0, size.x, size.y));
    // The template's item ids in the order of the bar's buttons.
    const int32_t items[] = {208, 441, 432, 425};
    for (int32_t i = 0; i < CWebBrowserBar::kButtonCount; ++i) {
        EXPECT_EQ(R(bar.GetButton(i).GetRect()), R(DlgRes_GetItemRect(row, items[i]))) << items[i];
        // The prompts run from 217 to 220 and the icons from 15 to 18 along the buttons.
        EXPECT_EQ(bar.GetButton(i).GetPromptId(), 217 + i);
        EXPECT_EQ(bar.GetButton(i).GetIcon(), i == 0 ? 15 : 15 + i);
    }
    EXPECT_EQ(R(bar.GetDivider(0).GetRect()), R(DlgRes_GetItemRect(row, 182)));
    EXPECT_EQ(R(bar.GetDivider(1).GetRect()), R(DlgRes_GetItemRect(row, 184)));

    // With no history Back and Forward go grey at the next 50-tick divider.
    EXPECT_TRUE(bar.GetButton(CWebBrowserBar::kBack).IsEnabled());
    TickTo50(bar);
    EXPECT_FALSE(bar.GetButton(CWebBrowserBar::kBack).IsEnabled());
    EXPECT_FALSE(bar.GetButton(CWebBrowserBar::kForward).IsEnabled());
    EXPECT_TRUE(bar.GetButton(CWebBrowserBar::kHome).IsEnabled());

    // The click is reported the way a button would do it. The bar tells its buttons apart by the
    // pointer.
    bar.OnButtonClick(&bar.GetButton(CWebBrowserBar::kHome));
    EXPECT_EQ(browser.GetAddress().ToUtf8(), WebBrowserNav_GetHomeAddress().ToUtf8());
    // Searching backwards from position 0 can only match at the very start, so this tests the
    // prefix.
    EXPECT_EQ(browser.GetAddress().ToUtf8().rfind("https://", 0), 0u);
    // An address with plain http and one without a scheme are both refused.
    EXPECT_FALSE(WebBrowserNav_SetHomeAddress(CStr(u"http://www.corvelund.example/")));
    EXPECT_FALSE(WebBrowserNav_SetHomeAddress(CStr(u"www.corvelund.example/software/pc")));
    bar.OnButtonClick(&bar.GetButton(CWebBrowserBar::kRefresh));
    EXPECT_TRUE(bar.GetLastRefreshResult());

    // The background runs from skin colour 92 down to 93.
    CDrawDC dc;
    ASSERT_TRUE(dc.CreateCompatible(nullptr) && dc.ResizeBitmap(size.y, size.x));
    bar.Paint(dc, bar.GetRect());
    // The first and the last row are where the gradient comes closest to its two end colours.
    EXPECT_TRUE(Near(DrawBitmap_GetPixel(dc.GetSelectedBitmap(), 200, 0), GIDX_GetColour(92)));
    EXPECT_TRUE(Near(DrawBitmap_GetPixel(dc.GetSelectedBitmap(), 200, size.y - 1), GIDX_GetColour(93)));
}

TEST_F(SmallControls, MediaInfoTabBarSharesItsWidthInQuartersOverTheGradient)
{
    CMediaInfoTabBar bar(&host->root);
    bar.SetPlacement(CRectV(0, 0, 401, 20));
    // 401 pixels do not divide by four. Each tab gets 100, and the last one also takes the
    // remaining pixel.
    const int32_t widths[] = {100, 100, 100, 101};
    int32_t left = 0;
    for (int32_t i = 0; i < CMediaInfoTabBar::kTabCount; ++i) {
        EXPECT_EQ(R(bar.GetTab(i).GetRect()), R(CRectV(left, 0, left + widths[i], 20))) << i;
        // Each tab has to start where the one before ended, so neither gaps nor overlaps can pass.
        left += widths[i];
    }
    CDrawDC dc;
    ASSERT_TRUE(dc.CreateCompatible(nullptr) && dc.ResizeBitmap(20, 401));
    bar.Paint(dc, bar.GetRect());
    EXPECT_TRUE(Near(DrawBitmap_GetPixel(dc.GetSelectedBitmap(), 5, 0), GIDX_GetColour(92)));
    EXPECT_TRUE(Near(DrawBitmap_GetPixel(dc.GetSelectedBitmap(), 5, 19), GIDX_GetColour(93)));
    // Guards the checks above: if the two colours lay within the tolerance of Near, a flat
    // background would pass as a gradient.
    EXPECT_FALSE(Near(GIDX_GetColour(92) | 0xFF000000u, GIDX_GetColour(93))) << "two colours told apart";
}

}  // namespace
