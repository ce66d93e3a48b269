// The main frame in a window of the layer: the default arrangement, the layout record
// stored and read back (old, cut and hostile records), files dropped on the frame, its
// ticks, keys and messages, and the drive monitor's volume notices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "ShellDialogFixture.h"
#include "XvfbChild.h"
#include "browser/drivemon/DriveMon.h"
#include "engine/AudioIO.h"
#include "engine/videoout/VideoOutPane.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "foundation/SysTimer.h"
#include "media/FileTypes.h"
#include "media/MemMgr.h"
#include "mixdoc/files/MixDocFiles.h"
#include "mixdoc/files/MixingWnd.h"
#include "platform/window/DeviceNotice.h"
#include "platform/window/WinDragDrop.h"
#include "platform/window/WinInject.h"
#include "platform/window/WinKeys.h"
#include "platform/window/WinMessages.h"
#include "shell/PromptPane.h"
#include "shell/appstart/MainApp.h"
#include "shell/appstart/MainFrame.h"
#include "shell/appstart/MainToolbar.h"
#include "shell/appstart/MenuBar.h"
#include "shell/appstart/PaneDock.h"
#include "shell/settings/SerializeCallback.h"
#include "timeline/TimelineWnd.h"
#include "toolkit/GrobTitleBar.h"
#include "toolkit/WndCore.h"

namespace velmor {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kOldVersion = 0x03320044;    // before the toolbar rows
constexpr uint32_t kPlainVersion = 0x03320045;  // toolbar rows, no chunk length

class MainFrameTest : public test::ShellDialogs, public WinProcedure {
protected:
    void SetUp() override
    {
        ShellDialogs::SetUp();
        setenv("VELMOR_AUDIO", "null", 1);
        SysTimer_SetTestMode(true, 9000000);
        ASSERT_TRUE(SysTimer_Init());
        MemMgr_Init();
        ASSERT_EQ(AudioIO_Init(), 1);
        ASSERT_EQ(FileTypes_Init(), 1);
        window = Win_Create(this, WinRect{0, 0, 1000, 700});
        ASSERT_NE(window, 0u);
    }
    void TearDown() override
    {
        app.reset();
        Win_Destroy(window);
        AudioIO_Term();
        MemMgr_Kill();
        SysTimer_Kill();
        SysTimer_SetTestMode(false);
        ShellDialogs::TearDown();
    }
    intptr_t WindowProc(WindowId, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        return app && app->OnMessage(message, wParam, lParam);
    }

    CMainFrame& Start()
    {
        app = std::make_unique<CMainApp>(window);
        app->CreateMainFrame();
        Frame().SetPlacement(CRectV(0, 0, 1000, 700));
        return Frame();
    }
    CMainFrame& Frame() { return *app->GetFrame(); }

    // The record as the application object stores it.
    Bytes Stored()
    {
        CBinArchive archive;
        archive.OpenMemoryWrite(0);
        app->SerializeLayout(archive);
        return Bytes(archive.GetBuffer(), archive.GetBuffer() + archive.GetLength());
    }
    // Loads the bytes into the running frame; the archive error code, or 0.
    int Load(const Bytes& bytes)
    {
        CBinArchive archive;
        archive.OpenMemoryRead(bytes.data(), bytes.size());
        try {
            app->SerializeLayout(archive);
        } catch (const CExcptFile& e) {
            return e.GetCode();
        }
        Frame().SetPlacement(CRectV(0, 0, 1000, 700));
        return 0;
    }

    ScriptedDialogHost& Boxes() { return dialogs; }

    WindowId window = 0;
    std::unique_ptr<CMainApp> app;
};

struct Placed {
    const char* what;
    CRectV rect;
};

std::vector<Placed> Layout(CMainFrame& f)
{
    std::vector<Placed> out{{"centre", f.GetCentreRect()}};
    static const struct {
        const char* what;
        int32_t kind;
    } kPanes[] = {{"Prompt", CMainFrame::kPrompt},
                  {"Media Browser", CMainFrame::kMediaBrowser},
                  {"Snipdeck", CMainFrame::kSnipdeck},
                  {"Video Output", CMainFrame::kVideoOutput}};
    for (const auto& pane : kPanes) out.push_back({pane.what, f.GetPane(pane.kind)->GetRect()});
    return out;
}

void ExpectLayout(CMainFrame& f, const std::vector<Placed>& expected)
{
    const std::vector<Placed> got = Layout(f);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const CRectV& a = got[i].rect;
        const CRectV& b = expected[i].rect;
        EXPECT_TRUE(a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom)
            << got[i].what << ": (" << a.left << ", " << a.top << ", " << a.right << ", " << a.bottom << ")";
    }
}

