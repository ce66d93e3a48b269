// The timeline's segments painted in a 2880 x 1080 host window on the offscreen platform,
// wide enough that the track area beside the lane headers shows every item: 16 audio
// lanes of 56 pixels with 500 items of parsed audio (16 WAV files made by sox), every item
// visible and 50 pixels wide. Measured: a full repaint (everything invalidated,
// one paint pass) and a 10-pixel scroll with its repaint, median and worst of 50, beside
// a QGraphicsScene (BSP index) of 500 items painting the same gradient, frame, centre
// lines and the same two polylines per item (the points our waveform drawing produced),
// rendered into a QImage of the same size. "x_peer" is our median over the peer's.
// Also one drag step, 200 times: a segment moved 7 pixels by the move drag, from the mouse
// move to the end of the paint pass, with the area painted per step; the peer moves one
// scene item 7 pixels and renders the union of its old and new rectangles.
#include <QApplication>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchTools.h"
#include "PeerSegment.h"
#include "TimelineBenchHost.h"
#include "analysis/AudioParseJob.h"
#include "analysis/ParseEntry.h"
#include "analysis/ParseJob.h"
#include "analysis/ParsingMgr.h"
#include "analysis/SyntMgr.h"
#include "analysis/WavePeaks.h"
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
#include "shell/skin/SkinGraphics.h"
#include "timeline/GrobItemDrag.h"
#include "timeline/GrobSegment.h"
#include "timeline/GrobTrackArea.h"
#include "timeline/GrobTrackLane.h"
#include "timeline/TimelineWnd.h"
#include "toolkit/GrobHost.h"
#include "toolkit/MsgLoop.h"
#include "toolkit/WndBase.h"

using namespace velmor;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int32_t kWidth = 2880;  // the track area beside the lane headers holds every item
constexpr int32_t kHeight = 1080;
constexpr int32_t kLanes = 16;
constexpr int32_t kLaneHeight = 56;
constexpr int32_t kItems = 500;
constexpr int32_t kFiles = 16;
constexpr int32_t kRuns = 50;
constexpr int32_t kDragSteps = 200;
constexpr int32_t kDragStep = 7;  // pixels
constexpr double kScale = 0.1;        // seconds a column
constexpr double kItemSeconds = 5.0;  // 50 columns
constexpr double kSlotSeconds = 6.0;

