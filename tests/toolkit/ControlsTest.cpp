// Labels, dials and group boxes in a host window, driven by the window layer's synthetic
// input, with the skin of the built resource library; objects placed from a template.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "GrobProbe.h"
#include "RectCompare.h"
#include "TestHostWindow.h"
#include "platform/input/KeyState.h"
#include "platform/resources/ResModule.h"
#include "platform/window/WinInject.h"
#include "platform/window/WinKeys.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobAngleDial.h"
#include "toolkit/GrobGroupBox.h"
#include "toolkit/GrobHost.h"
#include "toolkit/GrobLabel.h"
#include "toolkit/GrobLabelPair.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/DrawHelpers.h"
#include "toolkit/draw/GdiHolders.h"

using namespace velmor;
using namespace velmor::test;

namespace {

// Keeps only the low part of each code unit, so it is right for ASCII texts, the only ones
// compared here. It stops at the first zero unit.
std::string Narrow(const CStr& s)
{
    std::string out;
    for (const char16_t* p = s.GetString(); *p; ++p) out += char(*p);
    return out;
}

// All three components are equal, so this value reads the same in either byte order. For other
// colours the order matters: a DrawColour has red in its low byte, while pixels read back have it
// above green and blue.
constexpr DrawColour kGrey = 0x808080;
constexpr uint32_t kGreyArgb = 0xFF808080;

// Counts notifications, so a test can tell a silent setter from an input that must report.
struct Listener : CGrobCtrlListener {
    void OnCtrlChanged(CGrob*) override { ++changes; }
    int32_t OnCtrlTooltip(CGrob*, CStr& tooltip) override
    {
        // Differs from any text the dial could have made from a number, which shows that the
        // tooltip came from the owner.
        tooltip = u"value";
        return 0;
    }
    void OnCtrlRButtonUp(CGrob*, CGrobMouseEvent&) override { ++rightUps; }
    int changes = 0;
    int rightUps = 0;
};

// A 340 × 220 window with the skin of the program's resource library.
class Controls : public ::testing::Test {
protected:
    // The host and its root already exist when this body runs. The skin comes from the loaded
    // module, so the module has to be there first, and the destructor undoes the two in reverse.
    Controls()
    {
        resources = Res_LoadModule(VELMOR_WENDRA);
        GIDX_Init(resources);
        root.colour = kGrey;
        // Gives the root its size directly, without waiting for a size message from the window.
        root.OnWindowSize(CRectV(0, 0, 340, 220));
    }
    ~Controls() override
    {
        GIDX_Kill();
        Res_FreeModule(resources);
    }
    // Paints what is dirty into the back buffer.
    void Paint() { root.PaintWindow(); }
    // Reads the back buffer, so it shows the state of the last Paint and not changes made since.
    uint32_t Pixel(int32_t x, int32_t y) { return DrawBitmap_GetPixel(root.GetHost()->backBuffer->GetSelectedBitmap(), x, y); }
    // Whether the object has something to repaint; the pass then empties the list.
    static bool Dirty(CGrob& grob) { return grob.GetDirtyRects().GetCount() > 0; }
    void Mouse(WinMouseAction action, int32_t x, int32_t y, uint32_t keys, WinMouseButton button = WinMouseButton::None)
    {
        WinInject_Mouse(host.window, action, button, x, y, keys);
        // Handles the queued messages before returning, so the caller can check the effect on the
        // next line.
        Pump();
    }
    void Key(uint32_t vk)
    {
        WinInject_Key(host.window, vk, true, 0);
        WinInject_Key(host.window, vk, false, 0);
        Pump();
    }

    ResModule* resources = nullptr;
    TestClock clock;
    ProbeLog log;
    // Takes the log by reference and so is declared after it; root in turn refers into the host.
    Host host{log, WinRect{100, 50, 340, 220}};
    Probe& root = host.root;
};

}  // namespace

