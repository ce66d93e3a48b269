/*
 * Tests how a tree of drawing objects is repainted, by painting it into a memory bitmap and
 * reading single pixels back. The fixture builds a window, a root, a panel and a button, with the
 * whole area already invalidated. A test then changes something, calls PaintWindow on the root,
 * and checks two kinds of evidence: the colours that reached the window's bitmap, and the clip
 * rectangles each Filler recorded while painting. Clips accumulate over passes, so a test calls
 * ForgetClips before the pass it wants to measure. Later tests add overlays, native child windows,
 * sprites, resizing and mouse capture to the same tree.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "RectCompare.h"
#include "platform/draw/DrawObjects.h"
#include "toolkit/Grob.h"
#include "toolkit/GrobHost.h"
#include "toolkit/GrobSprite.h"
#include "toolkit/GrobWndDC.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/DrawDC.h"

using namespace velmor;

namespace {

// The low byte is red and the third byte is blue, so 0x0000FF is red here, the reverse of the
// bitmap's order.
constexpr DrawColour kWhite = 0xFFFFFF, kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kGrey = 0x808080;

// Opaque 0xAARRGGBB of a COLORREF, as the bitmaps hold it.
uint32_t Argb(DrawColour c)
{
    // Swaps the red and blue bytes and sets alpha: kRed 0x0000FF becomes 0xFFFF0000. Alpha is
    // always 0xFF, so no result can equal 0, the value the tests expect of a pixel that was not
    // drawn.
    return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// The window a test tree is drawn into: a memory bitmap in place of the screen.
class TestWindow : public CGrobHostWindow {
public:
    TestWindow(int32_t width, int32_t height)
    {
        m_front.CreateCompatible(nullptr);
        // ResizeBitmap takes the height first, the opposite order to this constructor. Swapping
        // them would give a bitmap of the wrong shape.
        m_front.ResizeBitmap(height, width);
    }
    WindowId GetWindowId() const override { return 1; }
    void SetMouseCapture() override { captured = true; }
    void ReleaseMouseCapture() override
    {
        captured = false;
        ++releases;
    }
    bool GetChildWindowRect(WindowId child, CRectV& rect) const override
    {
        // An unknown or hidden child yields false and leaves rect untouched, so a caller may use
        // rect only after true.
        if (child != kChild || !childVisible) return false;
        rect = childRect;
        return true;
    }
    CDrawDC* BeginWindowDraw() override
    {
        ++draws;
        // Paired with the Restore in EndWindowDraw, so DC state set during one draw does not carry
        // over into the next.
        m_front.Save();
        return &m_front;
    }
    void EndWindowDraw(CDrawDC*, const CRectV*) override { m_front.Restore(); }

    // Reads the window's own bitmap and not the host's back buffer, so a pixel changes only once a
    // pass has copied it out.
    uint32_t Pixel(int32_t x, int32_t y) const { return DrawBitmap_GetPixel(m_front.GetSelectedBitmap(), x, y); }

    static constexpr WindowId kChild = 7;
    CRectV childRect;
    bool childVisible = true;
    bool captured = false;
    int releases = 0;
    int draws = 0;

private:
    CDrawDC m_front;
};

// Fills its part of every clip with its colour (nothing when transparent) and notes the clips.
class Filler : public CGrob {
public:
    Filler(CGrob* parent, DrawColour colour) : CGrob(parent, false), colour(colour) {}
    void Paint(CDrawDC& dc, const CRectV& clip) override
    {
        // Recorded before the transparency check, so a transparent object still logs that it was
        // asked to paint.
        clips.push_back(clip);
        if (!IsTransparent()) Draw_FillRect(colour, dc, clip);
    }
    DrawColour colour;
    std::vector<CRectV> clips;
};

// A test sets next, and rect takes it over only in Advance. The move therefore happens inside the
// following PaintWindow, which can see both the old and the new place.
class Square : public CGrobSprite {
public:
    CRectV GetRect() override { return rect; }
    void Advance() override { rect = next; }
    void Paint(CDrawDC& dc) override { Draw_FillRect(kGreen, dc, rect); }
    CRectV rect, next;
};

// Coordinates are all in window space, not relative to the parent: the button's (20, 20) is a
// window pixel. Right and bottom edges are exclusive.
class GrobPaint : public ::testing::Test {
protected:
    // root (0, 0, 100, 60) white; panel (10, 10, 60, 50) red; button (20, 20, 40, 30) blue.
    GrobPaint() : window(100, 60), root(nullptr, kWhite), panel(&root, kRed), button(&panel, kBlue)
    {
        root.AttachWindow(&window);
        root.OnWindowSize(CRectV(0, 0, 100, 60));
        panel.SetPlacement(CRectV(10, 10, 60, 50));
        button.SetPlacement(CRectV(20, 20, 40, 30));
        // Leaves the whole window pending, so the first PaintWindow of a test draws the full tree
        // without a further request.
        root.InvalidateAll();
    }
    void ForgetClips() { root.clips.clear(), panel.clips.clear(), button.clips.clear(); }

    // The declaration order matters: members are destroyed in reverse, so the button goes before
    // the panel, the panel before the root, and the window outlives the root attached to it.
    TestWindow window;
    Filler root;
    Filler panel;
    Filler button;
};

}  // namespace

TEST_F(GrobPaint, NothingReachesTheWindowBeforeTheTick)
{
    EXPECT_EQ(window.Pixel(5, 5), 0u);
    EXPECT_TRUE(root.clips.empty());

    root.PaintWindow();
    EXPECT_EQ(window.Pixel(5, 5), Argb(kWhite));
    EXPECT_EQ(window.Pixel(99, 59), Argb(kWhite));
    EXPECT_EQ(window.Pixel(10, 10), Argb(kRed));
    // The last pixel inside the panel. Its right edge is 60, so x = 59 is red and x = 60 already
    // shows the root.
    EXPECT_EQ(window.Pixel(59, 49), Argb(kRed));
    EXPECT_EQ(window.Pixel(60, 49), Argb(kWhite));
    EXPECT_EQ(window.Pixel(25, 25), Argb(kBlue));
    EXPECT_EQ(root.clips, std::vector<CRectV>{CRectV(0, 0, 100, 60)});
    EXPECT_EQ(button.clips, std::vector<CRectV>{CRectV(20, 20, 40, 30)}) << "each object paints its clipped rect";

    ForgetClips();
    int draws = window.draws;
    root.PaintWindow();
    EXPECT_TRUE(root.clips.empty() && panel.clips.empty()) << "a pass without dirty rects paints nothing";
    EXPECT_EQ(window.draws, draws) << "and copies nothing to the window";
    EXPECT_EQ(root.GetHost()->paintedRects.GetHead(), nullptr) << "nor reports the last pass's area as painted";
}

TEST_F(GrobPaint, InvalidationsBetweenTicksArePaintedOnce)
{
    root.PaintWindow();
    ForgetClips();

    button.colour = kGreen;
    // Three requests go in before one tick: columns 20 to 30, 31 to 40, then the whole button. A
    // single clip per object shows they were not painted one by one.
    button.Invalidate(CRectV(20, 20, 30, 30));
    button.Invalidate(CRectV(31, 20, 40, 30));  // one pixel apart: merged
    button.InvalidateAll();
    root.PaintWindow();
    EXPECT_EQ(button.clips, std::vector<CRectV>{CRectV(20, 20, 40, 30)});
    EXPECT_EQ(panel.clips, std::vector<CRectV>{CRectV(20, 20, 40, 30)}) << "the tree above repaints only the area";
    EXPECT_EQ(root.clips, std::vector<CRectV>{CRectV(20, 20, 40, 30)});
    EXPECT_EQ(window.Pixel(39, 29), Argb(kGreen));
    EXPECT_EQ(window.Pixel(40, 29), Argb(kRed));

    // Areas of a parent and a child that meet are painted in one pass.
    ForgetClips();
    button.colour = kBlue;
    button.InvalidateAll();
    panel.Invalidate(CRectV(10, 10, 30, 25));
    root.PaintWindow();
    // The union of (10, 10, 30, 25) and (20, 20, 40, 30) is (10, 10, 40, 30). The button gets only
    // the part of it that falls within its own rectangle.
    EXPECT_EQ(panel.clips, std::vector<CRectV>{CRectV(10, 10, 40, 30)});
    EXPECT_EQ(button.clips, (std::vector<CRectV>{CRectV(20, 20, 40, 30)})) << "merged with the parent's area";
    EXPECT_EQ(window.Pixel(25, 25), Argb(kBlue));
}

// The erase step of the tree: what an object leaves unpainted shows what lies beneath it
// (its ancestors' paint, and the root's face where none paints), never an older picture.
TEST_F(GrobPaint, AnAreaIsRepaintedFromTheRootDownSoNothingOlderShows)
{
    // Paints a mark in its left half only, as a text over its parent's background does.
    struct Mark : CGrob {
        using CGrob::CGrob;
        void Paint(CDrawDC& dc, const CRectV& clip) override
        {
            CRectV r = GetRect();
            // The right edge must be computed before left is shifted. The mark spans 12 to 52, so
            // its half is 12 to 32, and an offset of 20 moves that to 32 to 52, still inside its
            // rectangle.
            r.right = r.left + r.Width() / 2;
            r.left += offset;
            r.right += offset;
            if (r.IntersectWith(clip)) Draw_FillRect(kGrey, dc, r);
        }
        int32_t offset = 0;
    } mark(&panel, false);
    mark.SetPlacement(CRectV(12, 35, 52, 45));
    // A container that paints nothing, over the root that paints nothing either.
    struct Box : CGrob {
        using CGrob::CGrob;
    };
    Box box(nullptr, false);
    TestWindow boxWindow(50, 40);
    box.AttachWindow(&boxWindow);
    box.OnWindowSize(CRectV(0, 0, 50, 40));
    Filler inner(&box, kBlue);
    inner.SetPlacement(CRectV(10, 10, 30, 30));
    box.InvalidateAll();
    root.PaintWindow();
    box.PaintWindow();
    EXPECT_EQ(window.Pixel(20, 40), Argb(kGrey));
    EXPECT_EQ(boxWindow.Pixel(5, 5), Argb(0xF0F0F0)) << "the root fills what its children leave";
    EXPECT_EQ(boxWindow.Pixel(15, 15), Argb(kBlue));

    // The mark moves right and repaints itself alone: its old place shows the panel again.
    mark.offset = 20;
    // The invalidated rectangle, 12 to 52, holds both the old and the new half, so one request is
    // enough to erase and redraw.
    mark.InvalidateAll();
    root.PaintWindow();
    EXPECT_EQ(window.Pixel(20, 40), Argb(kRed));
    EXPECT_EQ(window.Pixel(40, 40), Argb(kGrey));
    EXPECT_EQ(window.Pixel(60, 40), Argb(kWhite)) << "nothing painted past the area";

    // A child hidden in a container that paints nothing: the root's face shows.
    inner.SetVisible(false);
    box.PaintWindow();
    EXPECT_EQ(boxWindow.Pixel(15, 15), Argb(0xF0F0F0));
    // boxWindow is declared after box and so is destroyed first. Detaching here keeps box from
    // holding a pointer to a dead window.
    box.AttachWindow(nullptr);
}

TEST_F(GrobPaint, ATransparentObjectLetsItsParentShowThrough)
{
    Filler label(&panel, kGrey);
    label.SetPlacement(CRectV(12, 40, 58, 48));
    label.SetTransparent(true);
    root.PaintWindow();
    EXPECT_EQ(window.Pixel(30, 45), Argb(kRed));

    // The new colour serves as a marker: only what is repainted from here on turns green. The
    // label's request covers x from 12 to 30, so x = 20 changes while x = 40 keeps the old red.
    panel.colour = kGreen;  // changed without invalidating the panel
    ForgetClips();
    label.Invalidate(CRectV(12, 40, 30, 48));
    root.PaintWindow();
    EXPECT_EQ(panel.clips, std::vector<CRectV>{CRectV(12, 40, 30, 48)});
    EXPECT_EQ(window.Pixel(20, 45), Argb(kGreen));
    EXPECT_EQ(window.Pixel(40, 45), Argb(kRed));
}

TEST_F(GrobPaint, OverlaysArePaintedAfterTheirSiblings)
{
    Filler normal(&root, kGreen);
    Filler overlay(&root, kGrey);  // at the front of the list: would be painted first
    normal.SetPlacement(CRectV(70, 10, 90, 30));
    overlay.SetPlacement(CRectV(80, 20, 95, 40));
    root.PaintWindow();
    // (85, 25) lies where the two rectangles overlap, x 80 to 90 and y 20 to 30, so it tells which
    // was painted last. (75, 25) belongs to normal alone.
    EXPECT_EQ(window.Pixel(85, 25), Argb(kGreen));

    overlay.SetOverlay(true);
    normal.InvalidateAll();  // the overlay above repaints with it
    root.PaintWindow();
    EXPECT_EQ(window.Pixel(85, 25), Argb(kGrey));
    EXPECT_EQ(window.Pixel(75, 25), Argb(kGreen));

    root.InvalidateAll();  // the parent's pass itself takes overlays last
    root.PaintWindow();
    EXPECT_EQ(window.Pixel(85, 25), Argb(kGrey));
}

TEST_F(GrobPaint, NativeChildWindowsAreLeftAlone)
{
    root.AddChildWindow(TestWindow::kChild);
    // Set after the child was registered, so the host has to ask for the rectangle later than
    // AddChildWindow. Pixel (3, 3) then stays undrawn, and x = 8 is the first column outside.
    window.childRect = CRectV(0, 0, 8, 8);
    root.PaintWindow();
    EXPECT_EQ(window.Pixel(3, 3), 0u);
    EXPECT_EQ(window.Pixel(8, 3), Argb(kWhite));

    window.childVisible = false;
    root.InvalidateAll();
    root.PaintWindow();
    EXPECT_EQ(window.Pixel(3, 3), Argb(kWhite)) << "a hidden child window is painted over";

    root.RemoveChildWindow(TestWindow::kChild);
    EXPECT_TRUE(root.GetHost()->childWindows.IsEmpty());
}

TEST_F(GrobPaint, SpritesMoveWithoutRepaintingTheTree)
{
    // Uses up the fixture's pending invalidation first. Otherwise the tree would paint along with
    // the sprite and the check for empty root clips would fail.
    root.PaintWindow();
    Square sprite;
    sprite.next = CRectV(70, 40, 75, 45);
    root.AddSprite(&sprite);
    ForgetClips();

    root.PaintWindow();  // Advance brings the sprite in
    EXPECT_EQ(window.Pixel(72, 42), Argb(kGreen));

    sprite.next = CRectV(90, 5, 95, 10);  // a long jump: both places redrawn separately
    root.PaintWindow();
    EXPECT_EQ(window.Pixel(72, 42), Argb(kWhite)) << "the old place comes back from the back buffer";
    EXPECT_EQ(window.Pixel(92, 7), Argb(kGreen));

    // From 90 to 95 the sprite goes to 93 to 98, overlapping its old place. x = 91 is covered only
    // by the old position and x = 97 only by the new one.
    sprite.next = CRectV(93, 5, 98, 10);  // a short move: one copy covers both
    root.PaintWindow();
    EXPECT_EQ(window.Pixel(91, 7), Argb(kWhite));
    EXPECT_EQ(window.Pixel(97, 7), Argb(kGreen));
    EXPECT_TRUE(root.clips.empty()) << "the tree was never repainted for the sprite";

    root.InvalidateAll();
    root.PaintWindow();
    EXPECT_EQ(window.Pixel(97, 7), Argb(kGreen)) << "sprites stay on top of a repaint";

    {
        // The inner scope ends the sprite's life while it is still registered. The list holds
        // plain pointers to sprites it does not own, so the destructor has to take the entry out.
        Square gone;
        root.AddSprite(&gone);
    }
    EXPECT_EQ(root.GetHost()->sprites.GetCount(), 1) << "a destroyed sprite leaves the list";
    root.RemoveSprite(&sprite);
    EXPECT_TRUE(root.GetHost()->sprites.IsEmpty());
}

TEST_F(GrobPaint, ResizingTheWindowRelaysAndRepaints)
{
    root.PaintWindow();
    root.AnchorChild(&panel, CRectV(10, 10, 60, 50), CPointV(100, 60), CPointV(), 0, 0, 100, 0, 0);
    root.OnWindowSize(CRectV(0, 0, 80, 60));
    // The window narrows by 20, from 100 to 80, and the panel's right edge follows from 60 to 40.
    // Its other edges stay put.
    EXPECT_EQ(panel.GetRect(), CRectV(10, 10, 40, 50));
    CPointV size = root.GetHost()->backBuffer->GetSize();
    EXPECT_EQ(size.x, 80);
    EXPECT_EQ(size.y, 60);
    root.InvalidateAll();
    root.PaintWindow();
    // x = 45 was red before the resize and is now outside the panel, whose last column is 39.
    EXPECT_EQ(window.Pixel(45, 30), Argb(kWhite));
    EXPECT_EQ(window.Pixel(39, 30), Argb(kRed));
}

TEST_F(GrobPaint, CaptureGoesThroughTheWindow)
{
    button.SetCapture();
    EXPECT_TRUE(window.captured);
    EXPECT_TRUE(root.IsAnyCapture());

    struct Mover : CGrob {
        using CGrob::CGrob;
        void OnMouseMove(CGrobMouseEvent& e) override { seen = e.clientPoint; }
        CPointV seen;
    } mover(&root, false);
    // Takes the capture over from the button without a release in between. ResendMouseMove then
    // delivers its first point to the mover as clientPoint.
    mover.SetCapture();
    EXPECT_TRUE(root.ResendMouseMove(CPointV(3, 4), CPointV(103, 104)));
    EXPECT_TRUE(mover.seen.Equals(3, 4));
    root.ReleaseCapture();
    // With nothing captured any more, this second call must not reach the window. The count runs
    // from the start of the test, so it would also show a release caused by the handover from
    // button to mover.
    root.ReleaseCapture();
    EXPECT_FALSE(window.captured);
    EXPECT_EQ(window.releases, 1) << "released once";
    EXPECT_FALSE(root.ResendMouseMove(CPointV(), CPointV()));
}
