// The preview strip of the browser's pages on the offscreen platform: its template
// layout, the player options menu with and without the drive monitor's options, the
// fader that sets the player's volume range, levels only for its own list's file, keys
// passed to the player, and the file-count badge. Tones are made by sox; ticks are stepped.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "BrowserUiEnv.h"
#include "PlainGrobHost.h"
#include "ToolRun.h"
#include "WaitFor.h"
#include "browser/BrowserPlayer.h"
#include "browser/DirView.h"
#include "browser/PreviewPane.h"
#include "browser/drivemon/DriveMon.h"
#include "foundation/BinArchive.h"
#include "foundation/SysTimer.h"
#include "media/FileTypes.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "platform/window/WinKeys.h"
#include "shell/GrobBadgeButton.h"
#include "toolkit/GrobButton.h"
#include "toolkit/PopupMenu.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

// "id" items, "*" checked, "~" greyed, "|" separators.
std::string Dump(const CPopupMenu& menu)
{
    std::string out;
    for (int32_t i = 0; i < menu.GetItemCount(); ++i) {
        MenuItemInfo info;
        Menu_GetItem(menu.GetHandle(), uint32_t(i), true, info);
        if (!out.empty()) out += ' ';
        if (info.flags & kMfSeparator) {
            out += '|';
            continue;
        }
        out += std::to_string(info.id);
        if (info.flags & kMfChecked) out += '*';
        if (info.flags & kMfGrayed) out += '~';
    }
    return out;
}

class PreviewPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(env.Start(&dialogs, "previewpane-"));
        home = env.home;
        host = std::make_unique<velmor::test::PlainGrobHost>(800, 600);
        player = new CBrowserPlayer(nullptr);
    }
    void TearDown() override
    {
        panes.clear();
        player->Close();
        views.clear();
        player->Release();
        host.reset();
        env.Stop();
    }

    fs::path Tone(const std::string& name, double seconds)
    {
        const fs::path path = home / "media" / name;
        EXPECT_TRUE(RunTool("sox -n -r 22050 -c 1 -b 16 '" + path.string() + "' synth " + std::to_string(seconds) +
                            " sine 440 vol 0.9 2>/dev/null"));
        return path;
    }
    CDirView& View(std::initializer_list<fs::path> files)
    {
        CDirViewOptions options;
        options.audioOnly = 1;
        options.audioOrVideo = 1;
        views.push_back(std::make_unique<CDirView>(&host->root, nullptr, options, player));
        CDirView& view = *views.back();
        view.SetPlacement(CRectV(0, 40, 800, 600));
        CGrowArray<CFilePathPtr> paths;
        for (const fs::path& f : files) paths.Add(CFilePathPtr(CStr(f.c_str())));
        view.AddPaths(paths);
        ThreadTickCtx ctx;
        for (int i = 0; i < 100000 && view.IsBusy(); ++i) {
            ctx.now = SysTimer_GetSeconds();
            view.TickWorker(ctx);
        }
        return view;
    }
    CPreviewPane& Pane(CDirView* view, bool monitoring)
    {
        panes.push_back(std::make_unique<CPreviewPane>(&host->root, player, view, view, monitoring));
        panes.back()->SetPlacement(CRectV(0, 0, 800, 40));
        return *panes.back();
    }
    static void Ticks(CGrob& grob, int count) { velmor::test::BrowserUi_Ticks(grob, count); }

    velmor::test::BrowserUiEnv env;
    ScriptedDialogHost dialogs;
    fs::path home;
    std::unique_ptr<velmor::test::PlainGrobHost> host;
    CBrowserPlayer* player = nullptr;
    std::vector<std::unique_ptr<CDirView>> views;
    std::vector<std::unique_ptr<CPreviewPane>> panes;
};

}  // namespace

