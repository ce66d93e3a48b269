// The time display in a skinned host window over a scripted player: the text of the
// ticks, scrubbing with the delayed seek of a player that cannot seek at once, the hover
// that opens the seek bar, the seek bar's slider, keys and closing, and the size it
// keeps through the display's chunk.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "ScriptedPlayer.h"
#include "WidgetHost.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "timeline/meters/GrobTimeDisplay.h"
#include "timeline/meters/SeekBarWnd.h"

using namespace velmor;
using namespace velmor::test;

namespace {

class TimeDisplay : public WidgetHost {
public:
    TimeDisplay()
    {
        source.player = player;
        display.SetPlacement(kRect);
    }
    ~TimeDisplay() override { player->Release(); }
    std::string Shown() const { return display.GetShown().ToUtf8(); }
    // The mouse rests over the display until the seek bar opens; the ticks it took.
    int HoverUntilOpen(int limit)
    {
        Mouse(WinMouseAction::Move, kRect.left + 30, kRect.top + 10);
        for (int ticks = 1; ticks <= limit; ++ticks) {
            Tick();
            if (display.IsSeekBarOpen()) return ticks;
        }
        return -1;
    }
    std::vector<uint8_t> Chunk(const CGrobTimeDisplay& d)
    {
        CBinArchive out;
        out.OpenMemoryWrite(0);
        const_cast<CGrobTimeDisplay&>(d).Serialize(out);
        return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetLength());
    }

    static inline const CRectV kRect{20, 20, 160, 44};
    ScriptedPlayer* player = new ScriptedPlayer;
    Source source;
    CGrobTimeDisplay display{root.get(), 1, &source};
};

TEST_F(TimeDisplay, TheFirstTickWritesTheTextAndLaterTicksFollowThePosition)
{
    EXPECT_EQ(Shown(), "");
    Tick();
    EXPECT_EQ(Shown(), "  00:00:000");
    player->position = 61.5;
    Tick();
    EXPECT_EQ(Shown(), "  01:01:500");
    player->tempo = 2.0;  // a mix played at twice the tempo shows half the time
    Tick();
    EXPECT_EQ(Shown(), "  00:30:750");

    CGrobTimeDisplay seconds(root.get(), 0, &source);
    seconds.SetPlacement(CRectV(20, 60, 160, 84));
    Tick();
    EXPECT_EQ(seconds.GetShown().ToUtf8(), "  00:30");

    Source none;
    CGrobTimeDisplay idle(root.get(), 1, &none);
    idle.SetPlacement(CRectV(20, 100, 160, 124));
    Tick(3);
    EXPECT_EQ(idle.GetShown().ToUtf8(), "") << "no player: the tick does nothing";
}

TEST_F(TimeDisplay, ADragOnADelayedPlayerSeeksOnceAfterFifteenTicks)
{
    Tick();
    Press(60, 30);
    Drag(70, 30);  // 10 pixels right: 10 % of 10 s
    EXPECT_EQ(display.GetPendingCountdown(), CGrobTimeDisplay::kSeekDelay);
    EXPECT_TRUE(player->seeks.empty());
    Tick(4);
    EXPECT_EQ(Shown(), "  00:01:000") << "the pending position is shown";
    Drag(75, 30);  // 5 more pixels while the countdown runs: not restarted
    EXPECT_DOUBLE_EQ(display.GetPendingPosition(), 1.5);
    Tick(10);
    EXPECT_TRUE(player->seeks.empty()) << "14 ticks";
    Tick();
    ASSERT_EQ(player->seeks.size(), 1u) << "the 15th tick seeks";
    EXPECT_DOUBLE_EQ(player->seeks[0], 1.5);
    EXPECT_EQ(display.GetPendingCountdown(), 0);
    Tick(20);
    EXPECT_EQ(player->seeks.size(), 1u);

    // The larger movement counts, dy (upwards) on a tie; the range limits the position.
    // Each from the position of the last tick.
    Drag(85, 10);  // dx 10, dy 20: up 20 %
    EXPECT_DOUBLE_EQ(display.GetPendingPosition(), 3.5);
    Tick();
    Drag(75, 20);  // dx -10, dy -10: a tie, dy
    EXPECT_DOUBLE_EQ(display.GetPendingPosition(), 2.5);
    Tick();
    Drag(400, 20);
    EXPECT_DOUBLE_EQ(display.GetPendingPosition(), 10.0);
    Drag(100, 30);
    Release(100, 30);
    EXPECT_FALSE(display.IsDragging());
    EXPECT_TRUE(display.IsHovered()) << "a released press is a hover again";
}

