// A video clip in a Snipdeck tab of the main frame on an X display of its own with a
// window manager: the splitter's four columns show in their skin colours at the
// fraction's column, a click on the pane's flip button shows the picture mirrored, and
// the pointer over the editor strip brings the Snipdeck's prompt.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "SnipdeckFacadeFixture.h"
#include "ToolRun.h"
#include "XvfbChild.h"
#include "editors/PanCropPane.h"
#include "editors/SnipdeckEditPanel.h"
#include "engine/VideoView.h"
#include "shell/PromptPane.h"
#include "shell/appstart/PaneDock.h"
#include "foundation/SysTimer.h"
#include "foundation/ThreadBase.h"
#include "platform/resources/ResModule.h"
#include "platform/window/WinQt.h"
#include "shell/skin/SkinGraphics.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;

class SnipdeckOnX : public test::SnipdeckFrame {
protected:
    // Steps the clock by ms, each 10 ms tick handled before the next.
    void Run(int32_t ms)
    {
        for (int32_t t = 0; t < ms; t += 10) {
            SysTimer_TestStep(10);
            Pump();
        }
    }
};

struct Rgb {
    int r, g, b;
};

Rgb At(const QImage& image, int x, int y)
{
    const QRgb p = image.pixel(x, y);
    return Rgb{qRed(p), qGreen(p), qBlue(p)};
}

bool Near(const Rgb& c, uint32_t colour)
{
    // Skin colours are 0x00BBGGRR.
    const int r = int(colour & 0xFF), g = int((colour >> 8) & 0xFF), b = int((colour >> 16) & 0xFF);
    return std::abs(c.r - r) <= 2 && std::abs(c.g - g) <= 2 && std::abs(c.b - b) <= 2;
}
bool IsRed(const Rgb& c) { return c.r > 180 && c.g < 70 && c.b < 70; }
bool IsBlue(const Rgb& c) { return c.b > 180 && c.g < 70 && c.r < 70; }

