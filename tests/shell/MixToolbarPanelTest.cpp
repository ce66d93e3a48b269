// The mix control palette over a real mix on the null audio device: controls mirrored
// from the mix's own setters, user input written back, the buttons, the enabling ticks,
// the target size change under the document's locks, the state chunk and the template
// places.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "SnipdeckFacadeFixture.h"
#include "WaitFor.h"
#include "browser/DirViewItem.h"
#include "browser/MediaBrowserWnd.h"
#include "browser/RecentFilesPane.h"
#include "engine/playerctrl/PlayerCtrl.h"
#include "export/targets/TargetSize.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "foundation/SysTimer.h"
#include "mixdoc/Clipboard.h"
#include "mixdoc/SpecFactory.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/SpecLock.h"
#include "platform/clipboard/ClipData.h"
#include "shell/appstart/AppFacade.h"
#include "shell/appstart/MixToolbarPanel.h"
#include "shell/appstart/TracksPanel.h"
#include "timeline/meters/GrobPowerMeter.h"
#include "timeline/GrobTrackArea.h"
#include "platform/resources/ResModule.h"
#include "shell/skin/SkinGraphics.h"
#include "platform/draw/DrawObjects.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobDispatcher.h"
#include "toolkit/GrobHost.h"
#include "toolkit/GrobAngleDial.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobComboBox.h"
#include "toolkit/GrobEdit.h"
#include "toolkit/GrobLabel.h"