const std::vector<Placed> kDefault1000x700 = {
    {"centre", CRectV(200, 71, 850, 512)},       {"Prompt", CRectV(853, 71, 1000, 512)},
    {"Media Browser", CRectV(0, 71, 197, 512)},  {"Snipdeck", CRectV(0, 515, 696, 700)},
    {"Video Output", CRectV(698, 515, 1000, 700)},
};

// The writer of a hand-made record: the fields the frame reads, in its order.
class CRecord {
public:
    explicit CRecord(uint32_t version)
    {
        Int(int32_t(kChunkMagic()));
        Int(int32_t(version));
        if (version >= kPlainVersion) {
            Int(1);  // toolbar visible
            Int(0);  // auto-hide
        }
        bytes.insert(bytes.end(), kWndPlacementSize, 0);  // an empty placement leaves the window
    }
    static uint32_t kChunkMagic()
    {
        CBinArchive archive;
        archive.OpenMemoryWrite(0);
        CArchiveChunk chunk(archive);
        chunk.End();
        uint32_t magic;
        std::memcpy(&magic, archive.GetBuffer(), 4);
        return magic;
    }
    CRecord& Int(int32_t v) { return Raw(&v, 4); }
    CRecord& Float(float v) { return Raw(&v, 4); }
    // One dock: fraction, entries {kind, visible}, then the stored fractions.
    CRecord& Dock(float fraction, std::vector<std::pair<int32_t, int32_t>> entries, std::vector<float> shares)
    {
        Float(fraction);
        Int(int32_t(entries.size()));
        for (auto [kind, visible] : entries) Int(kind).Int(visible);
        for (float share : shares) Float(share);
        return *this;
    }
    CRecord& Append(const Bytes& more)
    {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    Bytes bytes;

private:
    CRecord& Raw(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
        return *this;
    }
};

// The contents' own states and the custom colours, as a fresh frame stores them: the
// tail of a stored default record after its dock rows.
Bytes ContentsOf(const Bytes& stored)
{
    const size_t header = 16 + 8 + kWndPlacementSize;
    const size_t docks = 8 + 20 + 32 + 20;
    return Bytes(stored.begin() + std::ptrdiff_t(header + docks), stored.end());
}

}  // namespace

TEST_F(MainFrameTest, TheDefaultArrangementOfA1000By700ClientArea)
{
    CMainFrame& f = Start();
    App_Set(app.get());
    EXPECT_EQ(App_GetPromptPane(), f.GetPromptPane());
    EXPECT_EQ(App_GetPromptPane(), CPromptPane::Get());
    App_Set(nullptr);
    // A first start shows an empty mix.
    EXPECT_EQ(f.GetMixingWnd()->GetTabs().GetCount(), 1);
    ExpectLayout(f, kDefault1000x700);
    EXPECT_FALSE(f.GetDock(CPaneDock::kTop)->IsVisible());
    EXPECT_EQ(f.GetMenuBar()->GetRect().bottom, 24);
    EXPECT_EQ(f.GetToolbar()->GetRect().bottom, 71);
    // Without the toolbar the bands start right below the menu bar.
    f.ShowToolbar(false);
    EXPECT_EQ(f.GetCentreRect().top, 24);
    EXPECT_EQ(f.GetPane(CMainFrame::kPrompt)->GetRect().top, 24);
    EXPECT_FALSE(f.GetToolbar()->IsVisible());
    // Hiding the only pane of a dock gives its room to the Mixing Window.
    f.ShowToolbar(true);
    f.GetPane(CMainFrame::kPrompt)->SetVisible(false);
    f.SetPlacement(f.GetRect());
    EXPECT_EQ(f.GetCentreRect().right, 1000);
    EXPECT_FALSE(f.GetDock(CPaneDock::kRight)->IsVisible());
}