// The elements sit where template 15298 puts them; widening the strip grows the meter and
// the view bar by half the growth each and keeps the badge at the right edge.
TEST_F(PreviewPaneTest, ElementsFollowTheTemplateAndItsAnchors)
{
    CDirView& view = View({});
    CPreviewPane& pane = Pane(&view, false);
    pane.SetPlacement(CRectV(0, 0, 600, 40));
    const CRectV meter = pane.GetMeter()->GetRect();
    const CRectV bar = pane.GetViewBar()->GetRect();
    const CRectV badge = pane.GetBadge()->GetRect();
    const CRectV stop = pane.GetStopButton()->GetRect();
    EXPECT_LT(stop.right, pane.GetOptionsButton()->GetRect().left + 1);
    EXPECT_LT(pane.GetOptionsButton()->GetRect().right, pane.GetTimeDisplay()->GetRect().left + 1);
    EXPECT_LT(meter.right, bar.left);
    EXPECT_LT(bar.right, badge.left);

    pane.SetPlacement(CRectV(0, 0, 800, 40));
    EXPECT_EQ(pane.GetStopButton()->GetRect().left, stop.left);
    EXPECT_EQ(pane.GetMeter()->GetRect().Width(), meter.Width() + 100);
    EXPECT_EQ(pane.GetViewBar()->GetRect().left, bar.left + 100);
    EXPECT_EQ(pane.GetViewBar()->GetRect().Width(), bar.Width() + 100);
    EXPECT_EQ(pane.GetBadge()->GetRect().left, badge.left + 200);
    EXPECT_EQ(pane.GetStopButton()->GetIcon(), CPreviewPane::kIconStop);
    EXPECT_EQ(pane.GetOptionsButton()->GetIcon(), CPreviewPane::kIconOptions);
}

// "Play Repeatedly" is greyed with its check kept while auto-play is off; the Explorer's
// variant adds the drive monitor's options, checked as the monitor has them.
TEST_F(PreviewPaneTest, OptionsMenuFollowsThePlayerAndTheDriveMonitor)
{
    DriveMon_SetMonitoring(true, false);
    CDirView& view = View({});
    CPreviewPane& scan = Pane(&view, false);
    CPreviewPane& explorer = Pane(nullptr, true);
    struct Case {
        CPreviewPane* pane;
        bool autoPlay;
        const char* expected;
    };
    const Case cases[] = {
        {&scan, true, "40247* 40248*"},
        {&scan, false, "40247 40248*~"},
        {&explorer, true, "40247* 40248* | 40251* 40253"},
    };
    for (const Case& c : cases) {
        player->SetAutoPlay(c.autoPlay);
        player->SetRepeat(1);
        CPopupMenu menu;
        c.pane->OptionsMenu(&menu, 0);
        EXPECT_EQ(Dump(menu), c.expected);
    }

    // Each command toggles its flag; the monitoring ones only where they are offered.
    player->SetAutoPlay(1);
    EXPECT_EQ(scan.OptionsMenu(nullptr, CPreviewPane::kCmdAutoPlay), 1);
    EXPECT_EQ(player->GetAutoPlay(), 0);
    EXPECT_EQ(scan.OptionsMenu(nullptr, CPreviewPane::kCmdRepeat), 1);
    EXPECT_EQ(player->GetRepeat(), 0);
    EXPECT_EQ(scan.OptionsMenu(nullptr, CPreviewPane::kCmdMonitorNetwork), 0);
    EXPECT_FALSE(DriveMon_GetMonitorNetwork());
    EXPECT_EQ(explorer.OptionsMenu(nullptr, CPreviewPane::kCmdMonitorNetwork), 1);
    EXPECT_TRUE(DriveMon_GetMonitorNetwork());
    EXPECT_EQ(explorer.OptionsMenu(nullptr, CPreviewPane::kCmdMonitorLocal), 1);
    EXPECT_FALSE(DriveMon_GetMonitorLocal());
    DriveMon_SetMonitoring(true, false);
}

