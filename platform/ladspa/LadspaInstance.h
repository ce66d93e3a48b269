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
};

}  // namespace velmor
