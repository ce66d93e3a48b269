// The power meter in a skinned host window: levels rising at once and falling by 5, the
// bars of a level meter against what sox measures, the maximum menu, the keys, the thumb
// and the value both ways in both orientations, the unequal-bar log line and a track
// squeezed below its thumb.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "WidgetHost.h"
#include "analysis/LevelMeter.h"
#include "foundation/Log.h"
#include "platform/folders/Folders.h"
#include "platform/window/WinMenu.h"
#include "timeline/meters/GrobPowerMeter.h"
#include "toolkit/PopupMenu.h"

using namespace velmor;
using namespace velmor::test;

namespace {

// Runs the power meter through direct calls, ticks, keys and mouse input, and checks its levels,
// value, geometry, menu and log output. The owner counts each value notification and stores the
// value read back from the meter at that moment, so a test can tell a silent change from a
// notified one. The fixture supplies a horizontal meter, 200 by 20 with a maximum of 200. Tests
// that build a second meter hand it the same owner, so the count then covers both meters.
struct Owner : CGrobPowerMeterOwner {
    void OnValueChanged(CGrobPowerMeter* meter) override
    {
        ++told;
        values.push_back(meter->GetValue());
    }
    int told = 0;
    std::vector<float> values;
};

class PowerMeter : public WidgetHost {
public:
    PowerMeter()
    {
        // Later expectations rest on these numbers: the even height of 20 splits into equal bars,
        // and the key cases stop at the maximum of 200.
        meter.SetPlacement(CRectV(20, 20, 220, 40));
        meter.SetMax(200.0f);
    }
    // The thumb's travel: the track less the thumb.
    int32_t Span(const CGrobPowerMeter& m) const
    {
        // Only the thumb's size along the track counts, so a horizontal meter uses the image's
        // width and a vertical one its height.
        return m.IsHorizontal() ? m.GetTrackRect().Width() - GIDX_GetImageSize(18).x
                                : m.GetTrackRect().Height() - GIDX_GetImageSize(18).y;
    }
    // Must stay above the meter: members are constructed in order of declaration, so the owner
    // exists before its address is passed on and outlives the meter.
    Owner owner;
    CGrobPowerMeter meter{root.get(), &owner};
};

TEST_F(PowerMeter, LevelsRiseAtOnceAndFallByAtMostFive)
{
    // The target is held to 0..100 and a fall stops at it: 3 to 0 gives 0 rather than -2, 0 to 150
    // gives 100, and 10 to -20 falls only to 5.
    const struct {
        int32_t from, to, expected;
    } cases[] = {
        {0, 80, 80}, {80, 50, 75}, {75, 100, 100}, {100, 0, 95}, {3, 0, 0}, {0, 150, 100}, {10, -20, 5}, {40, 40, 40},
    };
    // The cases share one meter, so each begins where the last one ended. After 100 to 0 leaves
    // 95, reaching the next start of 3 takes 19 updates: 18 down to 5, then one short step.
    for (const auto& c : cases) {
        // Down to the start level with as many updates as the fall takes.
        while (meter.GetLevel(0) != c.from) meter.SetLevels(c.from, c.from);
        meter.SetLevels(c.to, c.to);
        EXPECT_EQ(meter.GetLevel(0), c.expected) << c.from << " to " << c.to;
        EXPECT_EQ(meter.GetLevel(1), c.expected) << c.from << " to " << c.to;
    }

    // Without input a full bar falls to 0 in 20 ticks; the tick after an update only
    // takes the update's mark.
    meter.SetLevels(100, 100);
    Tick();
    EXPECT_EQ(meter.GetLevel(0), 100);
    // Nineteen falls of 5 take 100 to 5, which shows that the first tick took nothing off.
    Tick(19);
    EXPECT_EQ(meter.GetLevel(0), 5);
    Tick();
    EXPECT_EQ(meter.GetLevel(0), 0);
    EXPECT_EQ(meter.GetLevel(1), 0);
    EXPECT_EQ(owner.told, 0) << "levels are no value change";
}

TEST_F(PowerMeter, BarsFromALevelMeterMatchTheRmsSoxReports)
{
    ToolDir dir;
    const struct {
        const char* name;
        const char* synth;
        int32_t channels;
    } signals[] = {
        {"square", "square 1000 gain -n", 2},  // full scale: far above 100/240
        {"sine", "sine 1000 vol -20dB", 2},
        {"mono-sine", "sine 1000 vol -20dB", 1},
    };
    for (const auto& s : signals) {
        const std::string raw = (dir / (std::string(s.name) + ".f32")).string();
        const std::string format = "-r 44100 -c " + std::to_string(s.channels) + " -b 32 -e floating-point -t raw ";
        ASSERT_TRUE(RunTool("sox -n " + format + raw + " synth 1 " + s.synth)) << s.name;
        // sox writes its statistics to stderr, so they are redirected for the capture to see them.
        const std::string stat = ToolOutput("sox " + format + raw + " -n stat 2>&1");
        const size_t at = stat.find("RMS     amplitude:");
        ASSERT_NE(at, std::string::npos) << stat;
        // The label searched for is 18 characters long, and stod skips the blanks between it and
        // the number.
        const double rms = std::stod(stat.substr(at + 18));

        const std::vector<uint8_t> bytes = ReadBytes(raw);
        // A frame is one 4-byte float per channel, so one second of stereo is 352800 bytes and
        // 44100 frames.
        const int32_t frames = int32_t(bytes.size() / (4 * size_t(s.channels)));
        std::vector<float> planes[2];
        for (int32_t c = 0; c < s.channels; ++c) planes[c].resize(size_t(frames));
        // Splits the interleaved samples into one plane per channel: in stereo, frame 2 of channel
        // 1 starts at byte (2 * 2 + 1) * 4 = 20.
        for (int32_t i = 0; i < frames; ++i)
            for (int32_t c = 0; c < s.channels; ++c)
                std::memcpy(&planes[c][size_t(i)], bytes.data() + (size_t(i) * size_t(s.channels) + size_t(c)) * 4, 4);
        const float* pointers[2] = {planes[0].data(), planes[1].data()};
        // Released at the end of the pass. The checks in between are EXPECT, not ASSERT, so a
        // failed one still reaches the Release.
        CLevelMeter* level = new CLevelMeter(s.channels, 44100, 0);
        level->AddPlanes(pointers, s.channels, frames);

        // Clears both bars at once, so that no signal is judged on what the one before it left,
        // such as the square's 100.
        meter.SetLevelsFromAudio(nullptr);
        meter.SetLevelsFromAudio(level);
        // The bar shows 240 times the RMS, capped at 100. The sine at -20 dB has an RMS of about
        // 0.0707 and gives about 17, while the square would give 240 and is cut to 100.
        const double expected = std::min(100.0, 240.0 * rms);
        EXPECT_NEAR(meter.GetLevel(0), expected, 1.0) << s.name << " rms " << rms;
        if (s.channels == 2) EXPECT_NEAR(meter.GetLevel(1), expected, 1.0) << s.name;
        else EXPECT_EQ(meter.GetLevel(1), 0) << "one channel leaves the right bar empty";
        level->Release();
    }
    meter.SetLevelsFromAudio(nullptr);
    EXPECT_EQ(meter.GetLevel(0), 0) << "no meter: both bars at 0 at once";
    EXPECT_EQ(meter.GetLevel(1), 0);
}

TEST_F(PowerMeter, TheMaximumMenuOffersTheModesRowsAndTellsTheOwner)
{
    // Reads the rows back from the menu's handle by position, as pairs of text and check mark.
    auto items = [](const CPopupMenu& menu) {
        std::vector<std::pair<std::string, bool>> out;
        for (int32_t i = 0; i < menu.GetItemCount(); ++i) {
            MenuItemInfo info;
            Menu_GetItem(menu.GetHandle(), uint32_t(i), true, info);
            out.emplace_back(CStr(info.text.c_str()).ToUtf8(), (info.flags & kMfChecked) != 0);
        }
        return out;
    };
    // With this maximum, row n stands for n * 100%, so the last of the ten choices is the checked
    // one.
    meter.SetMax(1000.0f);
    meter.SetValue(350.0f);
    {
        CPopupMenu menu;
        meter.BuildMenu(menu);
        const auto rows = items(menu);
        ASSERT_EQ(rows.size(), 11u);
        EXPECT_EQ(rows[0].first, "Restore to default");
        EXPECT_EQ(rows[1].first, "Max Volume of 100%");
        EXPECT_EQ(rows[10].first, "Max Volume of 1000%");
        EXPECT_TRUE(rows[10].second) << "the current maximum is checked";
        EXPECT_FALSE(rows[2].second);
    }
    // Command n selects a maximum of n * 100, so 2 gives 200 and forces the value down from 350.
    meter.RunMenuCommand(2);
    EXPECT_EQ(meter.GetMaximum(), 200.0f);
    EXPECT_EQ(meter.GetValue(), 200.0f) << "350 lowered to the new maximum";
    meter.RunMenuCommand(CGrobPowerMeter::kCmdRestoreDefault);
    EXPECT_EQ(meter.GetValue(), 100.0f);
    // One notification for the lowered value and one for the restored default; the SetMax and
    // SetValue calls above add none.
    EXPECT_EQ(owner.told, 2);

    CGrobPowerMeter brightness(root.get(), &owner);
    brightness.SetBrightnessMode();
    CPopupMenu menu;
    brightness.BuildMenu(menu);
    const auto rows = items(menu);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].first, "Max Brightness of 100%");
    EXPECT_TRUE(rows[1].second);
    EXPECT_EQ(rows[2].first, "Max Brightness of 200%");
    // Brightness offers only commands 1 and 2, so 5 must change neither the maximum nor the
    // owner's count.
    brightness.RunMenuCommand(5);
    EXPECT_EQ(brightness.GetMaximum(), 100.0f) << "a volume row is not a brightness choice";
    EXPECT_EQ(owner.told, 2);
}

