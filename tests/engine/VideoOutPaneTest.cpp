// The Video Output pane in a window on Qt's offscreen platform: its toggles, the output
// display list and acceleration menu over a set screen list, its stored record by
// version, the strip on the ticks of the test clock, snapshots read back by ffprobe and
// ffmpeg, and the playback-quality popup.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "EngineTestEnv.h"
#include "SimplePlayerHarness.h"
#include "WaitFor.h"
#include "XvfbChild.h"
#include "TestHome.h"
#include "ToolRun.h"
#include "browser/drivemon/DriveMon.h"
#include "engine/TimelineHooks.h"
#include "engine/VideoOutWnd.h"
#include "engine/VideoView.h"
#include "engine/display/Display.h"
#include "engine/videoout/VideoOutPane.h"
#include "engine/videoout/VideoQualityPopup.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/FileStream.h"
#include "foundation/SysTimer.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "platform/window/Display.h"
#include "platform/window/WinMessages.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobComboBox.h"
#include "toolkit/WndBase.h"

namespace fs = std::filesystem;

namespace velmor {
namespace {

// Stands in for a real player: the getters answer from plain fields that a test sets, and the
// calls a test wants to check leave a count or a value behind.
class FakePlayer : public CPlayerCtrl {
public:
    int Close() override { return 1; }
    int Start() override { return 1; }
    // Clears `playing` as well as counting, so the next IsPlaying agrees with the call. Play does
    // the reverse, which lets two play/pause clicks in a row take different branches.
    int Pause() override
    {
        ++pauses;
        playing = 0;
        return 1;
    }
    int Play() override
    {
        ++plays;
        playing = 1;
        return 1;
    }
    int Refresh() override { return 1; }
    int IsPlaying() override { return playing; }
    int IsPaused() override { return paused; }
    int SetPosition(double) override { return 1; }
    double GetPosition() override { return 0.0; }
    double GetStart() override { return 0.0; }
    double GetEnd() override { return 10.0; }
    double ScaleTime(double seconds) override { return seconds; }
    float GetVolume() override { return volume; }
    float GetMaxVolume() override { return maximum; }
    CLevelMeter* GetLevelMeter() override { return nullptr; }
    int SetVolume(float v, float m) override
    {
        volume = v;
        maximum = m;
        return 1;
    }
    // Records the key and reports it as handled; the tick test reads the list back after sending a
    // space through the pane.
    int OnKey(const PlayerKey& key) override
    {
        keys.push_back(key.key);
        return 1;
    }
    void GetName(CStr& name) override { name = u"Clip"; }
    int HasPlaylist() override { return playlist; }
    // Returns the new count, which is non-zero from the first call on and so also reads as
    // success.
    int PlayNext() override { return ++nexts; }
    int PlayPrevious() override { return 1; }
    // Zero leaves the snapshot to the pane, which then asks for a file name; non-zero says the
    // player has done it, and no dialog comes up.
    int SaveSnapshot() override { return handlesSnapshot; }
    int CanShowLag() override { return 1; }
    double GetVideoLag() override { return lag; }
    // The popup's slider value arrives here and is kept in `quality`, which starts at 40, the
    // value the slider is expected to show on opening.
    int SetPreviewVolume(int32_t q) override
    {
        quality = q;
        return 1;
    }
    int32_t GetPreviewVolume() override { return quality; }

    // At the start the player is neither playing nor paused, so a first play/pause click has to
    // call Play.
    int playing = 0, paused = 0, playlist = 0, handlesSnapshot = 0, pauses = 0, plays = 0, nexts = 0;
    int32_t quality = 40;
    double lag = 0.0;
    float volume = 80.0f, maximum = 200.0f;
    std::vector<uint32_t> keys;
};

// Owns one reference to its fake player from construction to destruction. The tests reach through
// `player` to change what the pane will see on its next tick.
class Source : public CVideoSourceKey {
public:
    Source() : player(new FakePlayer) {}
    ~Source() { player->Release(); }
    CPlayerCtrl* GetPlayerCtrl() override
    {
        // The caller gets a reference of its own and has to release it. Without the AddRef that
        // release would use up the one the destructor gives back.
        player->AddRef();
        return player;
    }
    FakePlayer* player;
};

// Frames are reference counted, so the smart pointer drops its reference with Release and does not
// delete. A null frame is fine, since unique_ptr skips the deleter for it.
struct FrameRelease {
    void operator()(CVideoBuffer* frame) const { frame->Release(); }
};
using FrameRef = std::unique_ptr<CVideoBuffer, FrameRelease>;

// Fills both rectangle fields of the record with the same geometry, so the two can't disagree in a
// test.
WinScreenInfo Screen(const char16_t* name, const char16_t* maker, const char16_t* model, WinRect geometry, bool primary)
{
    return WinScreenInfo{name, maker, model, geometry, geometry, primary};
}
const std::vector<WinScreenInfo> kOneScreen = {Screen(u"eDP-1", u"", u"", {0, 0, 1000, 800}, true)};
// The second screen starts at x = 1000, where the first one ends, so the left edge of a window
// tells which screen it is on.
const std::vector<WinScreenInfo> kTwoScreens = {Screen(u"eDP-1", u"", u"", {0, 0, 1000, 800}, true),
                                                Screen(u"HDMI-1", u"Acme", u"View 24", {1000, 0, 2000, 800}, false)};
// The list's text for the second screen: maker, model, then the output's name in brackets. It must
// match the HDMI-1 entry above, because stored records find their display by it.
const char16_t kSecond[] = u"Acme View 24 (HDMI-1)";

// Rectangles and points are compared as text, so a failed check prints readable numbers, such as
// "0,0,640,36" for the strip.
std::string Text(const CRectV& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}
std::string Text(const CPointV& p) { return std::to_string(p.x) + "x" + std::to_string(p.y); }

void Pump(int rounds = 1)
{
    // Each round empties the posted messages and then lets Qt run. Qt's events can post new
    // messages, which wait for the next round, hence calls with several rounds. The limit of 1000
    // stops a round whose handlers keep posting.
    for (int r = 0; r < rounds; ++r) {
        PostedMessage message;
        for (int i = 0; i < 1000 && WinMsg_Peek(message, true); ++i) WinMsg_Dispatch(message);
        QCoreApplication::processEvents();
    }
}

class VideoOutPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT leaves SetUp at once, but gtest still runs TearDown, which therefore has
        // to cope with a pane or window that was never made.
        ASSERT_TRUE(services.started);
        MemMgr_Init();
        ASSERT_EQ(DlgResParser_Init(services.resources), 1);
        Dialogs_SetHost(&dialogs);
        // The test clock goes in before the timer is started, so from the start time moves by
        // SysTimer_TestStep and not by the wall clock.
        SysTimer_SetTestMode(true, 1000000);
        ASSERT_TRUE(SysTimer_Init());
        // The screen list has to be set before the pane is built: a new pane fills its output list
        // from the screens known at that moment.
        UseScreens(kOneScreen);
        // 680 - 40 by 520 - 40 gives a window of 640 x 480, the size the pane is placed at below.
        wnd.CWndBaseKind(0, CRectV(40, 40, 680, 520), 0);
        ASSERT_TRUE(wnd.Create(false));
        pane = std::make_unique<CVideoOutPane>(&wnd.GetRoot());
        pane->SetPlacement(CRectV(0, 0, 640, 480));
    }
    void TearDown() override
    {
        // The pane was built on the window's root, so it goes first; the window and then the
        // services follow, roughly the reverse of SetUp.
        pane.reset();
        if (wnd.GetWindow()) wnd.EndWindow(0);
        // Takes back the pointer to `screenList` before the fixture, and the vector with it, is
        // destroyed.
        WinScreen_SetList(nullptr);
        SysTimer_Kill();
        SysTimer_SetTestMode(false);
        Dialogs_SetHost(nullptr);
        DlgResParser_Kill();
        MemMgr_Kill();
    }

