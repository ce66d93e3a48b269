// The combo box and its drop list driven by synthetic keys, wheel and mouse on the
// offscreen platform, and the progress bar's texts, layouts, message and sweep.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "RectCompare.h"
#include "SkinnedHost.h"
#include "engine/display/Display.h"
#include "platform/post/WindowPost.h"
#include "toolkit/GrobComboBox.h"
#include "toolkit/GrobDropList.h"
#include "toolkit/GrobProgress.h"
#include "toolkit/MsgLoop.h"

using namespace velmor;
using namespace velmor::test;

namespace {

// Sent only to the script's own window; WindowProc passes any other message to the default
// handler.
constexpr uint32_t kMsgStep = kMsgUser + 61;

// Records notifications in arrival order, so a test can compare the whole sequence after the modal
// list has closed.
struct Listener : CGrobComboListener {
    // Stores the selection as it stands at the moment of the call, so the vector shows the path of
    // the selection and not just its end.
    void OnComboChange(CGrobComboBox* combo) override { changes.push_back(combo->GetCurSel()); }
    void OnComboRButtonUp(CGrobComboBox*, int32_t index, CGrobMouseEvent&) override { rightUps.push_back(index); }
    void OnComboDropDown(CGrobComboBox*) override
    {
        ++dropDowns;
        // The hook is optional. The fixture uses it to start the script, because DropDown does not
        // return to the test until the list has closed.
        if (onDropDown) onDropDown();
    }
    std::vector<int32_t> changes;
    std::vector<int32_t> rightUps;
    int dropDowns = 0;
    std::function<void()> onDropDown;
};

// Finds the list by walking the registered windows, since the combo box hands out no pointer to
// it. A list object without a window does not count as open, so the result is null both before
// opening and after closing.
CGrobDropList* OpenList()
{
    for (CWndCore* w : WndList_Get())
        if (auto* list = dynamic_cast<CGrobDropList*>(w); list && list->GetWindow()) return list;
    return nullptr;
}

// Runs steps one message at a time inside the drop list's modal loop; a list still open
// after the last step is closed with Esc, so a failing test never hangs.
class Script : public WinProcedure {
public:
    // The window exists only to receive kMsgStep; its procedure is this object, so the destructor
    // takes the window away while the members are still alive.
    Script() { window = Win_Create(this, WinRect{0, 0, 10, 10}); }
    ~Script() { Win_Destroy(window); }
    // Posts instead of running the first step directly: the drop-down notification comes from
    // inside DropDown, and the posted message waits until the list's modal loop fetches it.
    void Start() { Post_Message(window, kMsgStep, 0, 0); }
    intptr_t WindowProc(WindowId w, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        if (message != kMsgStep) return Win_DefWindowProc(w, message, wParam, lParam);
        // One step runs per message, and the next message is posted only after it. Input or timer
        // messages that a step has queued therefore get their turn in the loop before the
        // following step looks at the result.
        if (next < steps.size()) {
            // The index moves on before the step is called, so a step that pumps messages itself
            // cannot be entered a second time.
            steps[next++]();
            Post_Message(window, kMsgStep, 0, 0);
        } else if (CGrobDropList* list = OpenList()) {
            // Reached by the one message posted after the last step. Nothing is posted from here,
            // so the Esc is sent once and the chain ends.
            WinInject_Key(list->GetWindow(), kVkEscape, true, 0);
            ++forcedCloses;
        }
        return 0;
    }
    // Steps often capture a test's locals by reference. That works because they run while the test
    // is still inside DropDown.
    void Add(std::function<void()> step) { steps.push_back(std::move(step)); }
    // n clock steps of 10 ms, each handled before the next.
    void Ticks(int n)
    {
        // Adds n separate steps rather than one long one, so timers due at each 10 ms are served
        // in between. Ticks(5 * 8) is 40 steps, or 400 ms.
        for (int i = 0; i < n; ++i) Add([] { SysTimer_TestStep(10); });
    }
    void Key(uint32_t vk)
    {
        // The list is looked up when the step runs, not when it is added: at that time no list
        // exists yet.
        Add([vk] {
            WinInject_Key(OpenList()->GetWindow(), vk, true, 0);
            WinInject_Key(OpenList()->GetWindow(), vk, false, 0);
        });
    }
    void Mouse(WinMouseAction action, int32_t x, int32_t y, uint32_t keys, WinMouseButton button = WinMouseButton::None)
    {
        // The arguments are copied into the step, as the call that supplied them is long over when
        // the step runs. The point is relative to the list's window, not to the host's.
        Add([=] { WinInject_Mouse(OpenList()->GetWindow(), action, button, x, y, keys); });
    }

