// The timeline benchmarks' peer: one segment as a QGraphicsItem painting what ours paints
// (gradient, the waveform polylines our segment draws, two centre lines and a frame), and
// the mix of many lanes both the segments and the mixing window benchmarks draw.
#pragma once

#include <QGraphicsItem>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygon>

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "TimelineBenchHost.h"
#include "analysis/AudioParseJob.h"
#include "analysis/ParseEntry.h"
#include "analysis/WavePeaks.h"
#include "engine/Timeline.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecTrack.h"
#include "timeline/GrobSegment.h"
#include "timeline/GrobTrackLane.h"

namespace velmor {

class PeerSegment : public QGraphicsItem {
public:
    PeerSegment(const QRect& rect, const ControlColours& colours, QPolygon upper, QPolygon lower)
        : m_rect(rect), m_upper(std::move(upper)), m_lower(std::move(lower))
    {
        m_top = Bench_QColor(colours.colours[4]);
        m_bottom = Bench_QColor(colours.colours[3]);
        m_wave = Bench_QColor(colours.colours[5]);
        m_line = Bench_QColor(colours.colours[1]);
        m_frame = Bench_QColor(colours.colours[8]);
    }
    QRectF boundingRect() const override { return QRectF(m_rect); }
    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        QLinearGradient g(m_rect.topLeft(), m_rect.bottomLeft());
        g.setColorAt(0, m_top);
        g.setColorAt(1, m_bottom);
        p->fillRect(m_rect, g);
        p->setPen(QPen(m_wave, 0));
        p->drawPolyline(m_upper);
        p->drawPolyline(m_lower);
        p->setPen(QPen(m_line, 0));
        const int h = m_rect.height();
        const int y1 = m_rect.top() + h / 4, y2 = y1 + h / 2;
        p->drawLine(m_rect.left(), y1, m_rect.right(), y1);
        p->drawLine(m_rect.left(), y2, m_rect.right(), y2);
        p->setPen(QPen(m_frame, 0));
        p->setBrush(Qt::NoBrush);
        p->drawRect(m_rect.adjusted(0, 0, -1, -1));
    }

private:
    QRect m_rect;
    QPolygon m_upper, m_lower;
    QColor m_top, m_bottom, m_wave, m_line, m_frame;
};

// The polylines our segment draws for an item shown in r from t0 to t1 of its media, for
// the peer; false when the item has no parsed audio.
inline bool PeerSegment_Waveform(CSpecTrack* item, const CRectV& r, double secondsPerPixel, double t0, double t1,
                                 QPolygon& upper, QPolygon& lower)
{
    CParseEntry* entry = item->GetParseEntry();
    CAudioParseJob* job = entry ? entry->GetAudioJob() : nullptr;
    if (!job) return false;
    WavePeaksView wave;
    wave.top = r.top;
    wave.bottom = r.bottom;
    wave.alignToXt = 1;
    wave.secondsPerPixel = float(secondsPerPixel);
    wave.t0 = t0;
    wave.t1 = t1;
    wave.xt = r.left;
    wave.xmax = r.right;
    wave.x0 = r.left;
    wave.x1 = r.right;
    job->DrawWaveform(wave);
    job->Release();
    const int32_t y1 = r.top + r.Height() / 4, y2 = y1 + r.Height() / 2;
    upper.clear();
    lower.clear();
    for (const WavePoint& p : wave.points1) upper << QPoint(p.x, y1 + p.y);
    for (const WavePoint& p : wave.points2) lower << QPoint(p.x, y2 + p.y);
    return true;
}

struct PeerShape {
    QRect rect;
    QPolygon upper, lower;
    int32_t lane = 0;
};

// `items` audio items of itemSeconds from 0.5 s into the files, dealt round the lanes, one
// every slotSeconds; false when an item cannot be added.
inline bool PeerSegment_FillMix(CTimeline* mix, const std::vector<CStr>& files, int32_t lanes, int32_t items,
                                int32_t laneHeight, double secondsPerPixel, double itemSeconds, double slotSeconds)
{
    CSpecLock lock(kSpecLockBoth, mix);
    mix->SetZoomScale(secondsPerPixel);
    mix->SetMixRangeRaw(0.0, 600.0);
    for (int32_t l = 0; l < lanes; ++l) mix->AddLane(kSpecLaneAudio)->SetHeight(laneHeight);
    for (int32_t i = 0; i < items; ++i) {
        CSpecLane* lane = mix->GetLaneAt(i % lanes);
        const double start = double(i / lanes) * slotSeconds;
        CSpecTrack* item =
            lane->AddItem(kSpecMediaAudio, files[size_t(i) % files.size()], start, 0.5, 0.5 + itemSeconds, 0.0);
        if (!item) return false;
        if (std::abs(item->GetLength() - itemSeconds) > 1e-9) item->RebuildSegments(false, true, 0.5, itemSeconds);
    }
    return true;
}

// Every item's segment, which must lie within width x height and be at least minWidth
// columns wide, as a shape for the peer, and each lane's colours; false (saying which item)
// otherwise.
inline bool PeerSegment_Collect(CTimeline* mix, const char* bench, int32_t width, int32_t height, int32_t minWidth,
                                double secondsPerPixel, double itemSeconds, std::vector<PeerShape>& shapes,
                                std::vector<ControlColours>& laneColours)
{
    for (int32_t l = 0; l < mix->GetLaneCount(); ++l) {
        CSpecLane* lane = mix->GetLaneAt(l);
        ControlColours colours;
        TrackLane_Of(lane)->GetSegmentColours(colours, false);
        laneColours.push_back(colours);
        for (int32_t i = 0; i < lane->GetItemCount(); ++i) {
            CGrobSegment* s = TrackSegment_Of(lane->GetItemAt(i));
            if (!s || s->GetRect().Width() < minWidth || s->GetRect().right > width || s->GetRect().bottom > height) {
                std::printf("%s: item %d of lane %d is not fully in view\n", bench, i, l);
                return false;
            }
            const CRectV r = s->GetRect();
            PeerShape shape;
            shape.rect = QRect(r.left, r.top, r.Width(), r.Height());
            shape.lane = l;
            if (!PeerSegment_Waveform(lane->GetItemAt(i), r, secondsPerPixel, 0.5, 0.5 + itemSeconds, shape.upper,
                                      shape.lower))
                return false;
            shapes.push_back(std::move(shape));
        }
    }
    return true;
}

}  // namespace velmor
