// Every state of the shared timeline widgets painted offscreen into one picture for a
// person to look at ("timeline-widgets.png"), with a few pixels checked: the meter's
// zones, the display's backgrounds and the marker's forms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "ScriptedPlayer.h"
#include "WidgetHost.h"
#include "timeline/GrobCenterPicker.h"
#include "timeline/GrobPercentSlider.h"
#include "timeline/meters/GrobPowerMeter.h"

using namespace velmor;
using namespace velmor::test;

namespace {

int32_t Red(uint32_t pixel) { return int32_t((pixel >> 16) & 0xFF); }
int32_t Green(uint32_t pixel) { return int32_t((pixel >> 8) & 0xFF); }
// The largest difference of a channel.
int32_t Distance(uint32_t a, uint32_t b)
{
    int32_t most = 0;
    for (int shift = 0; shift < 24; shift += 8)
        most = std::max(most, std::abs(int32_t((a >> shift) & 0xFF) - int32_t((b >> shift) & 0xFF)));
    return most;
}

class WidgetSheet : public WidgetHost {
public:
    void Hover(CGrob& grob, const CPointV& at)
    {
        CGrobMouseEvent move;
        move.clientPoint = at;
        grob.OnMouseMove(move);
    }
};

TEST_F(WidgetSheet, EveryStateOfTheWidgetsInOnePicture)
{
    // Meters: empty, half, full; hovered; focused; disabled; a vertical one.
    std::vector<std::unique_ptr<CGrobPowerMeter>> meters;
    const int32_t levels[][2] = {{0, 0}, {60, 30}, {100, 100}, {80, 80}, {80, 80}, {80, 80}};
    for (int32_t i = 0; i < 6; ++i) {
        meters.push_back(std::make_unique<CGrobPowerMeter>(root.get(), nullptr));
        CGrobPowerMeter& m = *meters.back();
        m.SetPlacement(CRectV(10, 10 + 26 * i, 130, 30 + 26 * i));
        m.SetMax(200.0f);
        m.SetValue(40.0f * float(i));
        m.SetLevels(levels[i][0], levels[i][1]);
    }
    Hover(*meters[3], meters[3]->GetRect().CenterPoint());
    meters[4]->SetFocus();
    meters[5]->Enable(false);
    CGrobPowerMeter vertical(root.get(), nullptr, false);
    vertical.SetPlacement(CRectV(140, 10, 160, 160));
    vertical.SetMax(200.0f);
    vertical.SetValue(150.0f);
    vertical.SetLevels(90, 45);

    // Time displays: idle, hovered, dragged, disabled, focused (last, as the focus).
    ScriptedPlayer* player = new ScriptedPlayer;
    player->position = 83.25;
    player->end = 120.0;
    Source source;
    source.player = player;
    std::vector<std::unique_ptr<CGrobTimeDisplay>> displays;
    for (int32_t i = 0; i < 5; ++i) {
        displays.push_back(std::make_unique<CGrobTimeDisplay>(root.get(), 1, &source));
        displays.back()->SetPlacement(CRectV(170, 10 + 28 * i, 310, 34 + 28 * i));
        displays.back()->SetFontIndex(12);
    }
    Tick();
    Hover(*displays[1], CPointV(200, 50));
    CGrobMouseEvent press;
    press.clientPoint = CPointV(200, 78);
    displays[2]->OnLButtonDown(press);
    displays[3]->Enable(false);

    // Percent sliders and centre pickers: plain, hovered, dragged.
    CGrobPercentSlider percent(root.get(), CStr(u"Strength"), nullptr);
    percent.SetPlacement(CRectV(10, 170, 160, 210));
    percent.SetValue(12.34f);
    CGrobPercentSlider percent2(root.get(), CStr(u"Blur"), nullptr);
    percent2.SetPlacement(CRectV(10, 215, 160, 255));
    percent2.SetValue(75.0f);
    std::vector<std::unique_ptr<CGrobCenterPicker>> pickers;
    for (int32_t i = 0; i < 3; ++i) {
        pickers.push_back(std::make_unique<CGrobCenterPicker>(0.3f + 0.2f * float(i), 0.6f, root.get(), nullptr, nullptr));
        pickers.back()->SetPlacement(CRectV(170 + 76 * i, 160, 240 + 76 * i, 230));
    }
    const CPointV hoverAt = pickers[1]->GetMarkerRect().CenterPoint();
    Hover(*pickers[1], hoverAt);
    CGrobMouseEvent grab;
    grab.clientPoint = pickers[2]->GetMarkerRect().CenterPoint();
    pickers[2]->OnLButtonDown(grab);
    displays[4]->SetFocus();

    SavePng("timeline-widgets.png");
    const uint32_t face = Pixel(395, 295);

    // The full meter: green where the normal zone starts, red at the hot zone's end; the
    // empty one shows the face through.
    const CRectV bar = meters[2]->GetBarRect(0);
    const uint32_t start = Pixel(bar.left + 3, bar.top + bar.Height() / 2);
    const uint32_t end = Pixel(bar.right - 2, bar.top + bar.Height() / 2);
    EXPECT_GT(Green(start), Red(start)) << std::hex << start;
    EXPECT_GT(Red(end), Green(end)) << std::hex << end;
    const CRectV empty = meters[0]->GetBarRect(0);
    EXPECT_LE(Distance(Pixel(empty.right - 30, empty.top + 1), face), 2);
    // The centre line between the bars: dark above light.
    const int32_t line = meters[0]->GetBarRect(0).bottom;
    EXPECT_GT(Distance(Pixel(100, line), Pixel(100, line + 1)), 100);
    // The vertical meter fills from the bottom: its left bar at 90 % reaches near the top.
    const CRectV vbar = vertical.GetBarRect(0);
    EXPECT_GT(Distance(Pixel(vbar.left + vbar.Width() / 2, vbar.top + 20), face), 20);

    // The displays: no background when idle, one while hovered, dragged and focused.
    auto background = [&](const CGrobTimeDisplay& d) { return Pixel(d.GetRect().right - 4, d.GetRect().top + 12); };
    EXPECT_LE(Distance(background(*displays[0]), face), 2);
    EXPECT_GT(Distance(background(*displays[1]), face), 4);
    EXPECT_GT(Distance(background(*displays[2]), face), 4);
    EXPECT_GT(Distance(background(*displays[4]), face), 4);
    EXPECT_GT(Distance(background(*displays[1]), background(*displays[2])), 4) << "hover and drag differ";
    EXPECT_EQ(displays[2]->GetShown().ToUtf8(), "  01:23:250");

    // The three marker forms differ at the marker's ring.
    auto ring = [&](const CGrobCenterPicker& p) {
        const CRectV m = p.GetMarkerRect();
        return Pixel(m.left + 3, m.top + m.Height() / 2);
    };
    EXPECT_GT(Distance(ring(*pickers[0]), ring(*pickers[1])), 10);
    EXPECT_GT(Distance(ring(*pickers[0]), ring(*pickers[2])), 10);

    CGrobMouseEvent up;
    displays[2]->OnLButtonUp(up);
    pickers[2]->OnLButtonUp(up);
    player->Release();
}

}  // namespace
