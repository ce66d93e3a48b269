// The single-line edit and the range slider in a skinned host window: typed text, keys,
// drags and the context menu, the change notices on the test clock, and the prefix
// widths the edit measures with.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "RectCompare.h"
#include "SkinnedHost.h"
#include "foundation/clipboard/ClipboardText.h"
#include "platform/draw/DrawText.h"
#include "platform/window/WinMenu.h"
#include "platform/window/WinMessages.h"
#include "toolkit/GrobEdit.h"
#include "toolkit/GrobRangeSlider.h"
#include "toolkit/MenuTracker.h"
#include "toolkit/PopupMenu.h"
#include "toolkit/draw/DrawDC.h"

using namespace velmor;
using namespace velmor::test;

namespace {

// Counts each notice so a test can assert how many came, not just that one did. A count runs on
// until the test resets it or the Listener ends.
struct Listener : CGrobCtrlListener {
    void OnCtrlChanged(CGrob*) override { ++changes; }
    int32_t OnCtrlTooltip(CGrob*, CStr& tooltip) override
    {
        tooltip = u"value";
        ++tooltips;
        return 0;
    }
    void OnCtrlRButtonUp(CGrob*, CGrobMouseEvent&) override { ++rightUps; }
    int changes = 0;
    int tooltips = 0;
    int rightUps = 0;
};

// The tests build their controls as locals on the host's root, so the controls are gone before
// this fixture's listener, whose address they hold. Each test gets a new fixture and starts with
// zero counts.
class EditSlider : public SkinnedHost {
public:
    // Types each character through the window layer, with the text the key carries.
    void Type(const std::string& text)
    {
        for (char c : text) {
            // Letters use their upper-case code and digits their own. Any other character except
            // '.' and '-' goes out as the space key, with only the attached text telling what was
            // typed. The uint8_t casts matter because isalpha and its kin are undefined for a
            // negative char.
            uint32_t vk = std::isalpha(uint8_t(c)) ? uint32_t(std::toupper(uint8_t(c)))
                          : std::isdigit(uint8_t(c)) ? uint32_t(c)
                          : c == '.'                 ? kVkOemPeriod
                          : c == '-'                 ? kVkOemMinus
                                                     : kVkSpace;
            // Only the press carries text, so each press and release pair enters one character.
            // Pumping inside the loop lets the edit handle it before the next one arrives.
            WinInject_Key(host.window, vk, true, 0, std::string(1, c));
            WinInject_Key(host.window, vk, false, 0);
            Pump();
        }
    }
    // The window tells Shift by its own key, as it does Ctrl.
    void ShiftKey(uint32_t vk)
    {
        // The modifier flag on the inner key alone is not enough here: Shift itself goes down
        // first and comes up after, so it is held for exactly one key.
        WinInject_Key(host.window, kVkShift, true, kKeyStateShift);
        Key(vk, kKeyStateShift);
        WinInject_Key(host.window, kVkShift, false, 0);
        Pump();
    }
    // Milliseconds of the test clock, in its 10 ms steps.
    void Wait(int ms) { clock.Step(ms / 10); }
    static bool Greyed(const CPopupMenu& menu, int32_t command)
    {
        MenuItemInfo info;
        // The false looks the item up by command id instead of by position. The check is an EXPECT
        // because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(Menu_GetItem(menu.GetHandle(), uint32_t(command), false, info)) << command;
        return (info.flags & kMfGrayed) != 0;
    }

    Listener listener;
};

// A host that plays the next step each time an open menu waits for input; a script that
// runs out dismisses the menu, so no test waits.
class MenuHost : public Host {
public:
    using Host::Host;
    // An open menu runs its own message loop inside the call that opened it, so the test body
    // cannot act until the menu closes. The idle message is the way in: each one plays a single
    // step, and the message then still goes to the base class.
    intptr_t WindowProc(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        if (message == kMsgEnterIdle && wParam == kMsgfMenu) {
            if (steps.empty()) {
                // Recorded so that a test can tell a menu closed by its own choice from one that
                // had to be dismissed.
                ranOut = true;
                WinInject_Key(this->window, kVkEscape, true, 0);
                WinInject_Key(this->window, kVkEscape, false, 0);
            } else {
                // The step leaves the queue before it runs. If it causes another idle message,
                // that one finds the next step and not this one again, and the function is not
                // destroyed while it executes.
                auto step = std::move(steps.front());
                steps.pop_front();
                step();
            }
        }
        return Host::WindowProc(window, message, wParam, lParam);
    }
    std::deque<std::function<void()>> steps;
    // Stays true once set, so a test that expects a dismissal has to do so after its checks for
    // false.
    bool ranOut = false;
};

// Sets up the skin by itself because it needs a MenuHost as its window. Members are built before
// the constructor body runs and destroyed after the destructor body, so the host exists throughout
// GIDX_Init and GIDX_Kill.
class EditMenu : public ::testing::Test {
public:
    EditMenu()
    {
        // GIDX_Init works from this module, so it is loaded first and freed only after GIDX_Kill.
        resources = Res_LoadModule(VELMOR_WENDRA);
        GIDX_Init(resources);
        root.OnWindowSize(CRectV(0, 0, 340, 220));
        WinInject_Activate(host.window);
        Pump();
    }
    ~EditMenu() override
    {
        GIDX_Kill();
        Res_FreeModule(resources);
    }
    // Clicks the item at the position of the open menu.
    static void Choose(uint32_t position)
    {
        // Runs as a step while the menu is open. If no rectangle is found, the ASSERT leaves only
        // this function; the next idle message then goes on with the script or dismisses the menu.
        WinRect r;
        ASSERT_TRUE(Menu_GetTrackItemRect(0, position, r));
        // The mouse input goes to the menu's own window, not to the host window.
        const WindowId menu = Menu_GetTrackWindow(0);
        const int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        WinInject_Mouse(menu, WinMouseAction::Move, WinMouseButton::None, x, y, 0);
        WinInject_Mouse(menu, WinMouseAction::Press, WinMouseButton::Left, x, y, kKeyStateLButton);
        WinInject_Mouse(menu, WinMouseAction::Release, WinMouseButton::Left, x, y, 0);
    }
    // Returns only when the menu it opened has closed, so the steps must be queued before the call
    // and their results can be checked right after it.
    void RightClick(int32_t x, int32_t y)
    {
        WinInject_Mouse(host.window, WinMouseAction::Press, WinMouseButton::Right, x, y, kKeyStateRButton);
        Pump();
        WinInject_Mouse(host.window, WinMouseAction::Release, WinMouseButton::Right, x, y, 0);
        Pump();
    }