TEST_F(PowerMeter, KeysStepTheValueWithinZeroAndTheMaximumAndTellTheOwner)
{
    meter.SetFocus();
    // Arrows step by 1 and the page keys by 5, cut off at the limits: 198 plus 5 stops at 200, and
    // 3 less 5 stops at 0.
    const struct {
        float from;
        uint32_t key;
        float expected;
    } cases[] = {
        {0.0f, kVkLeft, 0.0f},     {0.0f, kVkBack, 0.0f},   {0.0f, kVkDown, 0.0f},   {200.0f, kVkUp, 200.0f},
        {200.0f, kVkRight, 200.0f}, {198.0f, kVkPrior, 200.0f}, {3.0f, kVkNext, 0.0f}, {50.0f, kVkHome, 0.0f},
        {50.0f, kVkEnd, 200.0f},   {50.0f, kVkUp, 51.0f},   {50.0f, kVkNext, 45.0f}, {50.0f, kVkPrior, 55.0f},
    };
    int told = 0;
    for (const auto& c : cases) {
        meter.SetValue(c.from);
        Key(c.key);
        EXPECT_FLOAT_EQ(meter.GetValue(), c.expected) << c.from << " key " << c.key;
        // The owner is told even when the key leaves the value as it was, as with Left at 0.
        // SetValue above is silent, so the count grows by exactly one per case.
        EXPECT_EQ(owner.told, ++told) << "each key through SetValueNotify";
    }
    meter.SetValue(70.0f);
    EXPECT_EQ(owner.told, told) << "a programmatic value is not told";
}