TEST_F(Controls, LabelTextsInvalidateOnlyWhenTheyChange)
{
    CGrobLabel label(&root);
    label.SetPlacement(CRectV(10, 10, 110, 30));
    Paint();
    struct Case {
        void (*set)(CGrobLabel&);
        const char* text;
    };
    // One label runs through all cases, so the setters that touch no text must still show the
    // 12.35% left by the fourth. Each setter runs twice: the first call must leave something to
    // repaint, the second must not.
    const Case cases[] = {
        {[](CGrobLabel& l) { l.SetText(CStr(u"abc")); }, "abc"},
        {[](CGrobLabel& l) { l.SetTextInt(-42); }, "-42"},
        {[](CGrobLabel& l) { l.SetTextPercent(7); }, "7%"},
        {[](CGrobLabel& l) { l.SetTextPercent2(12.345f); }, "12.35%"},
        {[](CGrobLabel& l) { l.SetIcon(3); }, "12.35%"},
        {[](CGrobLabel& l) { l.SetAlignment(true, false); }, "12.35%"},
        {[](CGrobLabel& l) { l.RemoveFrame(); }, "12.35%"},
        {[](CGrobLabel& l) { l.SetTabs(4); }, "12.35%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        c.set(label);
        EXPECT_TRUE(Dirty(label));
        // Clears the dirty list between the two calls; without it the second check would see the
        // first call's rectangle.
        Paint();
        c.set(label);
        EXPECT_FALSE(Dirty(label)) << "the same value again";
        EXPECT_EQ(Narrow(label.GetText()), c.text);
    }
}

TEST_F(Controls, TransparentLabelsPaintOnlyTheirText)
{
    CGrobLabel opaque(&root), clear(&root);
    opaque.SetPlacement(CRectV(10, 10, 110, 40));
    clear.SetPlacement(CRectV(10, 50, 110, 80));
    opaque.SetColours(0xFFFFFF, 0xFFFFFF, 0x0000FF);
    clear.SetTransparent(true);
    // The same colours as the opaque label, so that a frame or background painted by mistake would
    // show against the grey.
    clear.SetColours(0xFFFFFF, 0xFFFFFF, 0x0000FF);
    clear.SetText(CStr(u"WWWWWWWW"));
    clear.SetTextColour(0x000000);
    // Both labels and the root around them are painted afresh, so the grey pixels below come from
    // the root.
    root.InvalidateAll();
    Paint();
    EXPECT_EQ(Pixel(10, 10), 0xFFFF0000u) << "the frame, in the frame colour";
    EXPECT_EQ(Pixel(50, 25), 0xFFFFFFFFu) << "the background";
    EXPECT_EQ(Pixel(10, 50), kGreyArgb) << "no frame";
    EXPECT_EQ(Pixel(108, 52), kGreyArgb) << "no background";
    int dark = 0;
    // Scans one line through the middle of the label. The text is a row of wide letters, so the
    // line crosses many strokes wherever the text begins.
    for (int x = 10; x < 110; ++x)
        if ((Pixel(x, 65) & 0xFF) < 0x40) ++dark;
    EXPECT_GT(dark, 3) << "the text";

    // A paint of part of the label leaves the rest alone.
    CDrawDC dc;
    // The bitmap takes its height first: 100 high and 200 wide, matching the rectangle filled
    // below.
    ASSERT_TRUE(dc.CreateCompatible(nullptr) && dc.ResizeBitmap(100, 200));
    Draw_FillRect(kGrey, dc, CRectV(0, 0, 200, 100));
    // Long enough to run past x 60, so a paint that ignored its clip rectangle would leave text in
    // the area checked.
    opaque.SetText(CStr(u"WWWWWWWWWWWW"));
    opaque.Paint(dc, CRectV(0, 0, 60, 100));
    EXPECT_EQ(DrawBitmap_GetPixel(dc.GetSelectedBitmap(), 10, 10), 0xFFFF0000u);
    // The label reaches to x 110, so most of this area lies inside it and must still have the
    // colour filled in beforehand.
    for (int x = 60; x < 120; ++x)
        for (int y = 0; y < 50; ++y) ASSERT_EQ(DrawBitmap_GetPixel(dc.GetSelectedBitmap(), x, y), kGreyArgb) << x << "," << y;
}

TEST_F(Controls, ClicksPassThroughLabelsAndDragsStopThere)
{
    Probe panel(&root, "panel", log);
    panel.Place(0, 0, 200, 100);
    panel.acceptDrag = true;
    CGrobLabel label(&panel);
    label.SetPlacement(CRectV(10, 10, 110, 30));
    label.SetTooltipText(CStr(u"tip"));
    Mouse(WinMouseAction::Press, 20, 20, kKeyStateLButton, WinMouseButton::Left);
    Mouse(WinMouseAction::Release, 20, 20, 0, WinMouseButton::Left);
    // The label covers the point (20, 20), yet the panel behind it gets both halves of the click.
    EXPECT_NE(std::find(log.begin(), log.end(), "panel.ldown"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "panel.lup"), log.end());

    // The clicks have filled the log; it must be empty for the check that the drag asks nobody.
    log.clear();
    CGrobDragEvent drag;
    drag.clientPoint = CPointV(20, 20);
    // Unlike a click, a drag over the label ends there, even though the panel would accept it. At
    // (150, 50), outside the label, the panel does take it.
    EXPECT_EQ(root.DispatchDrag(drag), nullptr);
    EXPECT_TRUE(log.empty()) << "the panel behind is not asked";
    drag.clientPoint = CPointV(150, 50);
    EXPECT_EQ(root.DispatchDrag(drag), &panel);

    CGrobMouseEvent move;
    // Called directly, as the label fills in the tooltip of the event it is handed.
    label.OnMouseMove(move);
    EXPECT_EQ(Narrow(move.tooltipText), "tip");
}

TEST_F(Controls, LabelPairGivesTheCaptionItsWidth)
{
    CGrobLabelPair pair(&root, CStr(u"Caption"));
    pair.SetCaptionWidth(80);
    pair.SetPlacement(CRectV(10, 10, 200, 30));
    // The caption runs from 10 to 10 + 80 = 90 and the value gets the rest. Once the pair is only
    // 50 wide, the caption is cut to 50 and the value is left empty.
    EXPECT_EQ(pair.GetCaption().GetRect(), CRectV(10, 10, 90, 30));
    EXPECT_EQ(pair.GetValue().GetRect(), CRectV(90, 10, 200, 30));
    pair.SetPlacement(CRectV(10, 10, 60, 30));
    EXPECT_EQ(pair.GetCaption().GetRect(), CRectV(10, 10, 60, 30));
    EXPECT_TRUE(pair.GetValue().GetRect().IsEmpty());
    EXPECT_TRUE(pair.GetCaption().IsTransparent() && pair.GetValue().IsTransparent());
    EXPECT_EQ(Narrow(pair.GetCaption().GetText()), "Caption");
}

TEST_F(Controls, DialFollowsTheDrag)
{
    Listener listener;
    CGrobAngleDial dial(&root, 270.0f, -100.0f, 100.0f, &listener);
    dial.SetPlacement(CRectV(20, 20, 60, 60));
    // A new dial starts at its minimum, not at zero.
    EXPECT_EQ(dial.GetValue(), -100.0f);
    dial.SetValue(0.0f);
    EXPECT_EQ(listener.changes, 0) << "setters do not notify";

    Mouse(WinMouseAction::Press, 40, 40, kKeyStateLButton, WinMouseButton::Left);
    EXPECT_TRUE(dial.IsDragging());
    EXPECT_EQ(root.GetCapture(), &dial);
    CGrobMouseEvent probe;
    probe.clientPoint = CPointV(40, 40);
    // An event at the press point, so it moves nothing, but it still counts as one notification in
    // the total below.
    dial.OnMouseMove(probe);
    EXPECT_EQ(Narrow(probe.tooltipText), "value") << "the owner's tooltip";
    EXPECT_EQ(probe.tooltipAtOnce, 1) << "shown at once while pressed";
    struct Step {
        int32_t x, y;
        // The value after the move, counted from the one before. The larger of the two distances
        // decides, with up and right as plus; one pixel counts 1, and longer moves count 3 per
        // pixel.
        float value;
    };
    const Step steps[] = {
        {40, 39, 1},   // one pixel up: 1
        {40, 40, 0},   // one down: -1
        {40, 37, 9},   // three up: 3 × 3
        {42, 37, 15},  // two right: 2 × 3
        {45, 34, 24},  // |dy| = |dx|: dy counts
        {45, 100, 24 - 66 * 3},  // far down, and the window's capture follows
    };
    for (const Step& s : steps) {
        Mouse(WinMouseAction::Move, s.x, s.y, kKeyStateLButton);
        // The last step would give 24 - 198 = -174, which the dial holds at its minimum of -100.
        // Its point is far below the dial and arrives only because of the capture.
        EXPECT_FLOAT_EQ(dial.GetValue(), std::max(s.value, -100.0f)) << s.x << "," << s.y;
    }
    EXPECT_EQ(listener.changes, 7) << "every move of the drag, the probe's still one too";
    // Sets the value in the middle of the drag; the following moves upwards go on from here and
    // are held at 100.
    dial.SetValue(100.0f);
    Mouse(WinMouseAction::Move, 45, 90, kKeyStateLButton);
    Mouse(WinMouseAction::Move, 45, 80, kKeyStateLButton);
    EXPECT_EQ(dial.GetValue(), 100.0f);
    EXPECT_EQ(listener.changes, 9) << "past the maximum every move still notifies";
    Mouse(WinMouseAction::Release, 45, 80, 0, WinMouseButton::Left);
    EXPECT_FALSE(dial.IsDragging() || dial.IsPressed());
    EXPECT_EQ(root.GetCapture(), nullptr);

    Mouse(WinMouseAction::Press, 40, 40, kKeyStateRButton, WinMouseButton::Right);
    Mouse(WinMouseAction::Release, 40, 40, 0, WinMouseButton::Right);
    EXPECT_EQ(listener.rightUps, 1);
}

TEST_F(Controls, DialKeysAndHand)
{
    Listener listener;
    CGrobAngleDial dial(&root, 270.0f, -100.0f, 100.0f, &listener);
    dial.SetPlacement(CRectV(20, 20, 60, 60));
    dial.SetValue(0.0f);
    // Sent before the focus is set; neither the value nor the later count of changes may include
    // it.
    Key(kVkUp);
    EXPECT_EQ(dial.GetValue(), 0.0f) << "without the focus keys are not taken";
    dial.SetFocus();
    struct Case {
        uint32_t key;
        // Each value follows from the one before: the arrows and Backspace move by 1, the page
        // keys by 5, as from -1 to 4, and Home and End go to the limits.
        float value;
    };
    const Case cases[] = {
        {kVkUp, 1}, {kVkRight, 2}, {kVkLeft, 1}, {kVkDown, 0}, {kVkBack, -1},
        {kVkPrior, 4}, {kVkNext, -1}, {kVkHome, -100}, {kVkEnd, 100},
    };
    for (const Case& c : cases) {
        Key(c.key);
        EXPECT_EQ(dial.GetValue(), c.value) << c.key;
    }
    EXPECT_EQ(listener.changes, 9);
    // The hand's place on the full circle. A sweep of 270 degrees leaves a gap of 90, half on
    // either side: the maximum is at 315 / 360, or 87.5 percent cut to 87, and the minimum at 45 /
    // 360, or 12.5 cut to 12.
    EXPECT_EQ(dial.GetHandPercent(), 87);
    dial.SetValue(-100.0f);
    EXPECT_EQ(dial.GetHandPercent(), 12);
    CGrobAngleDial full(&root, 400.0f, 30.0f, 300.0f, &listener);
    EXPECT_EQ(full.GetSweep(), 360.0f) << "the sweep is clamped";
    // With the full circle there is no gap, so the minimum is at 0.
    EXPECT_EQ(full.GetHandPercent(), 0);

    // The hand is drawn in the text colour, only while enabled.
    auto redPixels = [&] {
        // Repaints everything first, so red left by an earlier hand is covered and not counted.
        root.InvalidateAll();
        Paint();
        int red = 0;
        for (int y = 20; y < 60; ++y)
            for (int x = 20; x < 60; ++x) {
                uint32_t p = Pixel(x, y);
                // Accepts strong red with little green and blue, so smoothed edge pixels of the
                // hand may fall out; the check therefore asks for a few pixels, not an exact
                // number.
                if (((p >> 16) & 0xFF) > 0xC0 && (p & 0xFF) < 0x40 && ((p >> 8) & 0xFF) < 0x40) ++red;
            }
        return red;
    };
    dial.SetTextColour(0x0000FF);
    EXPECT_GT(redPixels(), 5);
    dial.Enable(false);
    EXPECT_EQ(redPixels(), 0);
}

TEST_F(Controls, GroupBoxFrameAndHits)
{
    Probe behind(&root, "behind", log);
    behind.Place(0, 0, 300, 200);
    CGrobGroupBox box(&root);
    box.SetPlacement(CRectV(10, 10, 200, 150));
    box.SetZOrder(1);  // over the object behind
    // Puts the new order into effect: the box must lie over the object behind it, or the hit test
    // below would prove nothing.
    root.SortChildren();
    EXPECT_EQ(box.GetCaptionSize(), CPointV());
    EXPECT_EQ(box.GetFrameRect().top, 10) << "before any caption";
    Paint();
    // An empty caption is not the same as none: setting it lowers the frame by (0 + 8) / 2 = 4,
    // from 10 to 14.
    box.SetText(CStr());
    EXPECT_EQ(box.GetFrameRect().top, 14) << "half of an empty caption's 0 + 8";
    EXPECT_TRUE(Dirty(box));
    box.SetText(CStr(u"Levels"));
    Paint();
    box.SetText(CStr(u"Levels"));
    EXPECT_FALSE(Dirty(box)) << "the same caption again";
    EXPECT_GT(box.GetCaptionSize().x, 10);
    // The frame line stops short of the caption.
    box.SetTransparent(true);
    box.SetColours(0xFFFFFF, 0xFFFFFF, 0x000000);
    root.InvalidateAll();
    Paint();
    int32_t line = box.GetFrameRect().top;
    EXPECT_EQ(Pixel(150, line), 0xFF000000u);
    // One sample on each side of the caption, at x 18 and 2 pixels past its measured width from
    // 20, shows that the gap in the line is wider than the text.
    EXPECT_EQ(Pixel(18, line), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(20 + box.GetCaptionSize().x + 2, line), 0xFFFFFFFFu);
    // The box lies on top, but its inside takes no hits, so both this test and the real click
    // reach the object behind.
    EXPECT_EQ(root.HitTest(CPointV(50, 50)), &behind);
    Mouse(WinMouseAction::Press, 50, 50, kKeyStateLButton, WinMouseButton::Left);
    Mouse(WinMouseAction::Release, 50, 50, 0, WinMouseButton::Left);
    EXPECT_NE(std::find(log.begin(), log.end(), "behind.ldown"), log.end());
}

TEST_F(Controls, AverageCharacterSizeOfAFont)
{
    CFontHolder font(u"Tahoma", -11, 0);
    Font_GetAverageCharSize(font);
    // The sample has 63 characters, as the 9 occurs twice; the average is its width divided by 63.
    // The same text must be measured here for the values to agree.
    CPointV size = Draw_MeasureTextFont(&font, u"12345678990ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", false, 0);
    ASSERT_GT(size.x, 0);
    EXPECT_FLOAT_EQ(font.GetMeasure(0), float(size.x) / 63.0f);
    EXPECT_FLOAT_EQ(font.GetMeasure(1), float(size.y));
    // A width that is already set marks the font as measured, so the second call must keep this
    // value and not compute it again.
    font.SetMeasure(0, 1.0f);
    Font_GetAverageCharSize(font);
    EXPECT_FLOAT_EQ(font.GetMeasure(0), 1.0f) << "a measured font is left alone";
}

TEST_F(Controls, DialogUnitsMeasuredFromTheProgramsDialogFont)
{
    ASSERT_EQ(DlgResParser_Init(resources), 1);
    float sx, sy;
    DlgResParser_GetScale(sx, sy);
    EXPECT_GT(sx, 1.2f);
    EXPECT_LT(sx, 2.5f);
    EXPECT_GT(sy, 1.2f);
    EXPECT_LT(sy, 2.5f);
    // Row 0 means that nothing was in the table before this search, so the template used for
    // measuring was removed again.
    int32_t row = DlgRes_FindTemplate(kDlgMeasureTemplateId);
    ASSERT_EQ(row, 0) << "measurement leaves the table empty";
    const DlgResRow* r = DlgRes_GetRow(row);
    // Sizes in pixels are the template's units times the scale, rounded to the nearest whole
    // number and not cut off.
    EXPECT_EQ(r->nativeSize.x, int32_t(std::lround(float(r->unitSize.x) * sx)));
    DlgResParser_Kill();
}

TEST_F(Controls, TemplatePlacesLabelsGroupBoxesAndDials)
{
    ResModule* dialogs = Res_LoadModule(VELMOR_TEST_DIALOGS);
    ASSERT_NE(dialogs, nullptr);
    DlgResParser_Init(dialogs);
    int32_t row = DlgRes_FindTemplate(501);
    ASSERT_GE(row, 0);

    std::vector<std::unique_ptr<CGrob>> owned;
    // The returned number and the vector must agree. The vector owns the new objects, while the
    // root is their parent.
    EXPECT_EQ(DlgRes_CreateStatics(&root, owned, row, CPointV(4, 6), 0x202020), 4);
    ASSERT_EQ(owned.size(), 4u);
    // The objects are only anchored so far; their rectangles are right after the root has been
    // laid out.
    root.OnWindowSize(CRectV(0, 0, 340, 220));  // the window lays its anchored objects out
    EXPECT_NE(dynamic_cast<CGrobGroupBox*>(owned[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<CGrobLabel*>(owned[1].get()), nullptr) << "the static without id";
    EXPECT_NE(dynamic_cast<CGrobLabel*>(owned[2].get()), nullptr) << "the second one; the static with an id is skipped";
    EXPECT_NE(dynamic_cast<CGrobGroupBox*>(owned[3].get()), nullptr);
    EXPECT_EQ(owned[1]->GetRect(), CRectV(28, 46, 108, 62)) << "tree rect shifted by the offset";
    // Made from a static without an id, so the object has none either.
    EXPECT_EQ(owned[1]->GetControlId(), -1);
    EXPECT_EQ(Narrow(owned[1]->GetText()), "Volume");
    EXPECT_TRUE(owned[1]->IsTransparent());
    EXPECT_EQ(owned[1]->GetTextColour(), 0x202020u);

    Listener listener;
    CGrobAngleDial gain(&root, 270.0f, 30.0f, 300.0f, &listener), pan(&root, 270.0f, -100.0f, 100.0f, &listener);
    CGrobLabel value(&root);
    // PlaceGrob takes objects the test has made itself and finds their place by control id. They
    // too need a layout pass, which follows below.
    ASSERT_TRUE(DlgRes_PlaceGrob(1002, &root, row, &gain));
    ASSERT_TRUE(DlgRes_PlaceGrob(1003, &root, row, &pan));
    ASSERT_TRUE(DlgRes_PlaceGrob(1001, &root, row, &value));
    root.OnWindowSize(CRectV(0, 0, 340, 220));
    EXPECT_EQ(gain.GetRect(), CRectV(120, 36, 160, 76));
    // Placing also handed over the text of the template's control; the test had set none.
    EXPECT_EQ(Narrow(value.GetText()), "Value");
    // Has no parent, so there is nothing to anchor it to, although the id exists in the template.
    CGrob stranger(nullptr, false);
    EXPECT_FALSE(DlgRes_PlaceGrob(1002, &root, row, &stranger)) << "only a child is anchored";

    root.colour = GIDX_GetColour(0);
    for (auto& object : owned) object->SetColours(0xFFFFFF, 0xFFFFFF, 0x707070);
    // The middle of the range 30 to 300, while -50 is a quarter of the way through -100 to 100, so
    // the picture shows two different hands.
    gain.SetValue(165.0f);
    pan.SetValue(-50.0f);
    pan.SetTextColour(0x0000C0);
    value.SetTextPercent2(42.5f);
    root.InvalidateAll();
    Paint();
    std::filesystem::path dir = VELMOR_TEST_OUTPUT_DIR;
    std::filesystem::create_directories(dir);
    std::string path = (dir / "template-controls.png").string();
    ASSERT_TRUE(DrawBitmap_SavePng(root.GetHost()->backBuffer->GetSelectedBitmap(), path));
    std::printf("controls from a template: %s\n", path.c_str());
    // One point on the left frame line of a group box and one inside it; equal colours would mean
    // that no frame was drawn.
    uint32_t frame = Pixel(14, 60), inside = Pixel(40, 100);
    EXPECT_NE(frame, inside) << "the group box's frame";

    // Releases the created objects before the template table and the module they were made from.
    owned.clear();
    DlgResParser_Kill();
    Res_FreeModule(dialogs);
}
