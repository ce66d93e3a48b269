// CLibStretcher: engine 3 of the time-stretch manager, the library's pitch-preserving
// stretcher over the manager's output buffer, with the source position it has consumed.
#pragma once

#include <cstdint>

#include "platform/stretch/PlatStretch.h"

namespace velmor {

class CAudioBuffer;

class CLibStretcher {
public:
    // Writes into output (planar float), which outlives it.
    explicit CLibStretcher(CAudioBuffer& output);

    // False when the library cannot make a stretcher for the output's channels.
    bool Create();
    void Reset(int32_t position);
    // Tempo kept within 0.1..10, pitch within 0.5..2.
    void SetParams(float tempo, float pitch);
    // Source frames wanted next.
    int32_t GetFramesWanted() const { return m_stretch.GetFramesWanted(); }
    // Empties the output buffer, feeds the source's valid frames and fills the output
    // with what is ready, up to its capacity (the rest waits for the next call).
    // False when the library refused the input.
    bool Process(const CAudioBuffer& source, bool reverse);
    int32_t GetSourcePosition() const { return m_sourcePosition; }

private:
    int32_t m_channels;
    CAudioBuffer& m_output;
    CPlatStretch m_stretch;
    int32_t m_sourcePosition = 0;
};

}  // namespace velmor
