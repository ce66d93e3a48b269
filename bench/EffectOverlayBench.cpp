// The timeline's translucent overlays while the view scrolls, in a 1920 x 1080 host window
// on the offscreen platform: the 16 lanes and 500 items of the segments' repaint
// benchmark, each item with a fade-in and a fade-out, a visible volume envelope on every
// lane and 64 lane effects (half of them expanded with their level envelope), scrolled by
// 10 pixels a frame for 200 frames (out and back). Measured per frame: with the overlay
// caches warm, and the same frames with the overlays rendered anew (the caches emptied
// before each frame, so each overlay is drawn as on a miss; equal overlays, such as the
// fades of items of one length, still share one rendering within a frame). Peer in the
// same run: a
// QGraphicsScene holding the same segments and overlays, the overlays as items with
// QGraphicsItem::DeviceCoordinateCache, rendered into a QImage of the same size and
// scrolled the same way. Each figure is the median over the frames of each frame's
// fastest of three rounds, in process CPU time.
#include <QApplication>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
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
#include "analysis/ParseEntry.h"
#include "analysis/ParseJob.h"
#include "engine/AudioIO.h"
#include "engine/Timeline.h"
#include "foundation/SysTimer.h"
#include "media/FileTypes.h"
#include "media/MemMgr.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/SpecTrackFx.h"
#include "platform/resources/ResModule.h"
#include "platform/window/Window.h"
#include "shell/skin/SkinGraphics.h"
#include "timeline/GrobEffectLevel.h"
#include "timeline/GrobTrackArea.h"
#include "timeline/GrobTrackLane.h"
#include "timeline/OvlCache.h"
#include "timeline/TimelineWnd.h"
#include "toolkit/MsgLoop.h"
#include "toolkit/WndBase.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int32_t kLanes = 16;
constexpr int32_t kLaneHeight = 56;
constexpr int32_t kItems = 500;
constexpr int32_t kFiles = 4;
constexpr int32_t kEffects = 64;
constexpr int32_t kFrames = 200;
constexpr int32_t kRounds = 3;
constexpr int32_t kStep = 10;
constexpr double kScale = 0.1;        // seconds a column
constexpr double kItemSeconds = 5.0;  // 50 columns
constexpr double kSlotSeconds = 6.0;
constexpr double kFadeSeconds = 1.5;
constexpr double kEffectSeconds = 20.0;

CBenchHome s_home{"velmor_bench_overlays"};

// Frames are timed in the process's CPU time: on a machine shared with other jobs the wall
// clock counts their turns too. Both sides draw on the calling thread.
double CpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

constexpr int32_t kFramesPerSecond = 60;

void Maintain()
{
    CXOvlCache_Get()->Maintenance();
    OvlBkdCache_Get()->Maintenance();
    OvlCache_Get()->Maintenance();
}

// Out for half the frames, back for the rest: every frame is a 10-pixel scroll.
int32_t ScrollAt(int32_t frame) { return kStep * (frame < kFrames / 2 ? frame + 1 : kFrames - frame - 1); }


// A fade: white wash at 50/255 and the curve as an anti-aliased 2-pixel line.
class PeerFade : public QGraphicsItem {
public:
    PeerFade(const QRect& rect, bool rising) : m_rect(rect), m_rising(rising)
    {
        setCacheMode(QGraphicsItem::DeviceCoordinateCache);
    }
    QRectF boundingRect() const override { return QRectF(m_rect); }
    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        p->fillRect(m_rect, QColor(255, 255, 255, 50));
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(QPen(Qt::white, 2));
        QPolygonF line;
        const CSpecEnvPoint p0{0.0, m_rising ? 0.0f : 100.0f, 1}, p1{1.0, m_rising ? 100.0f : 0.0f, 1};
        for (int i = 0; i < m_rect.width(); ++i) {
            const float v = CSpecEnvelope::InterpolatePoints(p0, p1, double(i) / m_rect.width());
            line << QPointF(m_rect.left() + i, m_rect.top() + m_rect.height() * (1.0 - v / 100.0));
        }
        p->drawPolyline(line);
    }

private:
    QRect m_rect;
    bool m_rising;
};