TEST_F(MainFrameTest, ThreePanesShareTheDockWithTwoPixelSplittersAndTheLastIsStretched)
{
    CMainFrame& f = Start();
    CPaneDock& left = *f.GetDock(CPaneDock::kLeft);
    left.AddPane(f.GetPane(CMainFrame::kPrompt));
    left.AddPane(f.GetPane(CMainFrame::kVideoOutput));
    ASSERT_EQ(left.GetPaneCount(), 3);
    EXPECT_FLOAT_EQ(left.GetPaneFraction(2), 1.0f / 3);
    left.SetPaneFraction(0, 0.5f);
    left.SetPaneFraction(1, 0.25f);
    left.SetPaneFraction(2, 0.25f);
    // Usable extent 400: 407 - 3 splitters of 2 - 1.
    left.SetPlacement(CRectV(0, 0, 100, 407));
    EXPECT_EQ(left.GetPane(0)->GetRect().Height(), 200);
    EXPECT_EQ(left.GetPane(1)->GetRect().top, 202);
    EXPECT_EQ(left.GetPane(1)->GetRect().Height(), 100);
    EXPECT_EQ(left.GetPane(2)->GetRect().top, 304);
    EXPECT_EQ(left.GetPane(2)->GetRect().bottom, 407);
    EXPECT_EQ(left.GetPane(0)->GetRect().right, 97);  // the resize edge
    // Taking one out shares the length equally again and keeps the order.
    EXPECT_EQ(left.RemovePane(f.GetPane(CMainFrame::kPrompt)), 1);
    EXPECT_EQ(left.RemovePane(f.GetPane(CMainFrame::kPrompt)), 0);
    EXPECT_EQ(left.GetPane(1), f.GetPane(CMainFrame::kVideoOutput));
    EXPECT_FLOAT_EQ(left.GetPaneFraction(0), 0.5f);
    EXPECT_EQ(left.GetPane(2), nullptr);
}

TEST_F(MainFrameTest, TheLayoutRecordRoundTripsAndTheNextStartRestoresIt)
{
    CMainFrame& f = Start();
    // Prompt joins the bottom dock, the left dock grows, the toolbar auto-hides off screen.
    f.GetDock(CPaneDock::kRight)->RemovePane(f.GetPane(CMainFrame::kPrompt));
    f.GetDock(CPaneDock::kBottom)->AddPane(f.GetPane(CMainFrame::kPrompt));
    f.GetDock(CPaneDock::kBottom)->SetPaneFraction(2, 0.2f);
    f.GetDock(CPaneDock::kLeft)->SetFraction(0.25f);
    f.ShowToolbar(false);
    f.SetPlacement(CRectV(0, 0, 1000, 700));
    const std::vector<Placed> before = Layout(f);
    ASSERT_EQ(app->SaveLayout(), 1);
    app.reset();

    CMainFrame& again = Start();
    ExpectLayout(again, before);
    EXPECT_FALSE(again.IsToolbarVisible());
    EXPECT_EQ(again.GetDock(CPaneDock::kBottom)->GetPaneCount(), 3);
    EXPECT_FLOAT_EQ(again.GetDock(CPaneDock::kBottom)->GetPaneFraction(2), 0.2f);
    EXPECT_TRUE(Boxes().messages.empty());
}