TEST_F(PowerMeter, ThumbAndValueAgreeBothWaysInBothOrientations)
{
    CGrobPowerMeter vertical(root.get(), &owner, false);
    vertical.SetPlacement(CRectV(300, 40, 320, 240));
    vertical.SetMax(200.0f);
    for (CGrobPowerMeter* m : {&meter, &vertical}) {
        const int32_t span = Span(*m);
        ASSERT_GT(span, 0);
        // Pixel positions are whole numbers, so a value read back from the thumb can be off by up
        // to this much.
        const double unit = 200.0 / span;  // one pixel of travel
        for (float value : {0.0f, 37.0f, 100.0f, 163.5f, 200.0f}) {
            // Value to thumb, and back through a press on the thumb's middle.
            m->SetValue(value);
            const CRectV thumb = m->GetThumbRect();
            const CRectV& track = m->GetTrackRect();
            // With a span of 180, for example, 37 puts the thumb at 33 (33.3 cut), which reads
            // back as 36.7. A vertical track runs the other way, with 0 at the bottom: 180 - 33.3
            // is cut to 146 and reads back as 37.8.
            if (m->IsHorizontal()) EXPECT_EQ(thumb.left, track.left + int32_t(value / 200.0 * span)) << value;
            else EXPECT_EQ(thumb.top, track.top + int32_t(span - value / 200.0 * span)) << value;
            const CPointV middle = thumb.CenterPoint();
            Press(middle.x, middle.y);
            EXPECT_TRUE(m->IsDragging()) << value;
            Release(middle.x, middle.y);
            EXPECT_NEAR(m->GetValue(), value, unit) << (m->IsHorizontal() ? "horizontal " : "vertical ") << value;
        }
        // Mouse to value: a drag to a point, and the thumb the value places lies there again.
        m->SetValue(0.0f);
        const CPointV start = m->GetThumbRect().CenterPoint();
        Press(start.x, start.y);
        // Both drags raise the value: rightwards on the horizontal meter, upwards on the vertical
        // one.
        const CPointV to = m->IsHorizontal() ? CPointV(start.x + 60, start.y) : CPointV(start.x, start.y - 60);
        Drag(to.x, to.y);
        EXPECT_NEAR(m->GetValue(), 60 * unit, 0.01) << "60 pixels of travel";
        // Overshoots right and up together, so the same call runs past the maximum end in either
        // orientation.
        Drag(to.x + 1000, to.y - 1000);
        EXPECT_FLOAT_EQ(m->GetValue(), 200.0f) << "the thumb stops at the track's end";
        Release(to.x, to.y);
        EXPECT_FALSE(m->IsDragging());
    }
    EXPECT_GT(owner.told, 0);
    EXPECT_EQ(GIDX_GetImageSize(18).x > 0, true) << "the skin's thumb";
}

