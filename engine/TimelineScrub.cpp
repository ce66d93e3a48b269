// CTimeline: scrub mode. While on, the audio tick plays the mix towards the scrub
// target at the controller's speed, forwards or backwards, through a resample stage.
#include <algorithm>
#include <cmath>

#include "engine/AudioMixer.h"
#include "engine/ScrubCtrl.h"
#include "engine/Timeline.h"
#include "media/AudioBuffer.h"
#include "media/MemMgr.h"
#include "media/ResampleStage.h"
#include "mixdoc/SpecLock.h"

namespace velmor {

void CTimeline::EnableScrub(int32_t on)
{
    CSpecLock lock(kSpecLockBoth, this);
    Stop();
    if (!on) {
        m_scrub = 0;
        m_scrubCtrl.reset();
        m_scrubStage.reset();
        RefPtr_Release(m_scrubOut);
        return;
    }
    if (m_scrub) return;
    try {
        m_scrubCtrl = std::make_unique<CScrubCtrl>(this);
        // The stage and its output live as long as scrub mode, so the audio thread makes
        // no heap call per tick and the stage's phase runs on between ticks.
        m_scrubOut = MemMgr_GetAudioBuffer(2, 44100, kMixFrames, true);
        if (m_scrubOut) m_scrubStage = std::make_unique<CResampleStage>(2, m_scrubOut);
    } catch (const std::bad_alloc&) {
        m_scrubCtrl.reset();
        return;
    }
    m_scrub = 1;
}

void CTimeline::ScrubStep(int32_t n)
{
    CSpecLock lock(kSpecLockBoth, this);
    if (!m_scrub || !m_scrubCtrl) return;
    if (m_mixer) {
        m_scrubCtrl->MoveTarget(n);
    } else if (Compositor()) {
        // A distance of columns; the time of a column would add the mix start.
        const double step = std::abs(double(n)) * GetTimeScale();
        SetPlayPosition(n <= 0 ? GetPlayPosition() - step : GetPlayPosition() + step);
    }
}

void CTimeline::MixScrub(int32_t frames)
{
    CAudioBuffer& buffer = *m_mixBuffer;
    const float speed = m_scrubCtrl->GetSpeed();
    const int32_t reverse = speed < 0.0f ? 1 : 0;
    const float rate = std::fabs(speed);
    if (rate < CScrubCtrl::kMinSpeed || !m_scrubStage || !m_scrubOut) {
        buffer.AppendSilence(frames);
        AudioIO_Write(m_output, &buffer);
        return;
    }
    m_mixer->SetRunning(1);
    m_scrubStage->SetRate(std::clamp(rate, CScrubCtrl::kMinSpeed, CScrubCtrl::kMaxSpeed));
    AudioMixOptions options;
    options.reverse = reverse;
    int32_t n = int32_t(double(frames) * rate);
    while (n > 0) {
        const int32_t chunk = std::min(n, kMixFrames);
        buffer.ResetForUse();
        m_mixer->Mix(buffer, chunk, &options);
        const int32_t made = buffer.GetValidFrames();
        // The mixer stops at the range's ends: what it did not make plays as silence,
        // keeping the tick's length.
        if (made < chunk) buffer.AppendSilence(chunk - made);
        m_scrubOut->ResetForUse();
        m_scrubStage->Process(buffer, false, *m_scrubOut);
        if (m_output && m_scrubOut->GetValidFrames() > 0) AudioIO_Write(m_output, m_scrubOut);
        n -= chunk;
    }
}

}  // namespace velmor