    void UseScreens(const std::vector<WinScreenInfo>& screens)
    {
        // WinScreen_SetList is handed a pointer, so the screens are copied into the fixture, where
        // they outlive the caller's list. An existing pane doesn't learn of the change here: the
        // test must call OnDisplayChange on it.
        screenList = screens;
        WinScreen_SetList(&screenList);
        Display_Init();
    }
    // Ticks of 10 ms on the test clock, as the window's timer gives them.
    void Tick(int count)
    {
        // Counts translate at 10 ms each: 50 ticks are half a second, 100 a second and 300 three
        // seconds, the lengths of the pane's dividers that the tests wait for.
        for (int i = 0; i < count; ++i) {
            // The clock moves before the tick record reads it, so the pane sees the new time in
            // the same round.
            SysTimer_TestStep(10);
            tick.Advance(SysTimer_GetSeconds(), CPointV(), CPointV());
            pane->OnTick(tick);
        }
    }
    CGrobButton* Button(int32_t control) { return pane->GetButton(control); }
    // Calls the pane's handler directly, with no mouse input. A toggle therefore has to be flipped
    // here first, because the handler is expected to find the button in its new state.
    void Click(int32_t control)
    {
        CGrobButton* button = Button(control);
        if (button->IsToggle()) button->SetChecked(!button->IsChecked());
        pane->OnButtonClick(button);
    }
    std::vector<std::string> ListTexts()
    {
        std::vector<std::string> texts;
        for (int32_t i = 0; i < pane->GetOutputList()->GetCount(); ++i)
            texts.push_back(pane->GetOutputList()->GetItemText(i).ToUtf8());
        return texts;
    }
    // Command numbers of the acceleration menu, in menu order; 40403 belongs to display 0 and
    // 40404 to display 1.
    std::vector<int32_t> MenuCommands()
    {
        std::vector<int32_t> commands;
        for (const auto& entry : pane->GetOutputMenuEntries()) commands.push_back(entry.command);
        return commands;
    }

    // Declared first and so destroyed last: the window and the pane below are gone before the
    // services they use.
    ViewServices services;
    ScriptedDialogHost dialogs;
    std::vector<WinScreenInfo> screenList;
    CWndBase wnd{0, 0, CPointV(40, 40), 0, 0};
    std::unique_ptr<CVideoOutPane> pane;
    CGrobTickInfo tick;
    ToolDir dir;
};

}  // namespace

TEST_F(VideoOutPaneTest, StripFollowsTheTemplateAndTogglesReleaseEachOther)
{
    EXPECT_TRUE(Button(CVideoOutPane::kAspect)->IsChecked()) << "keep aspect is down at start";
    EXPECT_FALSE(Button(CVideoOutPane::kDouble)->IsChecked());
    EXPECT_EQ(Text(pane->GetStripRect()), Text(CRectV(0, 0, 640, 36)));
    EXPECT_EQ(Text(pane->GetView()->GetRect()), Text(CRectV(0, 36, 640, 480)));
    // Two pixels a dialog unit: the double-size button at 3, 2, 14 x 14.
    EXPECT_EQ(Text(Button(CVideoOutPane::kDouble)->GetRect()), Text(CRectV(6, 4, 34, 32)));
    // At two pixels a unit this is 335, 2 in the template. It lies beyond the pane's right edge at
    // 640, so the expected value also shows that positions are not pulled in to fit.
    EXPECT_EQ(Text(Button(CVideoOutPane::kNext)->GetRect()), Text(CRectV(670, 4, 698, 32)));

    // Stretch goes down first so that double size has something to release; the second half tries
    // the opposite direction.
    Click(CVideoOutPane::kStretch);
    EXPECT_TRUE(Button(CVideoOutPane::kStretch)->IsChecked());
    Click(CVideoOutPane::kDouble);
    EXPECT_TRUE(Button(CVideoOutPane::kDouble)->IsChecked());
    EXPECT_FALSE(Button(CVideoOutPane::kStretch)->IsChecked()) << "double size releases stretch";
    Click(CVideoOutPane::kStretch);
    EXPECT_FALSE(Button(CVideoOutPane::kDouble)->IsChecked()) << "stretch releases double size";
    EXPECT_TRUE(Button(CVideoOutPane::kStretch)->IsChecked());

    // Mode 2 hides the strip and gives the view the whole pane; mode 1 keeps both.
    pane->SetActive(2);
    EXPECT_TRUE(pane->GetStripRect().IsEmpty());
    EXPECT_EQ(Text(pane->GetView()->GetRect()), Text(CRectV(0, 0, 640, 480)));
    EXPECT_FALSE(Button(CVideoOutPane::kDouble)->IsVisible());
    EXPECT_EQ(pane->GetView()->GetMode(), 2);
    pane->SetActive(1);
    EXPECT_EQ(Text(pane->GetStripRect()), Text(CRectV(0, 0, 640, 36)));
    EXPECT_TRUE(Button(CVideoOutPane::kDouble)->IsVisible());
    // A pane lower than the strip gives it all its height.
    pane->SetPlacement(CRectV(0, 0, 640, 20));
    // The strip wants 36 pixels but the pane has 20, so it is cut to 20 and nothing is left for
    // the view.
    EXPECT_EQ(Text(pane->GetStripRect()), Text(CRectV(0, 0, 640, 20)));
}

