// The whole mixing window of one mix at 1920 x 1080 on the offscreen platform: the palette
// over the top, the lane headers with their meters, the ruler, the scroll bars and 16
// audio lanes of 56 pixels holding 500 items of parsed audio, every item in view.
// Measured, median and worst of 100: a full repaint (everything invalidated, one paint
// pass) and one tick while the mix plays on the null device (the window's tick and the
// paint pass after it: the cursor, the 16 lane meters and the time display), with the
// area a tick paints. The peer in the same run is a QGraphicsScene (BSP index) of the
// same 500 items painted as the segments benchmark paints them into a QImage of the
// window's size; for the tick, the peer moves a one-pixel cursor line over the scene and
// renders the union of its old and new rectangles. "x_peer" is our median over the peer's.
#include <QApplication>
#include <QGraphicsItem>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "BenchTools.h"
#include "PeerSegment.h"
#include "TimelineBenchHost.h"
#include "engine/AudioIO.h"
#include "engine/Timeline.h"
#include "foundation/SysTimer.h"
#include "media/FileTypes.h"
#include "media/MemMgr.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecTrack.h"
#include "platform/resources/ResModule.h"
#include "platform/window/Window.h"
#include "shell/appstart/TracksPanel.h"
#include "shell/skin/SkinGraphics.h"
#include "timeline/GrobSegment.h"
#include "timeline/GrobTrackArea.h"
#include "timeline/GrobTrackLane.h"
#include "timeline/TimelineWnd.h"
#include "toolkit/GrobEvents.h"
#include "toolkit/GrobHost.h"
#include "toolkit/MsgLoop.h"
#include "toolkit/WndBase.h"

using namespace velmor;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int32_t kLanes = 16;
constexpr int32_t kLaneHeight = 56;
constexpr int32_t kItems = 500;
constexpr int32_t kFiles = 16;
constexpr int32_t kRuns = 100;
constexpr double kItemSeconds = 5.0;
constexpr double kSlotSeconds = 6.0;

CBenchHome s_home{"velmor_bench_mixingwnd"};


}  // namespace

