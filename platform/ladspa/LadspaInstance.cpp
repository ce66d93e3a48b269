/*
 * Owns one instantiated LADSPA handle and the memory its ports point at. Create connects every
 * port once; after that the plug-in works directly on the elements of m_controls, so SetControl is
 * a plain store and control outputs can be read back after Run. For that reason m_controls and the
 * m_audio buffers must not be reallocated while the handle lives. Run activates on demand, and the
 * destructor deactivates before it cleans up.
 */
#include "platform/ladspa/LadspaInstance.h"

#include <ladspa.h>

#include <algorithm>

namespace velmor {

namespace {
constexpr size_t kAudioFrames = 1024;  // audio ports need somewhere to point until run
}

float CLadspaInstance::DefaultValue(const LadspaPort& port)
{
    // Without a default, bounds of 1 and 10 give 1; with only an upper bound of -5, the fallback 0
    // is clamped to -5.
    float value = port.hasDefault ? port.defaultValue : (port.hasLower ? port.lower : 0.0f);
    if (port.hasLower) value = std::max(value, port.lower);
    if (port.hasUpper) value = std::min(value, port.upper);
    return value;
}

std::unique_ptr<CLadspaInstance> CLadspaInstance::Create(std::shared_ptr<CLadspaPlugin> plugin, uint32_t rate)
{
    if (!plugin || rate == 0) return nullptr;
    const auto* d = static_cast<const LADSPA_Descriptor*>(plugin->GetDescriptor());
    std::unique_ptr<CLadspaInstance> instance(new CLadspaInstance);
    instance->m_handle = d->instantiate(d, rate);
    // m_plugin is still unset here; the destructor copes because it uses m_plugin only when active
    // or holding a handle.
    if (!instance->m_handle) return nullptr;
    instance->m_plugin = std::move(plugin);
    instance->m_rate = rate;
    instance->m_ports = instance->m_plugin->GetPorts(rate);
    const size_t count = instance->m_ports.size();
    // Sized before the loop, since the addresses of the elements are handed to the plug-in.
    instance->m_controls.assign(count, 0.0f);
    instance->m_audio.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const LadspaPort& port = instance->m_ports[i];
        if (port.control) {
            if (port.input) instance->m_controls[i] = DefaultValue(port);
            d->connect_port(instance->m_handle, i, &instance->m_controls[i]);
        } else {
            // A port left on this buffer holds 1024 frames; a longer Run needs ConnectAudio first.
            instance->m_audio[i].assign(kAudioFrames, 0.0f);
            d->connect_port(instance->m_handle, i, instance->m_audio[i].data());
        }
    }
    return instance;
}

CLadspaInstance::~CLadspaInstance()
{
    Deactivate();
    // cleanup is code in the library, so it must run before m_plugin is released, which happens
    // after this body.
    if (m_handle) static_cast<const LADSPA_Descriptor*>(m_plugin->GetDescriptor())->cleanup(m_handle);
}

float CLadspaInstance::GetControl(size_t port) const
{
    if (port >= m_ports.size() || !m_ports[port].control) return 0;
    return m_controls[port];
}

bool CLadspaInstance::SetControl(size_t port, float value)
{
    if (port >= m_ports.size() || !m_ports[port].control || !m_ports[port].input) return false;
    // Stored as given: values outside the port's bounds are not clamped.
    m_controls[port] = value;
    return true;
}

namespace {
const LADSPA_Descriptor* Desc(const CLadspaPlugin& plugin)
{
    return static_cast<const LADSPA_Descriptor*>(plugin.GetDescriptor());
}
}  // namespace

std::vector<size_t> CLadspaInstance::AudioInputs() const
{
    std::vector<size_t> ports;
    for (size_t i = 0; i < m_ports.size(); ++i)
        if (!m_ports[i].control && m_ports[i].input) ports.push_back(i);
    return ports;
}

std::vector<size_t> CLadspaInstance::AudioOutputs() const
{
    std::vector<size_t> ports;
    for (size_t i = 0; i < m_ports.size(); ++i)
        if (!m_ports[i].control && !m_ports[i].input) ports.push_back(i);
    return ports;
}

bool CLadspaInstance::InPlaceBroken() const { return LADSPA_IS_INPLACE_BROKEN(Desc(*m_plugin)->Properties); }

bool CLadspaInstance::ConnectAudio(size_t port, float* frames)
{
    if (port >= m_ports.size() || m_ports[port].control || !frames) return false;
    // The buffer must hold at least as many frames as the following Run calls ask for.
    Desc(*m_plugin)->connect_port(m_handle, port, frames);
    return true;
}

bool CLadspaInstance::HasActivate() const { return Desc(*m_plugin)->activate != nullptr; }

void CLadspaInstance::Activate()
{
    // Activating twice becomes a restart, so the plug-in sees its activate and deactivate calls in
    // pairs.
    if (m_active) Deactivate();
    if (Desc(*m_plugin)->activate) Desc(*m_plugin)->activate(m_handle);
    m_active = true;
}

void CLadspaInstance::Deactivate()
{
    if (!m_active) return;
    if (Desc(*m_plugin)->deactivate) Desc(*m_plugin)->deactivate(m_handle);
    m_active = false;
}

void CLadspaInstance::Run(uint32_t frames)
{
    if (!m_active) Activate();
    // Zero frames still activates the instance but does not call the plug-in's run.
    if (frames) Desc(*m_plugin)->run(m_handle, frames);
}

bool CLadspaInstance::HasControlInputs() const
{
    return std::any_of(m_ports.begin(), m_ports.end(), [](const LadspaPort& p) { return p.control && p.input; });
}

}  // namespace velmor
