// The tab strip in a host window: widths and truncation, selection, removal, the close
// box and button, dragging, flashing and the paste hook.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "RectCompare.h"
#include "SkinnedHost.h"
#include "TestHome.h"
#include "toolkit/draw/DrawHelpers.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobTabs.h"
#include "mixdoc/Clipboard.h"
#include "platform/clipboard/ClipboardText.h"
#include "platform/window/WinMessages.h"
#include "toolkit/MenuTracker.h"

using namespace velmor;
using namespace velmor::test;

namespace {

// Stands as the parent of the tabs and keeps each notification as a (code, param) pair in order of
// arrival, so a test can check which command was sent and for which tab.
struct Owner : CGrob {
    explicit Owner(CGrob* parent) : CGrob(parent, false) { SetPlacement(CRectV(0, 0, 340, 220)); }
    void OnChildNotify(CGrob*, int32_t code, int32_t param) override { notes.emplace_back(code, param); }
    std::vector<std::pair<int32_t, int32_t>> notes;
};

struct SelRecorder : CGrobTabsListener {
    void OnTabSelChange(int32_t previous, int32_t current) override { calls.emplace_back(previous, current); }
    std::vector<std::pair<int32_t, int32_t>> calls;
};

CStr Repeat(char16_t c, int n)
{
    CStr s;
    for (int i = 0; i < n; ++i) s += c;
    return s;
}

// The declaration order matters: owner and sel are built before tabs, which takes the one as its
// parent and the other as its listener, and they outlive it, since members are destroyed in
// reverse.
class Tabs : public SkinnedHost {
public:
    Tabs() { tabs.SetSelectionListener(&sel); }
    // A tab whose natural width is width, without icon or close boxes.
    CStr CaptionFor(int32_t width)
    {
        // Adds one character at a time until the measured text plus 3 + 8 pixels reaches the
        // wanted width. The result can overshoot by less than one character, and is an empty
        // string when 399 characters are still too narrow.
        for (int n = 1; n < 400; ++n) {
            CStr s = Repeat(u'x', n);
            if (Draw_MeasureTextFont(GIDX_GetFont(5), s.GetString(), true, 8).x + 3 + 8 >= width) return s;
        }
        return CStr();
    }
    Owner owner{&root};
    SelRecorder sel;
    CGrobTabs tabs{&owner, true, true, 0};
};




}  // namespace

TEST_F(Tabs, WidthsAndTruncation)
{
    struct Case {
        bool icon, closeBoxes;
        int32_t width;
    };
    // The caption alone measures 800 pixels or more, so its part of the width is capped: 508
    // without extras, 20 more for the icon and 20 more for the close box.
    const Case cases[] = {{false, false, 508}, {true, false, 528}, {true, true, 548}};
    for (const Case& c : cases) {
        CGrobTabs strip(&root, false, c.closeBoxes, 0);
        strip.SetPlacement(CRectV(0, 0, 2000, 40));
        strip.AddTab();
        strip.SetTabCaption(0, Repeat(u'W', 300));
        ASSERT_GE(strip.GetTab(0)->captionSize.x, 800);
        if (c.icon) strip.SetTabIcons(1, 0, 0);
        EXPECT_EQ(strip.GetTab(0)->rect.Width(), c.width);
        // The cap on long captions does not count as truncation; the flag is for tabs squeezed by
        // a strip that is too small, as in the second half of the test.
        EXPECT_FALSE(strip.GetTab(0)->truncated);
    }

    CGrobTabs strip(&root, false, false, 0);
    strip.SetPlacement(CRectV(0, 0, 600, 40));
    CStr caption = CaptionFor(200);
    // Five tabs of about 200 pixels want 1000 in a strip of 600, so all shrink alike: 5 * 119 =
    // 595, which runs from the margin at 2 to 597.
    for (int i = 0; i < 5; ++i) strip.SetTabCaption(strip.AddTab(), caption);
    int32_t left = strip.GetTab(0)->rect.left;
    EXPECT_EQ(left, 2);
    for (int i = 0; i < 5; ++i) {
        const CGrobTabItem* tab = strip.GetTab(i);
        EXPECT_EQ(tab->rect.Width(), 119);
        EXPECT_EQ(tab->rect.left, left);  // edge to edge
        EXPECT_TRUE(tab->truncated);
        left = tab->rect.right;
    }
}