// An envelope: its polyline and 9 x 9 nodes.
class PeerEnvelope : public QGraphicsItem {
public:
    PeerEnvelope(const QRect& rect, QPolygon line, QColor colour) : m_rect(rect), m_line(std::move(line)), m_colour(colour)
    {
        setCacheMode(QGraphicsItem::DeviceCoordinateCache);
    }
    QRectF boundingRect() const override { return QRectF(m_rect); }
    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(QPen(m_colour, 1));
        p->drawPolyline(m_line);
        p->setBrush(m_colour);
        for (const QPoint& node : m_line) p->drawRect(QRect(node.x() - 4, node.y() - 4, 9, 9));
    }

private:
    QRect m_rect;
    QPolygon m_line;
    QColor m_colour;
};

// An effect box: gradient at 0.8 opacity, rounded frame, name.
class PeerEffect : public QGraphicsItem {
public:
    PeerEffect(const QRect& rect, QColor top, QColor bottom, QColor frame) : m_rect(rect), m_top(top), m_bottom(bottom), m_frame(frame)
    {
        setCacheMode(QGraphicsItem::DeviceCoordinateCache);
    }
    QRectF boundingRect() const override { return QRectF(m_rect); }
    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        p->setOpacity(0.8);
        QLinearGradient g(m_rect.topLeft(), m_rect.bottomLeft());
        g.setColorAt(0, m_top);
        g.setColorAt(1, m_bottom);
        p->fillRect(m_rect, g);
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(QPen(m_frame, 1));
        p->drawRoundedRect(QRectF(m_rect).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10, Qt::RelativeSize);
        p->setOpacity(1.0);
        p->setPen(Qt::black);
        p->drawText(m_rect.adjusted(22, 2, -22, -2), Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("Echo"));
    }

private:
    QRect m_rect;
    QColor m_top, m_bottom, m_frame;
};

