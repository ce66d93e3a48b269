// Push, toggle, menu, colour and check buttons in a host window, driven by synthetic
// mouse input; the listener's calls are recorded in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RectCompare.h"
#include "SkinnedHost.h"
#include "toolkit/ColourPicker.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobColorButton.h"
#include "toolkit/GrobIconButton.h"
#include "toolkit/GrobMenuButton.h"

using namespace velmor;
using namespace velmor::test;

namespace {

// Exercises the buttons from outside: each test puts buttons under the fixture's root, feeds them
// input through the window layer or by calling their handlers directly, then reads back their
// state, the listener's calls or painted pixels. Recorder adds one word per call to a single
// string, so one comparison checks both which calls came and in what order; CtrlRecorder only
// counts changes. A recorder is declared before the buttons that point to it, so it is destroyed
// after them. The colour test swaps the picker for a function that answers from globals.
struct Recorder : CGrobButtonListener {
    void OnButtonDown(CGrobButton*, CGrobMouseEvent&) override { calls += "down "; }
    void OnButtonUp(CGrobButton*, CGrobMouseEvent&) override { calls += "up "; }
    void OnButtonHover(CGrobButton*, CGrobMouseEvent& event) override
    {
        // Overwrites the tip already in the event, so the result shows whether the listener runs
        // after the button has stored its own text.
        if (replaceTip) event.tooltipText = u"owner";
    }
    void OnButtonClick(CGrobButton*) override { calls += "click "; }
    void OnButtonDblClk(CGrobButton*, CGrobMouseEvent&) override { calls += "dblclk "; }
    // Handing back the button itself lets a test tell the listener's answer from the null of a
    // button without a listener.
    CGrob* OnButtonDrag(CGrobButton* button, CGrobDragEvent&) override { return button; }
    std::string calls;
    bool replaceTip = false;
};

struct CtrlRecorder : CGrobCtrlListener {
    void OnCtrlChanged(CGrob*) override { ++changes; }
    int32_t OnCtrlTooltip(CGrob*, CStr&) override { return 0; }
    void OnCtrlRButtonUp(CGrob*, CGrobMouseEvent&) override {}
    int changes = 0;
};

using Buttons = SkinnedHost;

}  // namespace

