// The time slider: rounding from its menu, typed values clamped, the edit's filter and
// length, the slider's millisecond step and the owner's notices.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "PlainGrobHost.h"
#include "platform/window/Window.h"
#include "timeline/GrobTimeSlider.h"
#include "toolkit/GrobDispatcher.h"
#include "toolkit/GrobHost.h"
#include "toolkit/PopupMenu.h"

using namespace velmor;

namespace {

// Exercises a time slider on a plain host through its menu, its direct setters and its edit,
// comparing the stored value, the edit's text and the inner slider's 0 to 1 position. The fixture
// registers this listener with the slider, and its counter separates changes that notify the owner
// from those that don't. Typed text reaches the value either by a direct OnEditChanged call or by
// ticking the host until the notice arrives.
struct Owner : CGrobTimeSliderListener {
    void OnTimeSliderChanged(CGrobTimeSlider*) override { ++changes; }
    int changes = 0;
};

class TimeSlider : public ::testing::Test {
public:
    TimeSlider()
    {
        slider.SetPlacement(CRectV(0, 10, 300, 40));
        // The maximum comes first, then the minimum.
        slider.SetRange(20.0, 0.0);
    }
    std::string Text() { return slider.GetEdit().GetText().ToUtf8(); }
    // Sends each character through the edit's key handler, so the filter and length limit apply.
    void Type(const std::string& text)
    {
        for (char c : text) {
            CGrobKeyEvent key;
            key.character = 1;
            key.key = c;
            slider.GetEdit().OnKeyDown(key);
        }
    }
    // Declaration order matters: the slider holds pointers to the host's root and the owner, and
    // members are destroyed in reverse, so it goes first.
    test::PlainGrobHost host{300, 60};
    Owner owner;
    CGrobTimeSlider slider{&host.root, 0, &owner};
};

TEST_F(TimeSlider, MenuRoundsToTheChosenUnit)
{
    CPopupMenu menu;
    slider.BuildSliderMenu(menu);
    ASSERT_EQ(menu.GetItemCount(), 5);
    EXPECT_TRUE(menu.IsSeparator(1, true));

    struct Case {
        double value;
        int32_t command;
        double expected;
        const char* text;
    };
    // 1.2345 is expected to give 1.24 rather than 1.23, so one plain rounding to hundredths would
    // not satisfy this table. Centre ignores the old value: (0 + 20) / 2 = 10.
    const Case cases[] = {
        {12.499, CGrobTimeSlider::kCmdNearestSecond, 12.0, "12.000"},
        {12.5, CGrobTimeSlider::kCmdNearestSecond, 13.0, "13.000"},
        {1.2345, CGrobTimeSlider::kCmdNearest10Ms, 1.24, "1.240"},
        {1.251, CGrobTimeSlider::kCmdNearest100Ms, 1.3, "1.300"},
        {3.0, CGrobTimeSlider::kCmdCenter, 10.0, "10.000"},
        {19.9996, CGrobTimeSlider::kCmdNearestSecond, 20.0, "20.000"},
    };
    for (const Case& c : cases) {
        slider.SetValue(c.value);
        slider.RunMenuCommand(c.command);
        EXPECT_NEAR(slider.GetValue(), c.expected, 1e-9) << c.value << " command " << c.command;
        EXPECT_EQ(Text(), c.text);
    }
    EXPECT_EQ(owner.changes, 0) << "menu rounding does not notify the owner";
}

TEST_F(TimeSlider, RangeGivesAMillisecondStepAndValuesAreClamped)
{
    slider.SetRange(10.0, 0.0);
    // One millisecond as a fraction of the range: 0.001 / 10 = 0.0001.
    EXPECT_FLOAT_EQ(slider.GetSlider().GetStep(), 0.0001f);
    slider.SetValue(2.5);
    EXPECT_FLOAT_EQ(slider.GetSlider().GetValue(), 0.25f);
    slider.SetValue(-3.0);
    EXPECT_EQ(slider.GetValue(), 0.0);
    EXPECT_EQ(Text(), "0.000");
    slider.SetValue(7.0);
    // A narrower range does not clamp the value again.
    slider.SetRange(5.0, 1.0);
    EXPECT_EQ(slider.GetValue(), 7.0);
    slider.SetValue(7.0);
    // Clamping happens in SetValue, not in SetRange, so setting the same 7.0 again now yields 5.0,
    // position (5 - 1) / (5 - 1) = 1.
    EXPECT_EQ(slider.GetValue(), 5.0);
    EXPECT_FLOAT_EQ(slider.GetSlider().GetValue(), 1.0f);
}

TEST_F(TimeSlider, TypedValuesAreFilteredShortAndClamped)
{
    slider.GetEdit().SetFocus();
    slider.GetEdit().SetText(CStr());
    // The x, a, b and c are dropped; 9, 9, point, 5, 1 and 2 fill the six places, so 3, 4 and 5
    // find no room.
    Type("9x9.5abc12345");
    EXPECT_EQ(Text(), "99.512") << "letters refused, six characters at most";
    slider.OnEditChanged();
    EXPECT_EQ(slider.GetValue(), 20.0);
    EXPECT_EQ(Text(), "20.000") << "above the maximum shows the maximum";
    EXPECT_EQ(owner.changes, 0);

    // The edit's own notice, after its pause, applies the value and tells the owner.
    slider.GetEdit().SetText(CStr());
    Type("4.25");
    CGrobTickInfo tick{};
    // The notice comes only after some ticks; the limit of 40 keeps a missing one from looping
    // forever.
    for (int i = 0; i < 40 && owner.changes == 0; ++i) host.root.Tick(tick);
    EXPECT_EQ(owner.changes, 1);
    EXPECT_DOUBLE_EQ(slider.GetValue(), double(4.25f));
    EXPECT_FLOAT_EQ(slider.GetSlider().GetValue(), 4.25f / 20.0f);
}

TEST_F(TimeSlider, DisablingReachesEveryPart)
{
    slider.Enable(false);
    EXPECT_FALSE(slider.IsEnabled());
    EXPECT_FALSE(slider.GetSlider().IsEnabled());
    EXPECT_FALSE(slider.GetEdit().IsEnabled());
    EXPECT_FALSE(slider.GetButton().IsEnabled());
    slider.Enable(true);
    EXPECT_TRUE(slider.GetEdit().IsEnabled());
    slider.SetHelpPrompt(77);
    EXPECT_EQ(slider.GetEdit().GetPromptId(), 77);
    EXPECT_EQ(slider.GetSlider().GetPromptId(), 77);
    EXPECT_EQ(slider.GetButton().GetPromptId(), 77);
}

TEST_F(TimeSlider, LayoutPutsButtonSliderAndEditSideBySide)
{
    auto edges = [](CGrob& g) {
        const CRectV& r = g.GetRect();
        return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
               std::to_string(r.bottom);
    };
    // Four-pixel gaps separate the parts. The edit is 20 high, centred in the 30-pixel row: 10 +
    // (30 - 20) / 2 = 15.
    EXPECT_EQ(edges(slider.GetButton()), "0,10,20,40");
    EXPECT_EQ(edges(slider.GetSlider()), "24,10,248,40");
    EXPECT_EQ(edges(slider.GetEdit()), "252,15,300,35");
}

}  // namespace
