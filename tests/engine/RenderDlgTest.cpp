// The render dialog on the offscreen window layer with the program's template 15269, a
// scripted save dialog and message boxes, and jobs held off the render chain until the
// test lets them run: titles, values, Enter and Escape, the low-disk pause, the end of a finished job,
// and the close's question over two dialogs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "ProgramDialogs.h"
#include "EngineTestEnv.h"
#include "TestHome.h"
#include "ToolRun.h"
#include "XvfbChild.h"
#include "browser/drivemon/DriveMon.h"
#include "engine/RenderFile.h"
#include "engine/RenderJobChain.h"
#include "engine/Timeline.h"
#include "engine/TimelineHooks.h"
#include "engine/renderdlg/RenderDlg.h"
#include "foundation/AppVersion.h"
#include "foundation/DaisyChain.h"
#include "foundation/SysTimer.h"
#include "media/FileTypes.h"
#include "mixdoc/SpecFactory.h"
#include "mixdoc/SpecLane.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "platform/resources/ResModule.h"
#include "platform/window/WinInject.h"
#include "platform/window/WinKeys.h"
#include "platform/window/WinMessages.h"
#include "platform/post/WindowPost.h"
#include "platform/window/WinQt.h"
#include "platform/window/Window.h"
#include "shell/settings/Registry.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobLabel.h"
#include "toolkit/GrobProgress.h"
#include "toolkit/MsgLoop.h"
#include "toolkit/WndText.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

uint64_t g_freeBytes = 0;
uint64_t FreeSpace(const CStr&) { return g_freeBytes; }

class RenderDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(EngineTest_Start(&dialogs, "rdcache-", cache));
        ASSERT_TRUE(RenderJobChain_Init());
        ASSERT_EQ(Registry_Start(GetAppVersion()), 1);
        ASSERT_NO_FATAL_FAILURE(velmor::test::ProgramDialogs_Start(VELMOR_WENDRA, &module));
        g_freeBytes = 0;
    }
    void TearDown() override
    {
        Release();
        DriveMon_SetFreeSpaceQuery(nullptr);
        // Dialogs a failed check left open end with their jobs before the chain goes.
        dialogs.AnswerMessage(kIdOk);
        RenderDlg_ConfirmAbortAll();
        DlgMgr_Kill();
        Pump();
        GIDX_Kill();
        DlgResParser_Kill();
        if (module) Res_FreeModule(module);
        WinSys_Stop();
        RenderJobChain_Kill();
        EngineTest_Stop();
    }

    static void Pump()
    {
        PostedMessage message;
        for (int i = 0; i < 1000 && WinMsg_Peek(message, true); ++i) WinMsg_Dispatch(message);
    }

    // Prepared jobs are queued on the chain; without it they do not step until Release
    // queues them on a new one.
    void Hold()
    {
        RenderJobChain_Kill();
        held = true;
    }
    void Release()
    {
        if (!held) return;
        held = false;
        ASSERT_TRUE(RenderJobChain_Init());
        for (CRenderDlg* dlg : RenderDlgList())
            if (dlg->GetJob()) RenderJobChain_Get()->AddJob(dlg->GetJob());
        RenderJobChain_Get()->WakeNow();
    }

    // A WAV tone, converted to a WAV chosen in the scripted save dialog.
    std::unique_ptr<CRenderDlg> Conversion(const std::string& name, bool& prepared)
    {
        const CStr tone = EngineTest_SoxTone(TestHome() / ("rd-" + name + ".wav"), 440.0, 2.0, 0.4);
        dialogs.AnswerFile(ScriptedDialogHost::FileAnswer{(TestHome() / ("rd-out-" + name)).string(), WavEntry()});
        return std::make_unique<CRenderDlg>(tone, 4, 0, prepared);
    }

    static void Click(CRenderDlg* dlg, CGrobButton* button)
    {
        const CPointV at = button->GetRect().CenterPoint();
        WinInject_Mouse(dlg->GetWindow(), WinMouseAction::Press, WinMouseButton::Left, at.x, at.y, 0);
        Pump();
        WinInject_Mouse(dlg->GetWindow(), WinMouseAction::Release, WinMouseButton::Left, at.x, at.y, 0);
        Pump();
    }

    // One key through MsgLoop_Run, which ends after it: 2 when the loop went on to its end
    // flag, 1 or another value when the key ended the loop itself.
    static int Key(CRenderDlg* dlg, uint32_t key)
    {
        const bool end = true;
        WinInject_Key(dlg->GetWindow(), key, true, 0);
        Post_Message(dlg->GetWindow(), 0x0400, 0, 0);  // a message of no meaning: the loop never waits
        const int result = MsgLoop_Run(&end);
        Pump();
        return result;
    }

    static int WavEntry()
    {
        for (int i = 0; i < 64; ++i)
            if (FileTypes_GetExtension(FileTypes_BuildExportFilterList(i, true, 0, false)).ToUtf8() == "wav")
                return i + 1;
        return 0;
    }

    ScriptedDialogHost dialogs;
    fs::path cache;
    ResModule* module = nullptr;
    bool held = false;
};

}  // namespace

