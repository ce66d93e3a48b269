// Scroll bars and faders in a host window, driven by synthetic mouse and keys, and the
// divider bitmaps their grips are drawn from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "RectCompare.h"
#include "SkinnedHost.h"
#include "platform/post/WindowPost.h"
#include "platform/window/WinKeys.h"
#include "shell/skin/GuiMgr.h"
#include "toolkit/GrobScrollBar.h"

using namespace velmor;
using namespace velmor::test;

namespace {

// Drives scroll bars through placement calls and through mouse and key input sent to the host
// window, then checks position, thumb rectangle, capture and listener calls. Each test builds its
// bars on the fixture's root, sets a range before input arrives, and reads the results back from
// the bar. The recorder keeps one bool per report, true for an increase, so both the number and
// the direction of reports can be compared. The divider test bypasses the bars: it draws into its
// own bitmap and counts the entries of a cache shared by the whole process.
struct ScrollRecorder : CGrobScrollListener {
    void OnScrollChanged(CGrobScrollBar*, bool increased) override { calls.push_back(increased); }
    std::vector<bool> calls;
};

// Bars placed at the root's origin have rectangles in the same coordinates the mouse helpers take,
// so a thumb edge can be used directly as a pointer position.
class ScrollBars : public SkinnedHost {
public:
    ScrollBars() { arrow = GIDX_GetImageSize(6).x; }
    // A horizontal bar at the top left whose track is trackLength long.
    void PlaceHorizontal(CGrobScrollBar& bar, int32_t trackLength)
    {
        // One arrow's length is added at each end, so the track itself comes out at exactly
        // trackLength and the expected thumb sizes don't depend on the skin's image.
        bar.SetPlacement(CRectV(0, 0, 2 * arrow + trackLength, 16));
    }
    int32_t arrow = 0;
};

}  // namespace

TEST_F(ScrollBars, ThumbLayout)
{
    ASSERT_GT(arrow, 0);
    struct Case {
        int32_t maximum, track, thumb;
        bool fine;
    };
    // Fine capability compares five times the room left for the thumb with the maximum. In the
    // second row 157 × 5 = 785 is not below 100, so the bar is not capable; in the last row 2 × 5
    // = 10 is.
    const Case cases[] = {
        {0, 200, 200, false},   // the thumb fills the track
        {100, 200, 43, false},  // 28 / 128 × 200
        {1000, 100, 18, true},  // the least thumb; 82 × 5 < 1000
        {100, 15, 13, true},    // a short track: L − 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maximum);
        // Declared before the bar, so it is destroyed after the bar that holds its address.
        ScrollRecorder recorder;
        CGrobScrollBar bar(&root, true, true, &recorder);
        bar.SetRange(c.maximum, false);
        PlaceHorizontal(bar, c.track);
        EXPECT_EQ(bar.GetTrackRect().Width(), c.track);
        EXPECT_EQ(bar.GetThumbRect().Width(), c.thumb);
        // The static calculation must agree with the thumb the bar really laid out.
        EXPECT_EQ(CGrobScrollBar::ThumbLength(c.maximum, c.track), c.thumb);
        EXPECT_EQ(bar.IsFineCapable(), c.fine);
        bar.SetPos(50, true);
        EXPECT_EQ(bar.GetPos(), std::min(50, c.maximum));
        EXPECT_EQ(recorder.calls.size(), c.maximum ? 1u : 0u) << "a clamped step to 0 says nothing";
    }
    // Same range and track as the third row, so the style flag alone makes the difference.
    CGrobScrollBar plain(&root, true, false, nullptr);
    plain.SetRange(1000, false);
    PlaceHorizontal(plain, 100);
    EXPECT_FALSE(plain.IsFineCapable()) << "only the fine style";
}

