// The recording window over the capture tests' virtual devices: the tone PCM (an ALSA
// file PCM) and, on an X display of the test's own, that display grabbed as a camera.
// Takes are judged by sox and ffprobe, the preview by its picture, the window by a PNG.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "CaptureTone.h"
#include "EngineTestEnv.h"
#include "TestHome.h"
#include "ToolRun.h"
#include "XvfbChild.h"
#include "browser/drivemon/DriveMon.h"
#include "engine/CaptureDevice.h"
#include "engine/DXGraphics.h"
#include "engine/VideoView.h"
#include "engine/display/Display.h"
#include "engine/recorddlg/RecordDlg.h"
#include "export/EncoderMgr.h"
#include "foundation/AppVersion.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/SysTimer.h"
#include "media/VideoBuffer.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "platform/post/WindowPost.h"
#include "platform/resources/ResModule.h"
#include "platform/window/DeviceNotice.h"
#include "platform/window/WinMessages.h"
#include "platform/window/WinQt.h"
#include "platform/window/Window.h"
#include "shell/settings/Registry.h"
#include "shell/skin/SkinGraphics.h"
#include "timeline/meters/GrobPowerMeter.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobAngleDial.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobComboBox.h"
#include "toolkit/GrobEvents.h"
#include "toolkit/GrobLabel.h"
#include "toolkit/MsgLoop.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

uint64_t g_freeBytes = 0;
uint64_t FreeSpace(const CStr&) { return g_freeBytes; }

std::string Utf8(const CStr& s) { return s.ToUtf8(); }

class RecordDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::CaptureTone_ConfigDir();
        savedHome = std::getenv("VELMOR_HOME");
        std::string folder = savedHome + "/record.XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        setenv("VELMOR_HOME", folder.c_str(), 1);
        out = fs::path(folder) / "takes";
        fs::create_directories(out);
        ASSERT_NO_FATAL_FAILURE(EngineTest_Start(&dialogs, "reccache-", cache));
        ASSERT_EQ(Registry_Start(GetAppVersion()), 1);
        ASSERT_TRUE(WinSys_Start());
        ASSERT_TRUE(DlgMgr_Init("VelmorPC"));
        module = Res_LoadModule(VELMOR_WENDRA);
        ASSERT_NE(module, nullptr);
        DlgResParser_Kill();
        ASSERT_EQ(DlgResParser_Init(module), 1);
        GIDX_Init(module);
        DXGraphics_Init();
        Display_Init();
    }
    void TearDown() override
    {
        if (CRecordDlg* dlg = RecordDlg_Get()) dlg->EndWindow(0);
        Pump();
        RecordDlg_FreeClosed();
        DriveMon_SetFreeSpaceQuery(nullptr);
        DXGraphics_Term();
        DlgMgr_Kill();
        Pump();
        GIDX_Kill();
        DlgResParser_Kill();
        if (module) Res_FreeModule(module);
        WinSys_Stop();
        EngineTest_Stop();
        setenv("VELMOR_HOME", savedHome.c_str(), 1);
    }

    static void Pump()
    {
        PostedMessage message;
        for (int i = 0; i < 1000 && WinMsg_Peek(message, true); ++i) WinMsg_Dispatch(message);
        QCoreApplication::processEvents();
    }

    CRecordDlg* Open()
    {
        EXPECT_TRUE(RecordDlg_Show(0));
        CRecordDlg* dlg = RecordDlg_Get();
        if (dlg) dlg->SetOutput(CStr(out.c_str()), CStr(u"Take 1"), false);
        return dlg;
    }

    // The window with the tone PCM chosen as the sound input, its graph built.
    CRecordDlg* OpenWithTone()
    {
        CRecordDlg* dlg = Open();
        if (!dlg) return nullptr;
        const int32_t tone = dlg->GetAudioList()->FindString(CStr(test::kToneName));
        EXPECT_GT(tone, 0);
        dlg->GetAudioList()->SetCurSel(tone);
        dlg->OnComboChange(dlg->GetAudioList());
        return dlg;
    }

    // Ticks of the window's timer (10 ms each on the test clock, with real time between
    // them so that the devices deliver) until done says so or the ticks run out.
    template <class Done>
    void TickUntil(CRecordDlg* dlg, int maxTicks, Done done)
    {
        for (int i = 0; i < maxTicks && !done(); ++i) {
            tick.Advance(double(i) * 0.01, CPointV(), CPointV());
            dlg->OnTick(tick.HasFired(kTickDiv300));
            SysTimer_TestStep(10);
            dlg->PumpMessages();
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    static std::string Title(CRecordDlg* dlg) { return WinQt_Widget(dlg->GetWindow())->windowTitle().toStdString(); }

    ScriptedDialogHost dialogs;
    fs::path cache, out;
    std::string savedHome;
    ResModule* module = nullptr;
    CGrobTickInfo tick;
};

// The record as the window stores it, written field by field.
std::vector<uint8_t> MakeRecord(WinRect rect, float value, float maximum, const char* folder, const char* take,
                                int32_t audio, int32_t video)
{
    CBinArchive ar;
    ar.OpenMemoryWrite(0);
    CArchiveChunk chunk(ar);
    for (int32_t v : {rect.left, rect.top, rect.right, rect.bottom}) ar.WriteInt(v);
    ar.WriteFloat(value);
    ar.WriteFloat(maximum);
    CCaptureDevice none(0, 0);
    none.Serialize(ar);
    CCaptureDevice noneVideo(0, 1);
    noneVideo.Serialize(ar);
    ar.WriteString(CStr(folder));
    ar.WriteString(CStr(take));
    ar.WriteInt(audio);
    ar.WriteInt(video);
    chunk.End();
    return std::vector<uint8_t>(ar.GetBuffer(), ar.GetBuffer() + ar.GetLength());
}

}  // namespace

