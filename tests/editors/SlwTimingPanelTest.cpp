// The timing panel and the control bar of a slide-show window in a host window on Qt's
// offscreen platform: edits into the preset, reloads after changes made elsewhere, the
// total length; the transport on the null audio device, progress, the photo count and
// the bar's chunk.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SlwPanelTestEnv.h"
#include "browser/DirView.h"
#include "editors/SlwControlBar.h"
#include "editors/SlwTimingPanel.h"
#include "engine/playerctrl/PlayerCtrl.h"
#include "foundation/AppVersion.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/FilePath.h"
#include "foundation/SysTimer.h"
#include "foundation/ThreadBase.h"
#include "shell/GrobBadgeButton.h"
#include "toolkit/GrobPercentBar.h"

namespace velmor {
namespace {

using test::Tick50;

// Runs the timing panel and the control bar as real widgets on the host window's root. The two
// fixtures below build a widget over the shared document, and the tests call its handlers directly
// or advance it with ticks, then read the result back from the preset, the document or the widget
// itself. Changes made behind a widget's back go through a CSpecLock on the document. Each fixture
// drops its widgets in BeforeDocumentGoes, because they were built on raw pointers to that
// document.
class TimingPanel : public test::SlwPanelTest {
protected:
    void BeforeDocumentGoes() override { panel.reset(); }
    CSlwTimingPanel& NewPanel()
    {
        panel = std::make_unique<CSlwTimingPanel>(&host->root, doc.get(), preset);
        panel->SetPlacement(CRectV(0, 0, 800, 48));
        return *panel;
    }
    // Types into the slider's edit and lets the edit's delay run out.
    void Type(CGrobTimeSlider& slider, const char16_t* text)
    {
        CGrobEdit& edit = slider.GetEdit();
        edit.SetText(CStr(text));
        edit.MarkChanged();
        CGrobTickInfo tick;
        // The clock is simulated and starts at zero on each call, so nothing really waits. At most
        // 100 steps of 0.05 s run, which reaches 4.95 s.
        for (int i = 0; i < 100 && edit.IsChangePending(); ++i) {
            tick.Advance(i * 0.05, CPointV(), CPointV());
            edit.OnTick(tick);
        }
        // A change still pending here would make the callers compare the preset with its previous
        // value.
        EXPECT_FALSE(edit.IsChangePending());
    }