TEST_F(MainFrameTest, HandWrittenRecordsOldHostileAndCut)
{
    Start();
    const Bytes contents = ContentsOf(Stored());

    // Before the toolbar rows: toolbar shown, auto-hide off; a pane of kind 9 is skipped
    // and its fraction read and dropped.
    Frame().ShowToolbar(false);
    CRecord old(kOldVersion);
    old.Dock(0.3f, {}, {})
        .Dock(0.15f, {{3, 1}, {9, 1}}, {0.4f, 0.6f})
        .Dock(0.3f, {{1, 1}, {4, 1}}, {0.7f, 0.3f})
        .Dock(0.2f, {{2, 1}}, {1.0f})
        .Append(contents);
    ASSERT_EQ(Load(old.bytes), 0);
    EXPECT_TRUE(Frame().IsToolbarVisible());
    EXPECT_FALSE(Frame().IsAutoHideToolbar());
    CPaneDock& right = *Frame().GetDock(CPaneDock::kRight);
    ASSERT_EQ(right.GetPaneCount(), 1);
    EXPECT_FLOAT_EQ(right.GetPaneFraction(0), 0.4f);
    ExpectLayout(Frame(), kDefault1000x700);

    // A fraction that is no number or beyond 1 takes the default; a kind named twice
    // stays where it was first placed, and the pane nobody placed goes home.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    CRecord hostile(kPlainVersion);
    hostile.Dock(nan, {}, {})
        .Dock(nan, {{3, 1}}, {nan})
        .Dock(7.5f, {{1, 1}, {4, 1}}, {0.7f, -3.0f})
        .Dock(0.2f, {{3, 1}, {1, 0}}, {0.5f, 0.5f})
        .Append(contents);
    ASSERT_EQ(Load(hostile.bytes), 0);
    EXPECT_FLOAT_EQ(right.GetFraction(), 0.15f);
    EXPECT_FLOAT_EQ(Frame().GetDock(CPaneDock::kBottom)->GetFraction(), 0.3f);
    EXPECT_FLOAT_EQ(Frame().GetDock(CPaneDock::kTop)->GetFraction(), 0.3f);
    EXPECT_EQ(right.GetPane(0), Frame().GetPane(CMainFrame::kPrompt));
    CPaneDock& left = *Frame().GetDock(CPaneDock::kLeft);
    ASSERT_EQ(left.GetPaneCount(), 1);
    EXPECT_EQ(left.GetPane(0), Frame().GetPane(CMainFrame::kMediaBrowser));
    for (int32_t kind = 1; kind <= 4; ++kind) {
        int32_t docks = 0;
        for (int32_t side = 0; side < 4; ++side)
            for (int32_t i = 0; i < Frame().GetDock(side)->GetPaneCount(); ++i)
                docks += Frame().GetDock(side)->GetPane(i) == Frame().GetPane(kind);
        EXPECT_EQ(docks, 1) << "kind " << kind;
    }

    // A pane count the record cannot hold is a cut record, not a size to trust.
    CRecord huge(kPlainVersion);
    huge.Dock(0.3f, {}, {}).Float(0.15f).Int(0x10000000);
    EXPECT_EQ(Load(huge.bytes), 7);
    CRecord negative(kPlainVersion);
    negative.Dock(0.3f, {}, {}).Float(0.15f).Int(-1);
    EXPECT_EQ(Load(negative.bytes), 7);
}

TEST_F(MainFrameTest, ACutRecordGivesTheDefaultArrangementAndOneMessage)
{
    Start();
    Bytes stored = Stored();
    app.reset();
    stored.resize(stored.size() / 2);
    struct Raw : CSerializeCallback {
        Bytes bytes;
        int Invoke(CBinArchive& archive) override
        {
            archive.WriteBytes(bytes.data(), bytes.size());
            return 1;
        }
    } raw;
    raw.bytes = stored;
    ASSERT_EQ(Registry_SaveObject(raw, CStr(u"VelmorPC")), 1);
    CMainFrame& f = Start();
    ExpectLayout(f, kDefault1000x700);
    ASSERT_EQ(Boxes().messages.size(), 1u);
    EXPECT_NE(Boxes().messages[0].text.find("VelmorPC"), std::string::npos) << Boxes().messages[0].text;
}