TEST_F(Tabs, SelectionAndRemoval)
{
    EXPECT_EQ(tabs.GetSelected(), -1);
    tabs.SetPlacement(CRectV(0, 0, 340, 100));
    EXPECT_EQ(tabs.AddTab(), 0);
    EXPECT_EQ(tabs.GetSelected(), 0);
    EXPECT_EQ(Narrow(tabs.GetTabCaption(0)), "    ");
    EXPECT_TRUE(sel.calls.empty());
    for (int i = 1; i < 5; ++i) tabs.AddTab();
    EXPECT_EQ(tabs.GetSelected(), 4);  // each new tab is selected

    struct Case {
        int32_t select, expected;
    };
    // Indexes outside the strip are clamped: with five tabs, -3 selects 0 and 99 selects 4. Each
    // of the three changes the selection, so the listener hears each exactly once.
    for (const Case& c : {Case{-3, 0}, Case{99, 4}, Case{2, 2}}) {
        sel.calls.clear();
        tabs.Select(c.select, true);
        EXPECT_EQ(tabs.GetSelected(), c.expected);
        ASSERT_EQ(sel.calls.size(), 1u);
        EXPECT_EQ(sel.calls[0].second, c.expected);
    }
    sel.calls.clear();
    tabs.Select(2, true);  // already selected
    EXPECT_TRUE(sel.calls.empty());

    for (int i = 0; i < 5; ++i) tabs.SetTabTitle(i, CStr(std::to_string(i).c_str()));
    tabs.RemoveTab(2);  // the selected middle one: its right neighbour follows
    EXPECT_EQ(tabs.GetSelected(), 2);
    // Removing index 2 from 0 1 2 3 4 leaves 0 1 3 4; the selected index stays 2 and now means the
    // tab titled 3.
    EXPECT_EQ(Narrow(tabs.GetTabTitle(2)), "3");
    tabs.Select(3, false);
    tabs.RemoveTab(3);  // the selected last one: the new last
    EXPECT_EQ(tabs.GetSelected(), 2);
    tabs.RemoveTab(7);  // out of range
    EXPECT_EQ(tabs.GetCount(), 3);
    // Three tabs are left, with the last selected, so the step forward goes from 2 to 0 and the
    // step back from 0 to 2.
    tabs.SelectAdjacent(true);
    EXPECT_EQ(tabs.GetSelected(), 0);  // wraps
    tabs.SelectAdjacent(false);
    EXPECT_EQ(tabs.GetSelected(), 2);
    tabs.RemoveTab(0);
    tabs.RemoveTab(0);
    tabs.RemoveTab(0);  // the only one
    EXPECT_EQ(tabs.GetSelected(), -1);
    // Nothing since the last clear reached the listener: not the select with false, the removals
    // nor the steps to a neighbour. Code that follows the selection must not count on a call
    // there.
    EXPECT_TRUE(sel.calls.empty());
    EXPECT_EQ(Narrow(tabs.GetTabCaption(0)), "");
    EXPECT_EQ(tabs.GetTabData(0), nullptr);
}