    WindowId window = 0;
    std::vector<std::function<void()>> steps;
    size_t next = 0;
    // Tests that close the list themselves expect 0 here; any other value means that the list
    // outlived the script.
    int forcedCloses = 0;
};

class ComboTest : public SkinnedHost {
public:
    ComboTest()
    {
        DlgMgr_Init("VelmorPC");
        // Ties the three members together: DropDown notifies the listener, the listener starts the
        // script, and the script drives the list that DropDown is about to run. A combo that
        // refuses to drop does not notify, so the script stays idle.
        listener.onDropDown = [this] { script.Start(); };
    }
    // count items "Item n"; the listed ones disabled.
    void Fill(int32_t count, std::vector<int32_t> disabled = {})
    {
        combo.ResetContent();
        for (int32_t i = 0; i < count; ++i) {
            CStr text;
            text.Format(u"Item %d", i);
            bool off = std::find(disabled.begin(), disabled.end(), i) != disabled.end();
            combo.AddString(text, false, off, 0, 100 + i);
        }
    }
    // Gives the vertical middle of a visible row, counted from the top of the list. It equals the
    // item index only while the list is not scrolled; with a row height of 20, row 3 would give
    // 70.
    int32_t RowY(int32_t row) const { return combo.GetRowHeight() * row + combo.GetRowHeight() / 2; }

    Listener listener;
    Script script;
    // Declared last because it takes the listener's address; it is also destroyed first, while
    // listener and script still exist.
    CGrobComboBox combo{&root, &listener};
};

// Counts the pixels in the rect that differ from the background colour at its corner.
int Ink(SkinnedHost& host, const CRectV& r)
{
    // The sample lies one pixel inside the corner and must be free of drawing, otherwise the count
    // would be of the background. The caller paints first, as the pixels come from what was last
    // drawn.
    uint32_t background = host.Pixel(r.left + 1, r.top + 1);
    int ink = 0;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) ink += host.Pixel(x, y) != background;
    return ink;
}

}  // namespace