CBenchHome s_home{"velmor_bench_segments"};


}  // namespace

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    if (s_home.path.empty()) return 1;
    ResModule* resources = Bench_StartTimelineHost();
    if (!resources) return 1;
    const fs::path home(s_home.path);
    const fs::path cache = home / "cache";
    fs::create_directories(cache);
    if (!Reader_Init(CStr(cache.c_str()), CStr((cache / "text").c_str()))) return 1;

    const std::vector<CStr> files = Bench_MakeParsedTones(home, kFiles, "segments", [](int32_t i) { return "tremolo " + std::to_string(1 + i % 5) + " 60 "; });
    if (files.empty()) return 1;

    BenchFigures full[2], scroll[2], drag[2];
    double dragPainted = 0.0, dragGhosts = 0.0, peerPainted = 0.0;
    std::vector<PeerShape> shapes;
    std::vector<ControlColours> laneColours;
    {
        CWndBase wnd(0, 0, CPointV(10, 10), 0, 0);
        wnd.CWndBaseKind(0, CRectV(0, 0, kWidth, kHeight), 0);
        if (!wnd.Create(false)) return 1;
        CGrob& root = wnd.GetRoot();
        if (root.GetRect().Width() != kWidth || root.GetRect().Height() != kHeight) {
            std::printf("segments: the host window is %d x %d, not %d x %d\n", root.GetRect().Width(),
                        root.GetRect().Height(), kWidth, kHeight);
            return 1;
        }
        auto view = std::make_unique<CTimelineWnd>(&root);
        view->SetPlacement(CRectV(0, 0, kWidth, kHeight));
        CTimeline* mix = view->GetDocument();
        if (!PeerSegment_FillMix(mix, files, kLanes, kItems, kLaneHeight, kScale, kItemSeconds, kSlotSeconds)) return 1;
        view->SetPlacement(CRectV(0, 0, kWidth, kHeight));
        CGrobTrackArea* area = view->GetTrackArea();
        area->SetScroll(0, -1);

        // Every item has its grob, fully in view and at least 40 columns wide.
        if (!PeerSegment_Collect(mix, "segments", kWidth, kHeight, 40, kScale, kItemSeconds, shapes, laneColours) ||
            shapes.size() != size_t(kItems))
            return 1;

        std::vector<double> fullRuns, scrollRuns;
        for (int run = 0; run < kRuns; ++run) {
            const auto start = Clock::now();
            root.InvalidateAll();
            root.PaintWindow();
            fullRuns.push_back(Bench_Ms(start));
        }
        for (int run = 0; run < kRuns; ++run) {
            const auto start = Clock::now();
            area->SetScroll((run + 1) * 10, -1);
            root.PaintWindow();
            scrollRuns.push_back(Bench_Ms(start));
        }
        full[0] = Bench_Summarise(fullRuns);
        scroll[0] = Bench_Summarise(scrollRuns);

        // The first segment of the first lane dragged to and fro by 7 pixels.
        area->SetScroll(0, -1);
        mix->SetSwitch22(0);
        root.InvalidateAll();
        root.PaintWindow();
        CSpecTrack* dragged = mix->GetLaneAt(0)->GetItemAt(0);
        const CRectV sr = TrackSegment_Of(dragged)->GetRect();
        CGrobMouseEvent press;
        press.left = 1;
        press.clientPoint = sr.CenterPoint();
        if (area->BeginGroupDrag(dragged, press) != 1 || !area->GetItemDrag()) return 1;
        CGrobItemDrag* ghost = area->GetItemDrag();
        root.PaintWindow();
        std::vector<double> dragRuns;
        for (int run = 0; run < kDragSteps; ++run) {
            CGrobMouseEvent move = press;
            move.clientPoint.x += run % 2 == 0 ? kDragStep : 0;
            const CRectV before = ghost->GetRect();
            const auto start = Clock::now();
            root.DispatchMouseMove(move);
            root.PaintWindow();
            dragRuns.push_back(Bench_Ms(start));
            const CRectV after = ghost->GetRect();
            if (after.left - before.left != (run % 2 == 0 ? kDragStep : -kDragStep)) {
                std::printf("segments: the drag did not follow the mouse\n");
                return 1;
            }
            for (auto* node = root.GetHost()->paintedRects.GetHead(); node; node = node->next)
                dragPainted += double(node->Data()->Width()) * node->Data()->Height();
            dragGhosts += double(before.Width()) * before.Height() + double(after.Width()) * after.Height();
        }
        drag[0] = Bench_Summarise(dragRuns);
        ghost->Cancel();
        view.reset();
        wnd.EndWindow(0);
    }

    {
        QGraphicsScene scene(0, 0, kWidth, kHeight);
        scene.setItemIndexMethod(QGraphicsScene::BspTreeIndex);
        for (const PeerShape& shape : shapes)
            scene.addItem(new PeerSegment(shape.rect, laneColours[size_t(shape.lane)], shape.upper, shape.lower));
        QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        std::vector<double> fullRuns, scrollRuns;
        for (int run = 0; run < kRuns; ++run) {
            const auto start = Clock::now();
            image.fill(Qt::white);
            QPainter p(&image);
            scene.render(&p, QRectF(0, 0, kWidth, kHeight), QRectF(0, 0, kWidth, kHeight));
            p.end();
            fullRuns.push_back(Bench_Ms(start));
        }
        for (int run = 0; run < kRuns; ++run) {
            const auto start = Clock::now();
            image.fill(Qt::white);
            QPainter p(&image);
            scene.render(&p, QRectF(0, 0, kWidth, kHeight), QRectF((run + 1) * 10, 0, kWidth, kHeight));
            p.end();
            scrollRuns.push_back(Bench_Ms(start));
        }
        full[1] = Bench_Summarise(fullRuns);
        scroll[1] = Bench_Summarise(scrollRuns);

        // The peer's drag step: the first lane's first item moved and only its old and
        // new rectangles rendered.
        QGraphicsItem* moving = nullptr;
        for (QGraphicsItem* item : scene.items(Qt::AscendingOrder))
            if (!moving || item->sceneBoundingRect().left() < moving->sceneBoundingRect().left() ||
                (item->sceneBoundingRect().left() == moving->sceneBoundingRect().left() &&
                 item->sceneBoundingRect().top() < moving->sceneBoundingRect().top()))
                moving = item;
        image.fill(Qt::white);
        std::vector<double> dragRuns;
        for (int run = 0; run < kDragSteps; ++run) {
            const QRectF before = moving->sceneBoundingRect();
            const auto start = Clock::now();
            moving->setPos(run % 2 == 0 ? kDragStep : 0, 0);
            const QRectF dirty = before.united(moving->sceneBoundingRect());
            QPainter p(&image);
            scene.render(&p, dirty, dirty);
            p.end();
            dragRuns.push_back(Bench_Ms(start));
            peerPainted += dirty.width() * dirty.height();
        }
        drag[1] = Bench_Summarise(dragRuns);
    }

    std::printf("%d segments in %d lanes of %d pixels, %d x %d host, %d runs\n", kItems, kLanes, kLaneHeight, kWidth,
                kHeight, kRuns);
    std::printf("%-16s %11s %10s %11s %10s %8s\n", "", "median ms", "worst ms", "peer med", "peer worst", "x_peer");
    std::printf("%-16s %11.2f %10.2f %11.2f %10.2f %8.2f\n", "full repaint", full[0].median, full[0].worst,
                full[1].median, full[1].worst, full[0].median / full[1].median);
    std::printf("%-16s %11.2f %10.2f %11.2f %10.2f %8.2f\n", "10-pixel scroll", scroll[0].median, scroll[0].worst,
                scroll[1].median, scroll[1].worst, scroll[0].median / scroll[1].median);
    std::printf("%-16s %11.3f %10.3f %11.3f %10.3f %8.2f\n", "7-pixel drag", drag[0].median, drag[0].worst,
                drag[1].median, drag[1].worst, drag[0].median / drag[1].median);
    std::printf("drag step painted area: ours %.0f px, the ghost's old and new rectangles %.0f px, peer %.0f px\n",
                dragPainted / kDragSteps, dragGhosts / kDragSteps, peerPainted / kDragSteps);
    std::fflush(stdout);
    Reader_Kill();
    AudioIO_Term();
    GIDX_Kill();
    Res_FreeModule(resources);
    SysTimer_Kill();
    WinSys_Stop();
    return 0;
}
