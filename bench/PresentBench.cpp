// 1080p YUV420 frames presented into a 1280 × 720 picture rectangle of a video view on an
// Xvfb of the benchmark's own, timed from CVideoView::SetFrame to the repaint queued; in
// the same run libswscale converts and scales the same frames to RGB32 1280 × 720 and one
// QPainter drawImage puts them into the image of a widget of that size, whose repaint is
// then queued. Both pictures are checked to agree; "x_peer" is our median over the peer's
// (aim: at most 1.2).
extern "C" {
#include <libswscale/swscale.h>
}

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchTools.h"
#include "engine/DXGraphics.h"
#include "engine/TimelineHooks.h"
#include "engine/VideoView.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "platform/window/Window.h"
#include "platform/window/WinMessages.h"
#include "toolkit/MsgLoop.h"
#include "toolkit/WndBase.h"

extern char** environ;

using namespace velmor;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRuns = 200;
constexpr int32_t kWidth = 1920, kHeight = 1080;
// Exactly two thirds of the frame in both directions, so with the aspect kept the picture fills
// the rectangle and leaves no bars.
constexpr int32_t kPicWidth = 1280, kPicHeight = 720;

// Frames are counted buffers from the memory manager, so the smart pointer gives its reference
// back instead of deleting.
struct ReleaseFrame {
    void operator()(CVideoBuffer* f) const { f->Release(); }
};
using Frame = std::unique_ptr<CVideoBuffer, ReleaseFrame>;

// Smooth ramps with a little noise, as a camera gives them; a different one per seed.
Frame MakeFrame(int seed)
{
    Frame f(MemMgr_GetVideoBuffer(CPointV(kWidth, kHeight), kPixelYuv420));
    std::mt19937 rng{uint32_t(seed)};
    for (int32_t p = 0; p < 3; ++p) {
        const VideoPlane& plane = *f->GetPlaneInfo(p);
        // Rows are pitch bytes apart, which may be more than width. No sample wraps at 8 bits:
        // luma at the last pixel with seed 1 is 40 + 3014 * 160 / 3064 = 197, plus at most 7 of
        // noise.
        for (int32_t y = 0; y < plane.height; ++y)
            for (int32_t x = 0; x < plane.width; ++x)
                plane.data[int64_t(y) * plane.pitch + x] =
                    uint8_t(p == 0 ? 40 + (x + y + seed * 16) * 160 / (plane.width + plane.height + 64) + rng() % 8
                                   : 96 + (p == 1 ? x : y) * 64 / plane.width + rng() % 4);
    }
    return f;
}

// Stands for the frame source and has no player behind it. AddSource, SetFrame and RemoveSource
// below must be given the same object.
class Key : public CVideoSourceKey {
public:
    CPlayerCtrl* GetPlayerCtrl() override { return nullptr; }
};

class PlainWidget : public QWidget {
public:
    QImage image{kPicWidth, kPicHeight, QImage::Format_ARGB32_Premultiplied};

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        // Source and target are the same rectangle, so only the exposed part is copied, unscaled.
        painter.drawImage(event->rect(), image, event->rect());
    }
};

// Takes a copy because nth_element reorders it. For an even count it gives the upper middle value:
// of 200 results, the one at sorted index 100. The list must not be empty.
double Median(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}


}  // namespace