    ResModule* resources = nullptr;
    TestClock clock;
    // Declared before host, which is constructed with it; root below in turn binds to a member of
    // host. Keep this order.
    ProbeLog log;
    MenuHost host{log, WinRect{100, 50, 340, 220}};
    Probe& root = host.root;
    Listener listener;
};

// Command ids, for RunCommand and Greyed. Choose takes positions instead: 0 is Undo, 5 Delete and
// 7 Select All, with separators at 1 and 6.
constexpr int32_t kUndo = 40000, kCut = 40002, kCopy = 40003, kPaste = 40004, kDelete = 40013, kSelectAll = 40014;

}  // namespace

// Checks the one-pass measurement against a separate DrawText measurement of every prefix. If the
// two disagreed, the edit's caret and hit positions would drift from the drawn text.
TEST_F(EditSlider, PrefixWidthsAgreeWithTheMeasureOfEachPrefix)
{
    CDrawDC dc;
    ASSERT_TRUE(dc.CreateCompatible(nullptr));
    CFontHolder* font = GIDX_GetFont(3);
    ASSERT_TRUE(font && font->GetFont());
    // Both measurements use the font selected in the DC, so it has to be selected before either
    // runs.
    dc.SelectObject(font->GetFont());
    // The samples mix plain words, tabs, accented letters, and narrow letters followed by wide
    // ones. Each is measured both with and without tab expansion.
    const std::u16string texts[] = {u"Hello, world 123", u"a\tbb\tccc", u"\u00e9t\u00e9 \u00e0 \u00c5ngstr\u00f6m", u"iiWW"};
    for (bool tabs : {false, true}) {
        for (const std::u16string& text : texts) {
            std::vector<int32_t> widths;
            ASSERT_TRUE(DrawDev_MeasurePrefixes(dc.GetDC(), text, tabs, 0, widths));
            ASSERT_EQ(widths.size(), text.size());
            for (size_t i = 0; i < text.size(); ++i) {
                // With kDtCalcRect the call draws nothing and writes the measured size into r, so
                // every prefix needs a fresh rectangle. widths[i] covers i + 1 characters: for
                // "iiWW", widths[0] belongs to "i" and widths[3] to the whole text.
                DrawRect r{0, 0, 1000, 100};
                uint32_t format = kDtCalcRect | kDtSingleLine | kDtNoPrefix | kDtEditControl | kDtVCenter;
                DrawDev_DrawText(dc.GetDC(), std::u16string_view(text).substr(0, i + 1), r, format | (tabs ? kDtExpandTabs : 0), 0);
                EXPECT_EQ(widths[i], r.right - r.left) << "prefix " << i << " tabs " << tabs;
                if (i > 0) {
                    EXPECT_GE(widths[i], widths[i - 1]);
                }
            }
        }
    }
    // Starts with one element so that the check below proves a failed call empties the vector, and
    // does not merely leave it empty.
    std::vector<int32_t> widths{1};
    EXPECT_FALSE(DrawDev_MeasurePrefixes(nullptr, u"x", false, 0, widths));
    EXPECT_TRUE(widths.empty());
}

