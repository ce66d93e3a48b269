/*
 * Maps an effect's time range onto the width of a dialog area and reports envelope edits to the
 * dialog's listener. SetViewRect and range events both run Layout, which derives the seconds per
 * pixel that the axis conversions read. Envelope events go out through EffectDlgList_Report.
 */
#include "effects/dialogs/EffectEnvelopeHost.h"

#include <algorithm>
#include <cmath>

#include "effects/dialogs/EffectDlgList.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecTimeFrame.h"

namespace velmor {
namespace {

constexpr double kLongestTime = 28800.0;

}  // namespace

CEffectEnvelopeHost::CEffectEnvelopeHost(CWndCore* dialog, CSpecEffect* effect)
    : CSpecTimeline(nullptr, kSpecDocMix), m_dialog(dialog), m_effect(effect), m_watch(*this)
{
    // This reference keeps the effect alive until the destructor has unsubscribed the watch.
    m_effect->AddRef();
    m_effect->Subscribe(kSpecEvtEffectRange, &m_watch);
    m_effect->Subscribe(kSpecEvtEnvPoints, &m_watch);
}

CEffectEnvelopeHost::~CEffectEnvelopeHost()
{
    // No event of the effect may reach a dialog on its way out.
    m_effect->Unsubscribe(&m_watch);
    m_effect->Release();
}

void CEffectEnvelopeHost::SetViewRect(const CRectV& rect)
{
    m_view = rect;
    Layout();
}

void CEffectEnvelopeHost::Layout()
{
    const double start = m_effect->GetStart(), end = m_effect->GetEnd();
    SetMixRangeRaw(start, end);
    const double span = end - start;
    const int32_t width = m_view.right - m_view.left;
    // No width or no sensible span: the coarsest scale, never an infinity or a NaN.
    double scale = kEnvHostMaxScale;
    // A 10 second effect over 400 pixels gives 0.025 seconds per pixel.
    if (width > 0 && std::isfinite(span)) scale = std::clamp(span / double(width), kEnvHostMinScale, kEnvHostMaxScale);
    // An effect moved without changing length stops here: its new range is already set, but no
    // zoom event is sent.
    if (std::fabs(scale - double(m_secondsPerPixel)) <= kSpecTimeTolerance) return;
    m_secondsPerPixel = float(scale);
    Notify(kSpecEvtZoom);
}

double CEffectEnvelopeHost::TimeAtX(int32_t x) const
{
    // Positions left of the view count as its left edge, so they give the effect's start.
    const double t = m_effect->GetStart() + double(m_secondsPerPixel) * double(std::max(0, x - m_view.left));
    return std::clamp(t, 0.0, kLongestTime);
}

int32_t CEffectEnvelopeHost::XAtTime(double seconds, int32_t mode) const
{
    // The scale is 0 until the first Layout; this avoids dividing by it.
    if (m_secondsPerPixel <= 0.0f) return m_view.left;
    const double columns = (seconds - m_effect->GetStart()) / double(m_secondsPerPixel);
    if (!std::isfinite(columns)) return m_view.left;
    // The clamp keeps the value within int32_t for the cast. At 0.025 seconds per pixel, 0.06
    // seconds after the start is 2.4 columns: 2, or 3 with kTimeToXUp.
    const double whole = std::trunc(std::clamp(columns, -1e9, 1e9));
    int32_t x = int32_t(whole);
    if (mode == kTimeToXUp && columns != whole) ++x;
    return x + m_view.left;
}

double CEffectEnvelopeHost::SecondsForPixels(int32_t pixels) const { return double(m_secondsPerPixel) * pixels; }

void CEffectEnvelopeHost::CWatch::OnSpecEvent(const CSpecEvent* event)
{
    switch (event->code) {
    case kSpecEvtEffectRange:
        if (event->source == m_host.m_effect) m_host.Layout();
        break;
    // The null test stops an event without a source from matching an effect without an envelope.
    case kSpecEvtEnvPoints:
        if (event->source && event->source == m_host.m_effect->GetEnvelope())
            EffectDlgList_Report(false, m_host.m_dialog, EffectDlgOutcome::LevelChanged);
        break;
    default: break;
    }
}

}  // namespace velmor