TEST(RenderDlgTexts, TitlesAndFrameRates)
{
    const struct {
        float percent;
        bool minimised, conversion;
        const char* title;
    } titles[] = {
        {42.0f, true, false, "42%"},
        {42.0f, false, false, "Exporting Mix - 42%"},
        {42.0f, false, true, "Converting file - 42%"},
        {41.6f, true, true, "42%"},
        {100.0f, false, false, "Exporting Mix - 100%"},
    };
    for (const auto& t : titles)
        EXPECT_EQ(RenderDlg_FormatTitle(t.percent, t.minimised, t.conversion).ToUtf8(), t.title);
    const struct {
        float rate;
        const char* text;
    } rates[] = {{29.97f, "29.97"}, {25.0f, "25"}, {23.976f, "23.976"}, {30.0f, "30"}, {12.5f, "12.5"}};
    for (const auto& r : rates) EXPECT_EQ(RenderDlg_FormatFrameRate(r.rate).ToUtf8(), r.text);
}

TEST_F(RenderDlgTest, AConversionShowsItsValuesKeepsOnEnterAndCancelsOnEscape)
{
    bool prepared = false;
    std::unique_ptr<CRenderDlg> owned = Conversion("keys", prepared);
    ASSERT_TRUE(prepared);
    Hold();
    CRenderDlg* dlg = owned.release();
    ASSERT_TRUE(dlg->Create(false));
    Pump();
    ASSERT_EQ(RenderDlgList().size(), 1u);
    dlg->OnTick(false);
    EXPECT_EQ(Wnd_GetText(dlg->GetWindow()).ToUtf8(), "Converting file - 0%");
    EXPECT_EQ(dlg->GetFromValue()->GetText().ToUtf8(), "rd-keys.wav");
    EXPECT_EQ(dlg->GetToValue()->GetText().ToUtf8(), "rd-out-keys.wav");
    RenderOutputInfo info;
    dlg->GetJob()->GetOutputInfo(info);
    EXPECT_EQ(info.hasAudio, 1);
    EXPECT_EQ(dlg->GetAudioCodecValue()->GetText(), info.audioPresetName);
    // Audio only: the picture's values stay empty.
    EXPECT_TRUE(dlg->GetFrameSizeValue()->GetText().IsEmpty());
    EXPECT_TRUE(dlg->GetFrameRateValue()->GetText().IsEmpty());
    EXPECT_TRUE(dlg->GetVideoCodecValue()->GetText().IsEmpty());

    // A picture for a person to look at, after a few ticks of its own; the face shows more
    // than its background.
    for (int i = 0; i < 12; ++i) {
        SysTimer_TestStep(10);
        dlg->PumpMessages();
    }
    const fs::path png = TestHome() / "render-dialog.png";
    const QImage picture = WinQt_Widget(dlg->GetWindow())->grab().toImage();
    EXPECT_TRUE(picture.save(QString::fromStdString(png.string())));
    std::printf("render dialog: %s\n", png.c_str());
    int others = 0;
    for (int y = 0; y < picture.height(); y += 2)
        for (int x = 0; x < picture.width(); x += 2) others += picture.pixel(x, y) != picture.pixel(0, 0);
    EXPECT_GT(others, picture.width() * picture.height() / 400);

    // Minimised, the title is the bare percentage; restored, the full one again.
    WinInject_Minimize(dlg->GetWindow(), true);
    Pump();
    dlg->OnTick(false);
    EXPECT_EQ(Wnd_GetText(dlg->GetWindow()).ToUtf8(), "0%");
    WinInject_Minimize(dlg->GetWindow(), false);
    Pump();
    dlg->OnTick(false);
    EXPECT_EQ(Wnd_GetText(dlg->GetWindow()).ToUtf8(), "Converting file - 0%");

    // The keys through the program's message loop, which hands them to the dialog.
    EXPECT_EQ(Key(dlg, kVkReturn), 2);
    EXPECT_EQ(RenderDlgList().size(), 1u);
    EXPECT_EQ(Key(dlg, kVkEscape), 2);
    EXPECT_TRUE(RenderDlgList().empty());
    Release();
    CRenderDlg::DeleteEnded();
}