TEST_F(ScrollBars, RangeAndThumbDrag)
{
    ScrollRecorder recorder;
    CGrobScrollBar bar(&root, true, false, &recorder);
    bar.SetRange(10, false);
    bar.SetPos(8, false);
    // Shrinking the range below the position pulls it from 8 to 5, which is reported as one
    // decrease because the second argument is true here.
    bar.SetRange(5, true);
    EXPECT_EQ(bar.GetPos(), 5);
    EXPECT_EQ(recorder.calls, std::vector<bool>{false});

    recorder.calls.clear();
    bar.SetRange(100, false);
    bar.SetPos(0, false);
    PlaceHorizontal(bar, 200);
    CRectV thumb = bar.GetThumbRect();
    int32_t x = thumb.left + 10, y = 8;
    Mouse(WinMouseAction::Move, x, y, 0);
    Mouse(WinMouseAction::Press, x, y, kKeyStateLButton, WinMouseButton::Left);
    // Five pixels across the bar's axis don't count towards starting a drag either.
    Mouse(WinMouseAction::Move, x + 1, y + 5, kKeyStateLButton);
    EXPECT_EQ(root.GetCapture(), nullptr) << "a one-pixel wiggle takes no capture";
    EXPECT_EQ(bar.GetPos(), 0);
    Mouse(WinMouseAction::Move, x + 2, y, kKeyStateLButton);
    EXPECT_EQ(root.GetCapture(), &bar);
    // The offset is measured from the press, so the pixel ignored before the capture is made up
    // for.
    EXPECT_EQ(bar.GetThumbRect().left, thumb.left + 2);
    EXPECT_EQ(bar.GetPos(), 1) << "100 × 2 / 157, rounded";
    Mouse(WinMouseAction::Move, x + 500, y, kKeyStateLButton);
    EXPECT_EQ(bar.GetPos(), 100) << "pushed back inside the track";
    // The thumb is already at the end, so the position stays 100. The report still comes, with
    // false because nothing increased.
    Mouse(WinMouseAction::Move, x + 501, y, kKeyStateLButton);
    EXPECT_EQ(recorder.calls, (std::vector<bool>{true, true, false})) << "every move of the thumb reports";
    Mouse(WinMouseAction::Release, x + 501, y, 0, WinMouseButton::Left);
    EXPECT_EQ(root.GetCapture(), nullptr);
}

TEST_F(ScrollBars, Keyboard)
{
    struct Case {
        uint32_t key, modifiers;
        bool repeat;
        int32_t horizontal, vertical;  // the position after the key, from 500
    };
    // Up and Prior raise a horizontal bar but lower a vertical one. A step is 1, Ctrl and key
    // repeat each multiply it by 10, and both together give 100, hence 600 from 500.
    const Case cases[] = {
        {kVkLeft, 0, false, 499, 499},
        {kVkBack, 0, false, 499, 499},
        {kVkRight, 0, false, 501, 501},
        {kVkUp, 0, false, 501, 499},
        {kVkDown, 0, false, 499, 501},
        {kVkUp, kKeyStateControl, false, 510, 490},
        {kVkRight, kKeyStateControl, true, 600, 600},
        {kVkRight, 0, true, 510, 510},
        {kVkPrior, 0, false, 520, 480},
        {kVkNext, 0, false, 480, 520},
        {kVkHome, 0, false, 0, 0},
        {kVkEnd, 0, false, 1000, 1000},
    };
    ScrollRecorder recorder;
    CGrobScrollBar horizontal(&root, true, false, &recorder), vertical(&root, false, false, &recorder);
    CGrobScrollBar* bars[] = {&horizontal, &vertical};
    for (CGrobScrollBar* bar : bars) {
        bar->SetRange(1000, false);
        bar->SetPage(20);
        bar->SetPlacement(CRectV(0, 0, 100, 100));
    }
    for (const Case& c : cases) {
        for (CGrobScrollBar* bar : bars) {
            SCOPED_TRACE(testing::Message() << "key " << c.key << (bar == &vertical ? " vertical" : " horizontal"));
            // Both bars cover the same rectangle, so focus alone decides which one gets the key.
            bar->SetFocus();
            bar->SetPos(500, false);
            Key(c.key, c.modifiers, c.repeat);
            EXPECT_EQ(bar->GetPos(), bar == &vertical ? c.vertical : c.horizontal);
        }
    }
    // The vertical bar was last in the loop and still has the focus.
    vertical.SetPos(500, false);
    Key('A');
    EXPECT_EQ(vertical.GetPos(), 500);
    horizontal.SetFocus();
    Key(kVkDown);
    EXPECT_EQ(vertical.GetPos(), 500) << "only with the focus";
}