TEST_F(EditSlider, FilterKeepsOnlyAllowedCharactersFromKeysAndPaste)
{
    CGrobEdit edit(&root, &listener);
    edit.SetPlacement(CRectV(10, 10, 150, 32));
    edit.SetFilter(CStr(u"1234567890.-"));
    edit.SetFocus();
    // The 'a' is refused and the keys after it still arrive, which leaves "12.5-".
    Type("1a2.5-");
    EXPECT_EQ(Narrow(edit.GetText()), "12.5-");
    // Calling OnKeyDown directly gives access to its return value, which injected keys do not
    // show. A refused 'x' returns true and a control character false; neither changes the text.
    CGrobKeyEvent letter;
    letter.character = 1;
    letter.key = u'x';
    EXPECT_TRUE(edit.OnKeyDown(letter)) << "a refused character is still consumed";
    letter.key = 0x07;
    EXPECT_FALSE(edit.OnKeyDown(letter)) << "control characters pass on";
    EXPECT_EQ(Narrow(edit.GetText()), "12.5-");

    struct Case {
        const char16_t* clip;
        const char* text;
    };
    // The cases cover a character outside the filter, a line ended by \r\n and one ended by \n
    // alone. Each paste starts from the previous result, so getting "77" and not "12377" shows
    // that the old text is replaced.
    const Case cases[] = {{u"12a3", "123"}, {u"77\r\n88", "77"}, {u"9\n1", "9"}};
    for (const Case& c : cases) {
        ASSERT_EQ(Clipboard_SetText(CStr(c.clip)), 1);
        edit.RunCommand(kPaste);
        EXPECT_EQ(Narrow(edit.GetText()), c.text) << "a paste replaces the whole text with its first line";
    }
    // An empty filter allows every character: 'z', refused by the filter above, now passes. The
    // ampersand is kept as ordinary text.
    edit.SetFilter(CStr());
    edit.SetText(CStr(u"R&B"));
    EXPECT_EQ(Narrow(edit.GetText()), "R&B");
    EXPECT_TRUE(edit.IsCharAllowed(u'z'));
}

TEST_F(EditSlider, ChangeNoticeFollowsThePauseAfterTheLastChange)
{
    CGrobEdit edit(&root, &listener);
    edit.SetPlacement(CRectV(10, 10, 150, 32));
    edit.SetFocus();
    Type("abc");
    // 1400 ms is still short of the 1.5 s pause, and the next 200 ms bring the total to 1600. The
    // 3 s wait after that shows that the notice does not repeat.
    Wait(1400);
    EXPECT_EQ(listener.changes, 0);
    Wait(200);
    EXPECT_EQ(listener.changes, 1) << "three quick keys, one notice 1.5 s after the last";
    Wait(3000);
    EXPECT_EQ(listener.changes, 1);

    edit.SetText(CStr(u"set by the owner"));
    Wait(3000);
    EXPECT_EQ(listener.changes, 1) << "SetText never notifies";

    // A key after a change keeps at least a second before the notice.
    Type("x");
    // Left comes 800 ms after the change, when 700 ms of the pause remain, and lifts the remainder
    // to 1000 ms. At 950 ms after Left nothing has come yet, though the unextended pause would
    // have ended; at 1050 ms the notice is there.
    Wait(800);
    Key(kVkLeft);
    Wait(950);
    EXPECT_EQ(listener.changes, 1);
    Wait(100);
    EXPECT_EQ(listener.changes, 2);

    // With nothing selected, the cut takes the whole text.
    edit.RunCommand(kCut);
    EXPECT_TRUE(edit.GetText().IsEmpty());
    CStr clip;
    ASSERT_EQ(Clipboard_GetText(clip), 1);
    EXPECT_EQ(Narrow(clip), "xset by the owner") << "SetText leaves the caret at the start";
    Wait(1400);
    EXPECT_EQ(listener.changes, 2);
    Wait(200);
    EXPECT_EQ(listener.changes, 3) << "a cut notifies 1.5 s later";

    Type("q");
    // Taking the change also cancels it: the second call returns false, and the later wait brings
    // no notice.
    EXPECT_TRUE(edit.TakePendingChange());
    EXPECT_FALSE(edit.TakePendingChange());
    Wait(3000);
    EXPECT_EQ(listener.changes, 3) << "a taken change is not notified";
}