TEST_F(MainFrameTest, FilesDroppedOnTheFrameOpenInListOrderAndOtherDragsAreRefused)
{
    const std::filesystem::path folder = TestHome() / "dropped";
    std::filesystem::create_directories(folder);
    std::string uris;
    std::vector<std::string> names = {"b.vmq", "c.vmq", "a.vmq"};
    for (const std::string& name : names) {
        CTimelineWnd mix(nullptr);
        ASSERT_TRUE(MixDoc_Write(mix, CStr((folder / name).c_str()), kMixDocTypeMix));
        uris += "file://" + (folder / name).string() + "\r\n";
    }
    CMainFrame& f = Start();
    f.GetMixingWnd()->CloseAll(false);  // the first start's empty mix
    Win_Show(window, true);
    Pump();
    EXPECT_EQ(WinInject_Drag(window, WinDragAction::Enter, 500, 300, 0, "text/plain", "no files"), kDropEffectNone);
    WinInject_Drag(window, WinDragAction::Leave, 0, 0, 0);
    EXPECT_NE(WinInject_Drag(window, WinDragAction::Enter, 500, 300, 0, "text/uri-list", uris), kDropEffectNone);
    WinInject_Drag(window, WinDragAction::Drop, 500, 300, 0);
    Pump();
    CGrobTabs& tabs = f.GetMixingWnd()->GetTabs();
    ASSERT_EQ(tabs.GetCount(), 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(tabs.GetTabCaption(i).ToUtf8(), names[size_t(i)]);
}

TEST_F(MainFrameTest, TicksSetTheMenuModeTheCaptionAndDeliverVolumeNotices)
{
    CMainFrame& f = Start();
    struct Heard : CDriveMonListener {
        std::vector<std::pair<std::string, int32_t>> notices;
        void OnDriveMonEvent(const CDriveMonNotice& notice) override
        {
            notices.emplace_back(notice.item.GetText().ToUtf8(), notice.code);
        }
    } heard;
    DriveMon_AddListener(&heard);
    f.GetMixingWnd()->CloseAll(false);
    auto tickWith = [&](int32_t divider) {
        CGrobTickInfo tick;
        for (int32_t i = 0; i < 400 && !tick.HasFired(divider); ++i) tick.Advance(0.0, CPointV(), CPointV());
        f.OnTick(tick);
    };
    tickWith(kTickDiv25);
    EXPECT_EQ(f.GetMenuBar()->GetMode(), 1);  // no document
    EXPECT_TRUE(f.GetToolbar()->IsButtonEnabled(40058));
    EXPECT_FALSE(f.GetToolbar()->IsButtonEnabled(40000));
    f.GetMixingWnd()->NewMix(true);
    tickWith(kTickDiv25);
    EXPECT_EQ(f.GetMenuBar()->GetMode(), 2);
    f.GetMixingWnd()->OpenWebPage(CStr(u"https://example.org/"));
    tickWith(kTickDiv25);
    EXPECT_EQ(f.GetMenuBar()->GetMode(), 3);
    tickWith(kTickDiv100);
    // The new mix plays into the pane's view: the caption names it.
    EXPECT_EQ(f.GetPane(CMainFrame::kVideoOutput)->GetCaption().ToUtf8().rfind("Video Output :: Mix ", 0), 0u)
        << f.GetPane(CMainFrame::kVideoOutput)->GetCaption().ToUtf8();

    // A volume notice reaches the drive monitor only while the frame exists, and joins
    // the drive list at the next one-second tick. The root file system stands in for
    // the arriving volume: it is mounted wherever the test runs.
    DriveMon_RemoveDrive(CStr(u"/"));
    heard.notices.clear();
    DevVolumeRecord record;
    record.mountPoint = u"/";
    Win_SendMessage(window, kMsgDeviceChange, kDevEventArrival, reinterpret_cast<intptr_t>(&record));
    DevVolumeRecord other;
    other.deviceType = 3;
    other.mountPoint = u"/dev/port";
    Win_SendMessage(window, kMsgDeviceChange, kDevEventRemoved, reinterpret_cast<intptr_t>(&other));
    tickWith(kTickDiv5);
    EXPECT_TRUE(heard.notices.empty());
    tickWith(kTickDiv100);
    EXPECT_EQ(heard.notices, (std::vector<std::pair<std::string, int32_t>>{{"/", kDriveMonDriveAdded}}));
    app.reset();
    app = std::make_unique<CMainApp>(window);  // no frame yet
    record.mountPoint = u"/dev";
    Win_SendMessage(window, kMsgDeviceChange, kDevEventArrival, reinterpret_cast<intptr_t>(&record));
    EXPECT_EQ(DriveMon_DispatchEvents(true), 0);
    EXPECT_EQ(DriveMon_FindDrive(CStr(u"/dev")), nullptr);
    DriveMon_RemoveListener(&heard);
    DriveMon_RemoveDrive(CStr(u"/"));
}

TEST_F(MainFrameTest, F6ActsOnlyInTestModeAndTheTutorialMessageAnswersOneWithoutAPrompt)
{
    CMainFrame& f = Start();
    CGrobKeyEvent f6;
    f6.key = int32_t(kVkF1 + 5);
    EXPECT_FALSE(f.OnKeyDown(f6));
    EXPECT_TRUE(Boxes().messages.empty());
    // No prompt under the cursor: nothing opens and the message answers 1.
    const int32_t tabs = f.GetMixingWnd()->GetTabs().GetCount();
    EXPECT_TRUE(app->OnMessage(CMainApp::kMsgOpenTutorial, 0, 0));
    EXPECT_EQ(f.GetMixingWnd()->GetTabs().GetCount(), tabs);
}

TEST_F(MainFrameTest, AltF4PostsTheCloseOfTheMainWindow)
{
    Start();
    Win_Show(window, true);
    Pump();
    WinInject_Key(window, kVkMenu, true, kKeyStateAlt);
    WinInject_Key(window, kVkF1 + 3, true, kKeyStateAlt);
    PostedMessage message;
    bool closing = false;
    for (int i = 0; i < 200 && WinMsg_Peek(message, true); ++i) {
        closing |= message.message == kMsgClose && message.window == window;
        if (message.message != kMsgClose) WinMsg_Dispatch(message);
    }
    WinInject_Key(window, kVkF1 + 3, false, kKeyStateAlt);
    WinInject_Key(window, kVkMenu, false, 0);
    EXPECT_TRUE(closing);
}

}  // namespace velmor