// The fader sets the player's range: a value above the range end is stored as the end,
// and the meter reads both back.
TEST_F(PreviewPaneTest, FaderChangesGoIntoThePlayersRange)
{
    CDirView& view = View({});
    CPreviewPane& pane = Pane(&view, false);
    CGrobPowerMeter& meter = *pane.GetMeter();
    meter.SetMax(300.0f);
    meter.SetValueNotify(250.0f);
    EXPECT_FLOAT_EQ(player->GetMaxVolume(), 300.0f);
    EXPECT_FLOAT_EQ(player->GetVolume(), 250.0f);
    // The maximum lowered under the value, which the meter keeps: the player clips it.
    meter.SetMax(120.0f);
    pane.OnValueChanged(&meter);
    EXPECT_FLOAT_EQ(player->GetMaxVolume(), 120.0f);
    EXPECT_FLOAT_EQ(player->GetVolume(), 120.0f);
    EXPECT_FLOAT_EQ(meter.GetValue(), 120.0f);
    // Every second the meter follows a range changed elsewhere.
    player->SetVolume(80.0f, 400.0f);
    Ticks(pane, 100);
    EXPECT_FLOAT_EQ(meter.GetMaximum(), 400.0f);
    EXPECT_FLOAT_EQ(meter.GetValue(), 80.0f);
}

// Levels show only on the pane of the list the player plays from; the player is queried
// the same way; keys no element takes go to the player; the badge counts the view's files.
TEST_F(PreviewPaneTest, OnlyTheListPlayingShowsLevels)
{
    const fs::path a = Tone("a.wav", 20);
    const fs::path b = Tone("b.wav", 1);
    CDirView& playing = View({a});
    CDirView& other = View({b, Tone("c.wav", 1), Tone("d.wav", 1)});
    CPreviewPane& own = Pane(&playing, false);
    CPreviewPane& elsewhere = Pane(&other, false);

    player->PlayItem(&playing, playing.GetItem(0));
    ASSERT_TRUE(::test::WaitFor([&] {
        SysTimer_TestStep(50);
        player->Tick();
        return player->GetSimplePlayer().IsPlaying() != 0;
    }));
    ASSERT_TRUE(::test::WaitFor([&] {
        Ticks(own, 5);
        Ticks(elsewhere, 5);
        return own.GetMeter()->GetLevel(0) > 0;
    }));
    EXPECT_EQ(elsewhere.GetMeter()->GetLevel(0), 0);
    CBrowserPlayer* queried = own.QueryPlayer();
    EXPECT_EQ(queried, player);
    if (queried) queried->Release();
    EXPECT_EQ(elsewhere.QueryPlayer(), nullptr);

    CGrobKeyEvent space;
    space.key = int32_t(kVkSpace);
    EXPECT_TRUE(elsewhere.OnKeyDown(space));
    EXPECT_TRUE(player->IsPaused());

    // The stop button closes the player.
    own.OnButtonClick(own.GetStopButton());
    EXPECT_EQ(player->GetSource(), nullptr);

    Ticks(elsewhere, 100);
    EXPECT_EQ(elsewhere.GetBadge()->GetCount(), 3);
    EXPECT_TRUE(elsewhere.GetBadge()->IsVisible());
}

// The pane keeps its position display's state, inside a chunk of its own that a loader
// reads to its end.
TEST_F(PreviewPaneTest, SavedStateRoundTrips)
{
    CDirView& view = View({});
    CPreviewPane& saved = Pane(&view, false);
    const CPointV initial = saved.GetTimeDisplay()->GetSeekBarSize();
    ASSERT_NE(initial.x, 420);
    saved.GetTimeDisplay()->SetSeekBarSize(420, 60);
    CBinArchive out;
    out.OpenMemoryWrite(0);
    ASSERT_EQ(saved.Serialize(out), 1);
    out.WriteUInt(0x5E7714E1u);
    std::vector<uint8_t> bytes(out.GetBuffer(), out.GetBuffer() + out.GetLength());

    CPreviewPane& loaded = Pane(&view, false);
    EXPECT_EQ(loaded.GetTimeDisplay()->GetSeekBarSize().x, initial.x);
    CBinArchive in;
    in.OpenMemoryRead(bytes.data(), bytes.size());
    ASSERT_EQ(loaded.Serialize(in), 1);
    EXPECT_EQ(loaded.GetTimeDisplay()->GetSeekBarSize().x, 420);
    EXPECT_EQ(loaded.GetTimeDisplay()->GetSeekBarSize().y, 60);
    EXPECT_EQ(in.ReadUInt(), 0x5E7714E1u) << "the record is read to its end";
}
