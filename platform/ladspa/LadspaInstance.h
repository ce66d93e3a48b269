// CLadspaInstance: a running instance of a plug-in at a rate, with one value per port:
// control values are read and written here; audio ports get buffers of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ladspa/LadspaPlugin.h"

namespace velmor {

class CLadspaInstance {
public:
    ~CLadspaInstance();
    CLadspaInstance(const CLadspaInstance&) = delete;
    CLadspaInstance& operator=(const CLadspaInstance&) = delete;

    // Null when the plug-in refuses the rate. Control inputs start at their hint's
    // default (the lower bound, else 0, without one).
    static std::unique_ptr<CLadspaInstance> Create(std::shared_ptr<CLadspaPlugin> plugin, uint32_t rate);

    const CLadspaPlugin& GetPlugin() const { return *m_plugin; }
    uint32_t GetRate() const { return m_rate; }
    const std::vector<LadspaPort>& GetPorts() const { return m_ports; }
    // The port value; 0 for an index out of range or an audio port.
    float GetControl(size_t port) const;
    // False for an index out of range or a port that is not a control input.
    bool SetControl(size_t port, float value);
    bool HasControlInputs() const;

    // Audio: the audio input and output ports in port order.
    std::vector<size_t> AudioInputs() const;
    std::vector<size_t> AudioOutputs() const;
    // The plug-in must not run with an input and an output on the same buffer.
    bool InPlaceBroken() const;
    // Points an audio port at the caller's frames (kept by the caller until the next
    // connection); false for a port that is not audio.
    bool ConnectAudio(size_t port, float* frames);
    // Activation clears the plug-in's running state (where it has activate at all).
    void Activate();
    void Deactivate();
    bool HasActivate() const;
    // Runs frames frames through the connected buffers; activates first when not active.
    void Run(uint32_t frames);

    // The hint's default of a control port (LADSPA's rules), clamped to its bounds.
    static float DefaultValue(const LadspaPort& port);

private:
    CLadspaInstance() = default;
    std::shared_ptr<CLadspaPlugin> m_plugin;
    void* m_handle = nullptr;
    uint32_t m_rate = 0;
    std::vector<LadspaPort> m_ports;
    std::vector<float> m_controls;
    std::vector<std::vector<float>> m_audio;
    bool m_active = false;
};

}  // namespace velmor