TEST_F(TimeDisplay, APlayerThatSeeksDirectlyGetsEveryScrubAtOnce)
{
    player->immediate = 1;
    Tick();
    Press(60, 30);
    Drag(62, 30);
    ASSERT_EQ(player->seeks.size(), 1u);
    EXPECT_DOUBLE_EQ(player->seeks[0], 0.2);
    EXPECT_EQ(display.GetPendingCountdown(), 0);
    Release(62, 30);
}

TEST_F(TimeDisplay, HalfASecondOfHoverOpensTheSeekBarOverThePlayersRange)
{
    player->end = 0.04;
    EXPECT_EQ(HoverUntilOpen(30), -1) << "a player of 0.05 s or less has nothing to seek in";
    Mouse(WinMouseAction::Move, 300, 200);
    WinInject_Leave(window);
    PumpWindows();

    player->start = 2.0;
    player->end = 12.0;
    player->position = 7.0;
    player->immediate = 1;
    const int ticks = HoverUntilOpen(30);
    EXPECT_GE(ticks, 9) << "not before half a second";
    EXPECT_LE(ticks, 11);
    CSeekBarWnd* bar = display.GetSeekBar();
    ASSERT_NE(bar, nullptr);
    WinRect outer;
    ASSERT_TRUE(bar->GetWindowRect(outer));
    EXPECT_EQ(outer.right - outer.left, 350);
    EXPECT_EQ(outer.bottom - outer.top, 44);
    WinPoint corner{kRect.left, kRect.bottom};
    Win_ClientToScreen(window, corner);
    EXPECT_EQ(outer.left, corner.x) << "under the display's bottom-left corner";
    EXPECT_EQ(outer.top, corner.y);

    // The slider spans start..end on the shown clock, one millisecond a step.
    Tick();
    CGrobRangeSlider& slider = bar->GetSlider();
    EXPECT_NEAR(slider.GetValue(), 0.5, 1e-6);
    EXPECT_NEAR(slider.GetStep(), 1.0 / 10000.0, 1e-9);
    WinRect client;
    bar->GetClientRect(client);
    EXPECT_EQ(Text(slider.GetRect()), Text(CRectV(10, 5, client.right - 10, client.bottom - 5)));

    // The seek bar's own picture, for a person: the thumb in the middle of the track.
    {
        CGrob& barRoot = bar->GetRoot();
        barRoot.InvalidateAll();
        barRoot.PaintWindow();
        const DrawBitmap* pixels = barRoot.GetHost()->backBuffer->GetSelectedBitmap();
        const std::filesystem::path dir = VELMOR_TEST_OUTPUT_DIR;
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(DrawBitmap_SavePng(pixels, (dir / "seek-bar.png").string()));
        const CRectV thumb = slider.GetThumb1().rect;
        EXPECT_NEAR(thumb.CenterPoint().x, slider.GetRect().CenterPoint().x, 2 + thumb.Width() / 2);
        EXPECT_NE(DrawBitmap_GetPixel(pixels, thumb.CenterPoint().x, thumb.CenterPoint().y) & 0xFFFFFF,
                  DrawBitmap_GetPixel(pixels, client.right - 3, client.bottom - 2) & 0xFFFFFF)
            << "the thumb is drawn over the window's face";
    }

    // A click on the slider seeks start + length × value; keys in the window go to the player.
    const CRectV& track = slider.GetRect();
    const int32_t at = track.left + track.Width() / 4;
    WinInject_Mouse(bar->GetWindow(), WinMouseAction::Press, WinMouseButton::Left, at, track.top + track.Height() / 2,
                    kKeyStateLButton);
    WinInject_Mouse(bar->GetWindow(), WinMouseAction::Release, WinMouseButton::Left, at, track.top + track.Height() / 2, 0);
    PumpWindows();
    ASSERT_FALSE(player->seeks.empty());
    EXPECT_NEAR(player->seeks.back(), 2.0 + 10.0 * double(slider.GetValue()), 1e-3);
    EXPECT_LT(slider.GetValue(), 0.45f) << "the thumb went to the click";
    const float clicked = slider.GetValue();
    const size_t seeks = player->seeks.size();
    Key(kVkRight, false, bar->GetWindow());
    Key(kVkSpace, false, bar->GetWindow());
    ASSERT_EQ(player->keys.size(), 2u);
    EXPECT_EQ(player->keys[0], kVkRight);
    EXPECT_EQ(player->keys[1], kVkSpace);
    EXPECT_EQ(slider.GetValue(), clicked);
    EXPECT_EQ(player->seeks.size(), seeks);

    // A length dropping to 0 leaves step and value as they are.
    const float value = slider.GetValue(), step = slider.GetStep();
    player->end = player->start;
    Tick();
    EXPECT_EQ(slider.GetValue(), value);
    EXPECT_EQ(slider.GetStep(), step);
    player->end = 12.0;

    // Resized by the user, then the focus leaves: the window closes on the next tick
    // and the display keeps its size.
    ASSERT_TRUE(WinInject_Resize(bar->GetWindow(), WinRect{outer.left, outer.top, outer.left + 420, outer.top + 60}));
    PumpWindows();
    Win_SetFocus(window);
    PumpWindows();
    Tick();
    EXPECT_FALSE(display.IsSeekBarOpen());
    EXPECT_EQ(display.GetSeekBar(), nullptr);
    EXPECT_EQ(Text(display.GetSeekBarSize()), Text(CPointV(420, 60)));

    // The size goes through the chunk into another display, whose seek bar takes it.
    const std::vector<uint8_t> bytes = Chunk(display);
    CGrobTimeDisplay other(root.get(), 1, &source);
    other.SetPlacement(CRectV(200, 20, 340, 44));
    CBinArchive in;
    in.OpenMemoryRead(bytes.data(), bytes.size());
    other.Serialize(in);
    EXPECT_EQ(in.GetStream()->GetPosition(), int64_t(bytes.size()));
    EXPECT_EQ(Text(other.GetSeekBarSize()), Text(CPointV(420, 60)));
    Mouse(WinMouseAction::Move, 300, 200);
    WinInject_Leave(window);
    PumpWindows();
    Mouse(WinMouseAction::Move, 250, 30);
    for (int i = 0; i < 15 && !other.IsSeekBarOpen(); ++i) Tick();
    ASSERT_TRUE(other.IsSeekBarOpen());
    ASSERT_TRUE(other.GetSeekBar()->GetWindowRect(outer));
    EXPECT_EQ(outer.right - outer.left, 420);
    EXPECT_EQ(outer.bottom - outer.top, 60);
}