TEST_F(VideoOutPaneTest, OutputListAndAccelerationMenuFollowTheScreens)
{
    // The single screen is the primary one, which the output list does not offer. The acceleration
    // menu still has an entry for it.
    EXPECT_EQ(ListTexts(), std::vector<std::string>{"No Output"});
    EXPECT_EQ(MenuCommands(), std::vector<int32_t>{40403});

    UseScreens(kTwoScreens);
    // The new size spans both screens, 1000 + 1000 wide. This call makes the pane rebuild its list
    // and menu.
    pane->OnDisplayChange(32, CPointV(2000, 800));
    EXPECT_EQ(ListTexts(), (std::vector<std::string>{"No Output", "Acme View 24 (HDMI-1)"}));
    // Row 0 is "No Output", so a row number is not a display number in general; the item data
    // carries the place in the screen list, here 1 for the second screen.
    EXPECT_EQ(pane->GetOutputList()->GetItemData(1), 1) << "the display's index";
    EXPECT_EQ(MenuCommands(), (std::vector<int32_t>{40403, 40404}));
    EXPECT_EQ(pane->GetOutputList()->GetCurSel(), 0);

    pane->GetOutputList()->SetCurSel(1);
    // The handler is called by hand after the selection is set, as Click does for buttons.
    pane->OnComboChange(pane->GetOutputList());
    ASSERT_NE(pane->GetView()->GetOutputWindow(), nullptr) << "a choice opens the output window there";
    WinRect rect;
    ASSERT_TRUE(Win_GetWindowRect(pane->GetView()->GetOutputWindow()->GetWindow(), rect));
    // The left edge of the second screen, so the window opened on the chosen display and not on
    // the pane's own.
    EXPECT_EQ(rect.left, 1000);

    // The acceleration commands toggle their flags.
    const bool local = pane->GetView()->GetAcceleration(0);
    EXPECT_TRUE(pane->RunOutputCommand(40403));
    EXPECT_EQ(pane->GetView()->GetAcceleration(0), !local);
    EXPECT_TRUE(pane->RunOutputCommand(40404));
    EXPECT_FALSE(pane->GetView()->GetAcceleration(1));
    // With two displays the commands end at 40404, so the next number is not the pane's and is
    // refused.
    EXPECT_FALSE(pane->RunOutputCommand(40405));

    // The display goes: the list keeps "No Output" and the window closes.
    UseScreens(kOneScreen);
    pane->OnDisplayChange(32, CPointV(1000, 800));
    EXPECT_EQ(ListTexts(), std::vector<std::string>{"No Output"});
    EXPECT_EQ(pane->GetView()->GetOutputWindow(), nullptr);
}

namespace {

// Packs a version so that plain integer comparison orders it: 3.20.30 becomes 0x0314001E, below
// 4.0.128 at 0x04000080. The minor part must stay under 256 and the build under 65536, or they
// would spill into the part above.
constexpr uint32_t Version(uint32_t major, uint32_t minor, uint32_t build) { return major << 24 | minor << 16 | build; }

// A record as the program of that version wrote it: the fields its gates name.
std::vector<uint8_t> OldRecord(uint32_t version, const CStr& display)
{
    CBinArchive out;
    out.OpenMemoryWrite(256);
    // Magic, version and the three toggles are in every record; each later field depends on the
    // version. The order of the writes is the format, so a field moved here would make the reader
    // take the wrong value.
    out.WriteUInt(kChunkMagic);
    out.WriteUInt(version);
    out.WriteInt(1);  // double size
    out.WriteInt(0);  // stretch
    out.WriteInt(0);  // keep aspect
    // Both ends are included. No check looks for 77 itself, but a reader that skipped or added
    // this field would misread what follows and stop at the wrong position.
    if (version >= Version(3, 20, 30) && version <= Version(4, 0, 133)) out.WriteInt(77);
    // The popup's width and height. Versions 4.0.128 to 4.0.133 carry the field above as well, so
    // for them these are the second and third values after the toggles.
    if (version >= Version(4, 0, 128)) {
        out.WriteInt(333);
        out.WriteInt(88);
    }
    // Both ends are excluded: 2.0.108 and 3.20.27 don't have the field, 3.0.5 does. Its record
    // runs toggles, 66, display name.
    if (version > Version(2, 0, 108) && version < Version(3, 20, 27)) out.WriteInt(66);
    if (version > Version(2, 0, 108)) out.WriteString(display);
    if (version >= Version(3, 50, 115)) {
        out.WriteInt(0);  // accelerate local
        out.WriteInt(1);  // accelerate second
    }
    // The time display's part is a record within the record, with its own magic and version ahead
    // of its width and height.
    if (version >= Version(4, 0, 118)) {
        out.WriteUInt(kChunkMagic);
        out.WriteUInt(version);
        out.WriteInt(420);
        out.WriteInt(60);
    }
    // The bytes are copied out while the archive is still alive, since the pointer is into its own
    // buffer.
    const uint8_t* bytes = out.GetBuffer();
    return std::vector<uint8_t>(bytes, bytes + out.GetLength());
}

}  // namespace