    std::unique_ptr<CSlwTimingPanel> panel;
};

TEST_F(TimingPanel, EditsGoIntoThePresetHeldToItsRanges)
{
    CSlwTimingPanel& p = NewPanel();
    EXPECT_EQ(p.GetSegmentLabel().GetText().ToUtf8(), "Segment Length");
    EXPECT_EQ(p.GetCrossfadeLabel().GetText().ToUtf8(), "Crossfade Length");
    CGrobTickInfo tick;
    double now = 0.0;
    Tick50(p, tick, now);  // the sliders take their ranges

    struct Typed {
        const char16_t* text;
        double stored;
    };
    // 0.01 is raised to the minimum 0.05, 12 is cut to 10, 2.0004 is rounded to whole milliseconds
    // and 7.25 passes unchanged. Each expected value differs from the one before, so an edit that
    // never arrived would show.
    for (const Typed& c : {Typed{u"0.01", 0.05}, Typed{u"12", 10.0}, Typed{u"2.0004", 2.0}, Typed{u"7.25", 7.25}}) {
        SCOPED_TRACE(CStr(c.text).ToUtf8());
        Type(p.GetSegmentSlider(), c.text);
        EXPECT_DOUBLE_EQ(preset->GetDuration(), c.stored);
    }
    struct Moved {
        double value;
        float stored;
    };
    // Unlike the segment length, the crossfade may be zero. 0.7 is cut to 0.5, and 0.12345 is
    // rounded to 0.123.
    for (const Moved& c : {Moved{0.7, 0.5f}, Moved{0.12345, 0.123f}, Moved{0.0, 0.0f}, Moved{0.25, 0.25f}}) {
        SCOPED_TRACE(c.value);
        p.GetCrossfadeSlider().SetValue(c.value);
        p.OnTimeSliderChanged(&p.GetCrossfadeSlider());
        EXPECT_NEAR(preset->GetCrossfade(), c.stored, 1e-6);
    }

    // The shape list: the eleven shapes in their order, with their icons.
    CGrobComboBox& shapes = p.GetShapeList();
    // Fatal on a mismatch, because the loop below indexes rows 0 to 10.
    ASSERT_EQ(shapes.GetCount(), 11);
    const char* names[] = {"Linear", "Smooth", "Sharp", "Slow", "Very Slow", "Fast", "Very Fast", "Single Step",
                           "5 Step", "10 Step", "20 Step"};
    const int32_t icons[] = {236, 237, 238, 239, 240, 241, 242, 253, 254, 255, 256};
    for (int32_t row = 0; row < 11; ++row) {
        EXPECT_EQ(shapes.GetItemText(row).ToUtf8(), names[row]);
        EXPECT_EQ(shapes.GetItemIcon(row), icons[row]);
    }
    // Row and mode are different numbers even though they agree here: row 4 is mode 4, but below
    // mode 9 selects row 8, and in the next test mode 3 selects row 5.
    shapes.SetCurSel(4);
    p.OnComboChange(&shapes);
    EXPECT_EQ(preset->GetMode(), 4) << "Very Slow";
    {
        CSpecLock lock(kSpecLockBoth, doc.get());
        // No tick follows, so the list has to take the new selection from the change itself.
        preset->SetMode(9);
    }
    EXPECT_EQ(shapes.GetCurSel(), 8) << "5 Step";
}

TEST_F(TimingPanel, APresetReplacedElsewhereReloadsBothSlidersWithinOneInterval)
{
    CSlwTimingPanel& p = NewPanel();
    CGrobTickInfo tick;
    double now = 0.0;
    Tick50(p, tick, now);
    CSpecSlideShowPreset* other = SpecSlideShowPreset_New(nullptr);
    other->SetDuration(7.5);
    other->SetCrossfade(0.4);
    other->SetMode(3);
    {
        CSpecLock lock(kSpecLockBoth, doc.get());
        preset->CopyFrom(other);
    }
    other->Release();
    // The panel reacts in two steps: the shape list follows at once, while the sliders keep their
    // old values and the panel stays stale until the next tick.
    EXPECT_TRUE(p.IsStale());
    EXPECT_EQ(p.GetShapeList().GetCurSel(), 5) << "Fast, selected at once";
    Tick50(p, tick, now);
    EXPECT_FALSE(p.IsStale());
    EXPECT_NEAR(p.GetSegmentSlider().GetValue(), 7.5, 1e-6);
    EXPECT_NEAR(p.GetCrossfadeSlider().GetValue(), 0.4, 1e-6);
    // The edit is rewritten along with the slider, with three decimals.
    EXPECT_EQ(p.GetSegmentSlider().GetEdit().GetText().ToUtf8(), "7.500");
    EXPECT_NEAR(p.GetSegmentSlider().GetMinimum(), 0.05, 1e-9);
    EXPECT_NEAR(p.GetSegmentSlider().GetMaximum(), 10.0, 1e-9);
    EXPECT_NEAR(p.GetCrossfadeSlider().GetMaximum(), 0.5, 1e-9);
}

TEST_F(TimingPanel, TheLengthDisplayShowsTheSlideShowsLengthOnceThereIsOne)
{
    CSlwTimingPanel& p = NewPanel();
    CGrobTickInfo tick;
    double now = 0.0;
    Tick50(p, tick, now);
    EXPECT_EQ(p.GetLengthDisplay().GetCaption().GetText().ToUtf8(), "") << "no photos: no length";
    AddPhotos(3, 5.0, 0.25);
    Tick50(p, tick, now);
    // Three photos of 5 s overlap twice by a quarter of 5 s: 15 - 2 * 1.25 = 12.5 s, shown as
    // minutes, seconds and milliseconds.
    EXPECT_EQ(p.GetLengthDisplay().GetCaption().GetText().ToUtf8(), "00:12:500");
    // Placed from the template: the display keeps to the right edge, the sliders at most
    // 300 pixels wide, nothing outside the panel.
    p.SetPlacement(CRectV(0, 0, 1400, 48));
    EXPECT_LE(p.GetSegmentSlider().GetRect().Width(), 300);
    EXPECT_LE(p.GetCrossfadeSlider().GetRect().Width(), 300);
    EXPECT_TRUE(p.GetLengthDisplay().IsPlaced());
    EXPECT_LE(p.GetLengthDisplay().GetRect().right, 1400);
    EXPECT_GT(p.GetLengthDisplay().GetRect().left, 1000);
}

class ControlBar : public test::SlwPanelTest {
protected:
    void BeforeDocumentGoes() override
    {
        // The bar was built with a pointer to the list, so it goes first.
        bar.reset();
        list.reset();
    }
    CSlwControlBar& NewBar()
    {
        CDirViewOptions options;
        options.images = 1;
        options.duplicates = 1;
        list = std::make_unique<CDirView>(&host->root, &owner, options, nullptr);
        list->SetPlacement(CRectV(0, 40, 900, 300));
        bar = std::make_unique<CSlwControlBar>(&host->root, doc.get(), list.get());
        bar->SetPlacement(CRectV(0, 0, 900, 36));
        return *bar;
    }