namespace velmor {

TEST_F(MainFrameTest, TheFullScreenNoticeTogglesAnElementOverTheFrameAndSavingKeepsTheNormalArrangement)
{
    CMainFrame& f = Start();
    CGrobTitleBar* prompt = f.GetPane(CMainFrame::kPrompt);
    CPaneDock* right = f.GetDock(CPaneDock::kRight);
    right->OnChildNotify(prompt, CGrobTitleBar::kCmdFullScreen, 0);  // the title bar's button
    ASSERT_EQ(f.GetFullScreenState(), 1);
    EXPECT_EQ(prompt->GetParent(), &f);
    const CRectV whole = f.GetRect();
    EXPECT_EQ(prompt->GetRect().Width(), whole.Width());
    EXPECT_EQ(prompt->GetRect().Height(), whole.Height());
    EXPECT_FALSE(f.GetMenuBar()->IsVisible());
    EXPECT_FALSE(f.GetMixingWnd()->IsVisible());
    // The Mixing Window's own notice while a pane is shown leaves full screen.
    f.OnChildNotify(f.GetMixingWnd(), kMixNotifyMaximise, 0);
    EXPECT_EQ(f.GetFullScreenState(), 0);
    f.SetPlacement(CRectV(0, 0, 1000, 700));
    ExpectLayout(f, kDefault1000x700);
    EXPECT_EQ(prompt->GetParent(), right);
    // Switching between elements, then saving: the record holds the docks, not the
    // full-screen element.
    f.ToggleFullScreen(f.GetMixingWnd());
    f.ToggleFullScreen(prompt);
    EXPECT_EQ(f.GetFullScreenElement(), prompt);
    EXPECT_EQ(f.GetMixingWnd()->GetParent(), &f);
    ASSERT_EQ(app->SaveLayout(), 1);
    EXPECT_EQ(f.GetFullScreenState(), 0);
    app.reset();
    CMainFrame& again = Start();
    ExpectLayout(again, kDefault1000x700);
    EXPECT_TRUE(again.GetMenuBar()->IsVisible());
}

}  // namespace velmor

#include "platform/window/devices/DeviceNotices.h"

namespace velmor {

TEST(DeviceNotices, MountTableChangesBecomeArrivalsThenRemovalsWithRecordsThatStay)
{
    const std::vector<MountChange> changes =
        DeviceNotices_Diff({"/", "/media/old", "/home"}, {"/", "/home", "/media/stick", "/mnt/né"});
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].mountPoint, "/media/stick");
    EXPECT_TRUE(changes[0].arrival);
    EXPECT_EQ(changes[1].mountPoint, "/mnt/né");
    EXPECT_EQ(changes[2].mountPoint, "/media/old");
    EXPECT_FALSE(changes[2].arrival);
    EXPECT_TRUE(DeviceNotices_Diff({"/a"}, {"/a"}).empty());
    const DevVolumeRecord* record = DeviceNotices_Record("/mnt/né");
    EXPECT_EQ(record, DeviceNotices_Record("/mnt/né"));  // one per mount point, for the whole run
    EXPECT_EQ(record->deviceType, kDevTypeVolume);
    EXPECT_EQ(std::u16string(record->mountPoint), u"/mnt/né");
}

}  // namespace velmor