TEST_F(RenderDlgTest, ALowDrivePausesTheJobOnceAndAFinishedJobStillCloses)
{
    DriveMon_SetFreeSpaceQuery(&FreeSpace);
    bool prepared = false;
    CRenderDlg* dlg = Conversion("low", prepared).release();
    ASSERT_TRUE(prepared);
    Hold();
    ASSERT_TRUE(dlg->Create(false));
    Pump();

    // Paused by the user: no message when the drive runs low.
    g_freeBytes = 40000000;
    Click(dlg, dlg->GetPauseButton());
    EXPECT_TRUE(dlg->GetPauseButton()->IsDown());
    dlg->OnTick(true);
    EXPECT_TRUE(dlg->GetJob()->IsPaused());
    EXPECT_TRUE(dlg->GetProgress()->GetMessageLabel().GetText().IsEmpty());

    // Running, the drive runs low: paused, the button down, the message names file and drive.
    Click(dlg, dlg->GetPauseButton());
    EXPECT_FALSE(dlg->GetJob()->IsPaused());
    dlg->OnTick(true);
    EXPECT_TRUE(dlg->GetJob()->IsPaused());
    EXPECT_TRUE(dlg->GetPauseButton()->IsDown());
    const std::string message = dlg->GetProgress()->GetMessageLabel().GetText().ToUtf8();
    EXPECT_NE(message.find("Rendering of rd-out-low.wav has been paused because available space on drive "),
              std::string::npos)
        << message;
    EXPECT_NE(message.find(" is running low."), std::string::npos) << message;

    // Released: it runs to its end; the tick that finds it done closes the dialog even
    // with the drive still low, and both buttons are disabled first.
    Click(dlg, dlg->GetPauseButton());
    EXPECT_FALSE(dlg->GetJob()->IsPaused());
    EXPECT_TRUE(dlg->GetProgress()->GetMessageLabel().GetText().IsEmpty());
    Release();
    for (int i = 0; i < 20000 && !dlg->GetJob()->IsDone(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(dlg->GetJob()->IsDone());
    CGrobButton* pause = dlg->GetPauseButton();
    CGrobButton* cancel = dlg->GetCancelButton();
    dlg->OnTick(true);
    EXPECT_FALSE(pause->IsEnabled());
    EXPECT_FALSE(cancel->IsEnabled());
    Pump();
    EXPECT_TRUE(RenderDlgList().empty());
    EXPECT_EQ(ToolOutput("ffprobe -v error -of csv=p=0 -show_entries stream=codec_name,sample_rate '" +
                         (TestHome() / "rd-out-low.wav").string() + "'"),
              "pcm_s16le,44100\n");
    CRenderDlg::DeleteEnded();
}

TEST_F(RenderDlgTest, TheClosesQuestionEndsBothDialogsNewestFirstOrKeepsBoth)
{
    bool prepared = false;
    CRenderDlg* first = Conversion("one", prepared).release();
    ASSERT_TRUE(prepared);
    CRenderDlg* second = Conversion("two", prepared).release();
    ASSERT_TRUE(prepared);
    Hold();
    ASSERT_TRUE(first->Create(false));
    ASSERT_TRUE(second->Create(false));
    Pump();
    ASSERT_EQ(RenderDlgList().size(), 2u);

    dialogs.AnswerMessage(kIdCancel);
    EXPECT_EQ(RenderDlg_ConfirmAbortAll(), 0);
    EXPECT_EQ(RenderDlgList().size(), 2u);
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_EQ(dialogs.messages.back().text,
              "One or more mixes are currently being rendered/exported to file. \r\n"
              "Click Ok to abort these renderings.");

    Release();
    dialogs.AnswerMessage(kIdOk);
    EXPECT_EQ(RenderDlg_ConfirmAbortAll(), 1);
    EXPECT_TRUE(RenderDlgList().empty());
    // Without dialogs nothing is asked.
    const size_t asked = dialogs.messages.size();
    EXPECT_EQ(RenderDlg_ConfirmAbortAll(), 1);
    EXPECT_EQ(dialogs.messages.size(), asked);
}

TEST_F(RenderDlgTest, ExportOpensTheDialogThroughTheTimelinesHook)
{
    // Long enough, and paused at once, that the job is still running at the first tick on
    // a loaded machine (a finished job closes its dialog there).
    const CStr tone = EngineTest_SoxTone(TestHome() / "rd-mix.wav", 440.0, 30.0, 0.4);
    CTimeline* mix = SpecPool_NewDocument<CTimeline>(kSpecDocMix, false, 320, 240, false, nullptr, nullptr, nullptr);
    ASSERT_NE(mix, nullptr);
    CSpecLane* lane = mix->AddLane(kSpecLaneAudio);
    lane->SetStretchMode(0);
    ASSERT_NE(lane->AddItem(kSpecMediaAudio, tone, 0.0, 0.0, 30.0, 0.0), nullptr);
    Timeline_SetRenderDialogHook(&RenderDlg_ShowForMix);
    dialogs.AnswerFile(ScriptedDialogHost::FileAnswer{(TestHome() / "rd-mix-out").string(), WavEntry()});
    EXPECT_EQ(mix->ShowRenderDialog(0, -1.0), 1);
    ASSERT_EQ(RenderDlgList().size(), 1u);
    CRenderDlg* dlg = RenderDlgList().front();
    dlg->SetPaused(true);
    dlg->OnTick(false);
    EXPECT_EQ(Wnd_GetText(dlg->GetWindow()).ToUtf8().rfind("Exporting Mix - ", 0), 0u);
    EXPECT_EQ(dlg->GetFromValue()->GetText().ToUtf8().rfind("Mix - ", 0), 0u);
    // A cancelled save dialog opens nothing.
    dialogs.AnswerFile(std::nullopt);
    EXPECT_EQ(mix->ShowRenderDialog(0, -1.0), 0);
    EXPECT_EQ(RenderDlgList().size(), 1u);
    dialogs.AnswerMessage(kIdOk);
    EXPECT_EQ(RenderDlg_ConfirmAbortAll(), 1);
    Timeline_SetRenderDialogHook(nullptr);
    mix->Release();
}

// On an X display of its own with a window manager: the title the dialog sets is the one
// the X window carries, as xprop reads it.
TEST_F(RenderDlgTest, UnderXvfbXpropReadsTheTitleFromTheXWindow)
{
    if (!std::getenv("VELMOR_X_CHILD")) {
        const fs::path suppressions = TestHome() / "lsan-x-rd.supp";
        std::ofstream(suppressions) << "leak:libdbus-1.so\n";
        EXPECT_EQ(test::Xvfb_RunChild("RenderDlgTest.UnderXvfbXpropReadsTheTitleFromTheXWindow", "1280x800x24",
                                      "LSAN_OPTIONS=suppressions='" + suppressions.string() + "'", true),
                  0)
            << "the child on its X display (see its output above)";
        return;
    }
    bool prepared = false;
    CRenderDlg* dlg = Conversion("x", prepared).release();
    ASSERT_TRUE(prepared);
    Hold();
    ASSERT_TRUE(dlg->Create(false));
    Pump();
    const std::string id = std::to_string(WinQt_Widget(dlg->GetWindow())->winId());
    // The window manager takes its time over a minimise: ticks go on until X has the title.
    const auto title = [&](const std::string& expected) {
        std::string text;
        for (int i = 0; i < 150; ++i) {
            Pump();
            dlg->OnTick(false);
            text = ToolOutput("xprop -id " + id + " _NET_WM_NAME 2>&1");
            if (text == "_NET_WM_NAME(UTF8_STRING) = \"" + expected + "\"\n") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return text;
    };
    EXPECT_EQ(title("Converting file - 0%"), "_NET_WM_NAME(UTF8_STRING) = \"Converting file - 0%\"\n");
    WinInject_Minimize(dlg->GetWindow(), true);
    EXPECT_EQ(title("0%"), "_NET_WM_NAME(UTF8_STRING) = \"0%\"\n");
    WinInject_Minimize(dlg->GetWindow(), false);
    EXPECT_EQ(title("Converting file - 0%"), "_NET_WM_NAME(UTF8_STRING) = \"Converting file - 0%\"\n");
    Release();
    dialogs.AnswerMessage(kIdOk);
    EXPECT_EQ(RenderDlg_ConfirmAbortAll(), 1);
}
