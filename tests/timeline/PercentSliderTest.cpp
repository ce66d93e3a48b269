// The percent slider in a skinned host window: the value text, its layout, "Center" and
// which changes its owner hears.
#include <gtest/gtest.h>

#include <string>

#include "WidgetHost.h"
#include "timeline/GrobPercentSlider.h"
#include "toolkit/PopupMenu.h"

using namespace velmor;
using namespace velmor::test;

namespace {

// Counts the calls, so a test can tell a silent change from one that was reported.
struct Owner : CGrobPercentSliderListener {
    void OnPercentChanged(CGrobPercentSlider*) override { ++told; }
    int told = 0;
};

// The owner is declared before the slider because members are built in that order and the slider
// is given its address. The constructor body then places the finished slider in an area 240 wide
// and 40 high.
class PercentSlider : public WidgetHost {
public:
    PercentSlider() { slider.SetPlacement(CRectV(20, 30, 260, 70)); }
    std::string Shown() { return slider.GetValueLabel().GetText().ToUtf8(); }
    Owner owner;
    CGrobPercentSlider slider{root.get(), CStr(u"Zoom"), &owner};
};

TEST_F(PercentSlider, ShowsOneDecimalAndAPercentSignWithinTheRange)
{
    EXPECT_EQ(Shown(), "0.0%") << "written at construction";
    EXPECT_EQ(slider.GetCaption().GetText().ToUtf8(), "Zoom");
    // Values outside 0 to 100 are held at the nearest end, so 150 shows as 100.0%. The text is
    // rounded and not cut off: 7.96 becomes 8.0%.
    const struct {
        float value;
        const char* shown;
    } cases[] = {{12.34f, "12.3%"}, {100.0f, "100.0%"}, {150.0f, "100.0%"}, {-5.0f, "0.0%"}, {7.96f, "8.0%"},
                 {50.0f, "50.0%"}};
    for (const auto& c : cases) {
        slider.SetValue(c.value);
        EXPECT_EQ(Shown(), c.shown) << c.value;
    }
    EXPECT_EQ(owner.told, 0) << "a programmatic value is not told";

    // Caption over the slider, the value at the left of the slider's row.
    EXPECT_EQ(Text(slider.GetCaption().GetRect()), Text(CRectV(58, 30, 260, 48)));
    // The value takes x 20 to 58 and the slider starts at 64, leaving a gap of 6.
    EXPECT_EQ(Text(slider.GetValueLabel().GetRect()), Text(CRectV(20, 48, 58, 70)));
    EXPECT_EQ(Text(slider.GetSlider().GetRect()), Text(CRectV(64, 48, 260, 70)));
}

TEST_F(PercentSlider, CenterSetsFiftyWithoutTellingTheOwner)
{
    CPopupMenu menu;
    slider.BuildSliderMenu(menu);
    ASSERT_EQ(menu.GetItemCount(), 1);
    // Starts at 50, so the first command has nothing to change.
    slider.SetValue(50.0f);
    slider.RunMenuCommand(CGrobPercentSlider::kCmdCenter);
    EXPECT_EQ(slider.GetValue(), 50.0f) << "already there: nothing changes";
    slider.SetValue(20.0f);
    slider.RunMenuCommand(CGrobPercentSlider::kCmdCenter);
    EXPECT_EQ(slider.GetValue(), 50.0f);
    EXPECT_EQ(Shown(), "50.0%");
    EXPECT_EQ(owner.told, 0);
}

TEST_F(PercentSlider, TheOwnerHearsTheSlidersMovesAndTheTextFollows)
{
    slider.SetValue(10.0f);
    const CRectV track = slider.GetSlider().GetRect();
    const CRectV thumb = slider.GetSlider().GetThumb1().rect;
    const CPointV grab = thumb.CenterPoint();
    Press(grab.x, grab.y);
    Drag(grab.x + 60, grab.y);
    Release(grab.x + 60, grab.y);
    // One drag may report several moves, so only a lower bound is checked.
    EXPECT_GE(owner.told, 1);
    EXPECT_GT(slider.GetValue(), 10.0f);
    CStr expected;
    // The value after a drag of 60 depends on the track's width, so the expected text is made from
    // the value itself.
    expected.Format(u"%3.1f%%", double(slider.GetValue()));
    EXPECT_EQ(Shown(), expected.ToUtf8());

    const int before = owner.told;
    // The arrow key goes to the control with the focus; one press moves it by 0.1 and is reported
    // once.
    slider.GetSlider().SetFocus();
    const float value = slider.GetValue();
    Key(kVkRight);
    EXPECT_EQ(owner.told, before + 1);
    EXPECT_NEAR(slider.GetValue(), value + 0.1f, 1e-4);
    // Confirms that the point grabbed earlier lay inside the slider.
    EXPECT_TRUE(track.Contains(grab.x, grab.y));
}

}  // namespace