QPolygon EnvelopeLine(const CRectV& r, CSpecEnvelope* envelope, double start, double length)
{
    QPolygon line;
    for (int32_t i = 0; i < envelope->GetPointCount(); ++i) {
        const CSpecEnvPoint& point = envelope->GetPoint(i);
        const int x = r.left + int(std::lround((start + point.time * length) / kScale));
        line << QPoint(x, r.top + int(r.Height() * (1.0 - point.value / 100.0)));
    }
    return line;
}

}  // namespace

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    if (s_home.path.empty()) return 1;
    ResModule* resources = Bench_StartTimelineHost();
    if (!resources) return 1;
    if (!CXOvlCache_Init() || !OvlBkdCache_Init() || !OvlCache_Init()) return 1;
    const fs::path home(s_home.path);
    const fs::path cache = home / "cache";
    fs::create_directories(cache);
    if (!Reader_Init(CStr(cache.c_str()), CStr((cache / "text").c_str()))) return 1;

    const std::vector<CStr> files = Bench_MakeParsedTones(home, kFiles, "overlays", [](int32_t) { return std::string(); });
    if (files.empty()) return 1;

    double cached = 0.0, direct = 0.0, peer = 0.0;
    std::vector<QGraphicsItem*> peerItems;
    {
        CWndBase wnd(0, 0, CPointV(10, 10), 0, 0);
        wnd.CWndBaseKind(0, CRectV(0, 0, kWidth, kHeight), 0);
        if (!wnd.Create(false)) return 1;
        CGrob& root = wnd.GetRoot();
        auto view = std::make_unique<CTimelineWnd>(&root);
        view->SetPlacement(CRectV(0, 0, kWidth, kHeight));
        CTimeline* mix = view->GetDocument();
        {
            CSpecLock lock(kSpecLockBoth, mix);
            mix->SetZoomScale(kScale);
            mix->SetMixRangeRaw(0.0, 600.0);
            for (int32_t l = 0; l < kLanes; ++l) {
                CSpecLane* lane = mix->AddLane(kSpecLaneAudio);
                lane->SetHeight(kLaneHeight);
                CSpecEnvelope* volume = lane->GetVolumeEnvelope();
                for (int32_t k = 0; k < 12; ++k) volume->InsertPointAt(float(30 + (k * 37 + l * 11) % 60), 1, 2.0 + 16.0 * k);
                volume->SetEnabled(true);
            }
            for (int32_t i = 0; i < kItems; ++i) {
                CSpecLane* lane = mix->GetLaneAt(i % kLanes);
                const double start = double(i / kLanes) * kSlotSeconds;
                CSpecTrack* item =
                    lane->AddItem(kSpecMediaAudio, files[size_t(i) % files.size()], start, 0.5, 0.5 + kItemSeconds, 0.0);
                if (!item || !item->GetFxPtr()) return 1;
                item->GetFxPtr()->SetFadeIn(kFadeSeconds);
                item->GetFxPtr()->SetFadeOut(kFadeSeconds);
            }
            for (int32_t e = 0; e < kEffects; ++e) {
                CSpecLane* lane = mix->GetLaneAt(e % kLanes);
                CSpecEffect* effect = lane->AddEffect();
                if (!effect) return 1;
                effect->Init(Guid{}, CStr(u"Echo"), kSpecEffectAudio);
                const double start = 5.0 + 40.0 * (e / kLanes) + 3.0 * (e % 3);
                effect->SetTimeRange(start + kEffectSeconds, start);
                effect->SetPriority(1 + (e / kLanes) % 5);
                effect->SetSwitch(e % 2 == 0);
                CSpecEnvelope* level = effect->GetEnvelope();
                for (int32_t k = 0; k < 4; ++k) level->InsertPointAt(float(20 + 20 * k), 1, start + 5.0 * k);
            }
        }
        view->SetPlacement(CRectV(0, 0, kWidth, kHeight));
        CGrobTrackArea* area = view->GetTrackArea();
        area->SetScroll(0, -1);

        // The peer's scene: the same segments and overlays where ours lie unscrolled.
        for (int32_t l = 0; l < kLanes; ++l) {
            CSpecLane* lane = mix->GetLaneAt(l);
            CGrobTrackLane* laneGrob = TrackLane_Of(lane);
            if (!laneGrob) return 1;
            ControlColours colours;
            laneGrob->GetSegmentColours(colours, false);
            const CRectV lr = laneGrob->GetRect();
            for (int32_t i = 0; i < lane->GetItemCount(); ++i) {
                const CSpecTrack* item = lane->GetItemAt(i);
                const int x1 = area->TimeToX(item->GetStart(), kTimeToXDown), x2 = area->TimeToX(item->GetEnd(), kTimeToXUp);
                const QRect r(x1, lr.top + 3, x2 - x1, lr.Height() - 7);
                const int fade = int(std::lround(kFadeSeconds / kScale));
                peerItems.push_back(new PeerSegment(r, colours, {}, {}));  // its body: no waveform
                peerItems.push_back(new PeerFade(QRect(r.left() + 2, r.top() + 3, fade - 4, r.height() - 6), true));
                peerItems.push_back(new PeerFade(QRect(r.right() - fade + 2, r.top() + 3, fade - 4, r.height() - 6), false));
            }
            CSpecEnvelope* volume = lane->GetVolumeEnvelope();
            peerItems.push_back(new PeerEnvelope(QRect(lr.left, lr.top, lr.Width(), lr.Height()),
                                                 EnvelopeLine(CRectV(area->TimeToX(0.0, kTimeToXDown), lr.top, lr.right, lr.bottom), volume, volume->GetStart(), volume->GetLength()),
                                                 Bench_QColor(GIDX_GetColour(137))));
            for (int32_t e = 0; e < lane->GetEffectCount(); ++e) {
                CSpecEffect* effect = lane->GetEffectAt(e);
                CGrobEffectLevel* box = EffectLevel_Of(effect);
                const int x1 = area->TimeToX(effect->GetStart(), kTimeToXDown), x2 = area->TimeToX(effect->GetEnd(), kTimeToXUp);
                const CRectV br = CGrobTrackLane::EffectBox(lr, x1, x2, effect->GetPriority(), effect->GetSwitch());
                if (!box && br.right < kWidth) return 1;
                peerItems.push_back(new PeerEffect(QRect(br.left, br.top, br.Width(), br.Height()), Bench_QColor(GIDX_GetColour(139)),
                                                   Bench_QColor(GIDX_GetColour(140)), Bench_QColor(GIDX_GetColour(141))));
                if (effect->GetSwitch()) {
                    CSpecEnvelope* level = effect->GetEnvelope();
                    peerItems.push_back(new PeerEnvelope(QRect(br.left, br.top, br.Width(), br.Height()),
                                                         EnvelopeLine(CRectV(area->TimeToX(0.0, kTimeToXDown), br.top, br.right, br.bottom), level, level->GetStart(), level->GetLength()),
                                                         Bench_QColor(GIDX_GetColour(141))));
                }
            }
        }

        // Each mode runs kRounds times, the two taking turns; a frame counts its fastest
        // round, which other jobs of a shared machine disturbed least.
        std::vector<double> warm(kFrames, 1e300), rendered(kFrames, 1e300);
        for (int32_t round = 0; round < kRounds; ++round) {
            Maintain();
            Maintain();
            for (int32_t f = 0; f < kFrames; ++f) {  // warm again after the rendered round
                if (f % kFramesPerSecond == 0) Maintain();
                area->SetScroll(ScrollAt(f), -1);
                root.PaintWindow();
            }
            for (int32_t f = 0; f < kFrames; ++f) {
                // The once-a-second maintenance of the program at 60 frames a second.
                if (f % kFramesPerSecond == 0) Maintain();
                const double start = CpuMs();
                area->SetScroll(ScrollAt(f), -1);
                root.PaintWindow();
                warm[size_t(f)] = std::min(warm[size_t(f)], CpuMs() - start);
            }
            for (int32_t f = 0; f < kFrames; ++f) {
                CXOvlCache_Get()->Clear();
                OvlBkdCache_Get()->Clear();
                OvlCache_Get()->Clear();
                const double start = CpuMs();
                area->SetScroll(ScrollAt(f), -1);
                root.PaintWindow();
                rendered[size_t(f)] = std::min(rendered[size_t(f)], CpuMs() - start);
            }
        }
        cached = Median(warm);
        direct = Median(rendered);
        view.reset();
        wnd.EndWindow(0);
    }

    {
        QGraphicsScene scene(0, 0, 2 * kWidth, kHeight);
        scene.setItemIndexMethod(QGraphicsScene::BspTreeIndex);
        for (QGraphicsItem* item : peerItems) scene.addItem(item);
        QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        auto frame = [&](int32_t f) {
            image.fill(Qt::white);
            QPainter p(&image);
            scene.render(&p, QRectF(0, 0, kWidth, kHeight), QRectF(ScrollAt(f), 0, kWidth, kHeight));
        };
        for (int32_t f = 0; f < kFrames; ++f) frame(f);  // warm the item caches
        std::vector<double> runs(kFrames, 1e300);
        for (int32_t round = 0; round < kRounds; ++round) {
            for (int32_t f = 0; f < kFrames; ++f) {
                const double start = CpuMs();
                frame(f);
                runs[size_t(f)] = std::min(runs[size_t(f)], CpuMs() - start);
            }
        }
        peer = Median(runs);
    }

    std::printf("%d segments with fades, %d lane envelopes, %d lane effects (half expanded), %d x %d host, "
                "%d frames of %d-pixel scrolls\n",
                kItems, kLanes, kEffects, kWidth, kHeight, kFrames, kStep);
    std::printf("%-30s %10s\n", "", "median CPU ms");
    std::printf("%-30s %10.2f\n", "ours, caches warm", cached);
    std::printf("%-30s %10.2f\n", "ours, every overlay rendered", direct);
    std::printf("%-30s %10.2f\n", "peer, device-coordinate cache", peer);
    std::printf("%-30s %10.2f  (aim at most 1.2)\n", "cached / peer", cached / peer);
    std::printf("%-30s %10.2f  (aim at least 3)\n", "rendered / cached", direct / cached);
    std::fflush(stdout);
    OvlCache_Term();
    OvlBkdCache_Term();
    CXOvlCache_Term();
    Reader_Kill();
    AudioIO_Term();
    GIDX_Kill();
    Res_FreeModule(resources);
    SysTimer_Kill();
    WinSys_Stop();
    return 0;
}