TEST_F(VideoOutPaneTest, StoredRecordsOfEveryVersionReadTheirFields)
{
    // Both screens have to be known before the readers are built, otherwise the stored name of the
    // second one would find no row to select.
    UseScreens(kTwoScreens);
    pane->OnDisplayChange(32, CPointV(2000, 800));
    // The flags tell which optional parts a version stores; where one is false the reader must
    // show its default.
    struct Case {
        uint32_t version;
        bool popup, display, acceleration, timeDisplay;
    };
    // The versions sit at the gates: 2.0.108 is the last without a display, 3.20.27 the first
    // without the 66, 3.20.30 the first with the 77, and 4.0.133 the last with it.
    const Case cases[] = {
        {Version(2, 0, 108), false, false, false, false}, {Version(3, 0, 5), false, true, false, false},
        {Version(3, 20, 27), false, true, false, false},  {Version(3, 20, 30), false, true, false, false},
        {Version(3, 50, 115), false, true, true, false},  {Version(4, 0, 118), false, true, true, true},
        {Version(4, 0, 128), true, true, true, true},     {Version(4, 0, 133), true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.version);
        // A new pane for each case, so a value read from one record can't pass for a default in
        // the next.
        CVideoOutPane reader(&wnd.GetRoot());
        const std::vector<uint8_t> bytes = OldRecord(c.version, CStr(kSecond));
        CBinArchive in;
        in.OpenMemoryRead(bytes.data(), bytes.size());
        ASSERT_EQ(reader.Serialize(in), 1);
        EXPECT_EQ(in.GetStream()->GetPosition(), int64_t(bytes.size())) << "every field of the version, no more";
        EXPECT_TRUE(reader.GetButton(CVideoOutPane::kDouble)->IsChecked());
        // Keep aspect is down in a new pane and the record holds 0, so a raised button shows that
        // the field was read.
        EXPECT_FALSE(reader.GetButton(CVideoOutPane::kAspect)->IsChecked());
        EXPECT_EQ(Text(reader.GetPopupSize()), Text(c.popup ? CPointV(333, 88) : CPointV(200, 50)));
        EXPECT_EQ(reader.GetOutputList()->GetCurSel(), c.display ? 1 : 0);
        // The default is on and the record holds 0, so the flag is off exactly in the versions
        // that store it.
        EXPECT_EQ(reader.GetView()->GetAcceleration(0), !c.acceleration);
        // On in either case: the default is on and the versions that store it hold 1.
        EXPECT_TRUE(reader.GetView()->GetAcceleration(1));
        EXPECT_EQ(Text(reader.GetTimeDisplay()->GetSeekBarSize()), Text(c.timeDisplay ? CPointV(420, 60) : CPointV(350, 44)));
    }

    // A round trip, then a stored display that is gone or has become the primary.
    pane->GetButton(CVideoOutPane::kStretch)->SetChecked(true);
    pane->OnButtonClick(pane->GetButton(CVideoOutPane::kStretch));
    // Above the smallest size of 200 x 50, so it is kept as given and differs from the default the
    // copy starts with.
    pane->SetPopupSize(260, 70);
    pane->GetOutputList()->SetCurSel(1);
    pane->OnOutputChanged();
    // Turns the second display's flag from its default of on to off, so the copy can have it off
    // from the record alone.
    pane->RunOutputCommand(40404);
    CBinArchive out;
    out.OpenMemoryWrite(256);
    pane->Serialize(out);
    const std::vector<uint8_t> stored(out.GetBuffer(), out.GetBuffer() + out.GetLength());
    // Opens a new archive on each call, so the same bytes are read from the beginning by every
    // copy.
    auto load = [&](CVideoOutPane& target) {
        CBinArchive in;
        in.OpenMemoryRead(stored.data(), stored.size());
        target.Serialize(in);
    };
    {
        CVideoOutPane copy(&wnd.GetRoot());
        load(copy);
        EXPECT_TRUE(copy.GetButton(CVideoOutPane::kStretch)->IsChecked());
        // Stretch and keep aspect may be down together; it is stretch and double size that release
        // each other.
        EXPECT_TRUE(copy.GetButton(CVideoOutPane::kAspect)->IsChecked());
        EXPECT_EQ(Text(copy.GetPopupSize()), Text(CPointV(260, 70)));
        EXPECT_EQ(copy.GetOutputList()->GetSelectedText().ToUtf8(), "Acme View 24 (HDMI-1)");
        EXPECT_FALSE(copy.GetView()->GetAcceleration(1));
    }
    // The fixture's own pane goes back to "No Output" before the second screen disappears, so it
    // holds no output window there.
    pane->GetOutputList()->SetCurSel(0);
    pane->OnOutputChanged();
    UseScreens(kOneScreen);
    {
        // No OnDisplayChange is needed for this pane, since it is built after the screens changed.
        CVideoOutPane copy(&wnd.GetRoot());
        load(copy);
        EXPECT_EQ(copy.GetOutputList()->GetCurSel(), 0) << "the display is gone";
    }
    // The same two names with the primary flag moved. The stored display still exists, but as the
    // primary it has no row, so the reader falls back to "No Output".
    const std::vector<WinScreenInfo> swapped = {Screen(u"eDP-1", u"", u"", {0, 0, 1000, 800}, false),
                                                Screen(u"HDMI-1", u"Acme", u"View 24", {1000, 0, 2000, 800}, true)};
    UseScreens(swapped);
    {
        CVideoOutPane copy(&wnd.GetRoot());
        load(copy);
        EXPECT_EQ(copy.GetOutputList()->GetCurSel(), 0) << "the display became the primary";
        EXPECT_EQ(copy.GetView()->GetOutputWindow(), nullptr);
    }
}