TEST_F(Tabs, CloseButtonAndPages)
{
    tabs.SetPlacement(CRectV(0, 0, 340, 100));
    EXPECT_FALSE(tabs.GetCloseButton()->IsVisible());  // no tabs
    tabs.AddTab();
    EXPECT_TRUE(tabs.GetCloseButton()->IsVisible());
    EXPECT_EQ(tabs.GetCloseButton()->GetRect(), CRectV(314, 0, 340, 26));
    tabs.SetPlacement(CRectV(0, 0, 26, 100));
    EXPECT_FALSE(tabs.GetCloseButton()->IsVisible());
    tabs.SetPlacement(CRectV(0, 0, 340, 100));

    CGrob page1(nullptr, false), page2(nullptr, false);
    tabs.SetTabPage(0, &page1, 11);
    tabs.SetTabPage(tabs.AddTab(), &page2, 22);
    EXPECT_EQ(page2.GetRect(), tabs.GetPageArea());
    EXPECT_TRUE(page2.IsVisible());
    EXPECT_FALSE(page1.IsVisible());
    EXPECT_EQ(tabs.GetPageArea().top, tabs.GetBarRect().bottom);
    EXPECT_EQ(tabs.GetTabExtra(1), 22);

    CRectV button = tabs.GetCloseButton()->GetRect();
    // The middle of the 26 × 26 button. Its close command names the selected tab, 1, in the
    // parameter.
    Click(button.left + 13, button.top + 13);
    ASSERT_EQ(owner.notes.size(), 1u);
    EXPECT_EQ(owner.notes[0], std::make_pair(kTabCmdClose, 1));
    // The pages live on the stack of the test and end before the fixture's tree does, so they are
    // taken out of the tabs and left without a parent first.
    tabs.RemoveAll();
    page1.SetParent(nullptr);
    page2.SetParent(nullptr);
}

TEST_F(Tabs, MouseSelectsClosesAndShowsTooltips)
{
    tabs.SetPlacement(CRectV(0, 0, 300, 100));
    for (int i = 0; i < 2; ++i) tabs.SetTabCaption(tabs.AddTab(), u"Tab");
    tabs.SetTabTitle(0, u"First title");
    sel.calls.clear();
    CRectV tab0 = tabs.GetTab(0)->rect;
    Click(tab0.left + 5, tab0.top + 5);
    EXPECT_EQ(tabs.GetSelected(), 0);
    ASSERT_EQ(sel.calls.size(), 1u);
    EXPECT_EQ(sel.calls[0], std::make_pair(1, 0));

    // The handler is called directly, because it answers in the event itself, and an injected
    // message would not hand the tooltip text back to the test.
    CGrobMouseEvent move;
    move.clientPoint = CPointV(tab0.left + 5, tab0.top + 5);
    tabs.OnMouseMove(move);
    EXPECT_EQ(Narrow(move.tooltipText), "First title");
    EXPECT_EQ(tabs.GetTab(0)->closeIcon, CGrobTabs::kCloseHover);
    CRectV box = tabs.GetTab(0)->closeBox;
    EXPECT_EQ(box.Width(), 20);
    move.clientPoint = CPointV(box.left + 5, box.top + 5);
    move.tooltipText = CStr();
    tabs.OnMouseMove(move);
    EXPECT_EQ(Narrow(move.tooltipText), "Close");
    EXPECT_EQ(tabs.GetTab(0)->closeIcon, CGrobTabs::kCloseBoxHover);

    // A close-box press released elsewhere closes nothing; released on the box it closes.
    Mouse(WinMouseAction::Press, box.left + 5, box.top + 5, kKeyStateLButton, WinMouseButton::Left);
    Mouse(WinMouseAction::Release, tab0.left + 3, tab0.top + 5, 0, WinMouseButton::Left);
    EXPECT_TRUE(owner.notes.empty());
    Click(box.left + 5, box.top + 5);
    ASSERT_EQ(owner.notes.size(), 1u);
    EXPECT_EQ(owner.notes[0], std::make_pair(kTabCmdClose, 0));
    Mouse(WinMouseAction::Move, box.left + 5, box.top + 5, 0);
    WinInject_Leave(host.window);
    Pump();
    EXPECT_EQ(tabs.GetHotTab(), -1);
    EXPECT_EQ(tabs.GetTab(0)->closeIcon, 0);
}

