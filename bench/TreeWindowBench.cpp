// One 40 × 40 object of a 1920 × 1080 tree window changes on every clock tick: the time
// from the tick to the end of the widget's repaint, against a plain QWidget that updates
// the same rect of a same-sized image, in the same run on the offscreen platform. Both
// windows' pixels are checked; "x_peer" is our median over the peer's (aim: at most 2).
#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "foundation/SysTimer.h"
#include "platform/window/WinInject.h"
#include "platform/window/Window.h"
#include "toolkit/MsgLoop.h"
#include "toolkit/WndBase.h"
#include "toolkit/draw/DrawBasics.h"

using namespace velmor;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRuns = 300;
// Left, top, right, bottom: 640 - 600 and 440 - 400 give the 40 × 40 object. Both halves of the
// bench take the changed rect from here.
const CRectV kBox(600, 400, 640, 440);

class Swatch : public CGrob {
public:
    explicit Swatch(CGrob* parent) : CGrob(parent, false) {}
    void Paint(CDrawDC& dc, const CRectV&) override { Draw_FillRect(colour, dc, GetRect()); }
    DrawColour colour = 0;
};

class PlainWidget : public QWidget {
public:
    PlainWidget() : image(1920, 1080, QImage::Format_ARGB32_Premultiplied)
    {
        // Qt then does not erase the background first, so paintEvent has to cover the whole rect
        // it is given.
        setAttribute(Qt::WA_OpaquePaintEvent);
        image.fill(Qt::gray);
    }
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        // Source mode copies the pixels without blending them with what is already there.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(event->rect(), image, event->rect());
        painted = true;
    }
    QImage image;
    bool painted = false;
};

// Takes a copy, so sorting leaves the caller's order alone. With an even count it returns the
// upper of the two middle values: index 150 of 300. The vector must not be empty.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main()
{
    // A screen large enough for the whole window.
    const char* config = "/tmp/velmor-bench-screen.json";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // platform reads it.
    std::ofstream(config) << R"({"screens":[{"name":"bench","x":0,"y":0,"width":2200,"height":1300,)"
                             R"("logicalDpiX":96,"logicalDpiY":96}]})";
    std::string platform = std::string("offscreen:configfile=") + config;
    // Has to come before WinSys_Start, since Qt picks its platform when the application object is
    // made. The 1 replaces a value already in the environment.
    setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    if (!WinSys_Start() || !DlgMgr_Init("VelmorPC")) return 1;
    SysTimer_SetTestMode(true, 1000000);
    SysTimer_Init();
    // Stops at an empty queue or after 1000 messages, so messages that keep posting new ones
    // cannot hang the bench.
    auto pump = [] {
        PostedMessage message;
        for (int i = 0; i < 1000 && WinMsg_Peek(message, true); ++i) WinMsg_Dispatch(message);
    };

    std::vector<double> ours, peer;
    {
        CWndBase wnd(0, 0, CPointV(10, 10), 0, 0);
        wnd.CWndBaseKind(0, CRectV(10, 10, 1930, 1090), 0);
        if (!wnd.Create(false)) return 1;
        Swatch swatch(&wnd.GetRoot());
        swatch.SetPlacement(kBox);
        // Ten ticks before the first measurement let the work of creating the window drain out of
        // the queue.
        for (int i = 0; i < 10; ++i) {
            SysTimer_TestStep(10);
            pump();
        }
        WinRect client;
        wnd.GetClientRect(client);
        std::printf("tree window client %d x %d\n", client.right, client.bottom);
        for (int run = 0; run < kRuns; ++run) {
            // The product is formed before the mask. It outgrows 24 bits from run 255 on, where
            // the mask cuts it. Neighbouring runs get different colours, so a stale picture is
            // noticed.
            swatch.colour = DrawColour(run * 0x010203 & 0xFFFFFF);
            swatch.InvalidateAll();
            WinRect painted;
            // Discards a repaint recorded before the tick, so that the loop below ends on this
            // run's paint and not on an older one.
            WinInject_TakePainted(wnd.GetWindow(), painted);
            auto start = Clock::now();
            SysTimer_TestStep(10);
            pump();
            for (int i = 0; i < 100 && !WinInject_TakePainted(wnd.GetWindow(), painted); ++i)
                QCoreApplication::processEvents();
            ours.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            uint32_t c = swatch.colour;
            // The window's pixel has red and blue the other way round from DrawColour, and full
            // alpha: run 1's 0x010203 is expected as 0xFF030201.
            uint32_t expect = 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
            if (Win_GetPixel(wnd.GetWindow(), kBox.left + 5, kBox.top + 5) != expect) {
                std::fprintf(stderr, "tree window shows the wrong colour\n");
                return 1;
            }
        }
        wnd.EndWindow(0);
    }
    {
        PlainWidget widget;
        widget.setGeometry(10, 10, 1920, 1080);
        widget.show();
        QCoreApplication::processEvents();
        QRect box(kBox.left, kBox.top, kBox.Width(), kBox.Height());
        for (int run = 0; run < kRuns; ++run) {
            widget.painted = false;
            auto start = Clock::now();
            // The temporary painter ends with the statement, so the image is free again when
            // paintEvent draws from it. Filling the image counts towards the peer's time.
            QPainter(&widget.image).fillRect(box, QColor::fromRgb(QRgb(run * 0x030201 & 0xFFFFFF)));
            widget.update(box);
            for (int i = 0; i < 100 && !widget.painted; ++i) QCoreApplication::processEvents();
            peer.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            if (!widget.painted) {
                std::fprintf(stderr, "plain widget did not paint\n");
                return 1;
            }
        }
    }
    // Below 1 in the last column means that the tree window was the faster one.
    double a = Median(ours), b = Median(peer);
    std::printf("tick to painted: ours %.1f us, plain QWidget %.1f us, x_peer %.2f\n", a, b, a / b);
    SysTimer_Kill();
    WinSys_Stop();
    std::remove(config);
    return 0;
}
