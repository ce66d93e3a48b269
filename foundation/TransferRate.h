// CTransferRate: elapsed time, remaining-time estimate and rate of a transfer for the
// progress displays, from progress samples over the last 30 seconds; CStopwatch
// measures the time the transfer stood paused.
#pragma once

#include <cstdint>

#include "foundation/PoolList.h"
#include "foundation/Str.h"

namespace velmor {

// Accumulates running time on the shared clock over any number of runs.
class CStopwatch {
public:
    void Start();  // nothing when running
    void Stop();   // adds the run to the total; nothing when stopped
    bool IsRunning() const { return m_running != 0; }
    double GetTotal() const { return m_total; }

private:
    int32_t m_running = 0;
    double m_start = 0;
    double m_total = 0;
};

class CTransferRate {
public:
    CTransferRate();

    // Starts over at the shared clock's time with no history and no paused time.
    void Reset();
    // Percent done (held to 0..100) and bytes done. Takes effect at most once a
    // second and not while paused; a percent near 0 starts over.
    void Update(float percent, int64_t bytesDone);

    double GetElapsed() const { return m_elapsed; }      // seconds, paused time left out
    double GetRemaining() const { return m_remaining; }  // seconds
    int32_t GetRate() const { return m_rate; }           // bytes per second
    CStr GetRateText() const;       // "%d KB/s"
    CStr GetElapsedText() const;    // "hh:mm:ss"
    CStr GetRemainingText() const;  // "hh:mm:ss"

    // Running while the transfer is paused: its owner starts it on pause and stops it
    // on resume.
    CStopwatch& GetPauseStopwatch() { return m_pause; }

private:
    struct Sample {
        float percent;
        double time;
        int64_t bytes;
    };

    double m_start = 0;
    double m_elapsed = 0;
    double m_remaining = 0;
    int32_t m_rate = 0;
    CStopwatch m_pause;
    double m_lastUpdate = 0;
    CPoolList<Sample> m_history;  // oldest first
};

}  // namespace velmor