TEST_F(VideoOutPaneTest, TicksShowTheFrontPlayersLagPlayStateAndPlaylist)
{
    const int32_t transport[] = {CVideoOutPane::kPrevious, CVideoOutPane::kNext, CVideoOutPane::kPlayPause,
                                 CVideoOutPane::kDropFrames};
    // A full second, so the slower dividers have also run before the controls are checked.
    Tick(100);
    for (int32_t control : transport) EXPECT_FALSE(Button(control)->IsVisible()) << "no front player";
    EXPECT_TRUE(Button(CVideoOutPane::kDouble)->IsVisible()) << "the display toggles stay";
    EXPECT_TRUE(pane->GetOutputList()->IsVisible());
    EXPECT_FALSE(pane->GetTimeDisplay()->IsVisible());
    EXPECT_FALSE(pane->GetVolumeMeter()->IsVisible());

    Source source;
    pane->GetView()->AddSource(&source, 2);
    // One tick is enough here: showing and hiding the controls waits for no divider.
    Tick(1);
    EXPECT_TRUE(Button(CVideoOutPane::kPlayPause)->IsVisible());
    EXPECT_TRUE(Button(CVideoOutPane::kDropFrames)->IsVisible());
    EXPECT_TRUE(pane->GetTimeDisplay()->IsVisible());
    EXPECT_TRUE(pane->GetVolumeMeter()->IsVisible());
    EXPECT_FALSE(Button(CVideoOutPane::kNext)->IsVisible()) << "next and previous only with a playlist";
    source.player->playlist = 1;
    Tick(1);
    EXPECT_TRUE(Button(CVideoOutPane::kNext)->IsVisible());
    EXPECT_TRUE(Button(CVideoOutPane::kPrevious)->IsVisible());
    Click(CVideoOutPane::kNext);
    EXPECT_EQ(source.player->nexts, 1);

    struct LagCase {
        double lag;
        int32_t icon;
    };
    // The expected icons fit one step for each 0.2 of lag from 379 up. 0.79 is three whole steps,
    // 382, and 0.8 is four, 383. A negative lag stays at 379 and 5.0 stays at 383. The values 0.2
    // and 0.8 test the edges themselves.
    for (const LagCase& c : {LagCase{-0.1, 379}, {0.19, 379}, {0.2, 380}, {0.79, 382}, {0.8, 383}, {5.0, 383}}) {
        source.player->lag = c.lag;
        Tick(100);  // the one-second divider
        EXPECT_EQ(Button(CVideoOutPane::kDropFrames)->GetIcon(), c.icon) << c.lag;
    }
    // The icon follows IsPaused alone: `playing` stays 0 throughout, and the icon changes from 72
    // to 125 with this field.
    source.player->paused = 1;
    Tick(1);
    EXPECT_EQ(Button(CVideoOutPane::kPlayPause)->GetIcon(), 72);
    source.player->paused = 0;
    Tick(1);
    EXPECT_EQ(Button(CVideoOutPane::kPlayPause)->GetIcon(), 125);
    // Play/pause acts on what the player reports.
    Click(CVideoOutPane::kPlayPause);
    EXPECT_EQ(source.player->plays, 1);
    // The first click's Play set `playing` to 1 in the fake, so this click finds a playing player
    // and pauses it.
    Click(CVideoOutPane::kPlayPause);
    EXPECT_EQ(source.player->pauses, 1);
    // The volume element follows the player on the half-second divider.
    source.player->maximum = 400.0f;
    source.player->volume = 150.0f;
    // 50 ticks of 10 ms, just long enough for the half-second divider.
    Tick(50);
    EXPECT_FLOAT_EQ(pane->GetVolumeMeter()->GetMaximum(), 400.0f);
    EXPECT_FLOAT_EQ(pane->GetVolumeMeter()->GetValue(), 150.0f);
    // Keys go to the front player.
    CGrobKeyEvent key;
    key.key = ' ';
    EXPECT_TRUE(pane->OnKeyDown(key));
    EXPECT_EQ(source.player->keys, std::vector<uint32_t>{' '});

    pane->SetActive(2);
    Tick(1);
    for (int32_t control : transport) EXPECT_FALSE(Button(control)->IsVisible()) << "mode 2";
    EXPECT_FALSE(pane->GetTimeDisplay()->IsVisible());
    // Leaves mode 2 first, so that the controls hidden below are hidden because the player went
    // and not because of the mode.
    pane->SetActive(0);
    // The source is a local of the test and dies before TearDown destroys the pane, so the view
    // must let go of it here.
    pane->GetView()->RemoveSource(&source);
    Tick(1);
    for (int32_t control : transport) EXPECT_FALSE(Button(control)->IsVisible()) << "the player went";
}

TEST_F(VideoOutPaneTest, OutputWindowOnThePanesOwnMonitorFallsBackOnTheThreeSecondTick)
{
    UseScreens(kTwoScreens);
    pane->OnDisplayChange(32, CPointV(2000, 800));
    // The window is shown and its events are handled first, because the test depends on which
    // monitor it really stands on.
    Win_Show(wnd.GetWindow(), true);
    Pump(3);
    pane->GetOutputList()->SetCurSel(1);
    pane->OnOutputChanged();
    ASSERT_NE(pane->GetView()->GetOutputWindow(), nullptr);
    // Passes the three-second check once with the windows on different monitors, so the later
    // fallback can't be put down to the time alone.
    Tick(300);
    EXPECT_EQ(pane->GetOutputList()->GetCurSel(), 1) << "on another monitor it stays";
    // 1100 to 1740 lies within the second screen's 1000 to 2000, the screen the output window is
    // on. The size stays 640 x 480.
    ASSERT_TRUE(Win_SetWindowRect(wnd.GetWindow(), WinRect{1100, 40, 1740, 520}));
    Pump(3);
    // The condition already holds before the ticks, so the change of selection below comes from
    // the tick's check.
    ASSERT_TRUE(pane->GetView()->IsOutputOnOwnMonitor());
    Tick(300);
    EXPECT_EQ(pane->GetOutputList()->GetCurSel(), 0);
    EXPECT_EQ(pane->GetView()->GetOutputWindow(), nullptr);
}

