// The capture devices' format and filter pages in the page host: the format page's list
// and Apply, the camera settings page's sliders and Apply (over a table of settings, as
// no camera is here), and on an X display of its own the program's connection showing a
// grabbed display's pages modally, driven by the pointer and keys.
#include <gtest/gtest.h>

#include <QImage>
#include <atomic>
#include <fstream>
#include <functional>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <thread>

#include "ShellDialogFixture.h"
#include "ToolRun.h"
#include "XvfbChild.h"
#include "engine/CaptureDevice.h"
#include "engine/CaptureFilter.h"
#include "engine/CapturePages.h"
#include "platform/window/WinControls.h"
#include "platform/window/WinMessages.h"
#include "shell/PropPageDlg.h"
#include "shell/appstart/AppStart.h"
#include "toolkit/WndText.h"

namespace velmor {
namespace {

class CapturePages : public test::ShellDialogs {
protected:
    static void Tick(const CPropPageDlg& dlg) { WinMsg_Dispatch(PostedMessage{dlg.GetWindow(), kMsgTimer, kNativeTimerId, 0}); }
    static std::u16string ComboText(WindowId combo, int index)
    {
        std::u16string text(size_t(Win_SendMessage(combo, kCbGetLbTextLen, uintptr_t(index), 0)) + 1, u'\0');
        Win_SendMessage(combo, kCbGetLbText, uintptr_t(index), reinterpret_cast<intptr_t>(text.data()));
        text.resize(text.size() - 1);
        return text;
    }
};

// A provider over one page made by the test, as the device's provider makes them.
template <class Page>
struct OnePage final : IPropPageProvider {
    std::function<std::unique_ptr<IPropPage>()> make;
    std::unique_ptr<IPropPage> CreateFirstPage() override { return make(); }
};

TEST_F(CapturePages, TheFormatPageListsSizesAndRatesAndAppliesTheChosenOne)
{
    const std::vector<MediaType> formats = {MediaType_Rgb24(1280, -720, 333333), MediaType_Rgb24(1280, -720, 400000),
                                            MediaType_Rgb24(640, -480, 666666)};
    std::vector<MediaType> applied;
    bool refuse = false;
    auto provider = std::make_shared<OnePage<CCaptureFormatPage>>();
    provider->make = [&] {
        return std::make_unique<CCaptureFormatPage>("Desk Camera", formats, formats[0], [&](const MediaType& t) {
            applied.push_back(t);
            return !refuse;
        });
    };
    CPropPageDlg dlg("Desk Camera", 0, provider, 0, nullptr);
    ASSERT_TRUE(dlg.Create(false));
    auto* page = dynamic_cast<CCaptureFormatPage*>(dlg.GetPage());
    ASSERT_NE(page, nullptr);
    const WindowId list = page->GetList();
    ASSERT_EQ(Win_SendMessage(list, kCbGetCount, 0, 0), 3);
    EXPECT_EQ(ComboText(list, 0), u"1280 x 720, 30 frames per second");
    EXPECT_EQ(ComboText(list, 1), u"1280 x 720, 25 frames per second");
    EXPECT_EQ(ComboText(list, 2), u"640 x 480, 15 frames per second");
    EXPECT_EQ(Win_SendMessage(list, kCbGetCurSel, 0, 0), 0) << "the device's format is chosen";
    EXPECT_EQ(WinQt_Widget(dlg.GetWindow())->windowTitle().toStdString(), "Desk Camera Properties");
    SavePng(dlg.GetWindow(), "capture-format-page.png");

    // Apply follows the choice; a refused format puts the list back.
    const WindowId apply = dlg.GetControl(kPropPageApplyId);
    Win_SendMessage(list, kCbSetCurSel, 2, 0);
    Tick(dlg);
    EXPECT_TRUE(Win_IsEnabled(apply));
    refuse = true;
    EXPECT_EQ(page->Apply(), kPropFalse);
    EXPECT_EQ(Win_SendMessage(list, kCbGetCurSel, 0, 0), 0);
    refuse = false;
    Win_SendMessage(list, kCbSetCurSel, 2, 0);
    EXPECT_EQ(page->Apply(), kPropOk);
    ASSERT_EQ(applied.size(), 2u);
    EXPECT_EQ(applied[1], formats[2]);
    Tick(dlg);
    EXPECT_FALSE(Win_IsEnabled(apply));
    EXPECT_EQ(page->Apply(), kPropOk);
    EXPECT_EQ(applied.size(), 2u) << "an unchanged choice sets nothing";

    EXPECT_EQ(CaptureFormat_Describe(MediaType_Pcm(44100, 2, 16)), "44100 Hz, 16 bits, stereo");
    EXPECT_EQ(CaptureFormat_Describe(MediaType_Rgb24(320, -240, 333667)), "320 x 240, 29.97 frames per second");
}

TEST_F(CapturePages, TheFilterPageHoldsOneControlPerCameraSetting)
{
    const std::vector<CaptureControl> controls = {
        {0x00980900, "Brightness", -64, 64, 1, 0, 10},
        {0x009a0902, "Exposure (Absolute)", 1, 100000, 1, 156, 300},  // more values than slider positions
        {0x0098090c, "White Balance, Automatic", 0, 1, 1, 1, 1},
    };
    std::vector<std::pair<uint32_t, int32_t>> set;
    auto provider = std::make_shared<OnePage<CCaptureControlPage>>();
    provider->make = [&] {
        return std::make_unique<CCaptureControlPage>("Desk Camera", controls, [&](uint32_t id, int32_t value) {
            set.emplace_back(id, value);
            return true;
        });
    };
    CPropPageDlg dlg("Desk Camera", 0, provider, 0, nullptr);
    ASSERT_TRUE(dlg.Create(false));
    auto* page = dynamic_cast<CCaptureControlPage*>(dlg.GetPage());
    ASSERT_NE(page, nullptr);
    const auto& rows = page->GetRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(Wnd_GetText(rows[0].label) == u"Brightness");
    EXPECT_EQ(Win_SendMessage(rows[0].slider, kTbmGetRangeMax, 0, 0), 128);
    EXPECT_EQ(Win_SendMessage(rows[0].slider, kTbmGetPos, 0, 0), 74);
    EXPECT_LE(Win_SendMessage(rows[1].slider, kTbmGetRangeMax, 0, 0), 32767);
    EXPECT_EQ(Win_SendMessage(rows[2].slider, kBmGetCheck, 0, 0), intptr_t(kBstChecked));
    EXPECT_EQ(page->IsPageDirty(), kPropFalse);
    SavePng(dlg.GetWindow(), "capture-filter-page.png");

    // Only moved controls are set, at values the device takes.
    Win_SendMessage(rows[0].slider, kTbmSetPos, 1, 0);
    Win_SendMessage(rows[1].slider, kTbmSetPos, 1, int32_t(Win_SendMessage(rows[1].slider, kTbmGetRangeMax, 0, 0)));
    Win_SendMessage(rows[2].slider, kBmSetCheck, kBstUnchecked, 0);
    EXPECT_EQ(page->IsPageDirty(), kPropOk);
    EXPECT_EQ(page->Apply(), kPropOk);
    const std::vector<std::pair<uint32_t, int32_t>> expected = {{0x00980900, -64}, {0x009a0902, 100000}, {0x0098090c, 0}};
    EXPECT_EQ(set, expected);
    EXPECT_EQ(page->IsPageDirty(), kPropFalse);

    const auto scale = CCaptureControlPage::ScaleOf(controls[1]);
    for (int32_t value : {1, 156, 50000, 100000})
        EXPECT_NEAR(scale.Value(scale.Position(value)), value, double(scale.unit)) << value;
}

// The program's connection over a grabbed X display: its format page opens modally over
// the owner, a rate chosen with the pointer and keys and OK change the device's record;
// its filter page (a display has no settings, as a sound input has none) shows the
// host's text and Cancel gives false.
TEST_F(CapturePages, OnAnXDisplayTheDevicesPagesOpenThroughTheProgramsConnection)
{
    if (!std::getenv("VELMOR_X_CHILD")) {
        const std::filesystem::path suppressions = TestHome() / "lsan-x.supp";
        std::ofstream(suppressions) << "leak:libdbus-1.so\n";
        EXPECT_EQ(test::Xvfb_RunChild("CapturePages.OnAnXDisplayTheDevicesPagesOpenThroughTheProgramsConnection",
                                      "800x600x24", "LSAN_OPTIONS=suppressions='" + suppressions.string() + "'", true),
                  0)
            << "the pages on the X display (see the child's output above)";
        return;
    }
    const std::string display = std::getenv("DISPLAY");
    setenv("VELMOR_CAPTURE_X11", display.c_str(), 1);
    const std::string name = "X display " + display;
    CCaptureDevice device(0, kCaptureKindVideo);
    ASSERT_TRUE(device.Select(CStr(name.c_str())));
    EXPECT_EQ(device.GetMediaType().timePerFrame, 333333) << "30 frames a second at first";
    App_ConnectCapturePages();

    // Where the host puts the list and the buttons for this page (client coordinates).
    WinRect okRect{};
    {
        CCaptureFilter* filter = device.GetFilter();
        ASSERT_NE(filter, nullptr);
        CPropPageDlg probe(name, 0, CapturePages_Make(*filter, name, true), 0, nullptr);
        filter->Release();
        ASSERT_TRUE(probe.Create(false));
        ASSERT_TRUE(Win_GetWindowRect(probe.GetControl(int32_t(kIdCmdOk)), okRect));
        probe.EndWindow(0);
        Pump();
    }
    const std::string title = name + " Properties";
    const std::filesystem::path formatPng = std::filesystem::path(VELMOR_TEST_OUTPUT_DIR) / "capture-format-page-x11.png";
    const std::filesystem::path fallbackPng =
        std::filesystem::path(VELMOR_TEST_OUTPUT_DIR) / "capture-filter-page-fallback.png";
    std::filesystem::create_directories(VELMOR_TEST_OUTPUT_DIR);
    std::atomic<bool> done{false};
    // Waits for the page's window, takes its picture from the screen, then plays the
    // actions; Escape follows while the window is still up, so a missed click cannot
    // leave the modal loop waiting.
    auto drive = [&](const std::filesystem::path& png, const std::string& actions) {
        done = false;
        return std::thread([=, &done] {
            const std::string id = ToolOutput("xdotool search --sync --onlyvisible --name '" + title + "' | head -1");
            ASSERT_FALSE(id.empty());
            const std::string wid = id.substr(0, id.find('\n'));
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            const std::string info = ToolOutput("xwininfo -id " + wid);
            auto field = [&](const char* name) {
                const size_t at = info.find(name);
                return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + std::strlen(name));
            };
            const int x = field("Absolute upper-left X:"), y = field("Absolute upper-left Y:");
            const int w = field("Width:"), h = field("Height:");
            EXPECT_TRUE(Ffmpeg("-f x11grab -video_size " + std::to_string(w) + "x" + std::to_string(h) + " -i '" +
                               std::getenv("DISPLAY") + "+" + std::to_string(x) + "," + std::to_string(y) +
                               "' -frames:v 1 '" + png.string() + "'"));
            std::string a = actions;
            for (size_t at; (at = a.find("%W")) != std::string::npos;) a.replace(at, 2, wid);
            EXPECT_TRUE(RunTool("xdotool windowactivate --sync " + wid + " " + a)) << a;
            for (int i = 0; i < 20 && !done; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                if (!done) RunTool("xdotool key --window " + wid + " Escape 2>/dev/null");
            }
        });
    };
    auto centre = [](const WinRect& r) {
        return std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2);
    };
    // The list sits right of its label; the second entry is 25 frames a second.
    std::thread driver = drive(formatPng, "mousemove --window %W 280 22 click 1 sleep 0.5 key Down Return sleep 0.3 "
                                          "mousemove --window %W " + centre(okRect) + " click 1");
    const bool ok = device.ShowFormatDlg();
    done = true;
    driver.join();
    EXPECT_TRUE(ok) << "OK ends the format page";
    EXPECT_EQ(device.GetMediaType().timePerFrame, 400000) << "25 frames a second chosen";
    EXPECT_EQ(device.GetMediaType().width, 800);

    // The host's text alone: Escape cancels.
    driver = drive(fallbackPng, "key Escape");
    EXPECT_FALSE(device.ShowFilterDlg()) << "Cancel";
    done = true;
    driver.join();

    // The pictures taken while the pages were up: drawn faces, not empty windows.
    for (const auto& png : {formatPng, fallbackPng}) {
        QImage picture(QString::fromStdString(png.string()));
        ASSERT_FALSE(picture.isNull()) << png;
        EXPECT_GE(picture.width(), 300);
        int dark = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) dark += qGray(picture.pixel(x, y)) < 96;
        EXPECT_GT(dark, 50) << "text drawn on " << png;
        std::printf("%s\n", png.c_str());
    }
    unsetenv("VELMOR_CAPTURE_X11");
}

}  // namespace
}  // namespace velmor