TEST_F(Buttons, ListenerSequences)
{
    struct Case {
        const char* name;
        bool toggle;
        // A plain function pointer, so the lambdas below cannot capture and get the fixture as an
        // argument.
        void (*play)(Buttons&);
        const char* calls;
        bool checked;
    };
    const Case cases[] = {
        {"push click", false, [](Buttons& t) { t.Click(30, 20); }, "down up click ", false},
        {"dragged off, released outside", false,
         [](Buttons& t) {
             // The press at (30, 20) is inside the button and the release at (200, 150) outside,
             // so neither an up nor a click is reported.
             t.Mouse(WinMouseAction::Press, 30, 20, kKeyStateLButton, WinMouseButton::Left);
             t.Mouse(WinMouseAction::Move, 200, 150, kKeyStateLButton);
             t.Mouse(WinMouseAction::Release, 200, 150, 0, WinMouseButton::Left);
         },
         "down ", false},
        {"toggle, first click", true, [](Buttons& t) { t.Click(30, 20); }, "down up click ", true},
        {"toggle, two clicks", true,
         [](Buttons& t) {
             // The first click checks the toggle and the second clears it, so two clicks end with
             // checked false.
             t.Click(30, 20);
             t.Mouse(WinMouseAction::Move, 31, 20, 0);
             t.Click(30, 20);
         },
         "down up click down up click ", false},
        {"double click", false,
         [](Buttons& t) {
             t.Click(30, 20);
             // The double click takes the place of the second press: it reports down and then
             // dblclk, and the release that follows still gives up and click.
             t.Mouse(WinMouseAction::DoubleClick, 30, 20, kKeyStateLButton, WinMouseButton::Left);
             t.Mouse(WinMouseAction::Release, 30, 20, 0, WinMouseButton::Left);
         },
         "down up click down dblclk up click ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder and button for each case, so neither calls nor a checked state carry
        // over.
        Recorder recorder;
        CGrobButton button(&root, &recorder);
        button.SetPlacement(CRectV(10, 10, 60, 30));
        if (c.toggle) button.SetToggle();
        Mouse(WinMouseAction::Move, 30, 20, 0);  // the pointer arrives first
        c.play(*this);
        EXPECT_EQ(recorder.calls, c.calls);
        EXPECT_EQ(button.IsChecked(), c.checked);
        if (!c.toggle) {
            EXPECT_FALSE(button.IsDown());
        }
        // Moves the pointer off while this button still exists, so the next case starts with it
        // outside the button.
        Mouse(WinMouseAction::Move, 300, 200, 0);
    }
}

TEST_F(Buttons, StatesWithoutAListener)
{
    CGrobButton button(&root, nullptr);
    button.SetPlacement(CRectV(10, 10, 60, 30));
    // Has no effect before SetToggle; the same call further down, after SetToggle, does stick.
    button.SetChecked(true);
    EXPECT_FALSE(button.IsDown()) << "a push button is never checked";
    Click(30, 20);
    EXPECT_FALSE(button.IsDown());
    EXPECT_TRUE(button.IsHovered());
    CGrobDragEvent drag;
    drag.clientPoint = CPointV(30, 20);
    EXPECT_EQ(button.OnDragOver(drag), nullptr);
    Recorder recorder;
    // Needs no placement, because the drag handler is called directly and no hit test takes part.
    CGrobButton dropTarget(&root, &recorder);
    EXPECT_EQ(dropTarget.OnDragOver(drag), &dropTarget) << "the listener's answer";

    button.SetToggle();
    button.SetChecked(true);
    EXPECT_TRUE(button.IsChecked());
    button.Enable(false);
    // Both must be false: disabling also ends the hover, although the pointer has not moved since
    // the click.
    EXPECT_FALSE(button.IsHovered() || button.IsEnabled());
}

TEST_F(Buttons, HeldFromTheEleventhTick)
{
    CGrobButton button(&root, nullptr);
    button.SetPlacement(CRectV(10, 10, 60, 30));
    clock.Step(5);
    Mouse(WinMouseAction::Press, 30, 20, kKeyStateLButton, WinMouseButton::Left);
    int ticks = 0;
    while (!button.IsHeld() && ticks < 40) {
        // A tick is counted when the held time changes, however many clock steps that takes.
        double before = button.GetHeldTime();
        while (button.GetHeldTime() == before) clock.Step();
        ++ticks;
    }
    // IsHeld is tested before each tick is counted, so 11 means it was still false after ten
    // changes and true after the eleventh.
    EXPECT_EQ(ticks, 11);
    Mouse(WinMouseAction::Release, 30, 20, 0, WinMouseButton::Left);
    EXPECT_FALSE(button.IsHeld());
}

TEST_F(Buttons, FillLevelTooltipAndMenuArrow)
{
    Recorder recorder;
    CGrobButton button(&root, &recorder);
    struct Fill {
        float set, stored;
    };
    // Values are clamped to 0..100, and a tiny positive one such as 0.00005 becomes exactly 0; 42
    // passes unchanged.
    const Fill fills[] = {{150.0f, 100.0f}, {-5.0f, 0.0f}, {0.00005f, 0.0f}, {42.0f, 42.0f}};
    for (const Fill& f : fills) {
        button.SetFillLevel(f.set);
        EXPECT_EQ(button.GetFillLevel(), f.stored) << f.set;
    }

    button.SetTooltipText(CStr(u"own"));
    CGrobMouseEvent move;
    button.OnMouseMove(move);
    EXPECT_EQ(Narrow(move.tooltipText), "own");
    recorder.replaceTip = true;
    button.OnMouseMove(move);
    EXPECT_EQ(Narrow(move.tooltipText), "owner") << "the owner has the last word";

    CGrobMenuButton menu(&root, nullptr);
    menu.SetPlacement(CRectV(100, 10, 110, 30));
    EXPECT_TRUE(menu.GetContentRect().IsEmpty());
    // The arrow takes 14 pixels from the right edge, 110 - 14 = 96. The button is only 10 wide, so
    // the arrow starts 4 pixels left of it and no content area remains.
    EXPECT_EQ(menu.GetArrowRect(), CRectV(96, 10, 110, 30));
    root.InvalidateAll();
    Paint();
    int arrow = 0;
    for (int x = 100; x < 110; ++x)
        for (int y = 10; y < 30; ++y) arrow += Pixel(x, y) != 0xFF808080u;
    EXPECT_GT(arrow, 0) << "the arrow is drawn";
}

TEST_F(Buttons, CheckButtonTogglesAtRelease)
{
    CtrlRecorder recorder;
    CGrobIconButton check(&root, &recorder);
    check.SetPlacement(CRectV(10, 40, 150, 62));
    Mouse(WinMouseAction::Press, 20, 50, kKeyStateLButton, WinMouseButton::Left);
    // Checked between press and release, so a button that toggled on the press would fail here.
    EXPECT_FALSE(check.IsChecked());
    Mouse(WinMouseAction::Release, 20, 50, 0, WinMouseButton::Left);
    EXPECT_TRUE(check.IsChecked());
    EXPECT_EQ(recorder.changes, 1);
    check.SetChecked(false);
    EXPECT_EQ(recorder.changes, 1) << "no notification from the owner's own change";
}

TEST_F(Buttons, PaintedStates)
{
    root.colour = 0xE0E0E0;
    CGrobButton normal(&root, nullptr), hover(&root, nullptr), down(&root, nullptr), square(&root, nullptr),
        disabled(&root, nullptr), flashing(&root, nullptr);
    CGrobButton* all[] = {&normal, &hover, &down, &square, &disabled, &flashing};
    int32_t y = 10;
    for (CGrobButton* b : all) {
        b->SetIcon(CPointV(16, 16), 6);
        b->SetText(CStr(u"Button"));
        b->SetPlacement(CRectV(10, y, 110, y + 24));
        y += 30;
    }
    // Calls the handler directly, so this button looks hovered without the pointer being moved.
    // The temporary event lives until the end of the statement.
    hover.OnMouseMove(*std::make_unique<CGrobMouseEvent>());
    // Must come before SetChecked, which a push button ignores.
    down.SetToggle();
    down.SetChecked(true);
    square.SetSquareLook();
    disabled.Enable(false);
    // Removes the text the loop gave it.
    flashing.SetText(CStr());
    flashing.SetFlashing(true);
    flashing.SetFillLevel(60.0f);
    CGrobMenuButton menu(&root, nullptr);
    menu.SetText(CStr(u"Menu"));
    menu.SetPlacement(CRectV(130, 10, 230, 34));
    CGrobColorButton colour(&root, nullptr);
    colour.SetIcon(CPointV(16, 16), 6);
    colour.SetColor(0x2016CE);
    colour.SetPlacement(CRectV(130, 40, 230, 64));
    CtrlRecorder recorder;
    CGrobIconButton check(&root, &recorder), checked(&root, &recorder);
    check.SetText(CStr(u"Check"));
    check.SetPlacement(CRectV(130, 70, 260, 92));
    checked.SetText(CStr(u"Checked"));
    checked.SetIcon(7);
    checked.SetChecked(true);
    checked.SetPlacement(CRectV(130, 100, 260, 122));
    root.InvalidateAll();
    SavePng("buttons.png");
    // Both samples lie at the same spot of their button, 12 rows below the top: 22 - 10 and 82 -
    // 70.
    EXPECT_NE(Pixel(60, 22), Pixel(60, 82)) << "down and normal differ";
    CRectV swatch = colour.GetSwatchRect();
    // Colours hold red in the low byte, pixels hold it above green and blue: 0x2016CE is red CE,
    // green 16, blue 20 and reads back as 0xFFCE1620.
    EXPECT_EQ(Pixel(swatch.left + 2, swatch.top + 2), 0xFFCE1620u) << "the swatch in its colour";
}

namespace {

// The hook is a plain function without a context argument, so its arguments and its answer pass
// through these globals.
WindowId g_pickWindow = 0;
CPointV g_pickPoint;
bool g_pickAnswer = false;

bool PickForTest(WindowId window, const CPointV& point, DrawColour& colour)
{
    g_pickWindow = window;
    g_pickPoint = point;
    // Leaves colour untouched when cancelling, so the test can see that the caller's value
    // survives.
    if (g_pickAnswer) colour = 0x808000;
    return g_pickAnswer;
}

}  // namespace

TEST_F(Buttons, ColourButtonPicksAtItsBottomLeftCorner)
{
    CGrobColorButton button(&root, nullptr);
    button.SetColor(0x2016CE);
    button.SetPlacement(CRectV(130, 40, 230, 64));
    ColourPicker_SetHook(&PickForTest);
    // A value that is neither the button's colour nor the picked one, so any write during the
    // cancelled pick would show.
    DrawColour colour = 1;
    g_pickAnswer = false;
    EXPECT_FALSE(button.PickColor(colour));
    EXPECT_EQ(colour, 1u);
    EXPECT_EQ(button.GetColor(), 0x2016CEu) << "cancelled, the colour stays";
    // The button's left and bottom in client coordinates; the hook is expected to get the same
    // point in screen coordinates.
    WinPoint corner{130, 64};
    ASSERT_TRUE(Win_ClientToScreen(host.window, corner));
    EXPECT_EQ(g_pickWindow, host.window);
    EXPECT_EQ(g_pickPoint.x, corner.x);
    EXPECT_EQ(g_pickPoint.y, corner.y);
    g_pickAnswer = true;
    EXPECT_TRUE(button.PickColor(colour));
    EXPECT_EQ(colour, 0x808000u);
    EXPECT_EQ(button.GetColor(), 0x808000u);
    Paint();
    const CRectV swatch = button.GetSwatchRect();
    EXPECT_EQ(Pixel(swatch.left + 2, swatch.top + 2), 0xFF008080u) << "the swatch repainted";
    // The hook is global, so it is removed before other tests run.
    ColourPicker_SetHook(nullptr);
}