TEST_F(ScrollBars, PagingHeldStopsAtThePointer)
{
    ScrollRecorder recorder;
    CGrobScrollBar bar(&root, false, false, &recorder);
    bar.SetRange(100, false);
    bar.SetPage(5);
    bar.SetPlacement(CRectV(0, 0, 16, 200));
    // Well below the thumb at position 0, so the press lands on the track and pages forward.
    int32_t y = 120;
    Mouse(WinMouseAction::Move, 8, y, 0);
    Mouse(WinMouseAction::Press, 8, y, kKeyStateLButton, WinMouseButton::Left);
    EXPECT_EQ(bar.GetPos(), 5) << "one page at the press";
    clock.Step(200);
    EXPECT_GT(bar.GetPos(), 10) << "repeats once held";
    EXPECT_LT(bar.GetPos(), 100) << "stopped at the pointer";
    EXPECT_GT(bar.GetThumbRect().bottom, y) << "the thumb reached the pointer";
    EXPECT_LE(bar.GetThumbRect().top - 1, y);
    Mouse(WinMouseAction::Release, 8, y, 0, WinMouseButton::Left);
    int32_t stopped = bar.GetPos();
    clock.Step(50);
    EXPECT_EQ(bar.GetPos(), stopped);
}

TEST_F(ScrollBars, FineDragWithCtrl)
{
    ScrollRecorder recorder;
    CGrobScrollBar fader(&root, true, true, &recorder);
    fader.SetRange(1000, false);
    PlaceHorizontal(fader, 100);
    ASSERT_TRUE(fader.IsFineCapable());
    CRectV thumb = fader.GetThumbRect();
    int32_t x = thumb.left + 5, y = 8;
    Mouse(WinMouseAction::Move, x, y, 0);
    Mouse(WinMouseAction::Press, x, y, kKeyStateLButton, WinMouseButton::Left);
    // Handed straight to the bar so that the tooltip text it writes into the event can be read
    // back.
    CGrobMouseEvent hint;
    hint.clientPoint = CPointV(x + 3, y);
    fader.OnMouseMove(hint);
    EXPECT_EQ(Narrow(hint.tooltipText), "Press the [CTRL] key for fine adjustment");
    // Read after the hint move, which may itself have shifted the position.
    int32_t start = fader.GetPos();
    // Entering fine mode only sets the anchor: the next move covers 5 pixels from here and gives
    // exactly 5 × 3 = 15.
    Mouse(WinMouseAction::Move, x + 4, y, kKeyStateLButton | kKeyStateControl);
    EXPECT_TRUE(fader.IsFineMode());
    Mouse(WinMouseAction::Move, x + 9, y, kKeyStateLButton | kKeyStateControl);
    EXPECT_EQ(fader.GetPos(), start + 15) << "three per pixel";
    CRectV fine = fader.GetThumbRect();
    Mouse(WinMouseAction::Move, x + 10, y, kKeyStateLButton);
    EXPECT_FALSE(fader.IsFineMode());
    CRectV now = fader.GetThumbRect();
    // In fine mode the thumb lags behind the pointer: 15 positions are only about 1.2 pixels of
    // its 82 of room. On leaving, the cursor is therefore moved to the thumb's centre, in screen
    // coordinates.
    WinPoint centre{(now.left + now.right) / 2, (now.top + now.bottom) / 2};
    ASSERT_TRUE(Win_ClientToScreen(host.window, centre));
    int32_t px = 0, py = 0;
    Cursor_GetPublished(px, py);
    EXPECT_EQ(px, centre.x);
    EXPECT_EQ(py, centre.y);
    EXPECT_LE(std::abs(now.left - fine.left), 1) << "the pointer put on the thumb leaves it in place";
    // Synthetic moves must start from where the cursor was put, not from the old x.
    Mouse(WinMouseAction::Move, (now.left + now.right) / 2 + 10, y, kKeyStateLButton);
    EXPECT_EQ(fader.GetThumbRect().left, now.left + 10) << "then the thumb follows the pointer";
    Mouse(WinMouseAction::Release, x, y, 0, WinMouseButton::Left);
}