TEST_F(EditSlider, EditingKeysLengthAndScrolling)
{
    CGrobEdit edit(&root, &listener);
    edit.SetPlacement(CRectV(10, 10, 150, 32));
    // The text area lies 4 pixels inside the control on the left and right and 1 pixel inside at
    // the top and bottom.
    EXPECT_EQ(edit.GetTextRect(), CRectV(14, 11, 146, 31));
    Type("ab");
    EXPECT_TRUE(edit.GetText().IsEmpty()) << "keys reach the edit only with the focus";
    edit.SetFocus();
    edit.SetMaxLength(5);
    Type("abcdef");
    EXPECT_EQ(Narrow(edit.GetText()), "abcde");
    EXPECT_EQ(edit.GetCaret(), 5);

    Key(kVkHome);
    Key(kVkBack);
    EXPECT_EQ(Narrow(edit.GetText()), "abcde") << "Backspace at the start does nothing";
    Key(kVkDelete);
    EXPECT_EQ(Narrow(edit.GetText()), "bcde");
    Key(kVkEnd);
    Key(kVkBack);
    EXPECT_EQ(Narrow(edit.GetText()), "bcd");
    // The bounds may come in either order and both ends are included: SetSel(1, 0) on "bcd" covers
    // "bc", so Delete leaves "d" with the caret at 0.
    edit.SetSel(1, 0);
    Key(kVkDelete);
    EXPECT_EQ(Narrow(edit.GetText()), "d");
    EXPECT_EQ(edit.GetCaret(), 0);
    EXPECT_FALSE(edit.HasSelection());

    // Shift with the arrows selects; a typed character replaces the selection.
    edit.SetMaxLength(0x7FFFFFFF);
    edit.SetText(CStr(u"hello"));
    Key(kVkHome);
    ShiftKey(kVkRight);
    ShiftKey(kVkRight);
    ASSERT_TRUE(edit.HasSelection());
    EXPECT_EQ(edit.GetSelStart(), 0);
    // The end index is the last selected character, not the one after it. Two steps from the start
    // select "he", characters 0 and 1, and typing over them gives "Jllo".
    EXPECT_EQ(edit.GetSelEnd(), 1);
    Type("J");
    EXPECT_EQ(Narrow(edit.GetText()), "Jllo");
    Key(kVkEscape);
    EXPECT_FALSE(edit.HasSelection());

    // A text wider than the field scrolls with the caret.
    std::string longText(80, 'w');
    edit.SetText(CStr());
    Type(longText);
    EXPECT_GT(edit.GetFirstVisible(), 0);
    // Also an index, so 79 is the last of the 80 characters.
    EXPECT_EQ(edit.GetLastVisible(), 79);
    const CRectV& text = edit.GetTextRect();
    EXPECT_GE(edit.GetCaretPoint().x, text.left);
    EXPECT_LE(edit.GetCaretPoint().x, text.right);
    Key(kVkHome);
    EXPECT_EQ(edit.GetFirstVisible(), 0);
    EXPECT_EQ(edit.GetCaretPoint().x, text.left);
    EXPECT_LT(edit.GetLastVisible(), 79);
    // Sixty steps go beyond what the field can show from the start, so the view has to scroll to
    // keep the caret inside the text area.
    for (int i = 0; i < 60; ++i) Key(kVkRight);
    EXPECT_EQ(edit.GetCaret(), 60);
    EXPECT_GE(edit.GetCaretPoint().x, text.left);
    EXPECT_LE(edit.GetCaretPoint().x, text.right);
    EXPECT_GT(edit.GetFirstVisible(), 0);
    Key(kVkDelete);
    EXPECT_EQ(edit.GetText().GetLength(), 79);
    // Deleting everything from the end brings the start back into view.
    for (int i = 0; i < 79; ++i) Key(kVkBack);
    // The caret stood at 60 of 79 characters, so 60 of the Backspaces removed text and the other
    // 19 found nothing before them. These 31 Deletes take the 19 characters after the caret; the
    // last 12 act on an empty text.
    Key(kVkDelete);
    for (int i = 0; i < 30; ++i) Key(kVkDelete);
    EXPECT_TRUE(edit.GetText().IsEmpty());
    EXPECT_EQ(edit.GetFirstVisible(), 0);
}

TEST_F(EditSlider, MouseSelectsOnlyBeyondThreePixels)
{
    CGrobEdit edit(&root, &listener);
    edit.SetPlacement(CRectV(10, 10, 200, 32));
    edit.SetText(CStr(u"mmmmmmmmmm"));
    const int32_t y = 20, x = 15;  // on the first character, which starts at 14
    Mouse(WinMouseAction::Press, x, y, kKeyStateLButton, WinMouseButton::Left);
    EXPECT_EQ(root.GetCapture(), &edit);
    EXPECT_EQ(edit.GetCaret(), 0);
    Mouse(WinMouseAction::Move, x + 1, y, kKeyStateLButton);
    EXPECT_FALSE(edit.HasSelection()) << "three pixels or less select nothing";
    // Now 30 pixels from the press, so the drag counts as a selection that begins at the pressed
    // character.
    Mouse(WinMouseAction::Move, x + 30, y, kKeyStateLButton);
    ASSERT_TRUE(edit.HasSelection());
    EXPECT_EQ(edit.GetSelStart(), 0);
    EXPECT_GT(edit.GetSelEnd(), 0);
    Mouse(WinMouseAction::Move, 190, y, kKeyStateLButton);
    EXPECT_EQ(edit.GetSelEnd(), 9) << "beyond the text: up to the last character";
    // The distance is measured from the press point, not from the last position. Coming back to
    // within 2 pixels drops the selection although the drag had gone much further.
    Mouse(WinMouseAction::Move, x + 2, y, kKeyStateLButton);
    EXPECT_FALSE(edit.HasSelection());
    Mouse(WinMouseAction::Release, x + 2, y, 0, WinMouseButton::Left);
    EXPECT_EQ(root.GetCapture(), nullptr);
    Mouse(WinMouseAction::Move, x + 40, y, 0);
    EXPECT_FALSE(edit.HasSelection()) << "moves after the release select nothing";
    // A double click selects the whole text, characters 0 to 9. None of this mouse work changes
    // the text, so the count of notices stays at zero.
    Mouse(WinMouseAction::DoubleClick, x + 40, y, kKeyStateLButton, WinMouseButton::Left);
    Mouse(WinMouseAction::Release, x + 40, y, 0, WinMouseButton::Left);
    ASSERT_TRUE(edit.HasSelection());
    EXPECT_EQ(edit.GetSelStart(), 0);
    EXPECT_EQ(edit.GetSelEnd(), 9);
    EXPECT_EQ(listener.changes, 0);
}