TEST_F(Tabs, DraggingANarrowTabOverAWideOne)
{
    CGrobTabs strip(&owner, false, false, 0);
    strip.SetPlacement(CRectV(0, 0, 340, 60));
    strip.EnableTabDrag();
    strip.SetTabCaption(strip.AddTab(), u"N");
    strip.SetTabCaption(strip.AddTab(), CaptionFor(200));
    strip.SetTabName(0, u"narrow");
    // Both rectangles are copied before the drag, since a swap moves the tabs while the pointer
    // positions below refer to the old layout.
    CRectV narrow = strip.GetTab(0)->rect;
    CRectV wide = strip.GetTab(1)->rect;
    int32_t y = narrow.top + 5;
    Mouse(WinMouseAction::Press, narrow.left + 3, y, kKeyStateLButton, WinMouseButton::Left);
    Mouse(WinMouseAction::Move, narrow.left + 6, y, kKeyStateLButton);
    EXPECT_FALSE(strip.IsDragging());  // not more than 5 pixels yet
    // Far enough to drag, but after a swap the narrow tab would lie at the right end of the pair,
    // away from the pointer, and the pointer would be over the wide tab.
    Mouse(WinMouseAction::Move, wide.left + 10, y, kKeyStateLButton);
    EXPECT_TRUE(strip.IsDragging());
    EXPECT_EQ(Narrow(strip.GetTabName(0)), "narrow");  // outside its new place: no swap
    // Five pixels inside the right end, where the narrow tab lies once swapped, so now the order
    // changes.
    Mouse(WinMouseAction::Move, wide.right - 5, y, kKeyStateLButton);
    EXPECT_EQ(Narrow(strip.GetTabName(1)), "narrow");
    EXPECT_EQ(strip.GetTab(1)->rect.right, wide.right);
    Mouse(WinMouseAction::Release, wide.right - 5, y, 0, WinMouseButton::Left);
    EXPECT_FALSE(strip.IsDragging());
    EXPECT_EQ(root.GetCapture(), nullptr);
}

TEST_F(Tabs, FlashingFollowsTheBlinkDivider)
{
    tabs.SetPlacement(CRectV(0, 0, 300, 100));
    tabs.AddTab();
    tabs.AddTab();
    tabs.SetTabIcons(1, 0, 0);
    tabs.SetTabFlashing(0, true);
    std::vector<int32_t> phases;
    for (int i = 0; i < 4; ++i) {
        // 75 steps of 10 ms are 750 ms, after which the flashing tab is in its other phase: phases
        // 0 and 2 agree and phase 1 differs. The second tab does not flash and stays at 1.
        clock.Step(75);
        phases.push_back(tabs.GetTab(0)->flashPhase);
        EXPECT_EQ(tabs.GetTab(1)->flashPhase, 1);
    }
    EXPECT_NE(phases[0], phases[1]);
    EXPECT_EQ(phases[0], phases[2]);
    tabs.SetTabFlashing(0, false);
    clock.Step(150);
    EXPECT_EQ(tabs.GetTab(0)->flashPhase, 1);
}

TEST_F(Tabs, PaintsForAPerson)
{
    tabs.SetPlacement(CRectV(0, 0, 340, 120));
    tabs.SetTabCaption(tabs.AddTab(), u"Mix one");
    tabs.SetTabCaption(tabs.AddTab(), u"A second mix with a long name");
    tabs.SetTabIcons(1, 0, 1);
    tabs.SetTabCaption(tabs.AddTab(), u"Third");
    tabs.Select(1, false);
    CRectV t = tabs.GetTab(2)->rect;
    Mouse(WinMouseAction::Move, t.left + 4, t.top + 4, 0);
    SavePng("tab-strip.png");
    // The only automatic check: a pixel in the first tab differs from one far below the tabs, so
    // something was drawn.
    EXPECT_NE(Pixel(tabs.GetTab(0)->rect.left + 10, tabs.GetTab(0)->rect.top + 1), Pixel(1, 110));
}