int main()
{
    if (s_home.path.empty()) return 1;
    ResModule* resources = Bench_StartTimelineHost();
    if (!resources) return 1;
    MixPalette_Connect();
    const fs::path home(s_home.path);
    const fs::path cache = home / "cache";
    fs::create_directories(cache);
    if (!Reader_Init(CStr(cache.c_str()), CStr((cache / "text").c_str()))) return 1;
    const std::vector<CStr> files = Bench_MakeParsedTones(home, kFiles, "mixingwnd", [](int32_t) { return ""; });
    if (files.empty()) return 1;

    BenchFigures full[2], tick[2];
    double tickPainted = 0.0, peerPainted = 0.0;
    int32_t cursorMoves = 0;
    std::vector<PeerShape> shapes;
    std::vector<ControlColours> laneColours;
    {
        CWndBase wnd(0, 0, CPointV(10, 10), 0, 0);
        wnd.CWndBaseKind(0, CRectV(0, 0, kWidth, kHeight), 0);
        if (!wnd.Create(false)) return 1;
        CGrob& root = wnd.GetRoot();
        if (root.GetRect().Width() != kWidth || root.GetRect().Height() != kHeight) {
            std::printf("mixingwnd: the host window is %d x %d\n", root.GetRect().Width(), root.GetRect().Height());
            return 1;
        }
        auto view = std::make_unique<CTimelineWnd>(&root);
        view->SetPlacement(CRectV(0, 0, kWidth, kHeight));
        CTimeline* mix = view->GetDocument();
        CGrobTrackArea* area = view->GetTrackArea();
        // Every slot in the track area's width.
        const double span = std::ceil(double(kItems) / kLanes) * kSlotSeconds;
        const double scale = span / double(area->GetRect().Width() - 8);
        if (!PeerSegment_FillMix(mix, files, kLanes, kItems, kLaneHeight, scale, kItemSeconds, kSlotSeconds)) return 1;
        view->SetPlacement(CRectV(0, 0, kWidth, kHeight));
        area->SetScroll(0, -1);
        CGrobTickInfo info;
        double now = 0.0;
        auto step = [&] {
            for (int i = 0; i < 5; ++i) info.Advance(now += 0.01, CPointV(0, 0), CPointV(0, 0));
            root.Tick(info);
        };
        step();
        root.InvalidateAll();
        root.PaintWindow();

        if (!PeerSegment_Collect(mix, "mixingwnd", kWidth, kHeight, 30, scale, kItemSeconds, shapes, laneColours) ||
            shapes.size() != size_t(kItems))
            return 1;

        std::vector<double> fullRuns, tickRuns;
        for (int run = 0; run < kRuns; ++run) {
            const auto start = Clock::now();
            root.InvalidateAll();
            root.PaintWindow();
            fullRuns.push_back(Bench_Ms(start));
        }
        // Playing on the null device, which runs in real time: a tick every 50 ms.
        if (mix->Play() == 0 && !mix->IsPlaying()) {
            std::printf("mixingwnd: the mix does not play\n");
            return 1;
        }
        double last = mix->GetPlayPosition();
        for (int run = 0; run < kRuns; ++run) {
            // The held clock stepped by a tick's worth, the engine given the time to mix it.
            SysTimer_TestStep(50);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            root.GetHost()->paintedRects.RemoveAll();
            const auto start = Clock::now();
            step();
            root.PaintWindow();
            tickRuns.push_back(Bench_Ms(start));
            for (auto* node = root.GetHost()->paintedRects.GetHead(); node; node = node->next)
                tickPainted += double(node->Data()->Width()) * node->Data()->Height();
            const double position = mix->GetPlayPosition();
            if (position != last) ++cursorMoves;
            last = position;
        }
        mix->Stop();
        full[0] = Bench_Summarise(fullRuns);
        tick[0] = Bench_Summarise(tickRuns);
        view.reset();
        wnd.EndWindow(0);
    }

    {
        QGraphicsScene scene(0, 0, kWidth, kHeight);
        scene.setItemIndexMethod(QGraphicsScene::BspTreeIndex);
        for (const PeerShape& shape : shapes)
            scene.addItem(new PeerSegment(shape.rect, laneColours[size_t(shape.lane)], shape.upper, shape.lower));
        auto* cursor = scene.addLine(0, 0, 0, kHeight, QPen(Qt::blue, 0));
        cursor->setZValue(1);
        QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        std::vector<double> fullRuns, tickRuns;
        for (int run = 0; run < kRuns; ++run) {
            const auto start = Clock::now();
            image.fill(Qt::white);
            QPainter p(&image);
            scene.render(&p, QRectF(0, 0, kWidth, kHeight), QRectF(0, 0, kWidth, kHeight));
            p.end();
            fullRuns.push_back(Bench_Ms(start));
        }
        for (int run = 0; run < kRuns; ++run) {
            const QRectF before = cursor->sceneBoundingRect();
            const auto start = Clock::now();
            cursor->setPos(400 + run * 2, 0);
            const QRectF dirty = before.united(cursor->sceneBoundingRect());
            QPainter p(&image);
            scene.render(&p, dirty, dirty);
            p.end();
            tickRuns.push_back(Bench_Ms(start));
            peerPainted += dirty.width() * dirty.height();
        }
        full[1] = Bench_Summarise(fullRuns);
        tick[1] = Bench_Summarise(tickRuns);
    }

    std::printf("mixing window %d x %d: %d segments in %d lanes of %d pixels with headers, ruler and palette, %d runs\n",
                kWidth, kHeight, kItems, kLanes, kLaneHeight, kRuns);
    std::printf("%-16s %11s %10s %11s %10s %8s\n", "", "median ms", "worst ms", "peer med", "peer worst", "x_peer");
    std::printf("%-16s %11.2f %10.2f %11.2f %10.2f %8.2f\n", "full repaint", full[0].median, full[0].worst,
                full[1].median, full[1].worst, full[0].median / full[1].median);
    std::printf("%-16s %11.3f %10.3f %11.3f %10.3f %8.2f\n", "playing tick", tick[0].median, tick[0].worst,
                tick[1].median, tick[1].worst, tick[0].median / tick[1].median);
    std::printf("playing tick painted area: ours %.0f px (window %d px), peer %.0f px; the play position moved on %d of "
                "%d ticks\n",
                tickPainted / kRuns, kWidth * kHeight, peerPainted / kRuns, cursorMoves, kRuns);
    std::fflush(stdout);
    Reader_Kill();
    AudioIO_Term();
    GIDX_Kill();
    Res_FreeModule(resources);
    SysTimer_Kill();
    WinSys_Stop();
    return 0;
}