TEST_F(EditSlider, ContextMenuOffersOnlyWhatWorks)
{
    CGrobEdit edit(&root, &listener);
    edit.SetPlacement(CRectV(10, 10, 150, 32));
    ASSERT_EQ(Clipboard_SetText(CStr()), 1);
    {
        // Each block fills a new menu, so the count of eight starts from nothing and the greyed
        // states come from the edit as it is at that moment.
        CPopupMenu menu;
        edit.BuildContextMenu(menu);
        EXPECT_EQ(menu.GetItemCount(), 8);
        EXPECT_TRUE(menu.IsSeparator(1, true) && menu.IsSeparator(6, true));
        for (int32_t command : {kUndo, kCut, kCopy, kDelete, kSelectAll}) EXPECT_TRUE(Greyed(menu, command)) << command;
    }
    ASSERT_EQ(Clipboard_SetText(CStr(u"pasted")), 1);
    edit.SetText(CStr(u"some text"));
    {
        CPopupMenu menu;
        edit.BuildContextMenu(menu);
        EXPECT_TRUE(Greyed(menu, kUndo)) << "no history to undo";
        EXPECT_TRUE(Greyed(menu, kDelete)) << "nothing selected";
        // Cut and Copy are offered without a selection because they then act on the whole text.
        // Delete needs a selection, and is offered once there is one.
        for (int32_t command : {kCut, kCopy, kPaste, kSelectAll}) EXPECT_FALSE(Greyed(menu, command)) << command;
    }
    edit.RunCommand(kSelectAll);
    ASSERT_TRUE(edit.HasSelection());
    EXPECT_EQ(edit.GetSelStart(), 0);
    EXPECT_EQ(edit.GetSelEnd(), 8);
    {
        CPopupMenu menu;
        edit.BuildContextMenu(menu);
        EXPECT_FALSE(Greyed(menu, kDelete));
    }
    // Covers characters 0 to 3, "some", so the delete leaves " text" with its leading space.
    edit.SetSel(3, 0);
    edit.RunCommand(kDelete);
    EXPECT_EQ(Narrow(edit.GetText()), " text");
    edit.RunCommand(kCopy);
    CStr clip;
    ASSERT_EQ(Clipboard_GetText(clip), 1);
    EXPECT_EQ(Narrow(clip), " text");
    // The edit keeps no history, so Undo leaves the text alone even right after a delete.
    edit.RunCommand(kUndo);
    EXPECT_EQ(Narrow(edit.GetText()), " text");
}

TEST_F(EditMenu, RightClickOpensTheMenuAndItsEntriesWork)
{
    CGrobEdit edit(&root, &listener);
    edit.SetPlacement(CRectV(10, 10, 150, 32));
    edit.SetText(CStr(u"abc def"));
    host.steps.push_back([] { Choose(7); });  // Select All
    RightClick(40, 20);
    EXPECT_FALSE(host.ranOut);
    ASSERT_TRUE(edit.HasSelection());
    EXPECT_EQ(edit.GetSelStart(), 0);
    EXPECT_EQ(edit.GetSelEnd(), 6);
    host.steps.push_back([] { Choose(5); });  // Delete, offered now
    // The second click relies on the selection made through the first menu. It shows that a right
    // click inside the text keeps the selection, without which Delete would be greyed.
    RightClick(40, 20);
    EXPECT_FALSE(host.ranOut);
    EXPECT_TRUE(edit.GetText().IsEmpty());
    // A greyed entry chooses nothing; the menu is then dismissed.
    edit.SetText(CStr(u"xyz"));
    host.steps.push_back([] { Choose(0); });  // Undo
    // The click on the greyed Undo leaves the menu open. The next idle message finds no more
    // steps, sets ranOut and sends Escape.
    RightClick(40, 20);
    EXPECT_TRUE(host.ranOut);
    EXPECT_EQ(Narrow(edit.GetText()), "xyz");
    EXPECT_EQ(Menu_GetTrackWindow(0), 0u);
}

// ---- range slider ----

