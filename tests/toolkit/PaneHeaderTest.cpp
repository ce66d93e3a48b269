// The pane header and the percent bar in a host window: layout as the pane narrows, the
// commands a header sends its parent, the gauge's clamping, and a picture of both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RectCompare.h"
#include "SkinnedHost.h"
#include "toolkit/GrobPercentBar.h"
#include "toolkit/GrobTitleBar.h"

using namespace velmor;
using namespace velmor::test;

namespace {

// A pane that records what its header tells it.
class Pane : public Probe {
public:
    Pane(CGrob* parent, ProbeLog& log) : Probe(parent, "pane", log) {}
    // Keeps just the codes, in arrival order; the sender and the last argument are dropped.
    void OnChildNotify(CGrob*, int32_t code, int32_t) override { codes.push_back(code); }
    std::vector<int32_t> codes;
};

using PaneHeader = SkinnedHost;

}  // namespace

TEST_F(PaneHeader, ButtonsGoAsItNarrows)
{
    Pane pane(&root, log);
    pane.Place(0, 0, 340, 220);
    CGrobTitleBar header(&pane, &pane, 3, CStr(u"Caption"));
    struct Case {
        int32_t width;
        bool hideSuppressed;
        bool icon, full, hide;
        int32_t fullLeft;
    };
    // One header goes through all the rows, so the jump from width 30 to 200 also checks that the
    // full-screen button comes back after being hidden. That button starts 38 from the right edge
    // while the hide button has its slot and 18 once it is suppressed: width 200 gives 10 + 200 -
    // 38 = 172, or 192 when suppressed.
    const Case cases[] = {
        {200, false, true, true, true, 10 + 200 - 38},
        {60, false, true, true, true, 10 + 60 - 38},
        {50, false, true, false, true, 10 + 50 - 38},  // the full-screen button would cover the icon
        {30, false, true, false, false, 10 + 30 - 38},  // and then the hide button
        {200, true, true, true, false, 10 + 200 - 18},  // the full-screen button at the end
        {30, true, true, false, false, 10 + 30 - 18},
        {10, false, false, false, false, 10 + 10 - 18},  // nothing fits: no step left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << (c.hideSuppressed ? " suppressed" : ""));
        header.SuppressHideButton(c.hideSuppressed);
        header.SetPlacement(CRectV(10, 10, 10 + c.width, 110));
        EXPECT_EQ(header.GetPaneIconButton().IsVisible(), c.icon);
        EXPECT_EQ(header.GetFullScreenButton().IsVisible(), c.full);
        EXPECT_EQ(header.GetHideButton().IsVisible(), c.hide);
        // Compared even where the button is hidden, so layout has to keep placing it. At width 30
        // it starts at 10 + 30 - 38 = 2, left of the header's own edge at 10.
        EXPECT_EQ(header.GetFullScreenButton().GetRect().left, c.fullLeft);
        EXPECT_EQ(header.GetHeaderRect(), CRectV(10, 10, 10 + c.width, 30));
    }
}

TEST_F(PaneHeader, DisplayStateAndCommands)
{
    Pane pane(&root, log);
    pane.Place(0, 0, 340, 220);
    CGrobTitleBar header(&pane, &pane, 3, CStr(u"Caption"));
    Probe content(nullptr, "content", log);
    header.SetContent(&content);
    header.SetPlacement(CRectV(10, 10, 310, 200));
    EXPECT_EQ(content.GetParent(), &header);
    EXPECT_EQ(content.GetRect(), CRectV(10, 30, 310, 200));
    EXPECT_EQ(header.GetOwner(), &pane);

    CRectV full = header.GetFullScreenButton().GetRect(), hide = header.GetHideButton().GetRect();
    Mouse(WinMouseAction::Move, full.left + 5, full.top + 5, 0);
    Click(full.left + 5, full.top + 5);
    Mouse(WinMouseAction::Move, hide.left + 5, hide.top + 5, 0);
    Click(hide.left + 5, hide.top + 5);
    // A plain click on the caption must add nothing to the codes, while the double click at the
    // same point sends 40182, as the full-screen button does. The last double click is at y = 100,
    // past the header's lower edge at 30.
    Mouse(WinMouseAction::Move, 100, 20, 0);
    Click(100, 20);
    Mouse(WinMouseAction::DoubleClick, 100, 20, kKeyStateLButton, WinMouseButton::Left);
    Mouse(WinMouseAction::Release, 100, 20, 0, WinMouseButton::Left);
    Mouse(WinMouseAction::DoubleClick, 100, 100, kKeyStateLButton, WinMouseButton::Left);
    Mouse(WinMouseAction::Release, 100, 100, 0, WinMouseButton::Left);
    EXPECT_EQ(pane.codes, (std::vector<int32_t>{40182, 40191, 40182})) << "a double click below the header is not one";

    EXPECT_TRUE(header.IsOnCaption(CPointV(100, 20)));
    EXPECT_FALSE(header.IsOnCaption(CPointV(15, 20))) << "the pane icon";
    CGrobMouseEvent move;
    move.clientPoint = CPointV(100, 20);
    header.OnMouseMove(move);
    EXPECT_EQ(move.unhandled, 1) << "left to the parent, which drags the pane";

    // State 2 takes the header strip away: the content gains its 20 pixels, its top going from 30
    // to 10, and a point that was caption a moment ago no longer is. State 0 brings back the
    // starting layout.
    header.SetDisplayState(2);
    EXPECT_EQ(content.GetRect(), CRectV(10, 10, 310, 200));
    EXPECT_TRUE(header.GetHeaderRect().IsEmpty());
    EXPECT_FALSE(header.GetFullScreenButton().IsVisible() || header.GetHideButton().IsVisible() ||
                 header.GetPaneIconButton().IsVisible());
    EXPECT_FALSE(header.IsOnCaption(CPointV(100, 20)));
    header.SetDisplayState(0);
    EXPECT_EQ(content.GetRect(), CRectV(10, 30, 310, 200));
    // content is declared after header and so destroyed before it; it is detached while both still
    // exist.
    content.SetParent(nullptr);
}