TEST_F(VideoOutPaneTest, SnapshotsAreWrittenAsTheFilterAsksAndReadByFfprobe)
{
    std::vector<DriveMonFileEvent> events;
    DriveMon_TakeFileEvents(events);  // what earlier tests of the binary queued
    EXPECT_FALSE(pane->SaveSnapshot()) << "no front player";
    Source source;
    pane->GetView()->AddSource(&source, 2);
    FrameRef frame(MemMgr_GetVideoBuffer(CPointV(64, 48), kPixelRgb32));
    ASSERT_TRUE(frame);
    // Column goes into the low byte and row into the next: at most 63 * 4 = 252 and 47 * 5 = 235,
    // so neither overflows. Every pixel has its own value, and a flipped, shifted or cropped
    // picture shows up as wrong bytes.
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x)
            frame->FillRectOpaque(CRectV(x, y, x + 1, y + 1), uint32_t(x * 4) | uint32_t(y * 5) << 8 | 0x400000u);
    const std::vector<uint8_t> before(frame->GetPlane(0), frame->GetPlane(0) + frame->GetPlaneSize(0));
    // The view is given the plain pointer while `frame` keeps its own reference, so the test can
    // still read the pixels after the snapshots.
    pane->GetView()->SetFrame(&source, frame.get());
    source.player->playing = 1;

    // The third filter under a picture name: a BMP of the frame's pixels.
    dialogs.AnswerFile(ScriptedDialogHost::FileAnswer((dir / "shot.png").string(), 3));
    // The file name says .png but the answer picks filter 3. The filter decides, and the extension
    // is replaced, giving shot.bmp.
    EXPECT_TRUE(pane->SaveSnapshot());
    ASSERT_EQ(dialogs.files.size(), 1u);
    EXPECT_EQ(dialogs.files[0].title, "Save snapshot to:");
    EXPECT_EQ(source.player->pauses, 1) << "a playing player is paused";
    EXPECT_EQ(source.player->plays, 1) << "and played again";
    ASSERT_TRUE(fs::exists(dir / "shot.bmp"));
    EXPECT_FALSE(fs::exists(dir / "shot.png"));
    const std::string bmp = (dir / "shot.bmp").string();
    EXPECT_EQ(ToolOutput("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 '" + bmp + "'"),
              "bmp,64,48\n");
    const fs::path raw = dir / "shot.raw";
    ASSERT_TRUE(Ffmpeg("-i '" + bmp + "' -f rawvideo -pix_fmt bgra '" + raw.string() + "'"));
    const std::vector<uint8_t> decoded = ReadBytes(raw);
    // 64 x 48 pixels of four bytes make 12288; checking the size first keeps the loop below inside
    // the buffer.
    ASSERT_EQ(decoded.size(), size_t(64 * 48 * 4));
    int wrong = 0;
    for (int32_t y = 0; y < 48; ++y) {
        // ffmpeg's raw output has the top row first, while the frame may be stored bottom up. In
        // that case picture row 0 is memory row 47.
        const int32_t row = frame->IsTopDown() ? y : 47 - y;
        const uint8_t* ours = frame->GetPlane(0) + size_t(row) * size_t(frame->GetPitch(0));
        // Compares the three colour bytes and leaves out the fourth, which carries no colour.
        // Mismatches are counted so that a bad picture gives one failure and not thousands.
        for (int32_t x = 0; x < 64; ++x)
            for (int c = 0; c < 3; ++c) wrong += ours[4 * x + c] != decoded[size_t(y * 64 + x) * 4 + size_t(c)];
    }
    EXPECT_EQ(wrong, 0) << "the frame's pixels";
    EXPECT_EQ(std::vector<uint8_t>(frame->GetPlane(0), frame->GetPlane(0) + frame->GetPlaneSize(0)), before)
        << "the shared frame is left as it was";
    // The call replaces what `events` held, so each count below covers just the saves since the
    // previous call.
    DriveMon_TakeFileEvents(events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].path.ToUtf8(), bmp);
    EXPECT_EQ(events[0].code, 3);

    // The first filter: a JPEG.
    dialogs.AnswerFile(ScriptedDialogHost::FileAnswer((dir / "still.bmp").string(), 1));
    // Again the filter wins over the typed extension: still.bmp is written as still.jpg.
    EXPECT_TRUE(pane->SaveSnapshot());
    EXPECT_EQ(ToolOutput("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 '" +
                         (dir / "still.jpg").string() + "'"),
              "mjpeg,64,48\n");
    // Cancelled: nothing written, nothing told.
    dialogs.AnswerFile(std::nullopt);
    EXPECT_FALSE(pane->SaveSnapshot());
    DriveMon_TakeFileEvents(events);
    // This batch covers both the JPEG save and the cancelled one; the single event is the JPEG's.
    EXPECT_EQ(events.size(), 1u);

    // A player that handles the snapshot itself: no dialog, no file.
    source.player->handlesSnapshot = 1;
    // The dialog host keeps every request of the test, so the check is that the number doesn't
    // grow.
    const size_t asked = dialogs.files.size();
    EXPECT_TRUE(pane->SaveSnapshot());
    EXPECT_EQ(dialogs.files.size(), asked);
    DriveMon_TakeFileEvents(events);
    EXPECT_TRUE(events.empty());
    pane->GetView()->RemoveSource(&source);
}

