// CAudioSampleClock: times decoded audio blocks by the samples before them, for
// containers whose time stamps are coarser than a sample (FLV and Matroska count whole
// milliseconds). A block's own time is only within half a tick of its first sample; the
// samples themselves follow on without gaps.
#pragma once

#include <cstdint>

namespace velmor {

class CAudioBuffer;

class CAudioSampleClock {
public:
    // tick: seconds of the container's time stamp unit.
    explicit CAudioSampleClock(double tick) : m_tick(tick) {}

    // After a seek: the next block's place comes from its own time again.
    void Restart() { m_next = -1; }
    // Sets the block's start and end. The first block after a restart starts at the point
    // nearest its time of the grid of frame lengths (samples of one codec frame; 0 takes
    // the block's own length) when that lies within the time stamp's rounding, at its
    // time else; the blocks after it follow on, unless one's time says a gap lies between.
    void Place(CAudioBuffer& block, int64_t grid);

private:
    double m_tick;
    int64_t m_next = -1;
};

}  // namespace velmor