TEST_F(TimeDisplay, TheChunkHoldsTheSeekBarSizeAndRaisesOneBelowTheMinimum)
{
    auto load = [this](int32_t width, int32_t height) {
        CBinArchive out;
        out.OpenMemoryWrite(0);
        {
            CArchiveChunk chunk(out);
            out.WriteInt(width);
            out.WriteInt(height);
            chunk.End();
        }
        std::vector<uint8_t> bytes(out.GetBuffer(), out.GetBuffer() + out.GetLength());
        CBinArchive in;
        in.OpenMemoryRead(bytes.data(), bytes.size());
        display.Serialize(in);
        return display.GetSeekBarSize();
    };
    EXPECT_EQ(Text(load(350, 44)), Text(CPointV(350, 44)));
    EXPECT_EQ(Text(load(50, 10)), Text(CPointV(100, 40)));
    EXPECT_EQ(Text(load(2147483647, 44)), Text(CPointV(20000, 44))) << "no window beyond any screen";
    EXPECT_EQ(Text(load(-7, 500)), Text(CPointV(100, 500)));

    // Two int32 at the chunk's end.
    const std::vector<uint8_t> bytes = Chunk(display);
    ASSERT_EQ(bytes.size(), 16u + 8u);
    int32_t fields[2];
    std::memcpy(fields, bytes.data() + 16, 8);
    EXPECT_EQ(fields[0], 100);
    EXPECT_EQ(fields[1], 500);
}

}  // namespace