TEST_F(EditSlider, SliderKeysStepByTheTable)
{
    struct Case {
        bool horizontal;
        uint32_t key;
        uint32_t modifiers;
        float start, value;
    };
    // On the default range of 0 to 1 an arrow steps 0.1, while a page key or Ctrl with an arrow
    // crosses the whole range. Up and Page Up raise a horizontal slider but lower a vertical one,
    // where values grow downwards; Left and Right act alike in both.
    const Case cases[] = {
        {true, kVkRight, 0, 0.0f, 0.1f},
        {true, kVkRight, kKeyStateControl, 0.0f, 1.0f},
        {true, kVkPrior, 0, 0.0f, 1.0f},
        {true, kVkNext, 0, 1.0f, 0.0f},
        {true, kVkUp, 0, 0.5f, 0.6f},
        {true, kVkDown, 0, 0.5f, 0.4f},
        {true, kVkLeft, 0, 0.5f, 0.4f},
        {true, kVkBack, 0, 0.5f, 0.4f},
        {true, kVkHome, 0, 0.7f, 0.0f},
        {true, kVkEnd, 0, 0.3f, 1.0f},
        {false, kVkUp, 0, 0.5f, 0.4f},
        {false, kVkDown, 0, 0.5f, 0.6f},
        {false, kVkPrior, 0, 1.0f, 0.0f},
        {false, kVkNext, 0, 0.0f, 1.0f},
        {false, kVkRight, 0, 0.5f, 0.6f},
        {false, kVkLeft, 0, 0.5f, 0.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << (c.horizontal ? " horizontal" : " vertical"));
        // Separate for each case and declared before the slider, so it outlives the control that
        // reports to it.
        Listener counts;
        CGrobRangeSlider slider(&root, c.horizontal, false, &counts);
        slider.SetPlacement(c.horizontal ? CRectV(10, 10, 210, 30) : CRectV(10, 10, 30, 210));
        slider.SetValue(c.start);
        EXPECT_EQ(counts.changes, 0) << "SetValue never notifies";
        Key(c.key);
        EXPECT_FLOAT_EQ(slider.GetValue(), c.start) << "not without the focus";
        slider.SetFocus();
        Key(c.key, c.modifiers);
        EXPECT_NEAR(slider.GetValue(), c.value, 1e-5);
        EXPECT_EQ(counts.changes, 1);
    }
    Listener counts;
    CGrobRangeSlider slider(&root, true, false, &counts);
    slider.SetPlacement(CRectV(10, 10, 210, 30));
    slider.SetFocus();
    Key(kVkLeft);
    EXPECT_EQ(counts.changes, 0) << "no change at the minimum, no notice";
    // The last argument marks the key as a repeat. A single Right would give 0.1; the repeat goes
    // from 0 to 1.0.
    Key(kVkRight, 0, true);
    EXPECT_NEAR(slider.GetValue(), 1.0f, 1e-5) << "a held key steps ten times as far";
}

TEST_F(EditSlider, TwoThumbsNeverCross)
{
    CGrobRangeSlider slider(&root, true, true, &listener);
    slider.SetPlacement(CRectV(10, 10, 210, 30));  // 200 pixels
    const CPointV thumb = slider.GetThumbSize();
    ASSERT_EQ(thumb, CPointV(11, 16));
    // Value 1 is marked by the left edge of thumb 1 and value 2 by the right edge of thumb 2.
    // Thumbs that touch are therefore two thumb widths apart in value: 22 of 200 pixels, or 0.11.
    const double gap = 1.0 / 200 * 2 * thumb.x;
    EXPECT_EQ(slider.GetThumb1().rect.left, 10);
    EXPECT_EQ(slider.GetThumb2().rect.right, 210);
    slider.SetValue2(0.5f);
    // Half of 200 pixels from the left edge at 10 gives 110.
    EXPECT_EQ(slider.GetThumb2().rect.right, 110);

    // Keys: thumb 1 stops a gap before value 2, and thumb 2 a gap after value 1.
    slider.SetFocus();
    EXPECT_TRUE(slider.GetThumb1().active);
    Key(kVkEnd);
    // 0.5 - 0.11 = 0.39 puts thumb 1 at 88 to 99, exactly touching thumb 2, which covers 99 to
    // 110.
    EXPECT_NEAR(slider.GetValue(), 0.5 - gap, 1e-5);
    EXPECT_LE(slider.GetThumb1().rect.right, slider.GetThumb2().rect.left);
    EXPECT_EQ(listener.changes, 1);

    // Pressing thumb 2 makes it the active one; Home then stops it a gap after value 1.
    const CRectV t2 = slider.GetThumb2().rect;
    Mouse(WinMouseAction::Press, t2.left + 5, 18, kKeyStateLButton, WinMouseButton::Left);
    Mouse(WinMouseAction::Release, t2.left + 5, 18, 0, WinMouseButton::Left);
    EXPECT_TRUE(slider.GetThumb2().active && !slider.GetThumb1().active);
    Key(kVkHome);
    // 0.39 + 0.11 = 0.5, which is where value 2 already stood, so Home cannot move it any lower.
    EXPECT_NEAR(slider.GetValue2(), slider.GetValue() + gap, 1e-5);

    // Dragging thumb 1 into thumb 2 pushes it along to the slider's end.
    slider.SetValue(0.1f);
    slider.SetValue2(0.4f);
    listener.changes = 0;
    // A copy, because the thumb's own rectangle moves during the drag.
    const CRectV t1 = slider.GetThumb1().rect;
    Mouse(WinMouseAction::Press, t1.left + 3, 18, kKeyStateLButton, WinMouseButton::Left);
    EXPECT_EQ(root.GetCapture(), &slider);
    // The last point lies beyond the slider's right edge at 210. There thumb 2 stops at 199 to 210
    // and thumb 1 against it at 188 to 199.
    for (int32_t x : {120, 180, 260}) {
        Mouse(WinMouseAction::Move, x, 18, kKeyStateLButton);
        EXPECT_LE(slider.GetThumb1().rect.right, slider.GetThumb2().rect.left) << x;
        EXPECT_LE(slider.GetThumb2().rect.right, 210) << x;
        EXPECT_LE(slider.GetValue(), slider.GetValue2()) << x;
    }
    EXPECT_EQ(slider.GetThumb2().rect.right, 210);
    EXPECT_EQ(slider.GetThumb1().rect.right, slider.GetThumb2().rect.left);
    EXPECT_FLOAT_EQ(slider.GetValue2(), 1.0f);
    EXPECT_GE(listener.changes, 2);
    EXPECT_GT(listener.tooltips, 0);
    Mouse(WinMouseAction::Release, 260, 18, 0, WinMouseButton::Left);
    EXPECT_EQ(root.GetCapture(), nullptr);

    // Dragging thumb 2 back into thumb 1 pushes it to the start, no further.
    const CRectV back = slider.GetThumb2().rect;
    Mouse(WinMouseAction::Press, back.left + 3, 18, kKeyStateLButton, WinMouseButton::Left);
    // The point is outside the window, yet the drag still follows it because the slider holds the
    // capture. Thumb 1 ends at 10 to 21 and thumb 2 at 21 to 32.
    Mouse(WinMouseAction::Move, -50, 18, kKeyStateLButton);
    Mouse(WinMouseAction::Release, -50, 18, 0, WinMouseButton::Left);
    EXPECT_EQ(slider.GetThumb1().rect.left, 10);
    EXPECT_EQ(slider.GetThumb2().rect.left, slider.GetThumb1().rect.right);
    EXPECT_FLOAT_EQ(slider.GetValue(), 0.0f);
}

