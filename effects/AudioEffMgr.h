// CAudioEffMgr: the audio effect instances of one lane. No audio effect family is hosted
// yet: no effect gets an instance, and callers pass effects without one over.
#pragma once

#include <cstdint>

namespace velmor {

class CAudioBuffer;
class CSpecEffect;

class CAudioEffMgr {
public:
    CAudioEffMgr(int32_t channels, int32_t frameRate);

    // The engine instance of an audio effect, or null when none can run it.
    void* GetInstance(CSpecEffect* effect);
    void ReleaseInstance(CSpecEffect* effect, void* instance);
    // Runs the effect over the buffer's valid frames at the level (percent); false, with
    // the buffer unchanged, without an instance.
    bool Process(CAudioBuffer& buffer, float level, CSpecEffect* effect, void* instance, double time);
    // Clears every instance's history (after a seek).
    void ResetAll();

    int32_t GetChannels() const { return m_channels; }
    int32_t GetFrameRate() const { return m_frameRate; }

private:
    int32_t m_channels;
    int32_t m_frameRate;
};

}  // namespace velmor