// Works on the closed combo. A step that lands on a disabled item goes on in the same direction
// and wraps at the end, while a step off an enabled first or last item stays put: from 3 with 4
// disabled, Down gives 0, but from an enabled 4 it stays at 4.
TEST_F(ComboTest, KeysAndWheelMoveTheSelectionPastDisabledItems)
{
    combo.SetPlacement(CRectV(10, 10, 150, 34));
    struct Case {
        const char* name;
        int32_t count;
        std::vector<int32_t> disabled;
        // Also the page length of the closed combo: with 3 rows Page Down goes from 2 to 5, and
        // Page Up from 1 would reach -2 and is held at 0.
        int32_t maxRows;
        int32_t start;
        uint32_t key;  // 0: the wheel, by delta
        // A positive delta moves towards the first item, a negative one towards the last, one item
        // per 120.
        int32_t delta;
        int32_t expected;
    } cases[] = {
        {"up on the first", 5, {}, 10, 0, kVkUp, 0, 0},
        {"down on the last", 5, {}, 10, 4, kVkDown, 0, 4},
        {"down onto disabled", 5, {1}, 10, 0, kVkDown, 0, 2},
        {"down onto disabled wraps", 5, {4}, 10, 3, kVkDown, 0, 0},
        {"up onto disabled steps lower", 5, {2}, 10, 3, kVkUp, 0, 1},
        {"up onto disabled wraps", 5, {0}, 10, 1, kVkUp, 0, 4},
        {"left and backspace", 5, {}, 10, 3, kVkBack, 0, 2},
        {"right", 5, {}, 10, 3, kVkRight, 0, 4},
        {"page down", 12, {}, 3, 2, kVkNext, 0, 5},
        {"page up", 12, {}, 3, 5, kVkPrior, 0, 2},
        {"page up clamps", 12, {}, 3, 1, kVkPrior, 0, 0},
        {"end", 12, {}, 3, 1, kVkEnd, 0, 11},
        {"home", 12, {}, 3, 7, kVkHome, 0, 0},
        {"other keys", 5, {}, 10, 2, kVkSpace, 0, 2},
        {"wheel away", 5, {}, 10, 2, 0, 120, 1},
        {"wheel towards", 5, {}, 10, 2, 0, -120, 3},
        {"wheel onto disabled", 5, {3}, 10, 2, 0, -120, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fill(c.count, c.disabled);
        combo.SetPopupSize(-1, c.maxRows);
        combo.SetCurSel(c.start);
        combo.SetFocus();
        // Drops what the preceding case recorded, so the count below belongs to this key or wheel
        // turn alone.
        listener.changes.clear();
        if (c.key) Key(c.key);
        else {
            WinInject_Wheel(host.window, 50, 20, c.delta, 0);
            Pump();
        }
        EXPECT_EQ(combo.GetCurSel(), c.expected);
        // A key that leaves the selection where it was must not notify; a move past a disabled
        // item must notify once, not once per item passed.
        EXPECT_EQ(listener.changes.size(), c.expected == c.start ? 0u : 1u);
    }
}

TEST_F(ComboTest, ItemsHeadingsAndSearches)
{
    // A heading on an empty combo is appended and selected.
    EXPECT_EQ(combo.InsertHeading(5, CStr(u"Video")), 0);
    EXPECT_EQ(combo.GetCurSel(), 0);
    // InsertHeading makes an item that is both heading and disabled, which the searches below
    // depend on.
    EXPECT_TRUE(combo.IsItemHeading(0) && combo.IsItemDisabled(0));
    combo.AddString(CStr(u"MP4"), false, false, 0, 7);
    combo.AddString(CStr(u"avi"), false, false, 0, 8);
    // SetCurSel returns 1 only for a real change. The same index again and index 3, one past the
    // last of three items, both give 0.
    ASSERT_EQ(combo.SetCurSel(2), 1);
    EXPECT_EQ(combo.SetCurSel(2), 0);
    EXPECT_EQ(combo.SetCurSel(3), 0);
    // A heading inserted before the selection leaves the same item selected.
    EXPECT_EQ(combo.InsertHeading(1, CStr(u"Old")), 1);
    // The order is now Video, Old, MP4, avi, so the selected item has moved from index 2 to 3.
    EXPECT_EQ(combo.GetCurSel(), 3);
    EXPECT_EQ(Narrow(combo.GetSelectedText()), "avi");

    struct Case {
        const char16_t* text;
        // Expected indices into that order, -1 for no match. All searches ignore blanks around the
        // text, and only the exact one minds the case. The last column asks for a selectable
        // heading, and both headings here are disabled.
        int32_t exact, noCase, selectable, selectableHeading;
    } cases[] = {
        {u"  avi ", 3, 3, 3, -1},
        {u"AVI", -1, 3, 3, -1},
        {u"video", -1, 0, -1, -1},  // headings are disabled: never selectable
        {u"none", -1, -1, -1, -1},
    };
    for (const Case& c : cases) {
        CStr text(c.text);
        SCOPED_TRACE(Narrow(text));
        EXPECT_EQ(combo.FindString(text), c.exact);
        EXPECT_EQ(combo.FindStringNoCase(text), c.noCase);
        EXPECT_EQ(combo.FindSelectable(text, false), c.selectable);
        EXPECT_EQ(combo.FindSelectable(text, true), c.selectableHeading);
    }
    EXPECT_EQ(combo.FindItemData(7), 2);
    EXPECT_EQ(combo.FindItemData(9), -1);
    // Reads outside the list, below or above, give an empty text, zero data or false.
    EXPECT_TRUE(combo.GetItemText(-1).IsEmpty());
    EXPECT_EQ(combo.GetItemData(99), 0);
    EXPECT_FALSE(combo.IsItemDisabled(99));

    // Compared by code unit, M comes before O and V, and all of them before the small a, so MP4
    // moves from index 2 to the front.
    combo.SortItems();
    EXPECT_EQ(Narrow(combo.GetItemText(0)), "MP4");  // ordinal: capitals first
    combo.ResetContent();
    EXPECT_EQ(combo.GetCount(), 0);
    EXPECT_EQ(combo.GetCurSel(), -1);
}

TEST_F(ComboTest, PaintsHeadingsInTheHeadingFontAndTheArrowOnlyForManyItems)
{
    combo.SetPlacement(CRectV(10, 10, 200, 34));
    // The two areas meet at x 150 without overlapping, so text ink and arrow ink are counted
    // apart.
    CRectV text(14, 12, 150, 32), arrow(150, 12, 196, 31);
    combo.AddString(CStr(u"Widescreen"), false, false, 0, 0);
    Paint();
    int plain = Ink(*this, text);
    EXPECT_EQ(Ink(*this, arrow), 0) << "one item shows no arrow";
    // With a single item there is nothing to choose: DropDown returns 0 at once and the listener
    // hears nothing.
    EXPECT_EQ(combo.DropDown(), 0);
    EXPECT_EQ(listener.dropDowns, 0);

    // The same word as the plain item, so that a difference in ink can come only from the font.
    combo.InsertHeading(0, CStr(u"Widescreen"));
    // Needed because the insertion keeps the plain item selected, now at index 1; without this the
    // second count would measure the same font again.
    combo.SetCurSel(0);
    Paint();
    EXPECT_GT(Ink(*this, text), plain) << "the heading font is bold";
    EXPECT_GT(Ink(*this, arrow), 0);
}

TEST_F(ComboTest, DropListOpensOnThePageOfTheSelectionAndKeysKeepTheirChoice)
{
    combo.SetPlacement(CRectV(10, 10, 150, 34));
    Fill(30, {26});
    // With ten rows to a page, item 23 belongs to the page starting at 20, which is the scroll
    // position expected on opening.
    combo.SetCurSel(23);
    WinRect listRect{};
    int32_t openPos = -1, afterKeysPos = -1, secondDrop = -1;
    bool scrollShown = false;
    std::vector<int32_t> changesDuringList;
    script.Add([&] {
        CGrobDropList* list = OpenList();
        // A failed ASSERT leaves only this step, not the test, so the remaining steps still run
        // and the list still gets closed.
        ASSERT_NE(list, nullptr);
        Win_GetWindowRect(list->GetWindow(), listRect);
        openPos = list->GetScrollPos();
        scrollShown = list->IsScrollShown();
        // Called while the list is open, DropDown must return 0 and leave the first list alone.
        secondDrop = combo.DropDown();
        EXPECT_TRUE(combo.IsDropped());
    });
    script.Key(kVkDown);
    script.Key(kVkDown);  // 25, then past the disabled 26 to 27
    script.Key(kVkDown);
    // From 27 a page of ten would reach 37, so the selection stops at the last item, 29. That row
    // is already visible and the scroll position stays at 20.
    script.Key(kVkNext);
    script.Add([&] {
        afterKeysPos = OpenList()->GetScrollPos();
        // A copy taken while the list is open, to tell the notifications of the keys from the one
        // sent on closing.
        changesDuringList = listener.changes;
    });
    script.Key(kVkEscape);
    // Blocks until the list closes, so the values captured by the steps may be checked only after
    // this line.
    EXPECT_EQ(combo.DropDown(), 1);
    EXPECT_EQ(script.forcedCloses, 0);
    EXPECT_EQ(OpenList(), nullptr);
    EXPECT_FALSE(combo.IsDropped());

    WinPoint below{10, 34};
    // The list opens at the combo's lower left corner, (10, 34) in the host, but its window
    // rectangle is in screen coordinates.
    Win_ClientToScreen(host.window, below);
    EXPECT_EQ(listRect.left, below.x);
    EXPECT_EQ(listRect.top, below.y);
    // Ten rows, the default here since no popup size is set, plus 3 pixels that belong to no row.
    EXPECT_EQ(listRect.bottom - listRect.top, combo.GetRowHeight() * 10 + 3);
    EXPECT_TRUE(scrollShown);
    EXPECT_EQ(openPos, 20);
    EXPECT_EQ(secondDrop, 0);
    EXPECT_EQ(changesDuringList, (std::vector<int32_t>{24, 25, 27, 29}));
    EXPECT_EQ(afterKeysPos, 20);
    EXPECT_EQ(combo.GetCurSel(), 29);
    // Closing reports the final selection once more, hence the second 29. Esc therefore keeps what
    // the keys chose and does not return to 23.
    EXPECT_EQ(listener.changes, (std::vector<int32_t>{24, 25, 27, 29, 29}));
    EXPECT_TRUE(combo.IsFocus());
    EXPECT_EQ(Win_GetFocus(), host.window);
}

TEST_F(ComboTest, MouseChoosesEnabledRowsAndHoverWaitsAfterKeysAndWheel)
{
    combo.SetPlacement(CRectV(10, 10, 150, 34));
    Fill(5, {1});
    combo.SetCurSel(0);
    std::vector<int32_t> hover;
    // Queues a step that reads the hover row, so each value is taken between the inputs around it.
    // The notes beside the calls give the expected values in order.
    auto noteHover = [&] { script.Add([&] { hover.push_back(OpenList()->GetHoverRow()); }); };
    script.Mouse(WinMouseAction::Move, 20, RowY(3), 0);
    noteHover();  // 3
    // The key starts from the selection, not from the hovered row: from 0 it skips the disabled 1
    // and lands on 2, where a start from row 3 would have given 4.
    script.Key(kVkDown);
    noteHover();  // the key's 2
    // Comes right after the key, so it must be ignored; otherwise a slight shake of the mouse
    // would undo a choice made by keyboard.
    script.Mouse(WinMouseAction::Move, 20, RowY(4), 0);
    noteHover();  // still 2
    script.Ticks(5 * 8);
    script.Mouse(WinMouseAction::Move, 20, RowY(4), 0);
    noteHover();  // 4 after 0.4 s
    // The wheel goes up from the selected 2, past the disabled 1, to 0. It holds off the hover for
    // longer than a key does: 0.5 s is still too short, 1 s is enough.
    script.Add([&] { WinInject_Wheel(OpenList()->GetWindow(), 20, RowY(4), 120, 0); });
    noteHover();  // the wheel's 0
    script.Ticks(5 * 10);
    script.Mouse(WinMouseAction::Move, 20, RowY(3), 0);
    noteHover();  // still 0 after half a second
    script.Ticks(5 * 10);
    // Disabled rows can be hovered, though not chosen.
    script.Mouse(WinMouseAction::Move, 20, RowY(1), 0);
    noteHover();  // 1 after a second
    // A click on the disabled row keeps the list open; right clicks report the row.
    script.Mouse(WinMouseAction::Press, 20, RowY(1), kKeyStateLButton, WinMouseButton::Left);
    script.Mouse(WinMouseAction::Release, 20, RowY(1), 0, WinMouseButton::Left);
    script.Mouse(WinMouseAction::Press, 20, RowY(1), kKeyStateRButton, WinMouseButton::Right);
    script.Mouse(WinMouseAction::Release, 20, RowY(1), 0, WinMouseButton::Right);
    // Starts as false, so the check also fails if the step never runs.
    bool openAfterDisabled = false;
    script.Add([&] { openAfterDisabled = OpenList() != nullptr; });
    script.Mouse(WinMouseAction::Move, 20, RowY(3), 0);
    script.Mouse(WinMouseAction::Press, 20, RowY(3), kKeyStateLButton, WinMouseButton::Left);
    script.Mouse(WinMouseAction::Release, 20, RowY(3), 0, WinMouseButton::Left);
    EXPECT_EQ(combo.DropDown(), 1);
    EXPECT_EQ(script.forcedCloses, 0);
    EXPECT_EQ(hover, (std::vector<int32_t>{3, 2, 2, 4, 0, 0, 1}));
    EXPECT_TRUE(openAfterDisabled);
    EXPECT_EQ(listener.rightUps, std::vector<int32_t>{1});
    EXPECT_EQ(combo.GetCurSel(), 3);
    EXPECT_EQ(listener.changes.back(), 3);
}

TEST_F(ComboTest, DropListEndsWhenTheFocusLeavesAndShowsAtLeastOneRow)
{
    combo.SetPlacement(CRectV(10, 10, 150, 34));
    Fill(5);
    // The width of 120 is less than the combo's own 140, and the combo's width wins.
    combo.SetPopupSize(120, 0);  // no rows counts as one
    combo.SetCurSel(3);
    WinRect listRect{};
    int32_t pos = -1;
    bool focused = false;
    script.Add([&] {
        Win_GetWindowRect(OpenList()->GetWindow(), listRect);
        pos = OpenList()->GetScrollPos();
        focused = Win_GetFocus() == OpenList()->GetWindow();
    });
    // Taking the focus away is the only thing that ends the loop here; no key or click is sent.
    script.Add([&] { Win_SetFocus(host.window); });
    EXPECT_EQ(combo.DropDown(), 1);
    EXPECT_EQ(script.forcedCloses, 0);
    EXPECT_EQ(listRect.bottom - listRect.top, combo.GetRowHeight() + 3);
    EXPECT_EQ(listRect.right - listRect.left, 140);
    // With one row to a page, the page of item 3 starts at 3.
    EXPECT_EQ(pos, 3);
    EXPECT_TRUE(focused);
    // Nothing was changed in the list, yet closing still notifies once. SetCurSel before it did
    // not.
    EXPECT_EQ(listener.changes, std::vector<int32_t>{3});
}

TEST_F(ComboTest, EscInADropListLeavesTheModelessDialogUnderIt)
{
    WinRect work = Display_GetPrimaryRect();
    CWndBase dialog(0, 0, CPointV(work.left + 20, work.top + 20), 0, 0);
    dialog.CWndBaseKind(0, CRectV(work.left + 20, work.top + 20, work.left + 320, work.top + 220), 0);
    ASSERT_TRUE(dialog.Create(false));
    // Shares the fixture's listener, so its drop-down starts the same script. Being declared after
    // the dialog, it is destroyed before it.
    CGrobComboBox inDialog(&dialog.GetRoot(), &listener);
    inDialog.SetPlacement(CRectV(10, 10, 150, 34));
    for (const char16_t* t : {u"One", u"Two", u"Three"}) inDialog.AddString(CStr(t), false, false, 0, 0);
    script.Key(kVkDown);
    script.Key(kVkEscape);
    EXPECT_EQ(inDialog.DropDown(), 1);
    EXPECT_EQ(script.forcedCloses, 0);
    // The Esc must be used up by the list; if it reached the dialog too, the dialog's window would
    // be gone.
    EXPECT_NE(dialog.GetWindow(), 0u);
    EXPECT_EQ(inDialog.GetCurSel(), 1);
    dialog.EndWindow(0);
}

TEST_F(ComboTest, SavesPicturesOfTheComboAndItsOpenList)
{
    combo.SetPlacement(CRectV(10, 10, 170, 34));
    combo.AddString(CStr(u"Formats"), true, true, 0, 0);
    for (const char16_t* t : {u"MP4 (H.264)", u"Ogg Vorbis", u"FLAC", u"WAV"}) combo.AddString(CStr(t), false, false, 0, 0);
    combo.SetCurSel(2);
    SavePng("combo.png");
    // Row 3 is hovered while row 2 is selected, so the picture shows both states.
    script.Mouse(WinMouseAction::Move, 20, RowY(3), 0);
    script.Ticks(5);
    script.Add([&] {
        CGrobDropList* list = OpenList();
        // Paints now, so that the back buffer saved below holds the hovered row.
        list->GetRoot().PaintWindow();
        std::string path = std::string(VELMOR_TEST_OUTPUT_DIR) + "/combo-list.png";
        EXPECT_TRUE(DrawBitmap_SavePng(list->GetRoot().GetHost()->backBuffer->GetSelectedBitmap(), path));
    });
    // No step closes the list, so the script's final Esc does it; for that reason forcedCloses is
    // not checked here.
    combo.DropDown();
}

// ---- the progress bar ----

TEST(ProgressSize, TextsInDecimalUnits)
{
    // The digits are cut off, not rounded: 999999 bytes give 0.999 and 1234567890 give 1.234, not
    // 1.235. Exactly 1000 MB still stays in MB, and negative sizes count as 0.
    struct Case {
        int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0.000 MB"},
        {5000000, "5.000 MB"},
        {999999, "0.999 MB"},
        {1234567890, "1.234 GB"},
        {1000000000, "1000.000 MB"},
        {2500000000000, "2.500 TB"},
        {-5, "0.000 MB"},
    };
    for (const Case& c : cases) EXPECT_EQ(Narrow(CGrobProgress::SizeText(c.bytes)), c.text) << c.bytes;
}

using ProgressTest = SkinnedHost;

TEST_F(ProgressTest, PercentIsHeldToTheRangeAndSmallChangesDoNotRepaint)
{
    CGrobProgress bar(&root, false, false, false);
    bar.SetPlacement(CRectV(10, 10, 210, 60));
    // One bar serves all cases, so each starts from the value the last one left. At 40.0 a change
    // of 0.005 with equal bytes is dropped and the old value stays; new bytes let it through, and
    // so does a change of 0.015.
    struct Case {
        float percent;
        int64_t bytes;
        float expected;
        bool repaints;
    } cases[] = {
        {150.0f, 0, 100.0f, true},  {-5.0f, 0, 0.0f, true},   {40.0f, 10, 40.0f, true},
        {40.005f, 10, 40.0f, false}, {40.005f, 11, 40.005f, true}, {40.02f, 11, 40.02f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        // Empties the dirty list, so anything in it afterwards comes from SetPercent.
        Paint();
        bar.SetPercent(c.percent, c.bytes);
        EXPECT_FLOAT_EQ(bar.GetPercent(), c.expected);
        EXPECT_EQ(root.GetDirtyRects().GetCount() > 0, c.repaints);
    }
}

TEST_F(ProgressTest, LayoutsWithAndWithoutTimes)
{
    // With times, the rows above and below the bar are 20 high and the width of 300 is split into
    // thirds: caption, rate and elapsed above, size and remaining below. Without times, the bar
    // takes over the lower row.
    struct Case {
        bool times;
        CRectV caption, bar, elapsed, remaining, size;
    } cases[] = {
        {false, CRectV(10, 10, 310, 30), CRectV(10, 30, 310, 90), {}, {}, {}},
        {true, CRectV(10, 10, 110, 30), CRectV(10, 30, 310, 70), CRectV(210, 10, 310, 30), CRectV(210, 70, 310, 90),
         CRectV(10, 70, 110, 90)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.times);
        CGrobProgress bar(&root, c.times, true, false);
        bar.SetPlacement(CRectV(10, 10, 310, 90));
        EXPECT_EQ(bar.GetCaptionLabel().GetRect(), c.caption);
        EXPECT_EQ(bar.GetBarRect(), c.bar);
        CRectV message = c.bar;
        // The message label is larger than the bar by 4 pixels on every side.
        message.Inflate(4, 4);
        EXPECT_EQ(bar.GetMessageLabel().GetRect(), message);
        EXPECT_EQ(bar.GetElapsedLabel().IsVisible(), c.times);
        EXPECT_EQ(bar.GetRemainingLabel().IsVisible(), c.times);
        if (!c.times) continue;
        EXPECT_EQ(bar.GetElapsedLabel().GetRect(), c.elapsed);
        EXPECT_EQ(bar.GetRemainingLabel().GetRect(), c.remaining);
        EXPECT_EQ(bar.GetSizeLabel().GetRect(), c.size);
        EXPECT_EQ(bar.GetRateLabel().GetRect(), CRectV(110, 10, 210, 30));
    }
}

TEST_F(ProgressTest, AMessageStandsInForTheBar)
{
    CGrobProgress bar(&root, false, false, false);
    bar.SetPlacement(CRectV(10, 10, 210, 60));
    bar.SetPercent(50.0f, 0);
    Paint();
    // At 50 percent, half of the bar's width ends at x 110, so this samples the part beyond the
    // fill. What matters is that the bar colours it at all, and that the same colour returns when
    // the message goes.
    uint32_t filled = Pixel(180, 55);
    EXPECT_NE(filled, 0xFF000000u);
    bar.SetLabel(true, CStr(u"Disk full"));
    Paint();
    EXPECT_EQ(Pixel(180, 55), 0xFF000000u);
    bar.SetLabel(false, CStr());
    Paint();
    EXPECT_EQ(Pixel(180, 55), filled);
}

TEST_F(ProgressTest, IndeterminateSweepWrapsOrBounces)
{
    struct Case {
        bool bounce;
        // One tick is 5 clock steps and adds 1 percent. The value passes the end before it turns:
        // tick 101 gives 101, then 102 gives 1 when wrapping or 100 when bouncing. Downwards it
        // reaches -1 at tick 203 and turns to 0 at 204.
        int ticks;
        float expected;
    } cases[] = {
        {false, 100, 100.0f}, {false, 101, 101.0f}, {false, 102, 1.0f},
        {true, 102, 100.0f},  {true, 203, -1.0f},   {true, 204, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        CGrobProgress bar(&root, false, false, true);
        bar.SetBounce(c.bounce);
        bar.SetPlacement(CRectV(10, 10, 210, 60));
        clock.Step(5 * c.ticks);
        EXPECT_FLOAT_EQ(bar.GetPercent(), c.expected);
    }
    CGrobProgress hidden(&root, false, false, true);
    hidden.SetPlacement(CRectV(10, 10, 210, 60));
    // A hidden bar does not advance: ten ticks would otherwise have brought it to 10.
    hidden.SetVisible(false);
    clock.Step(5 * 10);
    EXPECT_EQ(hidden.GetPercent(), 0.0f);
}

TEST_F(ProgressTest, TimesSizeAndPausesOnTheTick)
{
    CGrobProgress bar(&root, true, true, false);
    bar.SetPlacement(CRectV(10, 10, 310, 90));
    bar.ShowRate(true);
    // Starts the elapsed time at zero before the first stretch is measured.
    bar.RestartClock();
    bar.SetPercent(10.0f, 5000000);
    clock.Step(300);
    bar.Pause();
    clock.Step(500);
    bar.Resume();
    bar.SetPercent(20.0f, 10000000);
    // The running time is 300 + 250 steps of 10 ms, or 5.5 s, shown as 5 whole seconds. If the
    // pause of 500 steps counted, the text would say 10.
    clock.Step(250);
    EXPECT_EQ(Narrow(bar.GetElapsedLabel().GetText()), "Elapsed: 00:00:05");
    EXPECT_EQ(Narrow(bar.GetSizeLabel().GetText()), "10.000 MB");
    std::string remaining = Narrow(bar.GetRemainingLabel().GetText());
    // Only the prefix and a time other than zero are checked, so the test does not depend on how
    // the estimate is worked out.
    EXPECT_EQ(remaining.rfind("Remaining: ", 0), 0u) << remaining;
    EXPECT_NE(remaining, "Remaining: 00:00:00");
    EXPECT_NE(Narrow(bar.GetRateLabel().GetText()).find(" KB/s"), std::string::npos);
}

TEST_F(ProgressTest, SavesPicturesOfTheBars)
{
    CGrobProgress plain(&root, false, false, false);
    plain.SetPlacement(CRectV(10, 10, 330, 50));
    plain.SetCaption(CStr(u"Rendering"));
    plain.SetPercent(62.5f, 0);
    CGrobProgress timed(&root, true, true, false);
    timed.SetPlacement(CRectV(10, 60, 330, 130));
    timed.SetCaption(CStr(u"Uploading"));
    timed.ShowRate(true);
    timed.SetPercent(30.0f, 1234567890);
    CGrobProgress sweep(&root, false, false, true);
    sweep.SetPlacement(CRectV(10, 140, 330, 180));
    clock.Step(5 * 140);
    // 300,000,000 bytes more after 700 steps, or 7 s, so the rate and remaining labels have
    // progress to work from; the steps after it let the ticks show it.
    timed.SetPercent(40.0f, 1534567890);
    clock.Step(5 * 30);
    SavePng("progress.png");
}