int main()
{
    std::string display;
    const pid_t xvfb = Bench_StartXvfb(display);
    if (!xvfb) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    // Set before the start-up calls, since Qt picks its platform and display when the application
    // object is made.
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Stays 1 when a start-up call fails, so that path still stops Xvfb and reports failure.
    int result = 1;
    if (WinSys_Start() && DlgMgr_Init("VelmorPC") && MemMgr_Init() && DXGraphics_Init()) {
        // Dispatches posted messages and then Qt's events. The limit of 1000 keeps messages that
        // post others from holding the loop for good.
        auto pump = [] {
            PostedMessage message;
            for (int i = 0; i < 1000 && WinMsg_Peek(message, true); ++i) WinMsg_Dispatch(message);
            QCoreApplication::processEvents();
        };
        Frame frames[2] = {MakeFrame(1), MakeFrame(2)};
        std::vector<double> ours, peer;
        QImage peerPicture;
        uint32_t oursPixel[3] = {};
        {
            // The view's picture rectangle is its rect inset by 6: exactly 1280 × 720.
            CWndBase wnd(0, 0, CPointV(0, 0), 0, 0);
            wnd.CWndBaseKind(0, CRectV(0, 0, kPicWidth + 12, kPicHeight + 12), 0);
            if (!wnd.Create(false)) return 1;
            CVideoView view(&wnd.GetRoot());
            view.SetKeepAspect(true);
            view.SetPlacement(CRectV(0, 0, kPicWidth + 12, kPicHeight + 12));
            Key key;
            view.AddSource(&key, 1);
            Win_Show(wnd.GetWindow(), true);
            for (int i = 0; i < 20; ++i) pump();
            view.SetPlacement(view.GetRect());
            for (int run = 0; run < kRuns; ++run) {
                auto start = Clock::now();
                view.SetFrame(&key, frames[run % 2].get());
                // The clock stops before pump, so the posted repaint is not run within the
                // measured time; the peer is timed the same way.
                ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                pump();
            }
            view.SetFrame(&key, frames[0].get());
            // The repaint has to reach the window before its pixels are read.
            pump();
            // The 6 skips the inset, so these are the same picture points as the peer's probes
            // further down; change both together.
            const int32_t probes[3][2] = {{6 + 100, 6 + 100}, {6 + 640, 6 + 360}, {6 + 1200, 6 + 700}};
            for (int i = 0; i < 3; ++i) oursPixel[i] = Win_GetPixel(wnd.GetWindow(), probes[i][0], probes[i][1]);
            // key is destroyed before view, being declared after it, so the view has to let go of
            // it here.
            view.RemoveSource(&key);
            wnd.EndWindow(0);
        }
        {
            // BGRA bytes are the layout of QImage's 32-bit formats on a little-endian machine, so
            // libswscale can write straight into the image.
            std::unique_ptr<SwsContext, void (*)(SwsContext*)> context(
                sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kPicWidth, kPicHeight, AV_PIX_FMT_BGRA,
                               SWS_BILINEAR, nullptr, nullptr, nullptr),
                sws_freeContext);
            PlainWidget widget;
            widget.setGeometry(0, 0, kPicWidth, kPicHeight);
            widget.show();
            for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
            QImage scaled(kPicWidth, kPicHeight, QImage::Format_RGB32);
            for (int run = 0; run < kRuns; ++run) {
                CVideoBuffer& frame = *frames[run % 2];
                const uint8_t* src[] = {frame.GetPlane(0), frame.GetPlane(1), frame.GetPlane(2)};
                const int srcStride[] = {frame.GetPitch(0), frame.GetPitch(1), frame.GetPitch(2)};
                uint8_t* dst[] = {scaled.bits()};
                const int dstStride[] = {int(scaled.bytesPerLine())};
                auto start = Clock::now();
                sws_scale(context.get(), src, srcStride, 0, kHeight, dst, dstStride);
                {
                    // The inner scope ends the painter, and with it the drawing on the image,
                    // before the repaint that reads the image is queued.
                    QPainter painter(&widget.image);
                    painter.drawImage(QPoint(0, 0), scaled);
                }
                widget.update();
                peer.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                QCoreApplication::processEvents();
            }
            peerPicture = widget.image.copy();
        }
        // The last pictures of both are frame 1's (run kRuns - 1 is odd): ours was set to
        // frame 0 afterwards, so the peer's is compared against frame 0 made again.
        {
            std::unique_ptr<SwsContext, void (*)(SwsContext*)> context(
                sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kPicWidth, kPicHeight, AV_PIX_FMT_BGRA,
                               SWS_BILINEAR, nullptr, nullptr, nullptr),
                sws_freeContext);
            const uint8_t* src[] = {frames[0]->GetPlane(0), frames[0]->GetPlane(1), frames[0]->GetPlane(2)};
            const int srcStride[] = {frames[0]->GetPitch(0), frames[0]->GetPitch(1), frames[0]->GetPitch(2)};
            uint8_t* dst[] = {peerPicture.bits()};
            const int dstStride[] = {int(peerPicture.bytesPerLine())};
            sws_scale(context.get(), src, srcStride, 0, kHeight, dst, dstStride);
        }
        const int32_t probes[3][2] = {{100, 100}, {640, 360}, {1200, 700}};
        int worst = 0;
        for (int i = 0; i < 3; ++i) {
            const QRgb theirs = peerPicture.pixel(probes[i][0], probes[i][1]);
            const uint32_t mine = oursPixel[i];
            // Compares channel by channel and keeps the largest gap. Shifts bind tighter than &,
            // so 0x123456 splits into 0x12, 0x34 and 0x56.
            worst = std::max({worst, std::abs(int(mine >> 16 & 0xFF) - qRed(theirs)),
                              std::abs(int(mine >> 8 & 0xFF) - qGreen(theirs)), std::abs(int(mine & 0xFF) - qBlue(theirs))});
        }
        const double a = Median(ours), b = Median(peer);
        std::printf("present 1080p YUV420 into 1280 x 720: ours %.2f ms, libswscale + QPainter %.2f ms, x_peer %.2f "
                    "(aim <= 1.2), largest probe difference %d\n",
                    a, b, a / b, worst);
        // Up to 8 steps per channel are allowed, and one probe beyond that fails the run. The time
        // ratio is only printed and does not affect the exit code.
        result = worst <= 8 ? 0 : 1;
        if (result) std::fprintf(stderr, "the two pictures differ\n");
        // Released by hand because the pointers outlive this point, and the buffers have to go
        // back before MemMgr_Kill.
        frames[0].reset();
        frames[1].reset();
        DXGraphics_Term();
        MemMgr_Kill();
        DlgMgr_Kill();
        WinSys_Stop();
    }
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    return result;
}