TEST_F(EditSlider, TrackClickMovesTheNearerThumb)
{
    CGrobRangeSlider slider(&root, true, true, &listener);
    slider.SetPlacement(CRectV(10, 10, 210, 30));
    slider.SetValue(0.2f);
    slider.SetValue2(0.8f);
    Click(80, 18);  // nearer thumb 1: its centre goes to the point
    // The centre of the 11-pixel thumb is 5 pixels from its left edge. The thumb goes to 75, and
    // 65 of 200 pixels make 0.325.
    EXPECT_NEAR(slider.GetValue(), (80 - 5 - 10) / 200.0, 1e-5);
    EXPECT_FLOAT_EQ(slider.GetValue2(), 0.8f);
    Click(190, 18);  // nearer thumb 2, whose right edge marks its value
    // The left edge goes to 185 and the right edge to 196, and 186 of 200 pixels make 0.93.
    EXPECT_NEAR(slider.GetValue2(), (190 - 5 + 11 - 10) / 200.0, 1e-5);
    EXPECT_EQ(listener.changes, 2);
    EXPECT_FALSE(slider.GetThumb2().active) << "a track click leaves the active thumb (the focus made it thumb 1)";

    CGrobRangeSlider single(&root, true, false, &listener);
    // A single thumb travels the length less its own width, 111 - 11 = 100 pixels, unlike the pair
    // above, which uses the full 200. A click at 65 puts the left edge at 60, and 50 of 100 gives
    // 0.5.
    single.SetPlacement(CRectV(10, 40, 121, 60));  // travel 100
    Click(120, 50);
    EXPECT_FLOAT_EQ(single.GetValue(), 1.0f) << "kept inside the slider";
    Click(65, 50);
    EXPECT_NEAR(single.GetValue(), 0.5, 1e-5);
    Mouse(WinMouseAction::Press, 65, 50, kKeyStateRButton, WinMouseButton::Right);
    Mouse(WinMouseAction::Release, 65, 50, 0, WinMouseButton::Right);
    EXPECT_EQ(listener.rightUps, 1);
}