TEST(RecordDlgTexts, TakeNamesSizesAndPanTips)
{
    ToolDir dir;
    const fs::path folder = (dir / "x").parent_path();
    for (const char* name : {"Interview 001.wav", "Interview 002.wav", "Take [1] 001.wav", "Clip 001.mp4", "x.txt"})
        std::ofstream(dir / name) << "x";
    struct Case {
        const char* take;
        const char* next;
    } cases[] = {
        {"Interview 7", "Interview 003"},
        {"Demo", "Demo 001"},
        {"Take [1]", "Take [1] 002"},      // "[" is no wildcard: the file is found
        {"Clip 12", "Clip 002"},           // any extension counts
        {"Folder/Interview", "Interview 003"},  // the file title only
        {"Take 1", "Take 001"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8(RecordDlg_NextTakeName(CStr(folder.c_str()), CStr(c.take))), c.next) << c.take;

    EXPECT_EQ(Utf8(RecordDlg_FormatSize(1234567)), "1.234 MB");
    EXPECT_EQ(Utf8(RecordDlg_FormatSize(0)), "0.000 MB");
    EXPECT_EQ(Utf8(RecordDlg_FormatSize(2000999999)), "2000.999 MB");
    EXPECT_EQ(Utf8(CRecordDlg::GetPanTip(-30.0f)), "Pan: 30% Left");
    EXPECT_EQ(Utf8(CRecordDlg::GetPanTip(0.0f)), "Pan: Balanced");
    EXPECT_EQ(Utf8(CRecordDlg::GetPanTip(45.0f)), "Pan: 45% Right");
}

// The tone PCM only (no display named): an audio-only take, its title, labels and file;
// the name-chosen flag keeps a name once.
TEST_F(RecordDlgTest, AnAudioTakeOfTheToneIsANumberedWavThatSoxMeasures)
{
    unsetenv("VELMOR_CAPTURE_X11");
    CRecordDlg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    ASSERT_GE(dlg->GetAudioList()->GetCount(), 2);
    EXPECT_EQ(Utf8(dlg->GetAudioList()->GetItemText(0)), "No Audio Recording");
    EXPECT_EQ(Utf8(dlg->GetVideoList()->GetItemText(0)), "No Video Recording");
    EXPECT_EQ(dlg->GetVideoList()->GetCount(), 1) << "no camera, no display";
    const int32_t tone = dlg->GetAudioList()->FindString(CStr(test::kToneName));
    ASSERT_GT(tone, 0);
    dlg->GetAudioList()->SetCurSel(tone);
    dlg->OnComboChange(dlg->GetAudioList());
    ASSERT_TRUE(dlg->IsGraphRunning());
    EXPECT_TRUE(dlg->IsAudioActive());
    EXPECT_FALSE(dlg->IsVideoActive());
    EXPECT_EQ(Utf8(dlg->GetDurationLabel()->GetText()), "00:00:000");
    EXPECT_EQ(Title(dlg), "Record  {}");
    EXPECT_TRUE(dlg->GetButton(kRecRecord)->IsEnabled());
    EXPECT_FALSE(dlg->GetButton(kRecStop)->IsEnabled());
    EXPECT_FALSE(dlg->GetButton(kRecVideoFormat)->IsEnabled());

    // The meter follows the monitor graph's second instance of the input.
    TickUntil(dlg, 300, [&] { return dlg->GetMeter()->GetLevel(0) > 0; });
    EXPECT_GT(dlg->GetMeter()->GetLevel(0), 0) << "the meter moves";

    dlg->StartRecording();
    ASSERT_TRUE(dlg->IsRecording()) << (dialogs.messages.empty() ? "" : dialogs.messages.back().text);
    EXPECT_EQ(Title(dlg), "Record  {Take 001}");
    EXPECT_FALSE(dlg->GetButton(kRecRecord)->IsEnabled());
    EXPECT_TRUE(dlg->GetButton(kRecStop)->IsEnabled());
    TickUntil(dlg, 3000, [&] { return dlg->GetWriter()->GetWrittenDuration() >= 1.5; });
    EXPECT_NE(Utf8(dlg->GetDurationLabel()->GetText()), "00:00:000");
    EXPECT_NE(Utf8(dlg->GetSizeLabel()->GetText()).find(" MB"), std::string::npos);
    const fs::path take(Utf8(dlg->GetOutputPath()));
    dlg->StopRecording();
    EXPECT_FALSE(dlg->IsRecording());
    EXPECT_TRUE(dlg->IsGraphRunning()) << "the preview goes on";
    EXPECT_EQ(Utf8(dlg->GetDurationLabel()->GetText()), "");
    EXPECT_EQ(Utf8(dlg->GetSizeLabel()->GetText()), "");
    EXPECT_EQ(Title(dlg), "Record  {}");
    EXPECT_EQ(take.parent_path(), out);
    EXPECT_EQ(take.stem(), "Take 001");
    const test::ToneStat stat = test::CaptureTone_Stat(take);
    EXPECT_GE(stat.seconds, 1.4) << stat.text;
    EXPECT_NEAR(stat.frequency, 1000.0, 30.0) << stat.text;
    EXPECT_NEAR(stat.maximum, test::kToneAmplitude, 0.02) << stat.text;

    // The next take is numbered on; a chosen name is kept once.
    dlg->NextTakeName();
    EXPECT_EQ(Utf8(dlg->GetTakeName()), "Take 002");
    dlg->SetOutput(CStr(out.c_str()), CStr(u"Take 001"), true);
    dlg->NextTakeName();
    EXPECT_EQ(Utf8(dlg->GetTakeName()), "Take 001");
    dlg->NextTakeName();
    EXPECT_EQ(Utf8(dlg->GetTakeName()), "Take 002");
}

// Low space on the output's drive ends the take on the 300th tick, with the message,
// and keeps what was written.
TEST_F(RecordDlgTest, LowDiskSpaceStopsTheTakeOnTheThreeHundredthTick)
{
    unsetenv("VELMOR_CAPTURE_X11");
    CRecordDlg* dlg = OpenWithTone();
    ASSERT_NE(dlg, nullptr);
    g_freeBytes = 40000000;
    DriveMon_SetFreeSpaceQuery(&FreeSpace);
    dlg->StartRecording();
    ASSERT_TRUE(dlg->IsRecording());
    const fs::path take(Utf8(dlg->GetOutputPath()));
    int ticks = 0;
    TickUntil(dlg, 400, [&] { return !dlg->IsRecording() || (++ticks, false); });
    // The check runs on the tick the 300-tick divider fires: once within 300 ticks.
    EXPECT_GE(ticks, 1);
    EXPECT_LE(ticks, 300) << "stopped within one period of the divider";
    EXPECT_FALSE(dlg->IsRecording());
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_EQ(dialogs.messages.back().text, "The recording session has been stopped as disk space is running low");
    EXPECT_TRUE(fs::exists(take));
    EXPECT_GT(test::CaptureTone_Stat(take).seconds, 0.0);
}

// A take file that cannot be made is refused before the graph stops: when the program
// itself uses it, the warning gives the application's reason for the path asked about,
// else it says the file may be in use elsewhere. The file picker offered then is cancelled.
TEST_F(RecordDlgTest, ATakeFileThatCannotBeMadeIsRefusedWithTheProgramsReason)
{
    unsetenv("VELMOR_CAPTURE_X11");
    CRecordDlg* dlg = OpenWithTone();
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(dlg->IsGraphRunning());

    // No file can be made in a folder that does not exist, whatever the extension.
    const std::string folder = (out / "gone").string();
    static std::string asked;
    static const char kInUse[] = "The file:   \r\n\r\n%s       \r\n\r\ncannot be used as it is currently %s.";
    static const char kInvalid[] =
        "The file: \r\n\r\n%s        \r\n\r\ndoes not appear to be valid or cannot be opened. \r\n\r\nThe file "
        "might be in use elsewhere on your computer.";
    const RecordDlgInUseHook inUse = [](CStr& reason, const CStr& path) {
        asked = path.ToUtf8();
        reason = u"playing in the Media Browser";
        return 1;
    };
    const RecordDlgInUseHook notInUse = [](CStr&, const CStr& path) {
        asked = path.ToUtf8();
        return 0;
    };
    for (RecordDlgInUseHook hook : {inUse, notInUse, RecordDlgInUseHook(nullptr)}) {
        asked.clear();
        RecordDlg_SetMediaInUseHook(hook);
        dlg->SetOutput(CStr(folder.c_str()), CStr(u"Take 001"), true);
        const size_t shown = dialogs.messages.size();
        dlg->StartRecording();
        ASSERT_FALSE(dlg->IsRecording());
        EXPECT_TRUE(dlg->IsGraphRunning()) << "the preview goes on";
        ASSERT_EQ(dialogs.messages.size(), shown + 1);
        const std::string& text = dialogs.messages.back().text;
        if (!hook) {
            EXPECT_TRUE(asked.empty());
            EXPECT_EQ(text.rfind("The file: \r\n\r\n" + folder + "/Take 001.", 0), 0u) << text;
            continue;
        }
        EXPECT_EQ(asked.rfind(folder + "/Take 001.", 0), 0u) << asked;
        char expected[1024];
        if (hook == inUse) std::snprintf(expected, sizeof expected, kInUse, asked.c_str(), "playing in the Media Browser");
        else std::snprintf(expected, sizeof expected, kInvalid, asked.c_str());
        EXPECT_EQ(text, expected);
    }
    RecordDlg_SetMediaInUseHook(nullptr);
}

// The record "Recording module 3": stored on close and loaded on open; a stored fader
// maximum of 5000 loads as 2000, a damaged rectangle leaves the window where it was.
TEST_F(RecordDlgTest, TheSettingsRecordRoundTripsAndADamagedRectangleIsRefused)
{
    unsetenv("VELMOR_CAPTURE_X11");
    CRecordDlg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    WinRect own{};  // the template's size, without a record
    ASSERT_TRUE(dlg->GetWindowRect(own));
    dlg->GetMeter()->SetMax(400.0f);
    dlg->GetMeter()->SetValue(150.0f);
    dlg->SetOutput(CStr(out.c_str()), CStr(u"Interview 7"), false);
    dlg->EndWindow(0);
    Pump();
    EXPECT_EQ(RecordDlg_Get(), nullptr);
    std::vector<uint8_t> stored;
    ASSERT_TRUE(Registry_ReadBlob(CStr(u"Recording module 3"), stored));

    dlg = Open();
    ASSERT_NE(dlg, nullptr);
    EXPECT_FLOAT_EQ(dlg->GetMeter()->GetMaximum(), 400.0f);
    EXPECT_FLOAT_EQ(dlg->GetMeter()->GetValue(), 150.0f);
    dlg->EndWindow(0);
    Pump();

    // Hand-made records: the maximum is held to 2000, and the value to it.
    ASSERT_EQ(Registry_WriteBlob(CStr(u"Recording module 3"),
                                 MakeRecord({100, 100, 700, 600}, 3000.0f, 5000.0f, out.c_str(), "Demo", 0, 0)),
              1);
    ASSERT_TRUE(RecordDlg_Show(0));
    dlg = RecordDlg_Get();
    EXPECT_FLOAT_EQ(dlg->GetMeter()->GetMaximum(), 2000.0f);
    EXPECT_FLOAT_EQ(dlg->GetMeter()->GetValue(), 2000.0f);
    EXPECT_EQ(Utf8(dlg->GetTakeName()), "Demo");
    EXPECT_EQ(dlg->GetAudioList()->GetCurSel(), 0) << "the stored choice: no sound input";
    WinRect placed{};
    ASSERT_TRUE(dlg->GetWindowRect(placed));
    EXPECT_NEAR(placed.right - placed.left, 600, 8);
    EXPECT_NEAR(placed.bottom - placed.top, 500, 8);
    dlg->EndWindow(0);
    Pump();

    // Inverted, empty and enormous rectangles leave the window at its own size.
    for (const WinRect& bad : {WinRect{500, 500, 100, 100}, WinRect{0, 0, 0, 0}, WinRect{0, 0, 2000000000, 2000000000}}) {
        ASSERT_EQ(Registry_WriteBlob(CStr(u"Recording module 3"),
                                     MakeRecord(bad, 100.0f, 200.0f, out.c_str(), "Demo", 0, 0)),
                  1);
        ASSERT_TRUE(RecordDlg_Show(0));
        WinRect r{};
        ASSERT_TRUE(RecordDlg_Get()->GetWindowRect(r));
        EXPECT_EQ(r.right - r.left, own.right - own.left) << bad.right;
        EXPECT_EQ(r.bottom - r.top, own.bottom - own.top) << bad.right;
        RecordDlg_Get()->EndWindow(0);
        Pump();
    }
}

// On an X display of its own: the display as the camera beside the tone, the preview
// shows the test window's colour and the meter moves; a video-only take is an MP4 of
// the display's size at the writer's rate; the display taken away mid-take keeps the
// file and the graph goes on with the sound input.
TEST_F(RecordDlgTest, OnAnXDisplayTheDialogPreviewsRecordsVideoAndSurvivesTheCameraGoing)
{
    if (!std::getenv("VELMOR_X_CHILD")) {
        const fs::path suppressions = TestHome() / "lsan-x-rec.supp";
        std::ofstream(suppressions) << "leak:libdbus-1.so\n";
        EXPECT_EQ(test::Xvfb_RunChild("RecordDlgTest.OnAnXDisplayTheDialogPreviewsRecordsVideoAndSurvivesTheCameraGoing",
                                      "640x480x24", "LSAN_OPTIONS=suppressions='" + suppressions.string() + "'", true),
                  0)
            << "the child on its X display (see its output above)";
        return;
    }
    QWidget backdrop;
    backdrop.setStyleSheet("background-color: #3070c0;");
    backdrop.setAutoFillBackground(true);
    backdrop.setGeometry(0, 0, 640, 480);
    backdrop.show();
    for (int i = 0; i < 30; ++i) {
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    setenv("VELMOR_CAPTURE_X11", std::getenv("DISPLAY"), 1);
    CRecordDlg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    WinRect at{};
    ASSERT_TRUE(dlg->GetWindowRect(at));
    // The dialog away from the middle of the screen, where the preview's sample is read.
    Win_SetWindowRect(dlg->GetWindow(), WinRect{640 - (at.right - at.left), 0, 640, at.bottom - at.top});
    const int32_t tone = dlg->GetAudioList()->FindString(CStr(test::kToneName));
    ASSERT_GT(tone, 0);
    dlg->GetAudioList()->SetCurSel(tone);
    dlg->OnComboChange(dlg->GetAudioList());
    ASSERT_TRUE(dlg->IsGraphRunning());
    ASSERT_TRUE(dlg->IsAudioActive());
    ASSERT_TRUE(dlg->IsVideoActive()) << "the display is the first camera, chosen at first";
    EXPECT_TRUE(dlg->GetButton(kRecVideoFormat)->IsEnabled());

    // Preview and meter.
    CVideoBuffer* shown = nullptr;
    TickUntil(dlg, 500, [&] {
        if (!shown) shown = dlg->GetPreview()->GetFrontFrame();
        return shown && dlg->GetMeter()->GetLevel(0) > 0;
    });
    EXPECT_GT(dlg->GetMeter()->GetLevel(0), 0) << "the meter moves";
    ASSERT_NE(shown, nullptr) << "the preview shows a picture";
    {
        const uint8_t* p = shown->GetPlane(0) + int64_t(240) * shown->GetPitch(0) + 100 * 3;  // B, G, R
        EXPECT_NEAR(p[2], 0x30, 12);
        EXPECT_NEAR(p[1], 0x70, 12);
        EXPECT_NEAR(p[0], 0xC0, 12);
        shown->Release();
    }
    {
        // The window as the screen shows it (the preview is presented outside the widgets).
        fs::create_directories(VELMOR_TEST_OUTPUT_DIR);
        const fs::path png = fs::path(VELMOR_TEST_OUTPUT_DIR) / "record-dialog.png";
        WinRect client{};
        ASSERT_TRUE(Win_GetClientRect(dlg->GetWindow(), client));
        WinPoint origin{0, 0};
        ASSERT_TRUE(Win_ClientToScreen(dlg->GetWindow(), origin));
        TickUntil(dlg, 30, [] { return false; });
        ASSERT_TRUE(Ffmpeg("-f x11grab -draw_mouse 0 -video_size " + std::to_string(client.right) + "x" + std::to_string(client.bottom) +
                           " -i '" + std::getenv("DISPLAY") + "+" + std::to_string(origin.x) + "," +
                           std::to_string(origin.y) + "' -frames:v 1 '" + png.string() + "'"));
        std::printf("%s\n", png.c_str());
        const QImage picture(QString::fromStdString(png.string()));
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.width(), client.right);
        // The preview's pixels carry the backdrop's blue, inside the preview's place.
        const CRectV view = dlg->GetPreview()->GetRect();
        int blue = 0;
        for (int y = view.top; y < view.bottom && y < picture.height(); ++y)
            for (int x = view.left; x < view.right && x < picture.width(); ++x) {
                const QRgb c = picture.pixel(x, y);
                blue += std::abs(qRed(c) - 0x30) < 16 && std::abs(qGreen(c) - 0x70) < 16 && std::abs(qBlue(c) - 0xC0) < 16;
            }
        EXPECT_GT(blue, 1000) << "the preview in the window";
    }

    // A video-only take.
    dlg->GetAudioList()->SetCurSel(0);
    dlg->OnComboChange(dlg->GetAudioList());
    ASSERT_TRUE(dlg->IsGraphRunning());
    ASSERT_FALSE(dlg->IsAudioActive());
    dlg->StartRecording();
    ASSERT_TRUE(dlg->IsRecording()) << (dialogs.messages.empty() ? "" : dialogs.messages.back().text);
    TickUntil(dlg, 600, [&] { return dlg->GetWriter()->GetWrittenDuration() >= 1.5; });
    // Paused and resumed, the take goes on where it stopped: its times do not begin
    // again (which would leave the file without pictures until they caught up).
    CGrobButton* pause = dlg->GetButton(kRecPause);
    pause->SetChecked(true);
    dlg->OnButtonClick(pause);
    const double atPause = dlg->GetWriter()->GetWrittenDuration();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pause->SetChecked(false);
    dlg->OnButtonClick(pause);
    TickUntil(dlg, 60, [&] { return dlg->GetWriter()->GetWrittenDuration() >= atPause + 0.3; });
    EXPECT_GE(dlg->GetWriter()->GetWrittenDuration(), atPause + 0.3) << "pictures go on after the pause";
    TickUntil(dlg, 600, [&] { return dlg->GetWriter()->GetWrittenDuration() >= 2.5; });
    const fs::path video(Utf8(dlg->GetOutputPath()));
    dlg->StopRecording();
    const std::string probe = ToolOutput("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                         "stream=width,height,nb_read_frames -show_entries format=duration -of "
                                         "default=nw=1 '" + video.string() + "'");
    EXPECT_NE(probe.find("width=640"), std::string::npos) << probe;
    EXPECT_NE(probe.find("height=480"), std::string::npos) << probe;
    const double duration = std::atof(probe.c_str() + probe.find("duration=") + 9);
    const int frames = std::atoi(probe.c_str() + probe.find("nb_read_frames=") + 15);
    EXPECT_GE(duration, 2.4) << probe;
    EXPECT_NEAR(frames, duration * 30.0, 2.0) << probe;

    // Both devices, then the display goes while recording.
    dlg->GetAudioList()->SetCurSel(tone);
    dlg->OnComboChange(dlg->GetAudioList());
    ASSERT_TRUE(dlg->IsVideoActive() && dlg->IsAudioActive());
    dlg->StartRecording();
    ASSERT_TRUE(dlg->IsRecording());
    TickUntil(dlg, 600, [&] { return dlg->GetWriter()->GetWrittenDuration() >= 1.0; });
    const fs::path both(Utf8(dlg->GetOutputPath()));
    unsetenv("VELMOR_CAPTURE_X11");
    Post_Message(dlg->GetWindow(), kMsgDeviceChange, kDevEventNodesChanged, 0);
    Pump();
    EXPECT_FALSE(dlg->IsRecording());
    EXPECT_TRUE(dlg->IsGraphRunning()) << "rebuilt with the sound input";
    EXPECT_TRUE(dlg->IsAudioActive());
    EXPECT_FALSE(dlg->IsVideoActive());
    EXPECT_EQ(dlg->GetVideoList()->GetCount(), 1);
    EXPECT_EQ(dlg->GetVideoList()->GetCurSel(), 0);
    EXPECT_FALSE(dlg->GetButton(kRecVideoProps)->IsEnabled());
    const std::string kept = ToolOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + both.string() + "'");
    EXPECT_GE(std::atof(kept.c_str()), 0.8) << "the take written so far is kept: " << kept;
}
