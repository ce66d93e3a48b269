// Popup menus tracked on the offscreen platform: input is injected whenever the menu's
// loop waits (the owner's kMsgEnterIdle), so no test waits on a clock.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "GrobProbe.h"
#include "TestHostWindow.h"
#include "engine/display/Display.h"
#include "platform/input/KeyState.h"
#include "platform/resources/ResModule.h"
#include "platform/window/WinInject.h"
#include "platform/window/WinKeys.h"
#include "platform/window/WinMessages.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/GrobPromptSink.h"
#include "toolkit/MenuOwnerDraw.h"
#include "toolkit/MenuTracker.h"
#include "toolkit/PopupMenu.h"
#include "toolkit/draw/DrawHelpers.h"

using namespace velmor;
using namespace velmor::test;

namespace {

// A host whose procedure plays the next step of a script each time the menu waits.
class ScriptHost : public Host {
public:
    using Host::Host;
    // Plays one step for each kMsgEnterIdle that comes with kMsgfMenu, then passes the message on
    // to Host::WindowProc like any other. A test splits its input over steps wherever the menu
    // must have dealt with one event before the next is sent or its effect is read.
    intptr_t WindowProc(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        if (message == kMsgEnterIdle && wParam == kMsgfMenu) {
            ++idles;
            if (steps.empty()) {
                // A script that ran out must not leave the test waiting.
                ranOut = true;
                // One Escape closes one level, so with a submenu open this branch runs again at
                // the next wait. ranOut is not cleared afterwards, which lets Track() fail the
                // test even when the menu returns the expected value.
                WinInject_Key(this->window, kVkEscape, true, 0);
                WinInject_Key(this->window, kVkEscape, false, 0);
            } else {
                // The step leaves the queue before it runs, so a step that queues another one, or
                // that leads back into this procedure, finds the queue already advanced and is not
                // played twice.
                auto step = std::move(steps.front());
                steps.pop_front();
                step();
            }
        }
        return Host::WindowProc(window, message, wParam, lParam);
    }
    // The owner's messages of the menu loop, in order.
    std::vector<uint32_t> MenuMessages() const
    {
        std::vector<uint32_t> out;
        // Filters what the host has recorded since messages was last cleared. A test that tracks
        // several menus and wants the messages of one run has to clear the list first, as the key
        // cases do.
        for (const auto& [message, handled] : messages)
            if (message == kMsgEnterMenuLoop || message == kMsgExitMenuLoop || message == kMsgInitMenu ||
                message == kMsgInitMenuPopup)
                out.push_back(message);
        return out;
    }

    std::deque<std::function<void()>> steps;
    int idles = 0;
    bool ranOut = false;
};

// A global, because the lambdas of kPromptSink capture nothing and have no other way to hand their
// ids over. The MenuTrack constructor empties it, and steps empty it again to see the prompts of a
// single move.
std::vector<int32_t> g_prompts;
const GrobPromptSink kPromptSink{
    [](const CGrob*, int32_t) {},
    [](const CGrob*) {},
    [](int32_t) { return CStr(); },
    [](int32_t id) { g_prompts.push_back(id); },
};

// Tracks one sample menu over a scripted owner. Positions and ids differ: position 0 is id 10, 1
// is id 11, 2 the separator, 3 the greyed id 12, 4 the submenu and 5 the checked id 40007. In the
// submenu, position 0 is id 20 and 1 is id 40006. Hover and Click take positions, while Track()
// returns ids.
class MenuTrack : public ::testing::Test {
public:
    MenuTrack()
    {
        // The module has to be loaded before GIDX_Init, which takes it. The destructor goes the
        // other way round and frees the module last.
        resources = Res_LoadModule(VELMOR_WENDRA);
        GIDX_Init(resources);
        // The probe gets the tree's focus and the host becomes active before a menu opens, so a
        // test can tell that neither has moved while the menu ran. Pump delivers the activation
        // messages now rather than in the menu's loop.
        focus.SetFocus();
        WinInject_Activate(host.window);
        Pump();
        oldSink = Grob_GetPromptSink();
        Grob_SetPromptSink(&kPromptSink);
        g_prompts.clear();
        menu.AppendItem(10, u"&Open\tCtrl+O");
        menu.AppendItem(11, u"&Save");
        menu.AppendSeparator();
        menu.AppendItem(12, u"Greyed");
        menu.EnableItem(12, false);
        // The returned wrapper is kept in sub, through which the submenu gets its items.
        sub = menu.AppendSubMenu(0, u"&More");
        sub->AppendItem(20, u"First");
        sub->AppendItem(40006, u"Cut");
        menu.AppendItem(40006 + 1, u"&Checked");
        menu.CheckItem(40007, true);
    }
    ~MenuTrack() override
    {
        Grob_SetPromptSink(oldSink);
        GIDX_Kill();
        Res_FreeModule(resources);
    }

