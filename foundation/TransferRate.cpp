/*
 * Estimates a transfer's speed and remaining time from a sliding window of progress samples.
 * Update drops calls that come too early or during a pause, adds a sample, removes the old ones
 * and recomputes the values that the text getters format. When the window shows no progress, the
 * average since the start takes its place.
 */
#include "foundation/TransferRate.h"

#include <algorithm>
#include <limits>

#include "foundation/SysTimer.h"
#include "foundation/TimeValues.h"

namespace velmor {
namespace {

constexpr double kSampleInterval = 1.0;
constexpr double kHistorySeconds = 30.0;
constexpr float kMinPercent = 0.0001f;

int32_t ToRate(double bytesPerSecond)
{
    // Zero, negative and NaN rates become 0; the cap below keeps the cast in range.
    if (!(bytesPerSecond > 0)) return 0;
    return int32_t(std::min(bytesPerSecond, double(std::numeric_limits<int32_t>::max())));
}

}  // namespace

void CStopwatch::Start()
{
    // A second Start must not move m_start, or the time already run would be lost.
    if (m_running) return;
    m_start = SysTimer_GetSeconds();
    m_running = 1;
}

void CStopwatch::Stop()
{
    if (!m_running) return;
    m_total += SysTimer_GetSeconds() - m_start;
    m_running = 0;
}

CTransferRate::CTransferRate() { Reset(); }

void CTransferRate::Reset()
{
    m_start = m_lastUpdate = SysTimer_GetSeconds();
    m_elapsed = m_remaining = 0;
    m_rate = 0;
    // A fresh stopwatch is stopped and has a total of zero, so a reset also ends a pause in
    // progress.
    m_pause = CStopwatch();
    m_history.RemoveAll();
}

void CTransferRate::Update(float percent, int64_t bytesDone)
{
    if (m_pause.IsRunning()) return;
    percent = std::clamp(percent, 0.0f, 100.0f);
    // Written negated so that NaN also resets. Past this test percent is above zero and can serve
    // as a divisor below.
    if (!(percent >= kMinPercent)) {
        Reset();
        return;
    }
    // Estimates move once a second: updating more often would starve the sampling.
    double now = SysTimer_GetSeconds();
    if (now - m_lastUpdate < kSampleInterval) return;
    m_lastUpdate = now;
    // No pause is running at this point, so the stopwatch total holds the whole paused time.
    m_elapsed = std::max(now - m_start - m_pause.GetTotal(), 0.0);

    m_history.AddTail(Sample{percent, now, bytesDone});
    // The sample just added has age zero and survives, so the list is never empty when its ends
    // are read below.
    while (m_history.GetHead() && now - m_history.GetHead()->Data()->time > kHistorySeconds)
        m_history.RemoveNode(m_history.GetHead());

    const Sample& oldest = *m_history.GetHead()->Data();
    const Sample& newest = *m_history.GetTail()->Data();
    double dt = newest.time - oldest.time;
    double progressed = double(newest.percent) - double(oldest.percent);
    if (m_history.GetCount() >= 2 && dt > 0 && progressed > 0) {
        // Seconds per percent times the percent left: 10 percent gained in 5 s, standing at 40,
        // leaves 30 s.
        m_remaining = dt / progressed * (100.0 - percent);
        m_rate = ToRate(double(newest.bytes - oldest.bytes) / dt);
    } else {
        // No progress inside the window (or one sample): the whole transfer's average.
        m_remaining = m_elapsed / percent * 100.0 - m_elapsed;
        m_rate = m_elapsed > 0 ? ToRate(double(bytesDone) / m_elapsed) : 0;
    }
}

CStr CTransferRate::GetRateText() const
{
    CStr text;
    // A KB is 1000 bytes here and the division truncates: 1999 bytes per second show as 1 KB/s.
    text.Format(u"%d KB/s", m_rate / 1000);
    return text;
}

CStr CTransferRate::GetElapsedText() const { return Time_FormatHMS(m_elapsed); }

CStr CTransferRate::GetRemainingText() const { return Time_FormatHMS(m_remaining); }

}  // namespace velmor