namespace {

// A host that plays one step each time an open menu waits for input.
class MenuHost : public Host {
public:
    using Host::Host;
    // An open menu runs its own message loop inside the Pump that opened it, so the test can act
    // only from this idle message. With no step queued, Escape closes the menu, so the test does
    // not hang in it.
    intptr_t WindowProc(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        if (message == kMsgEnterIdle && wParam == kMsgfMenu) {
            if (steps.empty()) {
                WinInject_Key(this->window, kVkEscape, true, 0);
                WinInject_Key(this->window, kVkEscape, false, 0);
            } else {
                // Taken off the queue before it runs, since the step may cause another idle
                // message, which must get the next step and not this one again.
                auto step = std::move(steps.front());
                steps.pop_front();
                step();
            }
        }
        return Host::WindowProc(window, message, wParam, lParam);
    }
    std::deque<std::function<void()>> steps;
};

class TabMenu : public ::testing::Test {
public:
    TabMenu()
    {
        resources = Res_LoadModule(VELMOR_WENDRA);
        GIDX_Init(resources);
        host.root.OnWindowSize(CRectV(0, 0, 340, 220));
        tabs.SetPlacement(CRectV(0, 0, 340, 100));
        tabs.EnableContextMenu();
        WinInject_Activate(host.window);
        Pump();
    }
    ~TabMenu() override
    {
        // The hook is global to the program, so it must not stay set for the next test.
        Tabs_SetCanPasteHook(nullptr);
        GIDX_Kill();
        Res_FreeModule(resources);
    }
    // Opens the menu over the tab; the step sees the items and may choose one.
    int32_t OpenMenu(int32_t tab, int32_t choose)
    {
        int32_t items = 0;
        const WindowId hostWindow = host.window;
        // The step runs inside the Pump below, while items is still on the stack, so it may count
        // into it by reference.
        host.steps.push_back([&items, choose, hostWindow] {
            WinRect r;
            while (Menu_GetTrackItemRect(0, uint32_t(items), r)) ++items;
            // Index -1, or one past the last item, picks nothing, and Escape closes the menu;
            // otherwise the middle of the item is clicked in the menu's own window.
            if (choose >= 0 && Menu_GetTrackItemRect(0, uint32_t(choose), r)) {
                const WindowId window = Menu_GetTrackWindow(0);
                const int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
                WinInject_Mouse(window, WinMouseAction::Move, WinMouseButton::None, x, y, 0);
                WinInject_Mouse(window, WinMouseAction::Press, WinMouseButton::Left, x, y, kKeyStateLButton);
                WinInject_Mouse(window, WinMouseAction::Release, WinMouseButton::Left, x, y, 0);
            } else {
                WinInject_Key(hostWindow, kVkEscape, true, 0);
                WinInject_Key(hostWindow, kVkEscape, false, 0);
            }
        });
        CRectV t = tabs.GetTab(tab)->rect;
        WinInject_Mouse(host.window, WinMouseAction::Press, WinMouseButton::Right, t.left + 4, t.top + 4, kKeyStateRButton);
        WinInject_Mouse(host.window, WinMouseAction::Release, WinMouseButton::Right, t.left + 4, t.top + 4, 0);
        Pump();
        return items;
    }

    ResModule* resources = nullptr;
    TestClock clock;
    ProbeLog log;
    MenuHost host{log, WinRect{100, 50, 340, 220}};
    Owner owner{&host.root};
    CGrobTabs tabs{&owner, false, true, 0};
};

bool CanPasteToMix() { return Clipboard_CanPasteToMix(nullptr); }

}  // namespace

TEST_F(TabMenu, OffersPasteOnlyThroughTheHookWithSomethingToPaste)
{
    tabs.AddTab();
    EXPECT_EQ(OpenMenu(0, 0), 1);  // a single tab: Close only
    ASSERT_EQ(owner.notes.size(), 1u);
    EXPECT_EQ(owner.notes[0], std::make_pair(kTabCmdClose, 0));
    tabs.AddTab();

    CStrArray paths;
    paths.Add(CStr(TestHome().string().c_str()));  // a folder is something a mix can paste
    CUniqueId source;
    source.Generate();
    ASSERT_TRUE(Clipboard_CopyFiles(source, paths, false));
    EXPECT_EQ(OpenMenu(1, -1), 3);  // no hook: no paste
    Tabs_SetCanPasteHook(&CanPasteToMix);
    owner.notes.clear();
    EXPECT_EQ(OpenMenu(1, 4), 5);  // Close, Close All, Close All But This, separator, Paste
    ASSERT_EQ(owner.notes.size(), 1u);
    EXPECT_EQ(owner.notes[0], std::make_pair(kTabCmdPaste, 1));
    // Replaces the folder on the clipboard; the hook is still set but now answers no.
    ASSERT_TRUE(ClipText_Set("only text"));
    EXPECT_EQ(OpenMenu(0, -1), 3);  // nothing a mix can paste
    EXPECT_EQ(owner.notes.size(), 1u);
}