TEST_F(PowerMeter, TheValueTooltipShowsOnlyWhileTheButtonIsPressed)
{
    meter.SetValue(57.9f);
    CGrobMouseEvent move;
    move.clientPoint = CPointV(25, 25);
    meter.OnMouseMove(move);
    EXPECT_TRUE(move.tooltipText.IsEmpty());
    const CPointV middle = meter.GetThumbRect().CenterPoint();
    CGrobMouseEvent down;
    down.clientPoint = middle;
    meter.OnLButtonDown(down);
    CGrobMouseEvent drag;
    drag.clientPoint = middle;
    meter.OnMouseMove(drag);
    // The value is read after the press, which may have moved it by part of a pixel's worth. The
    // text drops the fraction instead of rounding.
    EXPECT_EQ(drag.tooltipText.ToUtf8(), "Volume " + std::to_string(int32_t(meter.GetValue())) + "%");
    meter.OnLButtonUp(down);
    meter.SetBrightnessMode();
    EXPECT_EQ(meter.ValueTooltip().ToUtf8(), "Video Brightness " + std::to_string(int32_t(meter.GetValue())) + "%");

    // Reuses the thumb's middle, where the plain press above was taken, so only the Shift state
    // can explain the refusal.
    CGrobMouseEvent shifted;
    shifted.shift = 1;
    shifted.clientPoint = middle;
    meter.OnLButtonDown(shifted);
    EXPECT_EQ(shifted.unhandled, 1) << "Shift and Ctrl presses pass on";
    EXPECT_FALSE(meter.IsPressed());
}

TEST_F(PowerMeter, AnOddHeightLogsTheUnequalBarsOncePerPlacementAndStillWorks)
{
    ASSERT_TRUE(Log_Init(true, 1, u"Corvelund", u"VelmorPC", u"Build for tests", true));
    // Returns how many log lines' worth of the message there are, and whether the wording for
    // widths, used by a vertical meter, is among them.
    auto lines = [] {
        CStr all;
        Log_ReadText(all, 2, Log_GetSize());
        const std::string text = all.ToUtf8();
        size_t count = 0;
        for (size_t at = text.find("Unequal Bar"); at != std::string::npos; at = text.find("Unequal Bar", at + 1)) ++count;
        return std::make_pair(count, text.find("Unequal Bar Widths") != std::string::npos);
    };
    meter.SetPlacement(CRectV(20, 20, 220, 40));
    EXPECT_EQ(lines().first, 0u) << "an even height";
    // A height of 21 cannot be halved evenly, and the second bar gets the extra pixel.
    meter.SetPlacement(CRectV(20, 20, 220, 41));
    EXPECT_EQ(lines().first, 1u);
    EXPECT_EQ(meter.GetBarRect(0).Height() + 1, meter.GetBarRect(1).Height());
    CGrobPowerMeter vertical(root.get(), &owner, false);
    vertical.SetPlacement(CRectV(300, 40, 321, 240));
    // The log still holds the horizontal meter's message, so the vertical one, 21 wide, brings the
    // count to two.
    EXPECT_EQ(lines(), std::make_pair(size_t(2), true));
    Log_Kill();

    // The meter still has its odd height here, so this shows that keys work with unequal bars.
    meter.SetFocus();
    meter.SetValue(10.0f);
    Key(kVkUp);
    EXPECT_FLOAT_EQ(meter.GetValue(), 11.0f);
}

TEST_F(PowerMeter, ASqueezedTrackKeepsTheValueAndTellsNobody)
{
    // The track no longer than the thumb: no travel to divide by.
    meter.SetPlacement(CRectV(20, 20, 20 + GIDX_GetImageSize(18).x, 40));
    meter.SetValue(120.0f);
    EXPECT_TRUE(meter.GetThumbRect().IsEmpty());
    // With no travel, a press, drag and release must leave the value alone rather than compute one
    // from a zero span.
    Press(25, 30);
    Drag(28, 30);
    Release(28, 30);
    EXPECT_FLOAT_EQ(meter.GetValue(), 120.0f);
    EXPECT_FALSE(std::isnan(meter.GetValue()));
    EXPECT_EQ(owner.told, 0);
    Paint();  // nothing to draw a thumb in, and no fault
}

}  // namespace
