/*
 * Takes popup menus from building through opening and measuring to drawing, checking the
 * CPopupMenu wrapper against the Menu_ functions that work on the same handles. Menu_BeginPopup
 * sets one current popup shared by the whole process: it turns the items owner-drawn, measuring
 * fails without it, and passing 0 closes it again, which the tests that open a menu do before
 * their menu goes away. The main window and the prompt sink are process-wide as well, so the tests
 * that replace them put the old ones back. Drawing goes to an off-screen bitmap whose pixels are
 * then read back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "SkinnedHost.h"
#include "TestHostWindow.h"
#include "mixdoc/SpecEnvelope.h"
#include "platform/window/WinKeys.h"
#include "platform/window/WinMenu.h"
#include "platform/window/WinMessages.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/draw/DrawHelpers.h"
#include "toolkit/MenuOwnerDraw.h"
#include "toolkit/PopupMenu.h"
#include "toolkit/GrobPromptSink.h"
#include "toolkit/draw/DrawDC.h"
#include "toolkit/draw/DrawBasics.h"

using namespace velmor;
using namespace velmor::test;

namespace {

// Looks an item up by position. A failed lookup is reported but does not stop the calling test.
uint32_t ItemFlags(MenuHandle menu, uint32_t position)
{
    MenuItemInfo info;
    EXPECT_TRUE(Menu_GetItem(menu, position, true, info));
    return info.flags;
}

}  // namespace

TEST(PopupMenu, SeparatorsStayTidyAndItemsCarryTheirCommand)
{
    struct Step {
        char what;  // i: item, s: separator
        int32_t command;
        bool result;
        int32_t countAfter;
    };
    // The steps add up on one menu. Refusal and doing nothing differ: a needless separator returns
    // true and leaves the count alone, a negative id returns false. What remains is 100, a
    // separator, 0 and 40006 at positions 0 to 3, so command 0 is a valid item.
    const Step steps[] = {
        {'s', 0, true, 0},       // nothing before it
        {'i', -1, false, 0},     // a negative id is refused
        {'i', 100, true, 1},
        {'s', 0, true, 2},
        {'s', 0, true, 2},       // twice in a row adds one
        {'i', 0, true, 3},
        {'i', 40006, true, 4},
    };
    CPopupMenu menu;
    EXPECT_EQ(menu.GetHandle(), 0u);  // made lazily
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(1, step.what) + std::to_string(step.command));
        // Numbered by the count before the append: 40006 arrives when there are three entries and
        // becomes "Item 3", which is looked up by command below.
        const std::u16string text = u"Item " + std::u16string(1, char16_t(u'0' + menu.GetItemCount()));
        const bool result = step.what == 'i' ? menu.AppendItem(step.command, text.c_str()) : menu.AppendSeparator();
        EXPECT_EQ(result, step.result);
        EXPECT_EQ(menu.GetItemCount(), step.countAfter);
    }
    EXPECT_TRUE(menu.IsSeparator(1, true));
    EXPECT_FALSE(menu.IsSeparator(0, true));
    // With false the number is a command id, not a position: this asks about the item at position
    // 0.
    EXPECT_FALSE(menu.IsSeparator(100, false));
    const uint32_t expectedData[] = {100, 0, 0, 40006};
    for (uint32_t i = 0; i < 4; ++i) {
        MenuItemInfo info;
        ASSERT_TRUE(Menu_GetItem(menu.GetHandle(), i, true, info));
        EXPECT_EQ(info.data, expectedData[i]) << "position " << i;
    }
    EXPECT_EQ(Menu_GetItemText(40006, menu.GetHandle()), u"Item 3");
    EXPECT_EQ(Menu_GetItemText(555, menu.GetHandle()), u"");
}

TEST(PopupMenu, CheckAndEnableStatesReachItemsInSubmenus)
{
    CPopupMenu menu;
    menu.AppendItem(1, u"One");
    std::unique_ptr<CPopupMenu> sub = menu.AppendSubMenu(77, u"More");
    ASSERT_TRUE(sub);
    sub->AppendItem(2, u"Two");
    EXPECT_EQ(ItemFlags(menu.GetHandle(), 1) & kMfPopup, kMfPopup);
    MenuItemInfo holder;
    ASSERT_TRUE(Menu_GetItem(menu.GetHandle(), 1, true, holder));
    // The id given to AppendSubMenu is kept in the item's data, while the link to the child menu
    // is in subMenu.
    EXPECT_EQ(holder.data, 77u);
    EXPECT_EQ(holder.subMenu, sub->GetHandle());

    // Both calls go to the top menu although item 2 lives in the submenu, so the search by command
    // has to descend.
    menu.CheckItem(2, true);
    menu.EnableItem(1, false);
    EXPECT_EQ(ItemFlags(sub->GetHandle(), 0) & kMfChecked, kMfChecked);
    EXPECT_EQ(ItemFlags(menu.GetHandle(), 0) & kMfGrayed, kMfGrayed);
    menu.CheckItem(2, false);
    menu.EnableItem(1, true);
    EXPECT_EQ(ItemFlags(sub->GetHandle(), 0) & kMfChecked, 0u);
    EXPECT_EQ(ItemFlags(menu.GetHandle(), 0) & kMfGrayed, 0u);
}

TEST(PopupMenu, SubmenuGoesWithItsParentNotWithItsHolder)
{
    MenuHandle parent = 0, child = 0;
    {
        CPopupMenu menu;
        std::unique_ptr<CPopupMenu> sub = menu.AppendSubMenu(0, u"Sub");
        child = sub->GetHandle();
        parent = menu.GetHandle();
        // Dropping the wrapper leaves the child menu alive, because it now belongs to the parent
        // menu and goes when that is destroyed at the end of the block.
        sub.reset();
        EXPECT_TRUE(Menu_IsMenu(child));
    }
    EXPECT_FALSE(Menu_IsMenu(parent));
    EXPECT_FALSE(Menu_IsMenu(child));

    // A detached menu is the caller's; an attached one is never destroyed by the holder.
    CPopupMenu owner;
    owner.AppendItem(1, u"x");
    // Detach leaves the wrapper empty and passes on the duty to destroy the menu, met by
    // Menu_Destroy at the end of the test.
    const MenuHandle kept = owner.Detach();
    EXPECT_EQ(owner.GetItemCount(), 0);
    {
        CPopupMenu view;
        view.Attach(kept);
        EXPECT_EQ(view.GetItemCount(), 1);
    }
    EXPECT_TRUE(Menu_IsMenu(kept));
    EXPECT_TRUE(Menu_Destroy(kept));
}

TEST(PopupMenu, MenusRefuseToNestIntoThemselves)
{
    const MenuHandle a = Menu_CreatePopup(), b = Menu_CreatePopup();
    // With kMfPopup the third argument is a menu handle. The order matters: b must already hang
    // under a for the next two appends to be a cycle and a second parent link. The refused calls
    // leave the tree intact, so destroying a takes b with it, and a dead handle counts as -1
    // rather than 0.
    EXPECT_FALSE(Menu_Append(a, kMfPopup, a, u"self"));
    EXPECT_TRUE(Menu_Append(a, kMfPopup, b, u"b"));
    EXPECT_FALSE(Menu_Append(b, kMfPopup, a, u"cycle"));
    EXPECT_FALSE(Menu_Append(a, kMfPopup, b, u"twice"));
    EXPECT_FALSE(Menu_Append(a, kMfPopup, 12345, u"unknown"));
    EXPECT_TRUE(Menu_Destroy(a));
    EXPECT_FALSE(Menu_IsMenu(b));
    EXPECT_EQ(Menu_GetItemCount(a), -1);
}

TEST(PopupMenu, EnvelopeShapeMenuBuildsOnIt)
{
    CPopupMenu menu;
    CSpecEnvelope::AppendShapeMenu(menu);
    // Stops the test on a wrong count, since the loop relies on row and menu position being the
    // same number.
    ASSERT_EQ(menu.GetItemCount(), 11);
    for (int32_t row = 0; row < 11; ++row) {
        MenuItemInfo info;
        ASSERT_TRUE(Menu_GetItem(menu.GetHandle(), uint32_t(row), true, info));
        EXPECT_EQ(int32_t(info.id), CSpecEnvelope::GetShapeCommand(row));
        EXPECT_EQ(int32_t(info.data), CSpecEnvelope::GetShapeCommand(row));
        EXPECT_EQ(info.text, std::u16string(CSpecEnvelope::GetShapeName(row)));
    }
}

TEST(PopupMenu, OpeningMakesEveryLevelOwnerDrawn)
{
    CPopupMenu menu;
    menu.AppendItem(1, u"a");
    menu.AppendSeparator();
    auto sub = menu.AppendSubMenu(0, u"b");
    sub->AppendItem(2, u"c");
    auto subsub = sub->AppendSubMenu(0, u"d");
    subsub->AppendItem(3, u"e");
    // Only the top menu is opened, yet the flag must reach the six entries on three levels, the
    // separator included.
    Menu_BeginPopup(menu.GetHandle());
    EXPECT_EQ(Menu_GetCurrentPopup(), menu.GetHandle());
    for (MenuHandle level : {menu.GetHandle(), sub->GetHandle(), subsub->GetHandle()})
        for (int32_t i = 0; i < Menu_GetItemCount(level); ++i)
            EXPECT_EQ(ItemFlags(level, uint32_t(i)) & kMfOwnerDraw, kMfOwnerDraw) << level << ":" << i;
    Menu_BeginPopup(0);
}

using MenuMeasure = SkinnedHost;

TEST_F(MenuMeasure, SeparatorsAndItemsTakeTheirSizes)
{
    CPopupMenu menu;
    menu.AppendItem(10, u"&Open\tCtrl+O");
    menu.AppendSeparator();
    menu.AppendItem(11, u"Wide item text");

    MenuMeasureRequest before;
    before.itemId = 10;
    // Closes whatever popup might be current, so the refusal below does not depend on which test
    // ran before.
    Menu_BeginPopup(0);
    EXPECT_FALSE(Menu_MeasureItem(before));  // no popup open yet
    Menu_BeginPopup(menu.GetHandle());

    MenuMeasureRequest notMenu;
    notMenu.ctlType = 4;
    EXPECT_FALSE(Menu_MeasureItem(notMenu));

    MenuMeasureRequest separator;  // separators have command id 0
    separator.itemId = 0;
    ASSERT_TRUE(Menu_MeasureItem(separator));
    EXPECT_EQ(separator.itemWidth, 2u);
    EXPECT_EQ(separator.itemHeight, 4u);

    for (uint32_t id : {10u, 11u}) {
        const std::u16string text = Menu_GetItemText(id, menu.GetHandle());
        const CPointV size = Draw_MeasureTextFont(GIDX_GetFont(kMenuFontIndex), text.c_str(), true, 8);
        ASSERT_GT(size.x, 0);
        MenuMeasureRequest item;
        item.itemId = id;
        ASSERT_TRUE(Menu_MeasureItem(item));
        // The drawing test below uses two columns of text height + 12 before the text; they
        // account for 2 * size.y + 24 of this width, leaving 4 over. A text of 60 by 14 would give
        // 60 + 28 + 28 = 116 wide and 14 + 12 = 26 high.
        EXPECT_EQ(item.itemWidth, uint32_t(size.x + 2 * size.y + 28)) << id;
        EXPECT_EQ(item.itemHeight, uint32_t(size.y + 12)) << id;
    }
    Menu_BeginPopup(0);
}

TEST(MenuKey, F11PostsOncePerKeyDownWhileTheMenuLoopRuns)
{
    ProbeLog log;
    Host host(log, WinRect{0, 0, 100, 100});
    const WindowId oldMain = Post_GetMainWindow();
    // The F11 message is posted to the main window, so the host has to stand in for it while its
    // messages are counted.
    Post_SetMainWindow(host.window);

    struct Case {
        const char* what;
        bool inLoop;
        uint32_t key;
        bool down;
        int posted;
    };
    const Case cases[] = {
        {"outside the loop", false, kVkF11, true, 0},
        {"pressed", true, kVkF11, true, 1},
        {"released", true, kVkF11, false, 0},
        {"another key", true, kVkMenu, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.inLoop) Win_SendMessage(host.window, kMsgEnterMenuLoop, 0, 0);
        // The hook follows the enter and exit messages of the menu loop. MenuKeyHook_Proc is
        // called directly in every row, so the first one shows that it posts nothing while the
        // hook is not installed.
        EXPECT_EQ(MenuKeyHook_IsInstalled(), c.inLoop);
        // The host's count runs on across the rows, hence the difference; the posted message
        // arrives only once Pump has run.
        const int before = host.Count(kMsgMenuKeyF11);
        MenuKeyHook_Proc(c.key, c.down);
        Pump();
        EXPECT_EQ(host.Count(kMsgMenuKeyF11) - before, c.posted);
        if (c.inLoop) Win_SendMessage(host.window, kMsgExitMenuLoop, 0, 0);
        EXPECT_FALSE(MenuKeyHook_IsInstalled());
    }
    EXPECT_TRUE(host.Handled(kMsgMenuKeyF11));
    Post_SetMainWindow(oldMain);
}

namespace {

// The sink's lambdas capture nothing, so the prompt ids they hear are collected in a global that
// has to be cleared before each drawing.
std::vector<int32_t> g_menuPrompts;

const GrobPromptSink kMenuPromptSink{
    [](const CGrob*, int32_t) {},
    [](const CGrob*) {},
    [](int32_t) { return CStr(); },
    [](int32_t id) { g_menuPrompts.push_back(id); },
};

// Swaps red and blue and drops alpha, so that bitmap pixels compare with DrawColour values, which
// hold red in the low byte: 0xFF112233 becomes 0x332211.
DrawColour PixelAt(const CDrawDC& dc, int32_t x, int32_t y)
{
    const uint32_t argb = DrawBitmap_GetPixel(dc.GetSelectedBitmap(), x, y);
    return (argb >> 16 & 0xFF) | (argb & 0xFF00) | (argb & 0xFF) << 16;
}

}  // namespace

using MenuDraw = SkinnedHost;

TEST_F(MenuDraw, ItemsDrawInTheSkinAndReportTheirPrompts)
{
    CPopupMenu menu;
    menu.AppendItem(40006, u"&Cut\tCtrl+X");
    menu.AppendItem(1, u"Plain");
    menu.AppendSeparator();
    menu.AppendItem(2, u"Checked");
    menu.AppendItem(3, u"Greyed");
    menu.CheckItem(2, true);
    menu.EnableItem(3, false);
    Menu_BeginPopup(menu.GetHandle());

    const int32_t width = 200, rowHeight = 26;
    CDrawDC dc;
    dc.CreateCompatible(nullptr);
    dc.ResizeBitmap(rowHeight * 5, width);
    Draw_FillRect(0xFFFFFF, dc, CRectV(0, 0, width, rowHeight * 5));

    const GrobPromptSink* oldSink = Grob_GetPromptSink();
    Grob_SetPromptSink(&kMenuPromptSink);
    g_menuPrompts.clear();
    struct Row {
        uint32_t id;
        uint32_t state;
        std::vector<int32_t> prompts;  // what the sink hears while it draws
    };
    // Listed in menu order, because the loop uses the index both as item position and as row on
    // the bitmap. The state is handed over in the request rather than read from the menu.
    const Row rows[] = {
        {40006, kOdsSelected, {173}},
        {1, 0, {}},
        {0, 0, {}},
        {2, kOdsChecked, {}},
        {3, kOdsGrayed, {}},
    };
    for (int32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        MenuDrawRequest request;
        request.itemId = rows[i].id;
        request.itemState = rows[i].state;
        request.menu = menu.GetHandle();
        request.dc = &dc;
        request.rect = CRectV(0, i * rowHeight, width, (i + 1) * rowHeight);
        MenuItemInfo info;
        ASSERT_TRUE(Menu_GetItem(menu.GetHandle(), uint32_t(i), true, info));
        request.itemData = info.data;
        g_menuPrompts.clear();
        ASSERT_TRUE(Menu_DrawItem(request));
        EXPECT_EQ(g_menuPrompts, rows[i].prompts);
    }
    // The same command drawn without the highlight clears the prompt.
    MenuDrawRequest plain;
    plain.itemId = 40006;
    plain.menu = menu.GetHandle();
    plain.dc = &dc;
    plain.rect = CRectV(0, 0, width, rowHeight);
    CDrawDC scratch;
    scratch.CreateCompatible(nullptr);
    scratch.ResizeBitmap(rowHeight, width);
    // Drawn on a bitmap of its own, so the highlighted first row in dc survives for the pixel
    // checks below.
    plain.dc = &scratch;
    g_menuPrompts.clear();
    ASSERT_TRUE(Menu_DrawItem(plain));
    EXPECT_EQ(g_menuPrompts, std::vector<int32_t>{0});
    Grob_SetPromptSink(oldSink);

    MenuDrawRequest notMenu;
    notMenu.ctlType = 4;
    notMenu.dc = &dc;
    EXPECT_FALSE(Menu_DrawItem(notMenu));

    // Highlight: frame, then the gradient inside it; other rows: the menu background.
    EXPECT_EQ(PixelAt(dc, 0, 0), GIDX_GetColour(kMenuColourFrame));
    EXPECT_EQ(PixelAt(dc, width - 1, rowHeight - 1), GIDX_GetColour(kMenuColourFrame));
    // One pixel inside the frame and at the far right, where the gradient is not covered by the
    // item's text.
    EXPECT_EQ(PixelAt(dc, width - 2, 1), GIDX_GetColour(kMenuColourHighFrom));
    // The gradient ends one step short of its far colour.
    const DrawColour last = PixelAt(dc, width - 2, rowHeight - 2), to = GIDX_GetColour(kMenuColourHighTo);
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(int(last >> shift & 0xFF), int(to >> shift & 0xFF), 12) << shift;
    EXPECT_EQ(PixelAt(dc, width - 1, rowHeight + 1), GIDX_GetColour(kMenuColourBack));
    // The icon of the listed command sits in the icon column; the plain row has none.
    const int32_t h = Draw_MeasureTextFont(GIDX_GetFont(kMenuFontIndex), u"Plain", true, 8).y;
    const int32_t column = h + 12;
    // Counts the pixels that differ from the background; right and bottom are exclusive.
    auto countOff = [&](int32_t left, int32_t top, int32_t right, int32_t bottom, DrawColour back) {
        int n = 0;
        for (int32_t y = top; y < bottom; ++y)
            for (int32_t x = left; x < right; ++x) n += PixelAt(dc, x, y) != back;
        return n;
    };
    EXPECT_EQ(countOff(0, rowHeight, column, 2 * rowHeight, GIDX_GetColour(kMenuColourBack)), 0);
    // The check mark: in the check column of its row, not in the icon column.
    const DrawColour back = GIDX_GetColour(kMenuColourBack);
    // Row 3 runs from y = 78 to 104. The 4 pixels taken off each side leave y = 82 to 100, so what
    // is counted is the mark itself and not something at the cell's edge.
    EXPECT_GT(countOff(column + 4, 3 * rowHeight + 4, 2 * column - 4, 4 * rowHeight - 4, back), 0);
    EXPECT_EQ(countOff(0, 3 * rowHeight, column, 4 * rowHeight, back), 0);
    // Text lies in the text area only.
    EXPECT_GT(countOff(2 * column, rowHeight, width, 2 * rowHeight, back), 0);
    EXPECT_EQ(countOff(column, rowHeight, 2 * column, 2 * rowHeight, back), 0);

    const std::filesystem::path dir = VELMOR_TEST_OUTPUT_DIR;
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(DrawBitmap_SavePng(dc.GetSelectedBitmap(), (dir / "popup-menu.png").string()));
    Menu_BeginPopup(0);
}
