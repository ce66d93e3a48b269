// CEffectEnvelopeHost: the private document root an effect dialog gives the timeline's
// effect box, so that the box draws and edits the effect's level envelope over the
// dialog's envelope area. Its time axis spans the effect's range across that area; it
// never holds lanes, and the timeline operations a dialog has no use for (snapping,
// scrolling, group drags) do nothing.
#pragma once

#include <cstdint>

#include "mixdoc/SpecListener.h"
#include "mixdoc/SpecTimeline.h"
#include "timeline/TrackTimeMap.h"

namespace velmor {

class CSpecEffect;
class CWndCore;

// The ends of the timeline's zoom table, in seconds per pixel.
inline constexpr double kEnvHostMinScale = 0.00025;
inline constexpr double kEnvHostMaxScale = 32.0;

class CEffectEnvelopeHost : public CSpecTimeline, public CTrackTimeMap {
public:
    // Holds a reference on the effect and hears its range (70) and level envelope (78)
    // until destroyed; the dialog's listener hears of level changes.
    CEffectEnvelopeHost(CWndCore* dialog, CSpecEffect* effect);
    ~CEffectEnvelopeHost() override;

    // The area the effect's range spans; lays the axis out again.
    void SetViewRect(const CRectV& rect);
    const CRectV& GetViewRect() const { return m_view; }
    float GetSecondsPerPixel() const { return m_secondsPerPixel; }
    // The axis: columns from the view's left edge at the seconds per pixel.
    double TimeAtX(int32_t x) const;
    // kTimeToXUp rounds a column that a time only partly reaches up.
    int32_t XAtTime(double seconds, int32_t mode) const;
    double SecondsForPixels(int32_t pixels) const;
    double GetTimeScale() const override { return m_secondsPerPixel; }

    // ---- the time-axis interface the effect box uses ----
    CRectV GetAreaRect() const override { return m_view; }
    CGrob* GetGrob() override { return nullptr; }
    CGrobSegment* FindSnapTarget(CTrackSnapState&) override { return nullptr; }
    double PixelsToDuration(int32_t pixels) const override { return SecondsForPixels(pixels); }
    double XToTime(int32_t x) const override { return TimeAtX(x); }
    int32_t TimeToX(double seconds, int32_t mode) const override { return XAtTime(seconds, mode); }
    int32_t EdgeScrollPosition(int32_t) const override { return 0; }
    void BeginAutoScroll(bool, const CPointV&, const CPointV&) override {}
    void EndAutoScroll() override {}
    void DrawSnapMarker(const CTrackSnapState&, CDrawDC&, const CRectV&) override {}
    int32_t BeginGroupDrag(CSpecObject*, const CGrobMouseEvent&) override { return 0; }
    bool OpenSegmentProperties(CSpecTrack*) override { return false; }

private:
    class CWatch : public CSpecListener {
    public:
        explicit CWatch(CEffectEnvelopeHost& host) : CSpecListener(SpecAffinity::Ui), m_host(host) {}
        void OnSpecEvent(const CSpecEvent* event) override;

    private:
        CEffectEnvelopeHost& m_host;
    };

    void Layout();

    CWndCore* m_dialog;
    CSpecEffect* m_effect;  // one reference held
    CWatch m_watch;
    CRectV m_view;
    float m_secondsPerPixel = 0.0f;
};

}  // namespace velmor