TEST_F(SnipdeckOnX, TheSplitterAndTheFlippedPictureShowOnTheScreen)
{
    if (!std::getenv("VELMOR_X_CHILD")) {
        // The binary's leak suppressions name the desktop bus library the X platform brings.
        const int result = test::Xvfb_RunChild("SnipdeckOnX.TheSplitterAndTheFlippedPictureShowOnTheScreen",
                                               "1280x800x24", "", true);
        EXPECT_EQ(result, 0) << "the Snipdeck on the X display (see the child's output above)";
        return;
    }
    struct Skin {
        ResModule* module = Res_LoadModule(VELMOR_WENDRA);
        Skin() { GIDX_Init(module); }
        ~Skin()
        {
            GIDX_Kill();
            Res_FreeModule(module);
        }
    } skin;
    ASSERT_NE(skin.module, nullptr);
    // Four seconds of a picture red on its left half and blue on its right, with sound.
    const fs::path movie = folder / "halves.mp4";
    ASSERT_TRUE(Ffmpeg("-f lavfi -i color=red:s=160x180:r=25 -f lavfi -i color=blue:s=160x180:r=25 -f lavfi -i "
                       "sine=frequency=440:sample_rate=44100 -filter_complex '[0][1]hstack[v]' -map '[v]' -map 2 -t 4 "
                       "-c:v mpeg4 -q:v 2 -c:a aac -ac 2 '" + movie.string() + "'"));
    const CStr clip(movie.c_str());
    EngineTest_WaitParsed(clip);
    {
        Start();
        Win_Show(window, true);
        int extents[4];
        test::Xvfb_FrameExtents(std::to_string(WinQt_Widget(window)->winId()), [] { Pump(); }, extents);
        ASSERT_GT(extents[2], 0) << "the window manager framed the window";
        // The Snipdeck's dock raised to leave the picture room below the pane's controls.
        ASSERT_EQ(Frame().ResizeDockEdge(CPointV(0, 200), Frame().GetDock(CPaneDock::kBottom)), 1);
        Pass();
        ASSERT_EQ(Snipdeck_OpenMedia(&Tabs(), clip), 1);
        Pass();
        CSnipdeckWnd& wnd = *Tabs().GetWnd(Tabs().GetTabs().GetSelected());
        wnd.SetSplitterFraction(0.45f);
        wnd.SetPlacement(wnd.GetRect());
        CPanCropPane& pane = *wnd.GetPanCropPane();
        ASSERT_NE(pane.GetItem(), nullptr);
        CTimeline& doc = *wnd.GetDocument();
        // One frame into the pane's view at the clip's second second.
        auto frame = [&] {
            doc.SetPlayPosition(1.0);
            ThreadTickCtx ctx;
            ctx.now = SysTimer_GetSeconds();
            ctx.elapsed = 0.05;
            doc.VideoTick(ctx);
            wnd.InvalidateAll();
            Run(200);
        };
        frame();

        WinPoint origin{0, 0};
        ASSERT_TRUE(Win_ClientToScreen(window, origin));
        const std::string folderOut = std::string(VELMOR_TEST_OUTPUT_DIR);
        fs::create_directories(folderOut);
        auto grab = [&](const std::string& name) {
            const std::string png = (TestHome() / name).string();
            EXPECT_TRUE(Ffmpeg("-f x11grab -draw_mouse 0 -i " + std::string(std::getenv("DISPLAY")) +
                               " -frames:v 1 '" + png + "'"));
            const fs::path kept = fs::path(folderOut) / name;
            const fs::path part = kept.string() + "." + std::to_string(getpid()) + ".part";
            fs::copy_file(png, part, fs::copy_options::overwrite_existing);
            fs::rename(part, kept);
            std::printf("Snipdeck on X: %s\n", kept.c_str());
            return QImage(QString::fromStdString(png));
        };
        const CRectV window_ = wnd.GetRect();
        const CRectV bar = wnd.GetSplitterRect();
        ASSERT_EQ(bar.left, window_.left + int32_t((window_.right - window_.left) * 0.45f));
        // The picture's middle row and probes an eighth of its width either side of its centre.
        const CRectV picture = pane.GetVideoView()->GetPictureRect();
        auto text = [](const CRectV& r) {
            return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
                   std::to_string(r.bottom);
        };
        ASSERT_GT(picture.Width(), 40) << "window " << text(window_) << " pane " << text(pane.GetRect()) << " view "
                                       << text(pane.GetVideoView()->GetRect()) << " picture " << text(picture);
        const int py = origin.y + (picture.top + picture.bottom) / 2;
        const int left = origin.x + (picture.left + picture.right) / 2 - picture.Width() / 8;
        const int right = origin.x + (picture.left + picture.right) / 2 + picture.Width() / 8;

        // A loaded machine can take more than one frame's wait to decode and present it: the
        // screen is grabbed again, a new frame asked for, until the picture shows or a bound.
        auto grabPicture = [&](const std::string& name, bool (*leftOk)(const Rgb&), bool (*rightOk)(const Rgb&)) {
            QImage image = grab(name);
            for (int i = 0; i < 20 && !image.isNull() && !(leftOk(At(image, left, py)) && rightOk(At(image, right, py)));
                 ++i) {
                frame();
                image = grab(name);
            }
            return image;
        };
        QImage shown = grabPicture("snipdeck-x11grab.png", IsRed, IsBlue);
        ASSERT_FALSE(shown.isNull());
        const int sy = origin.y + (bar.top + bar.bottom) / 2;
        for (int i = 0; i < 4; ++i) {
            const Rgb c = At(shown, origin.x + bar.left + i, sy);
            EXPECT_TRUE(Near(c, GIDX_GetColour(80 + i))) << "column " << i << ": " << c.r << " " << c.g << " " << c.b;
        }
        Rgb l = At(shown, left, py), r = At(shown, right, py);
        EXPECT_TRUE(IsRed(l)) << l.r << " " << l.g << " " << l.b;
        EXPECT_TRUE(IsBlue(r)) << r.r << " " << r.g << " " << r.b;

        // The person clicks the flip button; the next frame shows the picture mirrored.
        const CRectV flip = pane.GetControl(kPanCropFlipH)->GetRect();
        const CPointV at = flip.CenterPoint();
        ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(origin.x + at.x) + " " +
                               std::to_string(origin.y + at.y) + " click 1").c_str()),
                  0);
        for (int i = 0; i < 100 && pane.GetItem()->GetPictureProperties().mirror != 1; ++i) Run(10);
        EXPECT_EQ(pane.GetItem()->GetPictureProperties().mirror, 1);
        frame();
        shown = grabPicture("snipdeck-flipped-x11grab.png", IsBlue, IsRed);
        ASSERT_FALSE(shown.isNull());
        l = At(shown, left, py);
        r = At(shown, right, py);
        EXPECT_TRUE(IsBlue(l)) << l.r << " " << l.g << " " << l.b;
        EXPECT_TRUE(IsRed(r)) << r.r << " " << r.g << " " << r.b;

        // Over the strip's free part the prompt pane explains the Snipdeck.
        const CRectV strip = wnd.GetEditPanel()->GetRect();
        ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(origin.x + strip.right - 20) + " " +
                               std::to_string(origin.y + (strip.top + strip.bottom) / 2)).c_str()),
                  0);
        int32_t prompt = 0;
        for (int i = 0; i < 100 && prompt != CSnipdeckWnd::kPromptSnipdeck; ++i) {
            Run(10);
            prompt = Frame().GetPromptPane()->GetPromptUnderCursor();
        }
        EXPECT_EQ(prompt, CSnipdeckWnd::kPromptSnipdeck);
        doc.Stop();
        Frame().DestroyPanes();
    }
}

}  // namespace
}  // namespace velmor
