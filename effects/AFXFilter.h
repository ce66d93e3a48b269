// CAFXFilter: an audio effect instance over a LADSPA plug-in, run directly on the caller's
// thread: a stereo plug-in once, a mono one twice (left and right) with shared controls.
#pragma once

#include <memory>
#include <vector>

#include "effects/AFXBase.h"

namespace velmor {

class CLadspaPlugin;

class CAFXFilter : public CAFXBase {
public:
    // Frames a block of the mixer holds; the planes are sized for it at Attach.
    static constexpr int32_t kBlockFrames = 6250;

    CAFXFilter(const char16_t* name, int32_t kind, std::shared_ptr<CLadspaPlugin> plugin);
    ~CAFXFilter() override;

    // Only 16-bit stereo PCM at 44100 Hz.
    static bool IsAcceptedFormat(const WaveFormat& format);

    int Attach(const WaveFormat& format, CSpecEffect* effect) override;
    int Reset() override;
    int SaveParams(CSpecEffect* effect) override;
    int LoadParams(const CSpecEffect* effect) override;
    int Process(CAudioBuffer& block, double time, float level) override;
    CLadspaInstance* GetFilter() override;
    // The triangle: 0 % at the ends, 100 % in the middle; value steps 1000.
    int SetDefaultEnvelope(CSpecEffect* effect) override;

    // Control input ports of the plug-in.
    int32_t GetParamCount() const { return m_paramCount; }
    // Grows the working planes to frames (outside the audio path).
    bool Reserve(int32_t frames);

private:
    bool CreateEffect();
    std::unique_ptr<CLadspaInstance> NewInstance() const;
    std::vector<float> ControlValues(const CLadspaInstance& instance) const;
    void SetControlValues(const std::vector<float>& values);
    void RunPlugin(int32_t frames);

    std::shared_ptr<CLadspaPlugin> m_plugin;
    WaveFormat m_format;
    int32_t m_paramCount = 0;
    // One stereo instance, or a mono instance per channel.
    std::vector<std::unique_ptr<CLadspaInstance>> m_instances;
    bool m_inPlace = true;
    size_t m_inPorts[2] = {};   // audio inputs, left then right (mono: one)
    size_t m_outPorts[2] = {};
    int32_t m_capacity = 0;
    std::vector<float> m_in[2];
    std::vector<float> m_out[2];  // only when the plug-in cannot run in place
    std::vector<int16_t> m_dry;
    std::vector<float> m_values;  // control values while loading a blob
};

}  // namespace velmor