TEST_F(EditSlider, DegenerateSlidersKeepTheirValues)
{
    struct Case {
        const char* what;
        bool twoThumbs;
        CRectV rect;
        float minimum, maximum;
    };
    // The first two have no range to divide by. The others have no travel: no pixels at all, 11
    // pixels under an 11-pixel thumb, and 5 pixels, which is less than the thumb.
    const Case cases[] = {
        {"empty range", true, CRectV(10, 10, 210, 30), 0.5f, 0.5f},
        {"maximum below minimum", false, CRectV(10, 10, 210, 30), 2.0f, 1.0f},
        {"zero length", true, CRectV(10, 10, 10, 30), 0.0f, 1.0f},
        {"one thumb, thumb wide", false, CRectV(10, 10, 21, 30), 0.0f, 1.0f},
        {"one thumb, narrower than its thumb", false, CRectV(10, 10, 15, 30), 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Listener counts;
        CGrobRangeSlider slider(&root, true, c.twoThumbs, &counts);
        slider.SetValue(0.25f);
        slider.SetRange(c.minimum, c.maximum);
        EXPECT_GE(slider.GetMaximum(), slider.GetMinimum());
        slider.SetPlacement(c.rect);
        // Taken after the range and the placement are set, so any adjustment they make to 0.25 is
        // already included. The input below is compared with these values.
        const float v1 = slider.GetValue(), v2 = slider.GetValue2();
        EXPECT_EQ(slider.GetThumb1().rect.left, c.rect.left) << "thumbs wait at the start";
        Click(c.rect.left + 3, 20);
        Mouse(WinMouseAction::Press, c.rect.left + 2, 20, kKeyStateLButton, WinMouseButton::Left);
        Mouse(WinMouseAction::Move, c.rect.left + 40, 20, kKeyStateLButton);
        Mouse(WinMouseAction::Release, c.rect.left + 40, 20, 0, WinMouseButton::Left);
        slider.SetFocus();
        Key(kVkRight);
        Key(kVkEnd);
        // A NaN must not get into the value, since comparisons with it are false and limits
        // written that way would let it through.
        slider.SetValue(std::nanf(""));
        EXPECT_FALSE(std::isnan(slider.GetValue()));
        root.InvalidateAll();
        // Painting has to get through a slider without range or travel as well.
        Paint();
        // Only the first two cases go on. The other three have a range of 0 to 1, so Right and End
        // may change their values even without any travel.
        if (c.maximum > c.minimum) continue;  // keys still step a real range
        EXPECT_EQ(slider.GetValue(), v1);
        EXPECT_EQ(slider.GetValue2(), v2);
        EXPECT_EQ(counts.changes, 0);
    }
}

TEST_F(EditSlider, DisabledSliderShowsAFlatTrackAndNoThumbs)
{
    CGrobRangeSlider slider(&root, true, false, &listener);
    slider.SetPlacement(CRectV(10, 10, 210, 30));
    slider.SetValue(0.5f);
    root.InvalidateAll();
    Paint();
    const CRectV thumb = slider.GetThumb1().rect;
    // The track is 7 rows high and centred on y = 20, so it runs from 17 to 23.
    const int32_t y0 = 20 - 3;
    EXPECT_EQ(Pixel(50, y0 + 1) & 0xFFFFFF, 0x9C9C9Cu);
    EXPECT_EQ(Pixel(50, y0 + 4) & 0xFFFFFF, 0xF5F5F5u);
    const uint32_t bg = Pixel(thumb.left - 30, thumb.top);
    // Each pixel of the thumb's area is compared with the one 30 pixels to its left, where only
    // track and background lie. Both look the same along a row, so a difference can only come from
    // the thumb.
    int differing = 0;
    for (int32_t y = thumb.top; y < thumb.bottom; ++y)
        for (int32_t x = thumb.left; x < thumb.right; ++x) differing += (Pixel(x, y) & 0xFFFFFF) != (Pixel(x - 30, y) & 0xFFFFFF);
    EXPECT_GT(differing, 10) << "the thumb is drawn";
    (void)bg;
    slider.Enable(false);
    root.InvalidateAll();
    Paint();
    // Enabled, the track had different shades in two of these rows; disabled, all seven have the
    // one colour.
    for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(Pixel(50, y0 + i) & 0xFFFFFF, slider.GetColour6()) << i;
    differing = 0;
    for (int32_t y = thumb.top; y < thumb.bottom; ++y)
        for (int32_t x = thumb.left; x < thumb.right; ++x) differing += (Pixel(x, y) & 0xFFFFFF) != (Pixel(x - 30, y) & 0xFFFFFF);
    EXPECT_EQ(differing, 0) << "no thumb on a disabled slider";
}

TEST_F(EditSlider, SavesAPictureOfBothControls)
{
    // Four states side by side: empty, focused with a text too long for its field, partly
    // selected, and disabled. The output is a picture to look at; apart from the caret, nothing
    // here is asserted.
    CGrobEdit empty(&root, &listener), typed(&root, &listener), selected(&root, &listener), disabled(&root, &listener);
    empty.SetPlacement(CRectV(10, 10, 160, 32));
    typed.SetPlacement(CRectV(10, 40, 160, 62));
    selected.SetPlacement(CRectV(10, 70, 160, 92));
    disabled.SetPlacement(CRectV(10, 100, 160, 122));
    typed.SetText(CStr(u"A typed text that is longer than the field"));
    selected.SetText(CStr(u"selected words"));
    selected.SetSel(7, 0);
    disabled.SetText(CStr(u"disabled"));
    disabled.Enable(false);
    typed.SetFocus();
    // Moves the caret to the end, so the picture shows the long text scrolled.
    Key(kVkEnd);
    Wait(60);  // the caret shows
    EXPECT_TRUE(typed.IsCaretShown());
    CGrobRangeSlider one(&root, true, false, &listener), two(&root, true, true, &listener),
        vertical(&root, false, true, &listener), off(&root, true, false, &listener);
    one.SetPlacement(CRectV(180, 10, 330, 30));
    two.SetPlacement(CRectV(180, 40, 330, 60));
    vertical.SetPlacement(CRectV(180, 70, 200, 210));
    off.SetPlacement(CRectV(210, 100, 330, 120));
    one.SetValue(0.3f);
    two.SetValue(0.2f);
    two.SetValue2(0.7f);
    vertical.SetValue(0.25f);
    vertical.SetValue2(0.5f);
    off.SetValue(0.6f);
    off.Enable(false);
    root.InvalidateAll();
    SavePng("edit_and_range_slider.png");
}