    // Declared before the list, which gets its address, so that it is destroyed after the list.
    CDirViewListener owner;
    std::unique_ptr<CDirView> list;
    std::unique_ptr<CSlwControlBar> bar;
};

TEST_F(ControlBar, PlayAndStopDriveTheDocumentOnTheNullDevice)
{
    // A document with its own playback threads, which play it on the null device.
    std::unique_ptr<CTimeline, test::RefReleaser> played(
        SpecPool_NewDocument<CTimeline>(kSpecDocMix, true, 320, 240, false, nullptr, nullptr, nullptr));
    {
        CSpecLock lock(kSpecLockBoth, played.get());
        CSpecLane* video = played->AddLane(kSpecLaneVideo);
        played->AddLane(kSpecLaneAudio);
        ASSERT_NE(video->AddItem(kSpecMediaStill, CStr(Photo("photo").c_str()), 0.0, 0.0, 5.0, 0.0), nullptr);
    }
    // Declared after the document it plays, so it is destroyed before it.
    CSlwControlBar b(&host->root, played.get(), nullptr);
    {
        CPlayerCtrl* player = b.GetDisplayTransport();
        ASSERT_NE(player, nullptr);
        // The getter hands out a reference that the caller has to give back.
        player->Release();
    }
    b.OnButtonClick(&b.GetPlayButton());
    EXPECT_TRUE(played->IsPlaying());
    double position = 0.0;
    // Playback runs on the document's own threads, so this waits in real time, for up to about 5
    // s, and stops as soon as the position reaches 0.1 s.
    for (int i = 0; i < 500 && position < 0.1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        position = played->GetPlayPosition();
    }
    EXPECT_GE(position, 0.1) << "the position advances while playing";
    b.OnButtonClick(&b.GetStopButton());
    EXPECT_FALSE(played->IsPlaying());
    const double stopped = played->GetPlayPosition();
    // Playback still running would move far more than the tolerance of 1e-6 in this time.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_NEAR(played->GetPlayPosition(), stopped, 1e-6) << "and stays once stopped";
    EXPECT_EQ(b.GetViewBar(), nullptr) << "no photo list, no view bar";
}

TEST_F(ControlBar, ProgressIsHeldToItsRangeAndIgnoresTinyChanges)
{
    CSlwControlBar& b = NewBar();
    struct Case {
        float set, shown;
    };
    // The cases share one bar, so their order matters: 50.005 is only 0.005 away from the 50
    // already shown and is dropped, 50.02 is far enough away to be taken, and NaN then leaves
    // 50.02 standing.
    for (const Case& c : {Case{-5.0f, 0.0f}, Case{150.0f, 100.0f}, Case{50.0f, 50.0f}, Case{50.005f, 50.0f},
                          Case{50.02f, 50.02f}, Case{std::nanf(""), 50.02f}}) {
        SCOPED_TRACE(c.set);
        b.SetProgress(c.set);
        EXPECT_FLOAT_EQ(b.GetProgress(), c.shown);
    }
}

TEST_F(ControlBar, ThePhotoCountShowsTheListsEntriesAndHidesForNone)
{
    CSlwControlBar& b = NewBar();
    CGrobTickInfo tick;
    double now = 0.0;
    CGrobBadgeButton& count = *b.GetPhotoCount();
    // The button itself is ticked, not the bar, and that is enough to bring its count and
    // visibility up to date.
    Tick50(count, tick, now);
    EXPECT_FALSE(count.IsVisible()) << "an empty list";
    CGrowArray<CFilePathPtr> paths;
    for (const char* name : {"a", "b", "c"}) paths.Add(CFilePathPtr(CStr(Photo(name).c_str())));
    list->SetFolder(CFilePathPtr(CStr(cache.c_str())), paths);
    // The list's background work is driven by hand on the test's thread. The bound keeps a list
    // that never finishes from hanging the test.
    for (int i = 0; i < 100000 && list->IsBusy(); ++i) {
        ThreadTickCtx ctx;
        ctx.now = SysTimer_GetSeconds();
        list->TickWorker(ctx);
    }
    // Checked before the button, so that a list that failed to fill is not mistaken for a wrong
    // count.
    ASSERT_EQ(list->GetRowCount(), 3);
    Tick50(count, tick, now);
    EXPECT_TRUE(count.IsVisible());
    EXPECT_EQ(count.GetCount(), 3);
    ASSERT_NE(b.GetViewBar(), nullptr);
    EXPECT_LE(b.GetViewBar()->GetRect().Width(), 250);
}

TEST_F(ControlBar, TheChunkKeepsTheTimeDisplaysStateAndSkipsItInOlderChunks)
{
    CSlwControlBar& b = NewBar();
    b.GetTimeDisplay().SetSeekBarSize(420, 60);
    CBinArchive store;
    store.OpenMemoryWrite(0);
    b.Serialize(store);
    // A marker behind the chunk: reading 77 back shows that loading consumed exactly the bytes
    // that saving wrote.
    store.WriteInt(77);
    const std::vector<uint8_t> bytes(store.GetBuffer(), store.GetBuffer() + store.GetLength());

    // Moved away from the saved size, so that only the load can bring 420 x 60 back.
    b.GetTimeDisplay().SetSeekBarSize(200, 50);
    CBinArchive load;
    load.OpenMemoryRead(bytes.data(), bytes.size());
    b.Serialize(load);
    EXPECT_EQ(load.ReadInt(), 77);
    EXPECT_EQ(b.GetTimeDisplay().GetSeekBarSize().x, 420);
    EXPECT_EQ(b.GetTimeDisplay().GetSeekBarSize().y, 60);

    // A chunk as version 4.0.117 wrote it: its header alone (no length field yet), and
    // no time display state.
    CBinArchive older;
    older.OpenMemoryWrite(0);
    older.WriteUInt(kChunkMagic);
    // One below the first version that carries the time display's state, the nearest case that
    // must skip it.
    older.WriteUInt(CSlwControlBar::kTimeDisplayVersion - 1);
    older.WriteInt(77);
    const std::vector<uint8_t> oldBytes(older.GetBuffer(), older.GetBuffer() + older.GetLength());
    // The load above left 420 x 60, so a different size is set; it has to survive the older chunk.
    b.GetTimeDisplay().SetSeekBarSize(200, 50);
    CBinArchive old;
    old.OpenMemoryRead(oldBytes.data(), oldBytes.size());
    b.Serialize(old);
    // The marker directly follows the two header words, so a reader that expected a length or a
    // display state would have swallowed it.
    EXPECT_EQ(old.ReadInt(), 77);
    EXPECT_EQ(b.GetTimeDisplay().GetSeekBarSize().x, 200);
}

}  // namespace
}  // namespace velmor