TEST_F(PaneHeader, PercentBarValues)
{
    CGrobPercentBar bar(&root);
    bar.SetPlacement(CRectV(10, 10, 210, 40));
    struct Case {
        float set;
        const char* text;
        int32_t fill;
    };
    // The rows build on each other: 50.004 is too small a change because 50 was set just before.
    // The bar is 200 wide, so 50 percent fills 100 pixels; 12.345 percent would be 24.69, which
    // the fill cuts to 24 while the text rounds to two decimals.
    const Case cases[] = {
        {-5.0f, "0.00%", 0},
        {150.0f, "100.00%", 200},
        {50.0f, "50.00%", 100},
        {50.004f, "50.00%", 100},  // too small a change
        {12.345f, "12.35%", 24},
    };
    for (const Case& c : cases) {
        bar.SetValue(c.set);
        EXPECT_EQ(Narrow(bar.GetValueText()), c.text) << c.set;
        EXPECT_EQ(bar.GetFillWidth(), c.fill) << c.set;
    }
    // Painting first uses up the dirty rectangles left by the rows above, so that any found after
    // the next SetValue come from that call.
    Paint();
    bar.SetValue(12.349f);
    EXPECT_EQ(bar.GetDirtyRects().GetCount(), 0) << "nothing to repaint";
    // 12.349 would give the same text and the same 24 pixels as 12.345, so the stored value is
    // what shows that the step was dropped.
    EXPECT_FLOAT_EQ(bar.GetValue(), 12.345f);
    EXPECT_EQ(bar.GetLabel().GetRect(), CRectV(10, 10, 210, 30));
    bar.SetTooltipText(CStr(u"progress"));
    CGrobMouseEvent move;
    bar.OnMouseMove(move);
    EXPECT_EQ(Narrow(move.tooltipText), "progress");
    EXPECT_EQ(move.unhandled, 0);
}

TEST_F(PaneHeader, PaintedLooks)
{
    root.colour = 0xE0E0E0;
    Pane pane(&root, log);
    pane.Place(0, 0, 340, 220);
    pane.colour = 0xE0E0E0;
    CGrobTitleBar active(&pane, &pane, 3, CStr(u"Active pane")), inactive(&pane, &pane, 4, CStr(u"Inactive pane")),
        narrow(&pane, &pane, 3, CStr(u"Narrow"));
    active.SetPlacement(CRectV(10, 10, 330, 40));
    inactive.SetPlacement(CRectV(10, 50, 330, 80));
    narrow.SetPlacement(CRectV(10, 90, 60, 120));
    active.SetFocus();
    CGrobPercentBar empty(&pane), half(&pane), full(&pane);
    empty.SetPlacement(CRectV(10, 130, 160, 150));
    half.SetPlacement(CRectV(10, 160, 160, 180));
    half.SetValue(42.5f);
    full.SetPlacement(CRectV(10, 190, 160, 210));
    full.SetValue(100.0f);
    root.InvalidateAll();
    SavePng("pane-headers.png");
    EXPECT_TRUE(active.IsFocusWithin());
    EXPECT_NE(Pixel(200, 12), Pixel(200, 52)) << "active and inactive headers differ";
    // The half bar is 150 wide from x = 10, so 42.5 percent ends near x = 73: the first pixel lies
    // inside the fill, the second beyond it.
    EXPECT_NE(Pixel(30, 170), Pixel(150, 170)) << "the filled part";
}