    // Client point in the middle of an item of an open level.
    static WinPoint Centre(int32_t level, uint32_t position)
    {
        // The point is in client coordinates of that level's popup, which is what WinInject_Mouse
        // is given with the popup's window. An item from 2 to 102 across gives x = 52. A level
        // that is not open fails the expectation here rather than at the later click.
        WinRect r;
        EXPECT_TRUE(Menu_GetTrackItemRect(level, position, r)) << level << ":" << position;
        return WinPoint{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    static void Hover(int32_t level, uint32_t position)
    {
        // A move without a button: it changes the highlight and may open or close a submenu, but
        // chooses nothing.
        const WinPoint p = Centre(level, position);
        WinInject_Mouse(Menu_GetTrackWindow(level), WinMouseAction::Move, WinMouseButton::None, p.x, p.y, 0);
    }
    static void Click(int32_t level, uint32_t position, WinMouseButton button = WinMouseButton::Left)
    {
        const WindowId window = Menu_GetTrackWindow(level);
        const WinPoint p = Centre(level, position);
        // The key state sent with the press names the button that is down. The release passes 0,
        // because by then no button is held.
        const uint32_t held = button == WinMouseButton::Left ? kKeyStateLButton : kKeyStateRButton;
        WinInject_Mouse(window, WinMouseAction::Move, WinMouseButton::None, p.x, p.y, 0);
        WinInject_Mouse(window, WinMouseAction::Press, button, p.x, p.y, held);
        WinInject_Mouse(window, WinMouseAction::Release, button, p.x, p.y, 0);
    }
    void Key(uint32_t vk, std::string_view text = {})
    {
        // Keys go to the owner's window and not to the popup, since the owner keeps the focus
        // while the menu is open. The text belongs to the press; the release carries none.
        WinInject_Key(host.window, vk, true, 0, text);
        WinInject_Key(host.window, vk, false, 0);
    }
    int32_t Track(uint32_t flags = kTpmReturnCmd | kTpmRightButton)
    {
        // With kTpmReturnCmd the result is the chosen id, or 0 when nothing was chosen; without
        // it, a choice gives 1. Steps have to be queued before this call, because it returns when
        // the menu has ended. The default flags let the right button choose as well.
        const int32_t chosen = int32_t(Menu_Track(menu.GetHandle(), flags, 150, 90, host.window));
        EXPECT_FALSE(host.ranOut) << "the script ended before the menu did";
        EXPECT_EQ(Menu_GetTrackWindow(0), 0u);
        return chosen;
    }

    ResModule* resources = nullptr;
    TestClock clock;
    // Members are built in this order, and the later ones need the earlier: host and focus take
    // log, and focus takes host.root as its parent.
    ProbeLog log;
    ScriptHost host{log, WinRect{100, 50, 440, 270}};
    Probe focus{&host.root, "focus", log};
    const GrobPromptSink* oldSink = nullptr;
    CPopupMenu menu;
    // Declared after menu, so the submenu's wrapper is destroyed before the menu it was appended
    // to.
    std::unique_ptr<CPopupMenu> sub;
};

// DrawColour keeps red in the low byte and blue in the third, while Win_GetPixel returns ARGB. Red
// and blue therefore change places and alpha is set to full: 0x00336699 becomes 0xFF996633.
uint32_t Argb(DrawColour c) { return 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF); }

}  // namespace

TEST_F(MenuTrack, ClickChoosesAnItemAndTheOwnerKeepsTheFocus)
{
    // The step stores what it sees in locals and the checks follow after Track(), when the popup
    // is gone. The locals outlive the step because Track() returns before they go out of scope.
    WindowId popup = 0;
    bool shown = false, activated = true;
    host.steps.push_back([&] {
        popup = Menu_GetTrackWindow(0);
        shown = Win_IsVisible(popup);
        activated = Win_GetActive() == popup || Win_GetFocus() == popup;
        Click(0, 1);
    });
    EXPECT_EQ(Track(), 11);
    EXPECT_TRUE(shown);
    EXPECT_FALSE(activated);
    EXPECT_FALSE(Win_IsVisible(popup)) << "the popup went with the menu";
    EXPECT_EQ(Win_GetFocus(), host.window);
    EXPECT_EQ(host.root.GetHost()->focus, &focus);
    EXPECT_EQ(host.MenuMessages(),
              (std::vector<uint32_t>{kMsgEnterMenuLoop, kMsgInitMenu, kMsgInitMenuPopup, kMsgExitMenuLoop}));
    // Five entries and the separator make six. The submenu's two items do not count, as it was not
    // opened in this run.
    EXPECT_EQ(host.Count(kMsgMeasureItem), 6) << "every item measured once";
    EXPECT_TRUE(host.Handled(kMsgDrawItem));
    EXPECT_FALSE(MenuKeyHook_IsInstalled());
    EXPECT_EQ(g_prompts.back(), 0) << "the prompt goes when the menu does";
    // Without kTpmReturnCmd the command reaches the owner as kMsgCommand.
    host.steps.push_back([] { Click(0, 0); });
    // Position 0 holds id 10, but without kTpmReturnCmd the result is just 1 for success. The
    // command itself is posted: the count is taken before Pump and has grown by one after it.
    EXPECT_EQ(Track(kTpmRightButton), 1);
    const int commands = host.Count(kMsgCommand);
    Pump();
    EXPECT_EQ(host.Count(kMsgCommand), commands + 1);
}

TEST_F(MenuTrack, DismissalsReturnNothing)
{
    struct Case {
        const char* what;
        std::function<void(MenuTrack&)> step;
    };
    const Case cases[] = {
        {"escape", [](MenuTrack& t) { t.Key(kVkEscape); }},
        {"click outside",
         [](MenuTrack& t) {
             // Client point 5,5 is near the owner's top-left corner, away from the popup that
             // Track() opens at 150,90.
             WinInject_Mouse(t.host.window, WinMouseAction::Press, WinMouseButton::Left, 5, 5, kKeyStateLButton);
             WinInject_Mouse(t.host.window, WinMouseAction::Release, WinMouseButton::Left, 5, 5, 0);
         }},
        {"activation lost", [](MenuTrack&) { WinInject_Activate(0); }},
        {"greyed and separator clicked, then escape",
         [](MenuTrack& t) {
             // Neither the greyed item nor the separator may end the menu. Escape is queued from
             // inside the step, so it is played at a further wait, which comes only if the menu
             // has survived both clicks.
             Click(0, 3);
             Click(0, 2);
             t.host.steps.push_back([&t] { t.Key(kVkEscape); });
         }},
        {"right click without the right-button flag, then escape",
         [](MenuTrack& t) {
             // The same click would choose id 10 under Track()'s default flags. This test passes
             // kTpmReturnCmd alone, so the menu has to stay open until the queued Escape.
             Click(0, 0, WinMouseButton::Right);
             t.host.steps.push_back([&t] { t.Key(kVkEscape); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case that takes the activation away leaves the host inactive, so it is activated
        // again before the next menu.
        WinInject_Activate(host.window);
        Pump();
        const int clicksBefore = host.Count(kMsgLButtonDown);
        host.steps.push_back([&] { c.step(*this); });
        EXPECT_EQ(Track(kTpmReturnCmd), 0);
        // The press that dismissed the menu arrives during this Pump. The comparison below adds 1
        // for that case and 0 for the others.
        Pump();
        // A press in the program's own window ends the menu and then reaches that window.
        EXPECT_EQ(host.Count(kMsgLButtonDown), clicksBefore + (std::string(c.what) == "click outside"))
            << "only the dismissing press reaches the window";
    }
}

TEST_F(MenuTrack, QuitEndsTheMenuAndStaysForTheOuterLoop)
{
    // The menu loop has to end on the quit message and still leave it to be fetched. WinMsg_Get
    // then returns 0, its answer for a quit, with the exit code 7 in wParam.
    host.steps.push_back([] { WinMsg_PostQuit(7); });
    EXPECT_EQ(Track(), 0);
    PostedMessage message;
    ASSERT_EQ(WinMsg_Get(message), 0);
    EXPECT_EQ(message.wParam, 7u);
}

TEST_F(MenuTrack, KeysMoveOpenSubmenusAndChoose)
{
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, const char*>> keys;
        int32_t chosen;
        long popups;  // menus opened, the menu itself included
    };
    // Nothing is highlighted at first, so Down goes to position 0 and Up to position 5. Down three
    // times goes 0, 1, 4, past the separator and the greyed item, and Up from 4 returns to 1, id
    // 11. End and Up reach the submenu at 4. Opened by key, it starts on its first item, so one
    // Down reaches id 40006.
    const Case cases[] = {
        {"down twice", {{kVkDown, ""}, {kVkDown, ""}, {kVkReturn, ""}}, 11, 1},
        {"greyed and separator skipped", {{kVkDown, ""}, {kVkDown, ""}, {kVkDown, ""}, {kVkUp, ""}, {kVkReturn, ""}}, 11, 1},
        {"up wraps to the last", {{kVkUp, ""}, {kVkReturn, ""}}, 40007, 1},
        {"right opens the submenu", {{kVkEnd, ""}, {kVkUp, ""}, {kVkRight, ""}, {kVkDown, ""}, {kVkReturn, ""}}, 40006, 2},
        {"left closes it again",
         {{kVkEnd, ""}, {kVkUp, ""}, {kVkRight, ""}, {kVkLeft, ""}, {kVkUp, ""}, {kVkReturn, ""}}, 11, 2},
        {"escape closes one level",
         {{kVkEnd, ""}, {kVkUp, ""}, {kVkReturn, ""}, {kVkEscape, ""}, {kVkHome, ""}, {kVkReturn, ""}}, 10, 2},
        {"mnemonic", {{0x53, "s"}}, 11, 1},
        {"mnemonic of a submenu", {{0x4D, "m"}, {kVkReturn, ""}}, 20, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A key is a step of its own, so the menu handles one before the next is sent. The lambda
        // copies vk and text instead of referring to the loop's bindings, which are gone by the
        // time it runs.
        for (const auto& [vk, text] : c.keys)
            host.steps.push_back([this, vk = vk, text = std::string(text)] { Key(vk, text); });
        // The host serves all cases of the loop, so old messages would spoil the count of opened
        // popups.
        host.messages.clear();
        EXPECT_EQ(Track(), c.chosen);
        // Together with the ranOut check in Track(), this shows that the menu ended on the last
        // key of the script, neither sooner nor later.
        EXPECT_TRUE(host.steps.empty());
        const std::vector<uint32_t> seen = host.MenuMessages();
        EXPECT_EQ(std::count(seen.begin(), seen.end(), kMsgInitMenuPopup), c.popups);
    }
}

TEST_F(MenuTrack, HoverOpensSubmenusAndClicksChooseInThem)
{
    std::vector<int32_t> promptsOnHover;
    host.steps.push_back([] { Hover(0, 4); });
    host.steps.push_back([&] {
        // ASSERT_NE leaves just this lambda when it fails. The remaining steps are still played,
        // so the menu does end.
        ASSERT_NE(Menu_GetTrackWindow(1), 0u) << "the submenu opened on hover";
        // The submenu sits right of its item.
        WinRect parent, child;
        Win_GetWindowRect(Menu_GetTrackWindow(0), parent);
        Win_GetWindowRect(Menu_GetTrackWindow(1), child);
        // The submenu overlaps its parent by the width of the border, so the two frames share that
        // strip.
        EXPECT_EQ(child.left, parent.right - CMenuTracker::kBorder);
        g_prompts.clear();
        Hover(1, 1);
    });
    host.steps.push_back([&] {
        promptsOnHover = g_prompts;
        // Hovering back over another item of the menu closes the submenu.
        Hover(0, 0);
    });
    host.steps.push_back([&] {
        EXPECT_EQ(Menu_GetTrackWindow(1), 0u);
        Hover(0, 4);
    });
    // A right click can choose here because Track() is called with its default flags, which
    // include kTpmRightButton.
    host.steps.push_back([] { Click(1, 0, WinMouseButton::Right); });
    EXPECT_EQ(Track(), 20);
    EXPECT_EQ(promptsOnHover, std::vector<int32_t>{173}) << "the highlighted command's prompt";
    // Three popups are announced: the menu itself, the submenu on the first hover, and the submenu
    // again after it was closed. The menu as a whole is announced once.
    const std::vector<uint32_t> expected{kMsgEnterMenuLoop, kMsgInitMenu,      kMsgInitMenuPopup, kMsgInitMenuPopup,
                                         kMsgInitMenuPopup, kMsgExitMenuLoop};
    EXPECT_EQ(host.MenuMessages(), expected);
}

TEST_F(MenuTrack, DrawsInTheSkinAndHandsPromptsWhileHighlighting)
{
    // The listed command 40006 sits in the menu itself here.
    CPopupMenu flat;
    flat.AppendItem(1, u"Plain");
    flat.AppendItem(40006, u"Cut");
    WindowId popup = 0;
    std::vector<int32_t> onCut, onPlain;
    uint32_t frame = 0, plainBack = 0;
    WinRect cut{};
    host.steps.push_back([&] {
        popup = Menu_GetTrackWindow(0);
        g_prompts.clear();
        Hover(0, 1);
    });
    host.steps.push_back([&] {
        onCut = g_prompts;
        Menu_GetTrackItemRect(0, 1, cut);
        // Cut is highlighted at this wait, so the corner of its rectangle shows the highlight's
        // frame. Three pixels above that corner lies the item Plain, not highlighted, and near its
        // right end there is no text, so plain background is read.
        frame = Win_GetPixel(popup, cut.left, cut.top);
        plainBack = Win_GetPixel(popup, cut.right - 2, cut.top - 3);
        g_prompts.clear();
        Hover(0, 0);
    });
    host.steps.push_back([&] {
        onPlain = g_prompts;
        Key(kVkEscape);
    });
    EXPECT_EQ(Menu_Track(flat.GetHandle(), kTpmReturnCmd, 150, 90, host.window), 0u);
    EXPECT_EQ(onCut, std::vector<int32_t>{173});
    EXPECT_EQ(onPlain, std::vector<int32_t>{0}) << "leaving the command clears its prompt";
    EXPECT_EQ(frame, Argb(GIDX_GetColour(kMenuColourFrame)));
    EXPECT_EQ(plainBack, Argb(GIDX_GetColour(kMenuColourBack)));
    // The popup is as wide as the widest item, as the skin measures it, and its border.
    const CPointV text = Draw_MeasureTextFont(GIDX_GetFont(kMenuFontIndex), u"Plain", true, 8);
    // The item's width is the text's width plus twice its height plus 28. A text of 30 by 14 would
    // give 30 + 28 + 28 = 86.
    EXPECT_EQ(cut.right - cut.left, text.x + 2 * text.y + 28);
    EXPECT_EQ(cut.left, CMenuTracker::kBorder);
}

TEST_F(MenuTrack, F11PostsOneMenuKeyPerPressWhileOpen)
{
    // The F11 message is counted at the host, so the host stands as the main window for this test.
    // The old one is put back at the end.
    const WindowId oldMain = Post_GetMainWindow();
    Post_SetMainWindow(host.window);
    int during = -1;
    host.steps.push_back([&] { WinInject_Key(host.window, kVkF11, true, 0); });
    host.steps.push_back([&] { WinInject_Key(host.window, kVkF11, false, 0); });
    host.steps.push_back([&] {
        // Counted while the menu is still open, after both the press and the release, so a message
        // posted by the release as well would give 2.
        during = host.Count(kMsgMenuKeyF11);
        Key(kVkEscape);
    });
    EXPECT_EQ(Track(), 0);
    EXPECT_EQ(during, 1);
    EXPECT_EQ(host.Count(kMsgKeyDown), 0) << "the menu took the keys";
    Post_SetMainWindow(oldMain);
}

TEST_F(MenuTrack, OneMenuAtATime)
{
    // Starts at a value the call is not expected to return, so the 0 checked below must come from
    // the nested call.
    uint32_t nested = 99;
    host.steps.push_back([&] {
        CPopupMenu other;
        other.AppendItem(1, u"x");
        // Called from inside the first menu's wait, this has to return at once. If it ran a loop
        // of its own, that loop's first wait would find the script empty and set ranOut.
        nested = Menu_Track(other.GetHandle(), kTpmReturnCmd, 0, 0, host.window);
        Key(kVkEscape);
    });
    EXPECT_EQ(Track(), 0);
    EXPECT_EQ(nested, 0u);
    // A menu without items, a menu holding a separator alone and a call without an owner all give
    // 0.
    CPopupMenu empty;
    EXPECT_EQ(empty.Track(CPointV(0, 0), host.window), 0);
    empty.AppendSeparator();
    EXPECT_EQ(Menu_Track(empty.GetHandle(), kTpmReturnCmd, 0, 0, host.window), 0u);
    EXPECT_EQ(Menu_Track(menu.GetHandle(), kTpmReturnCmd, 0, 0, 0), 0u);
}

TEST_F(MenuTrack, SavesAPictureOfAMenuWithItsSubmenu)
{
    QImage picture;
    host.steps.push_back([] { Hover(0, 4); });
    host.steps.push_back([] { Hover(1, 1); });
    host.steps.push_back([&] {
        WinRect first, second;
        ASSERT_TRUE(Win_GetWindowRect(Menu_GetTrackWindow(0), first));
        ASSERT_TRUE(Win_GetWindowRect(Menu_GetTrackWindow(1), second));
        // The picture spans both popups with a margin of 8 pixels on all sides. With first.left at
        // 150 and second.right at 400 it is 400 - 150 + 16 = 266 pixels wide.
        picture = QImage(second.right - first.left + 16, std::max(first.bottom, second.bottom) - first.top + 16,
                         QImage::Format_ARGB32);
        picture.fill(0xFF808080);
        for (int32_t level : {0, 1}) {
            const WindowId window = Menu_GetTrackWindow(level);
            WinRect r, client;
            Win_GetWindowRect(window, r);
            Win_GetClientRect(window, client);
            // Copies the popup pixel by pixel. Its place in the picture is its window position
            // relative to the first popup plus the margin, so the two keep their layout on the
            // screen.
            for (int32_t y = 0; y < client.bottom; ++y)
                for (int32_t x = 0; x < client.right; ++x)
                    picture.setPixel(r.left - first.left + 8 + x, r.top - first.top + 8 + y, Win_GetPixel(window, x, y));
        }
        // This Escape closes the submenu; the one queued next closes the menu itself.
        Key(kVkEscape);
        host.steps.push_back([this] { Key(kVkEscape); });
    });
    EXPECT_EQ(Track(), 0);
    // The picture stays null if the step that paints it was not reached or left early at an
    // assertion.
    ASSERT_FALSE(picture.isNull());
    const std::filesystem::path dir = VELMOR_TEST_OUTPUT_DIR;
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "popup-menu-open.png").string();
    EXPECT_TRUE(picture.save(QString::fromStdString(path)));
    std::printf("%s\n", path.c_str());
}

namespace {

// An owner that leaves every item to the menu: no dispatcher answers for it.
class PlainOwner final : public WinProcedure {
public:
    // Should Win_Create already send messages, window is still 0 then. WindowProc therefore works
    // with its id argument, and steps is ready because members are initialised before this body
    // runs.
    PlainOwner()
    {
        window = Win_Create(this, WinRect{0, 0, 200, 100});
        Win_Show(window, true);
        Pump();
    }
    ~PlainOwner()
    {
        Win_Destroy(window);
        Pump();
    }
    intptr_t WindowProc(WindowId id, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        // Unlike ScriptHost, this does nothing once the script is empty, so the last step has to
        // end the menu itself. Other messages, measuring and drawing among them, go to
        // Win_DefWindowProc.
        if (message == kMsgEnterIdle && !steps.empty()) {
            auto step = std::move(steps.front());
            steps.pop_front();
            step();
        }
        return Win_DefWindowProc(id, message, wParam, lParam);
    }
    WindowId window = 0;
    std::deque<std::function<void()>> steps;
};

}  // namespace

TEST(MenuTrackPlain, ItemsNobodyDrawsStayReadableAndTheMenuStaysOnTheDisplay)
{
    PlainOwner owner;
    CPopupMenu menu;
    menu.AppendItem(1, u"&First");
    menu.AppendItem(2, u"Second");
    const WinRect display = Display_GetPrimaryRect();
    ASSERT_GT(display.right, 0);
    WinRect placed{}, first{};
    uint32_t plain = 0, hot = 0;
    owner.steps.push_back([&] {
        Win_GetWindowRect(Menu_GetTrackWindow(0), placed);
        // Down highlights the first item. The colours are read in the next step, when the menu has
        // handled the key.
        WinInject_Key(owner.window, kVkDown, true, 0);
    });
    owner.steps.push_back([&] {
        const WindowId popup = Menu_GetTrackWindow(0);
        Menu_GetTrackItemRect(0, 0, first);
        WinRect second;
        Menu_GetTrackItemRect(0, 1, second);
        // Both points lie near the right end of their row, clear of the text, so the two colours
        // differ by the highlight and not by a letter.
        hot = Win_GetPixel(popup, first.right - 2, first.top + 1);
        plain = Win_GetPixel(popup, second.right - 2, second.top + 1);
        WinInject_Key(owner.window, kVkReturn, true, 0);
    });
    // Opened at the display's bottom-right corner, it turns back onto the display.
    EXPECT_EQ(menu.Track(CPointV(display.right - 1, display.bottom - 1), owner.window), 1);
    EXPECT_LE(placed.right, display.right);
    EXPECT_LE(placed.bottom, display.bottom);
    EXPECT_GE(placed.left, display.left);
    EXPECT_EQ(plain, 0xFFFFFFFFu);
    EXPECT_NE(hot, plain) << "the highlight shows";
    EXPECT_GT(first.bottom - first.top, 8) << "measured from the text";
}