TEST_F(VideoOutPaneTest, QualityPopupSetsThePlayersQualityAndKeepsItsSize)
{
    Source source;
    pane->GetView()->AddSource(&source, 2);
    Win_Show(wnd.GetWindow(), true);
    Pump(3);
    // Set before the popup opens, because the popup takes its size from the pane.
    pane->SetPopupSize(320, 90);
    Click(CVideoOutPane::kDropFrames);
    CVideoQualityPopup* popup = pane->GetQualityPopup();
    ASSERT_NE(popup, nullptr);
    Pump(3);
    EXPECT_FLOAT_EQ(popup->GetSlider().GetValue(), 40.0f) << "the player's quality";
    EXPECT_EQ(popup->GetLeftLabel().GetText().ToUtf8(), "Best Performance");
    EXPECT_EQ(popup->GetRightLabel().GetText().ToUtf8(), "Best Quality");
    WinRect outer;
    ASSERT_TRUE(popup->GetWindowRect(outer));
    EXPECT_EQ(outer.right - outer.left, 320);
    popup->GetSlider().SetValue(70.0f);
    // Moving the slider in code is followed by the notice a user's drag would give; this is the
    // step that carries 70 to the player.
    popup->OnCtrlChanged(&popup->GetSlider());
    EXPECT_EQ(source.player->quality, 70);

    // Makes the popup 400 x 120 as a user's drag would, so that the size kept on closing differs
    // from the 320 x 90 it opened with.
    ASSERT_TRUE(Win_SetWindowRect(popup->GetWindow(), WinRect{outer.left, outer.top, outer.left + 400, outer.top + 120}));
    Pump(3);
    // The popup closes on a tick that finds the focus elsewhere. It must really have the focus
    // first, and the events are pumped so that the change has arrived before the tick.
    Win_SetFocus(popup->GetWindow());
    Pump(3);
    Tick(1);
    ASSERT_NE(pane->GetQualityPopup(), nullptr) << "open while it has the focus";
    Win_SetFocus(wnd.GetWindow());
    Pump(3);
    Tick(1);
    EXPECT_EQ(pane->GetQualityPopup(), nullptr) << "closed once the focus left";
    EXPECT_EQ(Text(pane->GetPopupSize()), Text(CPointV(400, 120))) << "its size kept";
    // Both sides are below the smallest size, so they are raised to 200 and 50.
    pane->SetPopupSize(50, 10);
    EXPECT_EQ(Text(pane->GetPopupSize()), Text(CPointV(200, 50)));
    pane->GetView()->RemoveSource(&source);
}

// ---- on an X display of its own ----