namespace velmor {
namespace {

std::string U8(const CStr& text) { return text.ToUtf8(); }

// A parent that keeps the palette's notices.
class CRecorder : public CGrob {
public:
    // Has no parent itself, so a notice from the palette ends here and is recorded instead of
    // being carried out.
    CRecorder() : CGrob(nullptr, false) {}
    void OnChildNotify(CGrob*, int32_t code, int32_t) override { codes.push_back(code); }
    std::vector<int32_t> codes;
};

// Counts the events of one code the mix sends.
class CCounter : public CSpecListener {
public:
    void OnSpecEvent(const CSpecEvent*) override { ++count; }
    int count = 0;
};

// Each test calls Start, opens a mix window and works on the palette that window was given. Most
// call the palette's handlers directly instead of sending mouse input, so a test has to make the
// control's state itself before it calls the handler.
class MixPalette : public test::SnipdeckFrame {
protected:
    void SetUp() override
    {
        SnipdeckFrame::SetUp();
        // Connects the palette and the Tracks panel to timeline windows. It has to precede the
        // first window, because PaletteOf relies on the window having a palette of this type.
        MixPalette_Connect();
        // An empty clipboard to begin with, so that a mix found on it later was put there by the
        // test.
        ClipData_Set({});
    }
    void TearDown() override
    {
        TimelineWnd_SetPanelsHook(nullptr);
        SnipdeckFrame::TearDown();
    }
    // A new mix in the Mixing Window, with its palette.
    CTimelineWnd& NewMixWindow()
    {
        CMixingWnd& mixing = *Frame().GetMixingWnd();
        return *mixing.GetMixWindow(mixing.NewMix(true));
    }
    static CMixToolbarPanel& PaletteOf(CTimelineWnd& window)
    {
        // The cast is not checked: it holds for windows made while the panels hook is connected.
        return *static_cast<CMixToolbarPanel*>(window.GetPalette());
    }
    // Advances a new tick counter until the wanted divider fires, at most 600 times, and hands the
    // palette that one tick. The ticks before it are not delivered, so a test gets a single pass
    // of the chosen rate.
    static void Tick(CMixToolbarPanel& palette, int32_t divider)
    {
        CGrobTickInfo tick;
        for (int32_t i = 0; i < 600 && !tick.HasFired(divider); ++i) tick.Advance(0.0, CPointV(), CPointV());
        palette.OnTick(tick);
    }
    static void AddAudio(CTimeline* doc, const CStr& path)
    {
        // Adding a lane and its item happens under both locks, so another thread that takes them
        // does not see the lane without its item. They are given back when the function returns.
        CSpecLock lock(kSpecLockBoth, doc);
        doc->AddLane(kSpecLaneAudio)->AddItem(kSpecMediaAudio, path, 0.0, 0.0, -1.0, 0.0);
    }
    static void AddStill(CTimeline* doc, const CStr& path)
    {
        CSpecLock lock(kSpecLockBoth, doc);
        doc->AddLane(kSpecLaneVideo)->AddItem(kSpecMediaStill, path, 0.0, 0.0, 4.0, 0.0);
    }
};

TEST_F(MixPalette, EveryEventOfTheMixsOwnSettersShowsInItsControl)
{
    Start();
    CTimelineWnd& window = NewMixWindow();
    ASSERT_NE(window.GetPalette(), nullptr);
    ASSERT_NE(window.GetTracksPanel(), nullptr);
    EXPECT_EQ(U8(static_cast<CTracksPanel*>(window.GetTracksPanel())->GetLabel().GetText()), " Tracks");
    CMixToolbarPanel& p = PaletteOf(window);
    CTimeline* mix = window.GetDocument();
    EXPECT_EQ(U8(p.GetTempoEdit().GetText()), "120.00");
    EXPECT_EQ(p.GetDividerCount(), 10);

    // Takes the first row that is neither a separator nor the mix's present size, so the setter
    // below makes a real change.
    int32_t upload = -1;
    for (const CTargetSizeRow& row : TargetSize_GetRows())
        if (row.id != mix->GetTargetFrameSize() && !TargetSize_IsSeparator(row.id) && upload < 0) upload = row.id;
    ASSERT_GT(upload, 0);

    struct Case {
        const char* what;
        void (*set)(CTimeline*, int32_t);
        bool (*check)(CMixToolbarPanel&, CTimeline*);
    };
    // The table holds plain function pointers, and a lambda that captures cannot become one. A
    // static variable can be used without a capture.
    static int32_t s_upload;
    s_upload = upload;
    // Each row pairs a setter of the mix with a check of its control. The switches are set to the
    // opposite of their present value, so each is sure to change whatever a new mix starts with.
    const Case cases[] = {
        {"5 tempo", [](CTimeline* m, int32_t) { m->SetTempoScale(1.25f); },
         [](CMixToolbarPanel& q, CTimeline*) {
             // The control shows beats per minute and the mix holds a factor of 120: 120 x 1.25 =
             // 150.
             return U8(q.GetTempoEdit().GetText()) == "150.00" && std::abs(q.GetTempoDial().GetValue() - 150.0f) < 0.01f;
         }},
        {"6 loop", [](CTimeline* m, int32_t) { m->SetClipLoadFlag(m->GetClipLoadFlag() ? 0 : 1); },
         [](CMixToolbarPanel& q, CTimeline* m) { return q.GetButton(CMixToolbarPanel::kLoop).IsChecked() == (m->GetClipLoadFlag() != 0); }},
        {"7 reverse", [](CTimeline* m, int32_t) { m->SetClipReversed(m->GetClipReversed() ? 0 : 1); },
         [](CMixToolbarPanel& q, CTimeline* m) { return q.GetButton(CMixToolbarPanel::kReverse).IsChecked() == (m->GetClipReversed() != 0); }},
        {"9 and 10 master volume", [](CTimeline* m, int32_t) { m->SetOutputLevelBound(500.0f); m->SetOutputLevel(300.0f); },
         [](CMixToolbarPanel& q, CTimeline*) {
             // The setter raises the bound to 500 before it sets 300, so the level lies below its
             // maximum when it arrives.
             return q.GetVolume().GetMaximum() == 500.0f && q.GetVolume().GetValue() == 300.0f;
         }},
        {"11 and 12 brightness", [](CTimeline* m, int32_t) { m->SetSecondLevelBound(400.0f); m->SetSecondLevel(50.0f); },
         [](CMixToolbarPanel& q, CTimeline*) {
             return q.GetBrightness().GetMaximum() == 400.0f && q.GetBrightness().GetValue() == 50.0f;
         }},
        {"13 mute audio", [](CTimeline* m, int32_t) { m->SetAudioMuted(m->GetAudioMuted() ? 0 : 1); },
         [](CMixToolbarPanel& q, CTimeline* m) { return q.GetButton(CMixToolbarPanel::kMuteAudio).IsChecked() == (m->GetAudioMuted() != 0); }},
        {"14 mute video", [](CTimeline* m, int32_t) { m->SetPictureMuted(m->GetPictureMuted() ? 0 : 1); },
         [](CMixToolbarPanel& q, CTimeline* m) { return q.GetButton(CMixToolbarPanel::kMuteVideo).IsChecked() == (m->GetPictureMuted() != 0); }},
        {"15 pan", [](CTimeline* m, int32_t) { m->SetMasterPan(-40.0f); },
         [](CMixToolbarPanel& q, CTimeline*) { return q.GetPanDial().GetValue() == -40.0f; }},
        {"19 snap", [](CTimeline* m, int32_t) { m->SetSnapToGrid(m->GetSnapToGridFlag() ? 0 : 1); },
         [](CMixToolbarPanel& q, CTimeline* m) { return q.GetButton(CMixToolbarPanel::kSnap).IsChecked() == (m->GetSnapToGridFlag() != 0); }},
        {"20 sticky", [](CTimeline* m, int32_t) { m->SetEnvelopesFollowItems(m->GetEnvelopesFollowItems() ? 0 : 1); },
         [](CMixToolbarPanel& q, CTimeline* m) { return q.GetButton(CMixToolbarPanel::kSticky).IsChecked() == (m->GetEnvelopesFollowItems() != 0); }},
        {"21 crossfades", [](CTimeline* m, int32_t) { m->SetItemFadeDefault(m->GetItemFadeDefault() ? 0 : 1); },
         [](CMixToolbarPanel& q, CTimeline* m) { return q.GetButton(CMixToolbarPanel::kAutoCrossfade).IsChecked() == (m->GetItemFadeDefault() != 0); }},
        {"22 segment snapping", [](CTimeline* m, int32_t) { m->SetSwitch22(m->GetSwitch22() ? 0 : 1); },
         [](CMixToolbarPanel& q, CTimeline* m) { return q.GetButton(CMixToolbarPanel::kSegmentSnap).IsChecked() == (m->GetSwitch22() != 0); }},
        {"23 target size", [](CTimeline* m, int32_t) { m->SetTargetFrameSize(s_upload); },
         [](CMixToolbarPanel& q, CTimeline* m) {
             // Compared by the row's data and not by its index, since the list also has
             // separators.
             return q.GetTargetSizes().GetItemData(q.GetTargetSizes().GetCurSel()) == m->GetTargetFrameSize();
         }},
        {"4 zoom", [](CTimeline* m, int32_t) { m->SetZoomScale(CSpecTimeline::GetMaxScale()); },
         [](CMixToolbarPanel& q, CTimeline* m) {
             CStr n;
             n.Format(u"%d", m->GetZoomLevel());
             return q.GetZoomLabel().GetText() == n;
         }},
    };
    for (const Case& c : cases) {
        const int32_t changes = mix->GetChangeCount();
        c.set(mix, 0);
        // The zoom is the view's, not a change of the mix.
        if (std::string(c.what) != "4 zoom") {
            // Makes sure the setter did something; otherwise the check after it could pass on a
            // control that was right from the start.
            EXPECT_NE(mix->GetChangeCount(), changes) << c.what << ": no change made";
        }
        // No tick and no message pump comes between setter and check: on the same thread the
        // control must have followed by the time the setter returns.
        EXPECT_TRUE(c.check(p, mix)) << c.what;
    }
    // Event 2 refreshes them all: a fresh palette over the changed mix shows every value.
    CMixToolbarPanel fresh(&window, mix, nullptr);
    for (const Case& c : cases) EXPECT_TRUE(c.check(fresh, mix)) << c.what << " on event 2";
}

TEST_F(MixPalette, AnUndoneEditShowsInTheControls)
{
    Start();
    CTimelineWnd& window = NewMixWindow();
    CMixToolbarPanel& p = PaletteOf(window);
    CTimeline* mix = window.GetDocument();
    window.ResetUndo();
    // Each round moves the clock by 100 ms, handles messages and sleeps 1 ms so that the journal's
    // thread can work, for 5000 rounds at most. The condition is asked once more for the answer,
    // so it must be harmless to repeat.
    auto waitFor = [this](const std::function<bool()>& done) {
        for (int i = 0; i < 5000 && !done(); ++i) {
            SysTimer_TestStep(100);
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    mix->SetMasterPan(40.0f);
    ASSERT_EQ(p.GetPanDial().GetValue(), 40.0f);
    // The journal takes up the change some time after the setter returns, so Undo has to wait
    // until there is something to undo.
    ASSERT_TRUE(waitFor([&] { return window.CanUndo(); }));
    window.Undo();
    ASSERT_TRUE(waitFor([&] {
        // Under the mix's locks: the journal's thread restores the mix under them.
        CSpecLock lock(kSpecLockBoth, mix);
        return mix->GetMasterPan() == 0.0f;
    }));
    // The journal's thread sends the event after the value changed: the controls follow
    // on a palette tick after it arrived.
    EXPECT_TRUE(waitFor([&] {
        // The tick belongs inside the condition: the event may arrive after any round, and the
        // dial changes on the first palette tick that follows it.
        Tick(p, kTickDiv5);
        return p.GetPanDial().GetValue() == 0.0f;
    }));
}

TEST_F(MixPalette, UserInputIsWrittenIntoTheMixWithItsClampsAndTexts)
{
    Start();
    CTimelineWnd& window = NewMixWindow();
    CMixToolbarPanel& p = PaletteOf(window);
    CTimeline* mix = window.GetDocument();

    const struct {
        float value;
        const char* text;
    } pans[] = {{-0.6f, "Pan: Balanced"}, {-37.9f, "Pan: 37% Left"}, {12.0f, "Pan: 12% Right"}, {0.0f, "Pan: Balanced"}};
    // The text drops the fraction toward zero: -37.9 reads 37% Left, and -0.6 becomes 0 and reads
    // Balanced, not 1% Left.
    for (const auto& pan : pans) EXPECT_EQ(U8(CMixToolbarPanel::PanTooltip(pan.value)), pan.text) << pan.value;
    p.GetPanDial().SetValueNotify(-37.9f);
    CStr tooltip;
    p.OnCtrlTooltip(&p.GetPanDial(), tooltip);
    EXPECT_EQ(U8(tooltip), "Pan: 37% Left");
    // The mix keeps the exact value; the whole number is a matter of the tooltip alone.
    EXPECT_NEAR(mix->GetMasterPan(), -37.9f, 0.001f);
    const int32_t changes = mix->GetChangeCount();
    // From -37.9 to -37.895 is a step of 0.005, which is under the limit of 0.01. SetValue does
    // not tell the palette, so the handler is called on the next line.
    p.GetPanDial().SetValue(-37.895f);
    p.OnCtrlChanged(&p.GetPanDial());
    EXPECT_EQ(mix->GetChangeCount(), changes) << "a change of 0.01 or less sends nothing";
    p.RestoreDefault(&p.GetPanDial());
    EXPECT_EQ(mix->GetMasterPan(), 0.0f);

    p.GetTempoDial().SetValueNotify(150.0f);
    // 150 on the dial against the base of 120 gives 150 / 120 = 1.25.
    EXPECT_FLOAT_EQ(mix->GetRateFactor(), 1.25f);
    EXPECT_EQ(U8(p.GetTempoEdit().GetText()), "150.00");
    p.RestoreDefault(&p.GetTempoDial());
    EXPECT_EQ(U8(p.GetTempoEdit().GetText()), "120.00");
    // 120 x 10 would read 1200.00, which is seven characters, so the last digit is left out.
    mix->SetTempoScale(10.0f);
    EXPECT_EQ(U8(p.GetTempoEdit().GetText()), "1200.0") << "at most 6 characters";

    CGrobEdit& edit = p.GetTempoEdit();
    edit.SetText(CStr(u"9a0.5x"));
    EXPECT_EQ(U8(edit.GetText()), "90.5") << "only digits and the point";
    p.OnCtrlChanged(&edit);
    // The text reaches the mix when the palette is told of the change: 90.5 / 120 is about 0.754.
    EXPECT_NEAR(mix->GetRateFactor(), 90.5f / 120.0f, 1e-5f);
    // The filter removes all three letters and leaves an empty text. That reads as 0, and the mix
    // raises it to its lowest factor of 0.1.
    edit.SetText(CStr(u"abc"));
    p.OnCtrlChanged(&edit);
    EXPECT_FLOAT_EQ(mix->GetRateFactor(), 0.1f) << "no number reads as 0, which the mix raises";

    CGrobPowerMeter& volume = p.GetVolume();
    // The maximum itself is kept between 100 and 2000, and the value between 0 and the maximum.
    volume.SetMax(5000.0f);
    EXPECT_EQ(volume.GetMaximum(), 2000.0f);
    volume.SetMax(10.0f);
    EXPECT_EQ(volume.GetMaximum(), 100.0f);
    volume.SetValue(-5.0f);
    EXPECT_EQ(volume.GetValue(), 0.0f);
    volume.SetValue(150.0f);
    EXPECT_EQ(volume.GetValue(), 100.0f);
    // The maximum still stands at 100 from the lines above, so it must be raised first; 650 set
    // before it would be cut to 100.
    volume.SetMax(800.0f);
    volume.SetValue(650.0f);
    // One notice carries both numbers of the meter into the mix, its bound and its level.
    p.OnValueChanged(&volume);
    EXPECT_EQ(mix->GetOutputLevelBound(), 800.0f);
    EXPECT_EQ(mix->GetOutputLevel(), 650.0f);

    CGrobPowerMeter& brightness = p.GetBrightness();
    // The second meter in the same order, again the maximum first, with numbers that differ from
    // the volume's so that a mix-up of the two would show.
    brightness.SetMax(300.0f);
    brightness.SetValue(250.0f);
    p.OnValueChanged(&brightness);
    EXPECT_EQ(mix->GetSecondLevelBound(), 300.0f);
    EXPECT_EQ(mix->GetSecondLevel(), 250.0f);
}

TEST_F(MixPalette, TheButtonsDriveThePlaybackAndTheClipboard)
{
    Start();
    CTimelineWnd& window = NewMixWindow();
    CMixToolbarPanel& p = PaletteOf(window);
    CTimeline* mix = window.GetDocument();
    AddAudio(mix, Wav("a.wav", 4));

    p.OnButtonClick(&p.GetButton(CMixToolbarPanel::kPlay));
    EXPECT_TRUE(mix->IsPlaying());
    EXPECT_TRUE(window.GetTrackArea()->GetResume()) << "the play event sets the follow flag";
    // The blinking is decided in the palette's slower pass and not in the click, so a tick comes
    // before each look at it.
    Tick(p, kTickDiv50);
    EXPECT_FALSE(p.GetButton(CMixToolbarPanel::kPlay).IsAltIconBlinking());
    // A press in the track area stops the view following: Play blinks until pressed again.
    CGrobTrackArea& area = *window.GetTrackArea();
    CGrobMouseEvent press;
    // Five pixels inside the lower right corner, away from the cursor line, so the press counts as
    // a click into the area and not on the line.
    press.clientPoint = CPointV(area.GetRect().right - 5, area.GetRect().bottom - 5);
    area.OnMouseHook(0, press);
    EXPECT_FALSE(area.GetResume());
    Tick(p, kTickDiv50);
    EXPECT_TRUE(p.GetButton(CMixToolbarPanel::kPlay).IsAltIconBlinking());
    // The mix is already playing, so this press neither stops it nor has to start it: it makes the
    // view follow again.
    p.OnButtonClick(&p.GetButton(CMixToolbarPanel::kPlay));
    EXPECT_TRUE(mix->IsPlaying());
    EXPECT_TRUE(window.GetTrackArea()->GetResume());
    Tick(p, kTickDiv50);
    EXPECT_FALSE(p.GetButton(CMixToolbarPanel::kPlay).IsAltIconBlinking()) << "resumed";
    p.OnButtonClick(&p.GetButton(CMixToolbarPanel::kStop));
    EXPECT_FALSE(mix->IsPlaying());

    mix->SetPlayPosition(2.0);
    p.OnButtonClick(&p.GetButton(CMixToolbarPanel::kSkipBack));
    // One press goes back half a second: 2.0 becomes 1.5.
    EXPECT_NEAR(mix->GetPlayPosition(), 1.5, 1e-6);
    p.OnButtonClick(&p.GetButton(CMixToolbarPanel::kJumpStart));
    EXPECT_NEAR(mix->GetPlayPosition(), mix->GetPlayStart(false), 1e-6);

    // The toggles go through the mix's setters.
    CGrobButton& mute = p.GetButton(CMixToolbarPanel::kMuteAudio);
    // The handler reads the button's checked state. A real click would have switched it already,
    // so the test sets it by hand.
    mute.SetChecked(true);
    p.OnButtonClick(&mute);
    EXPECT_EQ(mix->GetAudioMuted(), 1);

    CRecorder recorder;
    // A second palette on the same mix, whose parent records. Copy and Paste therefore come out as
    // the codes 40003 and 40004 and do not touch the clipboard.
    CMixToolbarPanel loose(&recorder, mix, nullptr);
    loose.OnButtonClick(&loose.GetButton(CMixToolbarPanel::kCopy));
    loose.OnButtonClick(&loose.GetButton(CMixToolbarPanel::kPaste));
    EXPECT_EQ(recorder.codes, (std::vector<int32_t>{40003, 40004}));

    const CStr junk((folder / "junk.wav").c_str());
    // 64 bytes of the value 3 have the name of a wave file but no header of one, so the load must
    // fail.
    WriteBytes(folder / "junk.wav", std::vector<uint8_t>(64, 3));
    dialogs.AnswerFile(ScriptedDialogHost::FileAnswer(junk.ToUtf8()));
    // Messages are counted from here, so that earlier ones do not matter.
    const size_t shown = dialogs.messages.size();
    loose.OnButtonClick(&loose.GetButton(CMixToolbarPanel::kLoad));
    EXPECT_EQ(recorder.codes.size(), 2u) << "a file that does not load is refused";
    EXPECT_EQ(dialogs.messages.size(), shown + 1) << "and named in a message";
    EXPECT_FALSE(Clipboard_IsFormatAvailable(kClipFormatMix, nullptr));

    const CStr clip = Wav("clip.wav", 1);
    dialogs.AnswerFile(ScriptedDialogHost::FileAnswer(clip.ToUtf8()));
    loose.OnButtonClick(&loose.GetButton(CMixToolbarPanel::kLoad));
    // A successful Load is two things in turn: the file goes to the clipboard as a mix, then the
    // parent is asked to paste, which is the third code.
    EXPECT_EQ(recorder.codes, (std::vector<int32_t>{40003, 40004, 40004}));
    EXPECT_TRUE(Clipboard_IsFormatAvailable(kClipFormatMix, nullptr));
    ASSERT_NE(App_GetMediaBrowser(), nullptr);
    // The page's list takes the file on its worker.
    CDirViewItem* recent = nullptr;
    ::test::WaitFor([&] {
        recent = App_GetMediaBrowser()->GetRecentFiles()->GetView().GetWorker().FindItem(CFilePathPtr(clip));
        return recent != nullptr;
    }, 10000);
    ASSERT_NE(recent, nullptr);
    EXPECT_GT(recent->GetTimeValue(), 0);
    // FindItem hands out a reference. The wait stops at the first item found, so there is one to
    // give back.
    recent->Release();

    // In its window the palette's Load lands the file on a lane of its own near the play
    // position (on the beat grid), and Paste lands it once more.
    mix->SetPlayPosition(3.0);
    // Lanes are counted beforehand, so the index lanes is that of the first lane added by Load.
    const int32_t lanes = mix->GetLaneCount();
    dialogs.AnswerFile(ScriptedDialogHost::FileAnswer(clip.ToUtf8()));
    p.OnButtonClick(&p.GetButton(CMixToolbarPanel::kLoad));
    ASSERT_EQ(mix->GetLaneCount(), lanes + 1);
    CSpecLane* loaded = mix->GetLaneAt(lanes);
    ASSERT_EQ(loaded->GetItemCount(), 1);
    EXPECT_EQ(loaded->GetItemAt(0)->GetPath(), clip);
    EXPECT_NEAR(loaded->GetItemAt(0)->GetStart(), 3.0, 1.0);
    p.OnButtonClick(&p.GetButton(CMixToolbarPanel::kPaste));
    EXPECT_EQ(mix->GetLaneCount(), lanes + 2);
}

TEST_F(MixPalette, TheFiftyTickPassEnablesByTheContentOfThePlayRange)
{
    Start();
    CTimelineWnd& window = NewMixWindow();
    CMixToolbarPanel& p = PaletteOf(window);
    CTimeline* mix = window.GetDocument();
    auto enabled = [&](CMixToolbarPanel::Button b) { return p.GetButton(b).IsEnabled(); };

    Tick(p, kTickDiv50);
    EXPECT_FALSE(enabled(CMixToolbarPanel::kCopy)) << "empty mix";
    EXPECT_FALSE(enabled(CMixToolbarPanel::kExport));

    AddAudio(mix, Wav("a.wav", 2));
    // Sound alone is enough for Copy and Export. Upload and the list of sizes stay off because the
    // mix has no picture yet.
    Tick(p, kTickDiv50);
    EXPECT_TRUE(enabled(CMixToolbarPanel::kCopy));
    EXPECT_TRUE(enabled(CMixToolbarPanel::kExport));
    EXPECT_FALSE(enabled(CMixToolbarPanel::kUpload));
    EXPECT_FALSE(p.GetTargetSizes().IsEnabled());

    AddStill(mix, Png("b.png"));
    int32_t plain = -1;
    // Looks for a size that is not an upload target, so that the next pass shows the list enabled
    // and Upload still off.
    for (const CTargetSizeRow& row : TargetSize_GetRows())
        if (plain < 0 && !TargetSize_IsSeparator(row.id) && !TargetSize_IsUploadTarget(row.id)) plain = row.id;
    mix->SetTargetFrameSize(plain);
    Tick(p, kTickDiv50);
    EXPECT_TRUE(p.GetTargetSizes().IsEnabled());
    EXPECT_FALSE(enabled(CMixToolbarPanel::kUpload));

    CGrobComboBox& sizes = p.GetTargetSizes();
    // The row is found by its data and then reported through the handler, as a choice by the user
    // would be.
    sizes.SetCurSel(sizes.FindItemData(201));
    p.OnComboChange(&sizes);
    EXPECT_EQ(mix->GetTargetFrameSize(), 201);
    EXPECT_FALSE(enabled(CMixToolbarPanel::kUpload)) << "until the next pass";
    // The enabling is worked out in this pass from the mix's present state; the handler for the
    // list does not do it.
    Tick(p, kTickDiv50);
    EXPECT_TRUE(enabled(CMixToolbarPanel::kUpload));
}

TEST_F(MixPalette, TheTargetSizeChangeWaitsForTheDocumentsLocksAndSends23Once)
{
    Start();
    CTimelineWnd& window = NewMixWindow();
    CMixToolbarPanel& p = PaletteOf(window);
    CTimeline* mix = window.GetDocument();
    CCounter counter;
    mix->Subscribe(23, &counter);

    // Atomic because one thread writes them while the other reads: locked says the holder has the
    // locks, released that it is about to give them up.
    std::atomic<bool> locked{false}, released{false};
    std::thread holder([&] {
        CSpecLock lock(kSpecLockBoth, mix);
        locked = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Set while the locks are still held, since they are released just after it at the end of
        // the lambda. If the palette's change returns and finds it true, the change has waited.
        released = true;
    });
    while (!locked) std::this_thread::yield();
    CGrobComboBox& sizes = p.GetTargetSizes();
    sizes.SetCurSel(sizes.FindItemData(202));
    // Blocks here until the holder is done. The loop above made sure that the locks were taken
    // first, so the change cannot slip in ahead of them.
    p.OnComboChange(&sizes);
    EXPECT_TRUE(released) << "made under the locks";
    holder.join();
    EXPECT_EQ(mix->GetTargetFrameSize(), 202);
    EXPECT_EQ(counter.count, 1);
    p.OnComboChange(&sizes);
    EXPECT_EQ(counter.count, 1) << "the same size again sends nothing";
    // The counter is a local variable and the mix lives on in its window, so the mix must let go
    // of it before the test ends.
    mix->Unsubscribe(&counter);
}

TEST_F(MixPalette, TheChunkReadsThePlayPositionDisplayOnlyFromNewerVersions)
{
    Start();
    CMixToolbarPanel& p = PaletteOf(NewMixWindow());
    CBinArchive store;
    store.OpenMemoryWrite(0);
    p.Serialize(store);
    std::vector<uint8_t> bytes(store.GetBuffer(), store.GetBuffer() + store.GetLength());
    CBinArchive load;
    load.OpenMemoryRead(bytes.data(), bytes.size());
    p.Serialize(load);
    // Reading must consume exactly what was written. A chunk that stopped short or ran over would
    // put whatever follows it in a saved mix out of step.
    EXPECT_EQ(load.GetStream()->GetPosition(), int64_t(bytes.size()));

    // A chunk whose inside the display could not read: only a newer version tries.
    auto chunkOf = [](uint32_t version) {
        CBinArchive a;
        a.OpenMemoryWrite(0);
        {
            // The inner block ends the chunk before the buffer is copied, so its header is
            // complete by then.
            CArchiveChunk chunk(a);
            a.WriteUShort(7);
            chunk.End();
        }
        std::vector<uint8_t> b(a.GetBuffer(), a.GetBuffer() + a.GetLength());
        // Replaces the four bytes at offset 4, where the chunk's header keeps its version, and so
        // makes a chunk of any version with the same two bytes inside.
        std::memcpy(b.data() + 4, &version, 4);
        return b;
    };
    // At exactly this version the display is not read: the two bytes are skipped with the rest of
    // the chunk, and nothing is thrown.
    std::vector<uint8_t> old = chunkOf(CMixToolbarPanel::kTimeDisplayVersion);
    CBinArchive oldLoad;
    oldLoad.OpenMemoryRead(old.data(), old.size());
    EXPECT_NO_THROW(p.Serialize(oldLoad));
    // One version higher and the display tries to read its own chunk out of two bytes, which ends
    // in a file exception.
    std::vector<uint8_t> newer = chunkOf(CMixToolbarPanel::kTimeDisplayVersion + 1);
    CBinArchive newLoad;
    newLoad.OpenMemoryRead(newer.data(), newer.size());
    EXPECT_THROW(p.Serialize(newLoad), CExcptFile);
}

TEST_F(MixPalette, TheChunkHoldsTheSeekBarSizeInTheLayoutOfAFreshView)
{
    Start();
    CMixToolbarPanel& p = PaletteOf(NewMixWindow());
    auto store = [&p] {
        CBinArchive out;
        out.OpenMemoryWrite(0);
        p.Serialize(out);
        return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetLength());
    };
    // As the mixing window writes a fresh view: the toolbar's chunk around the display's.
    const std::vector<uint8_t> fresh = store();
    {
        CBinArchive in;
        in.OpenMemoryRead(fresh.data(), fresh.size());
        // The display's chunk lies inside the toolbar's, so they are opened from the outside in
        // and ended from the inside out.
        CArchiveChunk toolbar(in);
        CArchiveChunk display(in);
        EXPECT_EQ(in.ReadInt(), 350);
        EXPECT_EQ(in.ReadInt(), 44);
        display.End();
        toolbar.End();
        // Together with the two numbers above this fixes the layout: nothing follows the toolbar's
        // chunk.
        EXPECT_EQ(in.GetStream()->GetPosition(), int64_t(fresh.size()));
    }
    p.GetTimeDisplay().SetSeekBarSize(420, 60);
    const std::vector<uint8_t> resized = store();
    CBinArchive in;
    in.OpenMemoryRead(fresh.data(), fresh.size());
    // The display stands at 420 x 60 at this point, so reading the older bytes must actively set
    // it back to 350 x 44.
    p.Serialize(in);
    EXPECT_EQ(p.GetTimeDisplay().GetSeekBarSize().x, 350) << "a mix saved before loads its 350 x 44";
    EXPECT_EQ(p.GetTimeDisplay().GetSeekBarSize().y, 44);
    CBinArchive again;
    again.OpenMemoryRead(resized.data(), resized.size());
    p.Serialize(again);
    EXPECT_EQ(p.GetTimeDisplay().GetSeekBarSize().x, 420);
    EXPECT_EQ(p.GetTimeDisplay().GetSeekBarSize().y, 60);
}

TEST_F(MixPalette, TheSeekBarSizeGoesIntoTheSavedMixAndComesBackWithIt)
{
    Start();
    CTimelineWnd& saved = NewMixWindow();
    PaletteOf(saved).GetTimeDisplay().SetSeekBarSize(420, 60);
    CBinArchive out;
    out.OpenMemoryWrite(0);
    ASSERT_EQ(saved.SerializeState(out, nullptr), 1);
    const std::vector<uint8_t> state(out.GetBuffer(), out.GetBuffer() + out.GetLength());

    // A second window with a palette of its own. Its size is checked before the load, so the 420
    // found afterwards can have come from the saved state alone.
    CTimelineWnd& opened = NewMixWindow();
    EXPECT_EQ(PaletteOf(opened).GetTimeDisplay().GetSeekBarSize().x, 350) << "a fresh view";
    CBinArchive in;
    in.OpenMemoryRead(state.data(), state.size());
    ASSERT_EQ(opened.SerializeState(in, nullptr), 1);
    EXPECT_EQ(in.GetStream()->GetPosition(), int64_t(state.size()));
    EXPECT_EQ(PaletteOf(opened).GetTimeDisplay().GetSeekBarSize().x, 420);
    EXPECT_EQ(PaletteOf(opened).GetTimeDisplay().GetSeekBarSize().y, 60);

    // Saved again, the state is the same bytes.
    CBinArchive again;
    again.OpenMemoryWrite(0);
    ASSERT_EQ(opened.SerializeState(again, nullptr), 1);
    // Writing what was just read gives the same bytes, so the state loses and adds nothing on its
    // way through a window.
    EXPECT_EQ(std::vector<uint8_t>(again.GetBuffer(), again.GetBuffer() + again.GetLength()), state);
    opened.GetDocument()->Stop();
}

TEST_F(MixPalette, TheTimeDisplayFollowsThePlayingMixAndSeeksItAtOnce)
{
    Start();
    CTimelineWnd& window = NewMixWindow();
    CMixToolbarPanel& p = PaletteOf(window);
    CTimeline* mix = window.GetDocument();
    AddAudio(mix, Wav("a.wav", 4));
    // The display needs a place before the drag below, which starts from the middle of its
    // rectangle.
    p.SetPlacement(CRectV(0, 0, 900, CTimelineWnd::kPaletteHeight));
    CGrobTimeDisplay& display = p.GetTimeDisplay();
    CGrobTickInfo tick;
    tick.Advance(0.0, CPointV(), CPointV());
    display.OnTick(tick);
    EXPECT_EQ(U8(display.GetShown()), "  00:00:000") << "the first tick writes the text";

    mix->Play();
    ASSERT_TRUE(mix->IsPlaying());
    display.OnTick(tick);
    CPlayerCtrl* transport = mix->GetPlayerCtrl();
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(transport->SeeksImmediately(), 1);
    const double start = transport->GetStart(), end = transport->GetEnd();
    // GetPlayerCtrl hands out a reference, so both ends of the range are read first and the
    // reference is then given back.
    transport->Release();
    ASSERT_GT(end - start, 1.0);
    // The drag counts from the position the display showed last, not from the mix's position at
    // the moment of the press.
    const double from = display.GetLastPosition();

    // Ten pixels to the right: 10 % of the mix, at once.
    CGrobMouseEvent down;
    down.clientPoint = display.GetRect().CenterPoint();
    display.OnLButtonDown(down);
    CGrobMouseEvent move = down;
    move.clientPoint.x += 10;
    display.OnMouseMove(move);
    // No countdown is pending, so the seek was made during the move itself and not put off to a
    // later tick.
    EXPECT_EQ(display.GetPendingCountdown(), 0);
    // Each pixel is worth 1 % of the range, so ten pixels on a range of 4 seconds move by 0.4
    // seconds. The end of the range is the limit.
    EXPECT_NEAR(mix->GetPlayPosition(), std::min(end, from + 0.1 * (end - start)), 0.01);
    display.OnLButtonUp(move);
    mix->Stop();
}

TEST_F(MixPalette, ChildrenSitAtTheTemplatesRectanglesAndTheAnchoredOnesFollowAResize)
{
    Start();
    CMixToolbarPanel& p = PaletteOf(NewMixWindow());
    const int32_t row = DlgRes_FindTemplate(CMixToolbarPanel::kTemplate);
    ASSERT_GE(row, 0);
    const CPointV design = DlgRes_GetTreeSize(row);
    // At the template's own size nothing has to be shifted, so all four edges can be compared with
    // the template directly.
    p.SetPlacement(CRectV(0, 0, design.x, design.y));
    const struct {
        CGrob* control;
        int32_t item;
        // With a growth of 100 pixels the percentage is also the number of pixels: 50 moves a
        // control by 50, and 0 leaves it where it was.
        int32_t shiftPercent;  // of a 100-pixel growth
    } cases[] = {
        {&p.GetButton(CMixToolbarPanel::kStop), 1901, 0},    {&p.GetButton(CMixToolbarPanel::kCopy), 2058, 100},
        {&p.GetButton(CMixToolbarPanel::kExport), 2001, 50}, {&p.GetButton(CMixToolbarPanel::kMuteAudio), 1909, 20},
        {&p.GetTargetSizes(), 268, 75},                      {&p.GetTimeDisplay(), 1919, 0},
    };
    for (const auto& c : cases) {
        const CRectV want = DlgRes_GetItemRect(row, c.item);
        const CRectV& got = c.control->GetRect();
        EXPECT_TRUE(got.left == want.left && got.top == want.top && got.right == want.right && got.bottom == want.bottom)
            << c.item << ": " << got.left << "," << got.top << "," << got.right << "," << got.bottom;
    }
    // After the growth the left edges are compared, within one pixel to allow for rounding of the
    // shares.
    p.SetPlacement(CRectV(0, 0, design.x + 100, design.y));
    for (const auto& c : cases)
        EXPECT_NEAR(c.control->GetRect().left, DlgRes_GetItemRect(row, c.item).left + c.shiftPercent, 1) << c.item;
}

TEST_F(MixPalette, APictureOfThePaletteInA640By74HostWindow)
{
    Start();
    CTimeline* mix = NewMixWindow().GetDocument();
    ResModule* module = Res_LoadModule(VELMOR_WENDRA);
    ASSERT_NE(module, nullptr);
    GIDX_Init(module);
    const WindowId host = Win_Create(this, WinRect{0, 0, 640, 74});
    const std::string picture = (TestHome() / "mix-palette.png").string();
    {
        // The blocks set the order of the end: the palette goes before its root, the root is
        // detached from the dispatcher, and the dispatcher goes before the window it serves.
        CGrobDispatcher dispatcher(host);
        CGrob root(nullptr, false);
        root.AttachWindow(&dispatcher);
        {
            CMixToolbarPanel palette(&root, mix, nullptr);
            root.OnWindowSize(CRectV(0, 0, 640, 74));
            // At the template's own size every child has its place.
            const CPointV design = DlgRes_GetTreeSize(DlgRes_FindTemplate(CMixToolbarPanel::kTemplate));
            palette.SetPlacement(CRectV(0, 0, design.x, design.y));
            for (auto* node = palette.GetChildren().GetHead(); node; node = node->next)
                EXPECT_TRUE((*node->Data())->IsPlaced());
            // Narrower, what still has a place lies inside the palette.
            palette.SetPlacement(CRectV(0, 0, 640, 74));
            for (auto* node = palette.GetChildren().GetHead(); node; node = node->next) {
                const CGrob* child = *node->Data();
                // A narrow palette may leave a child without a place; such a child has no
                // rectangle worth checking.
                if (!child->IsPlaced()) continue;
                const CRectV& r = child->GetRect();
                EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= 640 && r.bottom <= 74)
                    << r.left << "," << r.top << "," << r.right << "," << r.bottom;
            }
            root.InvalidateAll();
            root.PaintWindow();
            // The picture is taken from the buffer that PaintWindow has just filled, so it does
            // not depend on what the screen shows.
            ASSERT_TRUE(DrawBitmap_SavePng(root.GetHost()->backBuffer->GetSelectedBitmap(), picture));
        }
        root.AttachWindow(nullptr);
    }
    Win_Destroy(host);
    GIDX_Kill();
    Res_FreeModule(module);
    // Kept in the build folder for a person to look at; other drawings check pixels.
    const std::filesystem::path kept = std::filesystem::path(VELMOR_TEST_OUTPUT_DIR) / "mix-palette.png";
    std::filesystem::create_directories(kept.parent_path());
    // The process number gives each run its own partial file, and the rename puts it in place
    // whole. Runs at the same time therefore do not leave a half-written picture.
    const std::filesystem::path part = kept.string() + "." + std::to_string(getpid()) + ".part";
    std::filesystem::copy_file(picture, part, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(part, kept);
    std::printf("mix palette: %s\n", kept.c_str());
}

TEST_F(MixPalette, TheTracksPanelTimeDisplayAndTrackAreaOfTheWindow)
{
    Start();
    CTimelineWnd& window = NewMixWindow();
    window.SetPlacement(CRectV(0, 0, 900, 400));
    auto& tracks = *static_cast<CTracksPanel*>(window.GetTracksPanel());
    const CRectV& palette = window.GetPalette()->GetRect();
    EXPECT_EQ(palette.bottom - palette.top, CTimelineWnd::kPaletteHeight);
    // The parts are stacked without gaps: the Tracks panel begins where the palette ends, and the
    // track area begins where the panel ends.
    EXPECT_EQ(tracks.GetRect().top, palette.bottom);
    EXPECT_EQ(tracks.GetLabel().GetRect().top, tracks.GetRect().top + 2) << "the divider takes the top 2 pixels";
    EXPECT_EQ(tracks.GetLabel().GetRect().bottom, tracks.GetRect().bottom);
    EXPECT_EQ(window.GetTrackArea()->GetRect().top, tracks.GetRect().bottom);

    // The play position through the transport the palette hands out.
    CMixToolbarPanel& p = PaletteOf(window);
    AddAudio(window.GetDocument(), Wav("a.wav", 3));
    window.GetDocument()->SetPlayPosition(1.5);
    // Refresh writes the text without a tick, so the stopped mix shows its 1.5 seconds at once.
    p.GetTimeDisplay().Refresh();
    EXPECT_EQ(U8(p.GetTimeDisplay().GetShown()), "  00:01:500");

    // The rubber band starts once, on a mix, with no capture; a click clears the resume flag.
    CGrobTrackArea& area = *window.GetTrackArea();
    p.OnButtonClick(&p.GetButton(CMixToolbarPanel::kAutoSelect));
    EXPECT_TRUE(area.IsLassoActive());
    EXPECT_EQ(area.GetLassoStart().y, area.GetRect().top);
    // A second start must be refused and must leave the active rubber band as it is.
    EXPECT_FALSE(area.BeginLasso(CPointV(5, 5), 0)) << "one is active";
    area.SetResume(true);
    CGrobMouseEvent click;
    click.clientPoint = CPointV(area.GetRect().right - 5, area.GetRect().bottom - 5);
    EXPECT_FALSE(area.OnMouseHook(0, click)) << "a press off the cursor line goes on";
    EXPECT_FALSE(area.GetResume());
    EXPECT_TRUE(area.IsLassoActive()) << "the waiting rubber band takes the press itself";
    area.EndLasso();
    EXPECT_FALSE(area.IsLassoActive());
    CTimeline* clip = SpecPool_NewDocument<CTimeline>(kSpecDocClip, false, 0, 0, false, nullptr, nullptr, nullptr);
    ASSERT_NE(clip, nullptr);
    {
        // The area lives in its own block so that it is gone before the document it points to is
        // released.
        CGrobTrackArea clipArea(nullptr, clip);
        EXPECT_FALSE(clipArea.BeginLasso(CPointV(), 0)) << "not a mix";
    }
    clip->Release();
}

TEST(MixPaletteIcons, EveryIconOfThePaletteIsInTheResourceLibrary)
{
    ResModule* module = Res_LoadModule(VELMOR_WENDRA);
    ASSERT_NE(module, nullptr);
    GIDX_Init(module);
    // The icons are loaded by number from the library alone, without a mix or a window, so a
    // number that is missing there is named by itself.
    for (int32_t icon : {73, 72, 74, 71, 76, 75, 21, 22, 105, 174, 210, 60, 61, 189, 114, 115, 117, 116, 124})
        EXPECT_NE(GIDX_LoadIcon(icon, CPointV(16, 16)), nullptr) << icon;
    GIDX_Kill();
    Res_FreeModule(module);
}

}  // namespace
}  // namespace velmor

#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/DrawDC.h"

namespace velmor {

// The play position's digits are drawn on a cleared display: after each new position the
// display shows what a repaint of the whole palette on a blank buffer shows.
TEST_F(MixPalette, ThePlayPositionsNewDigitsNeverLieOverTheOldOnes)
{
    Start();
    CTimelineWnd& window = NewMixWindow();
    CTimeline* mix = window.GetDocument();
    AddAudio(mix, Wav("a.wav", 3));
    ResModule* module = Res_LoadModule(VELMOR_WENDRA);
    ASSERT_NE(module, nullptr);
    GIDX_Init(module);
    const WindowId host = Win_Create(this, WinRect{0, 0, 640, 74});
    {
        CGrobDispatcher dispatcher(host);
        CGrob root(nullptr, false);
        root.AttachWindow(&dispatcher);
        {
            // A palette of its own in a plain host window, so the test decides when it is painted
            // and can read the buffer afterwards.
            CMixToolbarPanel palette(&root, mix, window.GetTrackArea());
            root.OnWindowSize(CRectV(0, 0, 640, 74));
            palette.SetPlacement(CRectV(0, 0, 640, 74));
            root.InvalidateAll();
            root.PaintWindow();
            const DrawBitmap* back = root.GetHost()->backBuffer->GetSelectedBitmap();
            const CRectV r = palette.GetTimeDisplay().GetRect();
            // An empty rectangle would give two empty lists of pixels, and the comparison below
            // would pass without having looked at anything.
            ASSERT_FALSE(r.IsEmpty());
            auto pixels = [&] {
                std::vector<uint32_t> out;
                // Row by row, so an index turns back into a place: the remainder by the width is
                // the column and the quotient is the row. The failure text below relies on this
                // order.
                for (int32_t y = r.top; y < r.bottom; ++y)
                    for (int32_t x = r.left; x < r.right; ++x) out.push_back(DrawBitmap_GetPixel(back, x, y));
                return out;
            };
            // Two different positions forward and then one back, so that each text replaces
            // another with different digits.
            for (double at : {1.5, 2.875, 0.25}) {
                mix->SetPlayPosition(at);
                palette.GetTimeDisplay().Refresh();
                // Paints what Refresh has marked, on top of the previous digits still in the
                // buffer. This is the picture under test.
                root.PaintWindow();
                const std::vector<uint32_t> shown = pixels();
                // A flat colour over the whole buffer wipes out the old digits before the full
                // repaint, so the second picture cannot contain anything left over from earlier
                // positions.
                Draw_FillRect(0x00FF00FF, *root.GetHost()->backBuffer, CRectV(0, 0, 640, 74));
                root.InvalidateAll();
                root.PaintWindow();
                const std::vector<uint32_t> clean = pixels();
                int64_t differing = 0, first = -1;
                // Within 2 levels a channel: a gradient's rounding may follow the area painted.
                auto near = [](uint32_t a, uint32_t b) {
                    // Compares the three lower bytes one by one; the top byte is not looked at.
                    for (int shift = 0; shift < 24; shift += 8)
                        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 2) return false;
                    return true;
                };
                for (size_t i = 0; i < shown.size(); ++i)
                    if (!near(shown[i], clean[i]) && differing++ == 0) first = int64_t(i);
                // first is -1 when nothing differs, hence the guards around the lookups. The text
                // is put together only when the check fails.
                EXPECT_EQ(differing, 0) << U8(palette.GetTimeDisplay().GetShown()) << ": first at " << first % r.Width()
                                        << ", " << first / r.Width() << " of " << r.Width() << " x " << r.Height()
                                        << std::hex << " shown " << (first >= 0 ? shown[size_t(first)] : 0) << " clean "
                                        << (first >= 0 ? clean[size_t(first)] : 0);
            }
            // The last of the positions, 0.25 seconds, shows that the display really followed and
            // the pictures compared were not of one unchanged text.
            EXPECT_EQ(U8(palette.GetTimeDisplay().GetShown()), "  00:00:250");
        }
        root.AttachWindow(nullptr);
    }
    Win_Destroy(host);
    GIDX_Kill();
    Res_FreeModule(module);
}

}  // namespace velmor