#include "platform/resources/ResModule.h"
#include "shell/skin/SkinGraphics.h"

namespace velmor {

TEST(MainFramePaneIcons, TheFourPaneHeaderIconsAreInTheResourceLibrary)
{
    ResModule* module = Res_LoadModule(VELMOR_WENDRA);
    ASSERT_NE(module, nullptr);
    GIDX_Init(module);
    for (int32_t icon : {180, 52, 150, 54}) EXPECT_NE(GIDX_LoadIcon(icon, CPointV(16, 16)), nullptr) << icon;
    GIDX_Kill();
    Res_FreeModule(module);
}

}  // namespace velmor

#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QImage>
#include <chrono>
#include <thread>

#include "ToolRun.h"
#include "platform/draw/DrawObjects.h"
#include "toolkit/GrobHost.h"

extern char** environ;

// On an X display Qt's platform plugin opens a D-Bus connection whose buffer libdbus
// keeps until exit; nothing of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace velmor {
namespace {

void PumpAll()
{
    PostedMessage message;
    for (int i = 0; i < 1000 && WinMsg_Peek(message, true); ++i) WinMsg_Dispatch(message);
}

// Run in a child process of the test binary, on the X display the parent started.
void ShowOnXAndCompare(WindowId window, CMainApp& app)
{
    ResModule* module = Res_LoadModule(VELMOR_WENDRA);
    ASSERT_NE(module, nullptr);
    GIDX_Init(module);
    app.CreateMainFrame();
    Win_Show(window, true);
    CMainFrame& frame = *app.GetFrame();
    for (int i = 0; i < 50; ++i) {
        PumpAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    WinRect client{};
    ASSERT_TRUE(Win_GetClientRect(window, client));
    frame.InvalidateAll();
    frame.PaintWindow();
    for (int i = 0; i < 30; ++i) {
        PumpAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    WinPoint origin{0, 0};
    ASSERT_TRUE(Win_ClientToScreen(window, origin));
    // Written in the run's own folder (parallel runs), then kept in the build folder.
    const std::string folder = std::string(VELMOR_TEST_OUTPUT_DIR);
    std::filesystem::create_directories(folder);
    const std::string buffer = (TestHome() / "main-frame-back-buffer.png").string();
    const std::string grab = (TestHome() / "main-frame-x11grab.png").string();
    // The window shows the composite: the back buffer with the sprites (the play cursor) on it.
    ASSERT_TRUE(DrawBitmap_SavePng(frame.GetHost()->composite->GetSelectedBitmap(), buffer));
    const int32_t width = client.right - client.left, height = client.bottom - client.top;
    ASSERT_TRUE(Ffmpeg("-f x11grab -draw_mouse 0 -video_size " + std::to_string(width) + "x" + std::to_string(height) + " -i " +
                       std::getenv("DISPLAY") + "+" + std::to_string(origin.x) + "," + std::to_string(origin.y) +
                       " -frames:v 1 " + grab));
    // The window shows the buffer's colour as stored (premultiplied; nothing painted is black).
    const DrawBitmap* painted = frame.GetHost()->composite->GetSelectedBitmap();
    const QImage shown(QString::fromStdString(grab));
    ASSERT_EQ(shown.width(), DrawBitmap_GetSize(painted).x);
    ASSERT_EQ(shown.height(), DrawBitmap_GetSize(painted).y);
    int64_t differing = 0;
    QPoint first(-1, -1);
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if ((DrawBitmap_GetPixel(painted, x, y) & 0xFFFFFF) != (shown.pixel(x, y) & 0xFFFFFF) && differing++ == 0)
                first = QPoint(x, y);
    EXPECT_EQ(differing, 0) << "first at " << first.x() << ", " << first.y() << "; pictures: " << grab;
    for (const std::string& picture : {buffer, grab}) {
        const std::filesystem::path kept = folder + "/" + std::filesystem::path(picture).filename().string();
        std::filesystem::copy_file(picture, kept.string() + "." + std::to_string(getpid()) + ".part", std::filesystem::copy_options::overwrite_existing);
        std::filesystem::rename(kept.string() + "." + std::to_string(getpid()) + ".part", kept);
        std::printf("main frame on X: %s\n", kept.c_str());
    }
    app.GetFrame()->DestroyPanes();
    GIDX_Kill();
    Res_FreeModule(module);
}

}  // namespace

TEST_F(MainFrameTest, OnARealXDisplayTheWindowShowsTheFramesBackBuffer)
{
    if (std::getenv("VELMOR_X_CHILD")) {
        app = std::make_unique<CMainApp>(window);
        ShowOnXAndCompare(window, *app);
        return;
    }
    const int result = test::Xvfb_RunChild("MainFrameTest.OnARealXDisplayTheWindowShowsTheFramesBackBuffer");
    EXPECT_EQ(result, 0) << "the frame on the X display (see the child's output above)";
}

}  // namespace velmor

#include "platform/input/KeyState.h"

namespace velmor {

TEST_F(MainFrameTest, InTheDefaultStateAStoredLayoutIsIgnoredAndAnEmptyMixIsOpen)
{
    CMainFrame& f = Start();
    f.GetDock(CPaneDock::kLeft)->SetFraction(0.4f);
    f.GetMixingWnd()->CloseAll(false);
    ASSERT_EQ(app->SaveLayout(), 1);
    app.reset();
    // The next start, the same version again, with F8 held and the question answered Yes.
    ASSERT_EQ(Registry_Start(GetAppVersion()), 1);
    KeyState_Set(kVkF8, true);
    dialogs.AnswerMessage(kIdYes);
    const bool started = Registry_Start(GetAppVersion()) == 1;
    KeyState_Set(kVkF8, false);
    ASSERT_TRUE(started);
    ASSERT_TRUE(Registry_IsDefaultState());
    const size_t asked = dialogs.messages.size();
    CMainFrame& fresh = Start();
    ExpectLayout(fresh, kDefault1000x700);
    ASSERT_EQ(fresh.GetMixingWnd()->GetTabs().GetCount(), 1);
    EXPECT_FALSE(fresh.GetMixingWnd()->GetMixWindow(0)->IsModified());
    EXPECT_EQ(dialogs.messages.size(), asked);  // no load message
}

}  // namespace velmor

#include "engine/Timeline.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "shell/CloseGuards.h"
#include "shell/DdeServer.h"

namespace velmor {

TEST_F(MainFrameTest, TheFrameConnectsTheMixingWindowsCloseGuardAndTheQueuedOpenRequests)
{
    CMainFrame& f = Start();
    CMixingWnd& mixing = *f.GetMixingWnd();
    {
        CTimeline* doc = mixing.GetMixWindow(0)->GetDocument();
        CSpecLock lock(kSpecLockBoth, doc);
        doc->AddLane(kSpecLaneAudio);
    }
    dialogs.AnswerMessage(kIdCancel);  // "save changes?" cancelled: the program stays
    EXPECT_FALSE(App_MayClose());
    EXPECT_EQ(mixing.GetTabs().GetCount(), 1);
    EXPECT_FALSE(f.CanClose(true));
    ASSERT_EQ(dialogs.messages.size(), 2u);

    // A request queued before the frame existed opens now, through the frame.
    const std::filesystem::path path = TestHome() / "queued.vmq";
    {
        CTimelineWnd saved(nullptr);
        ASSERT_TRUE(MixDoc_Write(saved, CStr(path.c_str()), kMixDocTypeMix));
    }
    CDdeServer dde(CStr(u"VelmorPC"), 0);
    DdeServer_Set(&dde);
    const CStr wide(path.c_str());
    dde.QueuePath(std::u16string(wide.GetString(), size_t(wide.GetLength())));
    EXPECT_EQ(App_OpenQueuedFiles(), 1);
    DdeServer_Set(nullptr);
    EXPECT_EQ(mixing.GetTabs().GetCount(), 2);
    EXPECT_EQ(mixing.GetTabs().GetTabCaption(1).ToUtf8(), "queued.vmq");
    // Without a frame nothing guards and nothing opens.
    mixing.CloseAll(false);
    app.reset();
    EXPECT_TRUE(App_MayClose());
}

}  // namespace velmor