namespace {

// The window's client area as the X server shows it, grabbed by ffmpeg into a PNG kept
// with the test output.
QImage Grab(WindowId window, int32_t width, int32_t height, const std::string& name)
{
    // The client area's corner in screen coordinates, which x11grab takes as an offset after the
    // display's name.
    WinPoint origin{0, 0};
    Win_ClientToScreen(window, origin);
    const fs::path out = fs::path(VELMOR_TEST_OUTPUT_DIR) / name;
    fs::create_directories(out.parent_path());
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : ":0";
    if (!Ffmpeg("-f x11grab -draw_mouse 0 -video_size " + std::to_string(width) + "x" + std::to_string(height) + " -i " +
                display + "+" + std::to_string(origin.x) + "," + std::to_string(origin.y) + " -frames:v 1 '" +
                out.string() + "'"))
        return QImage();
    // RGB32 gives four bytes a pixel, the layout Psnr relies on when it reads the scan lines as
    // QRgb. If the grab failed, a null image is returned and the caller has to check for it.
    return QImage(QString::fromStdString(out.string())).convertToFormat(QImage::Format_RGB32);
}

// Peak signal-to-noise ratio in decibels of the part `at` of the shot against packed RGB. A mean
// squared error of about 65 gives 10 * log10(65025 / 65) = 30. A reference of the wrong size gives
// 0, which fails any sensible limit; `at` must lie inside the shot.
double Psnr(const QImage& shot, const CRectV& at, const std::vector<uint8_t>& rgb)
{
    if (rgb.size() != size_t(at.Width()) * size_t(at.Height()) * 3) return 0.0;
    double sum = 0.0;
    for (int32_t y = 0; y < at.Height(); ++y) {
        // The shot moves four bytes a pixel and the reference three, so the two are stepped
        // separately.
        const auto* row = reinterpret_cast<const QRgb*>(shot.constScanLine(at.top + y)) + at.left;
        const uint8_t* ref = rgb.data() + size_t(y) * size_t(at.Width()) * 3;
        for (int32_t x = 0; x < at.Width(); ++x, ref += 3) {
            const int d[3] = {qRed(row[x]) - ref[0], qGreen(row[x]) - ref[1], qBlue(row[x]) - ref[2]};
            for (int v : d) sum += double(v * v);
        }
    }
    const double mse = sum / (double(at.Width()) * at.Height() * 3);
    // Equal pictures have no error to divide by, so they get a fixed high value.
    return mse <= 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace

// The pane with a simple player playing a clip, as the X server shows it: the strip, and
// in the view the clip's picture as ffmpeg decodes it, scaled to the picture rectangle.
TEST(VideoOutPaneOnX, APlayingClipShowsTheStripAndItsPicture)
{
    // The test runs in two processes. Without the variable this one is the parent: it starts the
    // same test by name on an X display of its own and passes if the child returns 0. The name
    // given below must therefore match this TEST.
    if (!std::getenv("VELMOR_X_CHILD")) {
        // The X platform's session-bus link keeps a buffer to the end: not ours to free.
        const fs::path suppressions = TestHome() / "lsan-x.supp";
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before the child starts.
        std::ofstream(suppressions) << "leak:libdbus-1.so\n";
        EXPECT_EQ(test::Xvfb_RunChild("VideoOutPaneOnX.APlayingClipShowsTheStripAndItsPicture", "1280x800x24",
                                      "LSAN_OPTIONS=suppressions='" + suppressions.string() + "'", true),
                  0)
            << "the child on its X display (see its output above)";
        return;
    }
    ScriptedDialogHost dialogs;
    fs::path cache;
    // An ASSERT inside the helper returns from the helper alone; this wrapper makes a failure
    // there end the test too.
    ASSERT_NO_FATAL_FAILURE(EngineTest_Start(&dialogs, "vopane-", cache));
    {
        // The block ends before EngineTest_Stop, so the player, the pane, the window and the
        // services are gone by then.
        ViewServices services;
        ASSERT_TRUE(services.started);
        ASSERT_EQ(DlgResParser_Init(services.resources), 1);
        ToolDir dir;
        const fs::path clip = dir / "clip.avi";
        // Four seconds at 25 frames a second, 100 pictures in all. Motion JPEG codes each picture
        // by itself, so a single one can be decoded later as the reference.
        ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc2=s=320x240:r=25:d=4 -f lavfi -i sine=f=440:d=4 -c:v mjpeg -q:v 2 "
                           "-pix_fmt yuvj420p -c:a pcm_s16le -shortest '" + clip.string() + "'"));

        CWndBase wnd(0, 0, CPointV(100, 100), 0, 0);
        wnd.CWndBaseKind(0, CRectV(100, 100, 740, 496), 0);
        ASSERT_TRUE(wnd.Create(false));
        // Ends the window even when an ASSERT leaves early. It is declared before the pane, so the
        // pane is destroyed first.
        struct Ender {
            CWndBase& wnd;
            ~Ender() { wnd.EndWindow(0); }
        } ender{wnd};
        auto pane = std::make_unique<CVideoOutPane>(&wnd.GetRoot());
        wnd.GetRoot().AnchorChild(pane.get(), CRectV(0, 0, 640, 396), CPointV(640, 396), CPointV(), 0, 0, 100, 100, 0);
        pane->SetPlacement(CRectV(0, 0, 640, 396));
        // Moves the test clock in steps of 10 ms and sleeps a little real time after each, since
        // the X server and other threads don't run on the test clock. settle(1000) makes 100
        // steps.
        auto settle = [&](int ms) {
            for (int i = 0; i < ms / 10; ++i) {
                SysTimer_TestStep(10);
                Pump();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        };
        Win_Show(wnd.GetWindow(), true);
        settle(400);
        // Places the pane again at the rectangle it already has, so that it is laid out once more
        // now that the window is up.
        pane->SetPlacement(pane->GetRect());

        auto* ctrl = new SimplePlayerCtrl(pane->GetView());
        // Closed before the pane and the services go, on every way out.
        struct Closer {
            SimplePlayerCtrl* ctrl;
            ~Closer()
            {
                // Closes the player while the controller is still held, and then gives up the
                // reference that came with `new`.
                ctrl->player.Close();
                ctrl->Release();
            }
        } closer{ctrl};
        ASSERT_EQ(ctrl->player.Open(CStr(clip.c_str())), 1);
        settle(1000);
        EXPECT_GT(ctrl->player.GetPosition(), 0.5) << "it plays";
        // The picture has to stand still from here on: its number is read, the window is grabbed
        // and the same picture is decoded, one after the other.
        ctrl->player.Pause();
        settle(300);
        FrameRef front(pane->GetView()->GetFrontFrame());
        ASSERT_TRUE(front);
        // Turns the start time into a picture number, at 25 a second: 1.04 s is picture 26.
        // Rounding keeps a time stored slightly low from giving 25.
        const int n = int(std::lround(front->GetStartTime() * 25.0));
        front.reset();
        // Keeping its aspect without stretch, the 320 x 240 picture stands at its own size in
        // the middle of the picture rectangle.
        const CRectV box = pane->GetView()->GetPictureRect();
        // The picture rectangle must hold the whole 320 x 240, or the picture would not stand at
        // its own size and the comparison would fail for the wrong reason.
        ASSERT_GE(box.Width(), 320);
        ASSERT_GE(box.Height(), 240);
        // Half the spare room goes to each side: a box 640 wide puts the picture 160 from its left
        // edge.
        const int32_t left = box.left + (box.Width() - 320) / 2, top = box.top + (box.Height() - 240) / 2;
        const CRectV picture(left, top, left + 320, top + 240);
        const QImage shot = Grab(wnd.GetWindow(), 640, 396, "video-out-pane.png");
        ASSERT_FALSE(shot.isNull());

        const fs::path reference = dir / "ref.rgb";
        // Picks picture n out of the clip and writes it as three bytes a pixel, the form Psnr
        // expects. The comma is escaped because a bare one would end the select filter.
        ASSERT_TRUE(Ffmpeg("-i '" + clip.string() + "' -vf \"select=eq(n\\," + std::to_string(n) + "),scale=" +
                           std::to_string(picture.Width()) + ":" + std::to_string(picture.Height()) +
                           "\" -frames:v 1 -pix_fmt rgb24 -f rawvideo '" + reference.string() + "'"));
        // The limit leaves room for small differences between the two ways from decoded video to
        // RGB, while a neighbouring or misplaced picture should fall short.
        EXPECT_GE(Psnr(shot, picture, ReadBytes(reference)), 30.0) << "picture " << n;
        // The strip: its colour between the elements, and the play icon's pixels on it.
        const uint32_t strip = GIDX_GetColour(81);
        // Left of the first button, which starts at x = 6, and half way down the 36-pixel strip,
        // so no element covers it.
        const QRgb at = shot.pixel(1, 18);
        // GIDX_GetColour has red in the low byte, while QRgb has it in the third; each channel is
        // taken out on its own, with a small tolerance.
        EXPECT_NEAR(qRed(at), int(strip & 0xFF), 8);
        EXPECT_NEAR(qGreen(at), int(strip >> 8 & 0xFF), 8);
        EXPECT_NEAR(qBlue(at), int(strip >> 16 & 0xFF), 8);
        const CRectV play = pane->GetButton(CVideoOutPane::kPlayPause)->GetRect();
        ASSERT_TRUE(pane->GetButton(CVideoOutPane::kPlayPause)->IsVisible());
        EXPECT_TRUE(pane->GetButton(CVideoOutPane::kDouble)->IsVisible());
        EXPECT_TRUE(pane->GetOutputList()->IsVisible());
        EXPECT_EQ(pane->GetButton(CVideoOutPane::kPlayPause)->GetIcon(), 72) << "paused";
        // The bare strip would give about one colour, so more than three within the button's
        // rectangle means something is drawn there.
        std::set<QRgb> colours;
        for (int32_t y = play.top; y < play.bottom; ++y)
            for (int32_t x = play.left; x < play.right; ++x) colours.insert(shot.pixel(x, y));
        EXPECT_GT(colours.size(), 3u) << "the icon is drawn";

    }
    EngineTest_Stop();
}

}  // namespace velmor