TEST_F(ScrollBars, DividerCache)
{
    // Entries left by earlier painting would upset the counts below.
    GuiMgr_FreeDividerCache();
    CDrawDC dc;
    ASSERT_TRUE(dc.CreateCompatible(nullptr) && dc.ResizeBitmap(20, 400));
    DividerRequest request;
    request.target = &dc;
    request.full = CRectV(0, 0, 200, 6);
    request.paint = request.full;
    // Red is in the low byte here but in the high colour byte of a pixel, so 0x0000FF reads back
    // as 0xFFFF0000.
    const DrawColour colours[4] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF};
    std::copy(colours, colours + 4, request.colours);
    Draw_FillRect(0x808080, dc, CRectV(0, 0, 400, 20));
    GuiMgr_DrawDivider(request);
    const uint32_t argb[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
    for (int row = 0; row < 4; ++row) EXPECT_EQ(DrawBitmap_GetPixel(dc.GetSelectedBitmap(), 50, row), argb[row]) << row;
    EXPECT_EQ(GuiMgr_GetDividerCacheCount(), 1);

    struct Case {
        int32_t width, height, entries;
        CPointV firstSize;
    };
    // The rows build on each other: the third still finds the first entry at the 300 width the
    // second gave it.
    const Case cases[] = {
        {100, 6, 1, CPointV(200, 6)},  // smaller: the entry serves
        {300, 6, 1, CPointV(300, 6)},  // longer, same height: redrawn
        {100, 9, 2, CPointV(300, 6)},  // neither: a new entry
    };
    for (const Case& c : cases) {
        request.full = CRectV(0, 10, c.width, 10 + c.height);
        request.paint = request.full;
        GuiMgr_DrawDivider(request);
        EXPECT_EQ(GuiMgr_GetDividerCacheCount(), c.entries) << c.width << "x" << c.height;
        EXPECT_EQ(GuiMgr_GetDividerCacheSize(0), c.firstSize);
    }
    // Column 250 was reached only by the 300-wide divider; row 12 is its third line, hence the
    // third colour.
    EXPECT_EQ(DrawBitmap_GetPixel(dc.GetSelectedBitmap(), 250, 12), argb[2]) << "painted at its place";
    request.kind = 1;
    // Two columns wide, so x = 391 is the second column and shows the second colour.
    request.full = request.paint = CRectV(390, 0, 392, 20);
    GuiMgr_DrawDivider(request);
    EXPECT_EQ(DrawBitmap_GetPixel(dc.GetSelectedBitmap(), 391, 5), argb[1]) << "a vertical one in columns";
    EXPECT_EQ(GuiMgr_FreeDividerCache(), 1);
    EXPECT_EQ(GuiMgr_GetDividerCacheCount(), 0);
}

TEST_F(ScrollBars, PaintedLooks)
{
    root.colour = 0xE0E0E0;
    ScrollRecorder recorder;
    CGrobScrollBar horizontal(&root, true, false, &recorder), focused(&root, true, true, &recorder),
        vertical(&root, false, false, &recorder), disabled(&root, true, false, &recorder);
    horizontal.SetRange(100, false);
    // Leaves bare track to the right of the thumb for the pixel comparison below.
    horizontal.SetPos(30, false);
    horizontal.SetPlacement(CRectV(10, 10, 250, 26));
    focused.SetRange(1000, false);
    focused.SetPos(700, false);
    focused.SetPlacement(CRectV(10, 40, 250, 56));
    focused.SetFocus();
    vertical.SetRange(50, false);
    vertical.SetPos(25, false);
    vertical.SetPlacement(CRectV(280, 10, 296, 200));
    disabled.SetRange(100, false);
    disabled.SetPlacement(CRectV(10, 70, 250, 86));
    disabled.Enable(false);
    root.InvalidateAll();
    // The picture holds all four bars; the check after it samples only the first.
    SavePng("scroll-bars.png");
    CRectV thumb = horizontal.GetThumbRect();
    EXPECT_NE(Pixel((thumb.left + thumb.right) / 2 - 10, 18), Pixel(thumb.right + 20, 18)) << "the thumb on the track";
    GuiMgr_FreeDividerCache();
}
