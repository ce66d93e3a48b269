/*
 * Runs a LADSPA plug-in over interleaved 16-bit stereo blocks, scaling by the level what goes into
 * the plug-in rather than what comes out. Attach has to succeed first: it builds the instances,
 * sizes the buffers, loads the parameters and then activates. Process splits off the dry share,
 * turns the rest into float planes, has RunPlugin process them, and joins the result back into the
 * block before adding the dry share. The first instance is the authority for control values:
 * saving, loading and the parameter pages use it, and a mono plug-in's second instance copies it.
 */
#include "effects/AFXFilter.h"

#include <cmath>

#include "effects/AFXParamBlob.h"
#include "media/AudioBuffer.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"
#include "platform/ladspa/LadspaInstance.h"
#include "platform/ladspa/LadspaPlugin.h"
#include "qirn/QirnSignal.h"

namespace velmor {

namespace {
constexpr uint32_t kEffectRate = 44100;
}

CAFXFilter::CAFXFilter(const char16_t* name, int32_t kind, std::shared_ptr<CLadspaPlugin> plugin)
    : CAFXBase(name, kind), m_plugin(std::move(plugin))
{
}

CAFXFilter::~CAFXFilter() = default;

bool CAFXFilter::IsAcceptedFormat(const WaveFormat& format)
{
    return format.formatTag == kWaveFormatPcm && format.channels == 2 && format.samplesPerSec == kEffectRate &&
           format.bitsPerSample == 16 && format.blockAlign == 4 && format.avgBytesPerSec == 4 * kEffectRate;
}

std::unique_ptr<CLadspaInstance> CAFXFilter::NewInstance() const
{
    return CLadspaInstance::Create(m_plugin, kEffectRate);
}

bool CAFXFilter::CreateEffect()
{
    // A failure leaves the instance list empty, which is the state Process, LoadParams and
    // GetFilter test for.
    m_instances.clear();
    m_paramCount = 0;
    if (!m_plugin || !m_plugin->IsEffectLayout()) return false;
    auto first = NewInstance();
    if (!first) return false;
    // The audio ports, kept: asking for them on the audio path would allocate.
    const std::vector<size_t> ins = first->AudioInputs(), outs = first->AudioOutputs();
    const size_t inputs = ins.size();
    // Both arrays hold two ports, so this relies on IsEffectLayout admitting at most two audio
    // inputs and no fewer outputs than inputs.
    for (size_t c = 0; c < inputs; ++c) m_inPorts[c] = ins[c], m_outPorts[c] = outs[c];
    m_inPlace = !first->InPlaceBroken();
    for (const LadspaPort& port : first->GetPorts())
        if (port.control && port.input) ++m_paramCount;
    m_instances.push_back(std::move(first));
    m_values.reserve(size_t(m_paramCount));
    // A single input means a mono plug-in, and each channel needs its own instance because filter
    // state must not mix between left and right.
    if (inputs == 1) {
        auto right = NewInstance();
        if (!right) {
            m_instances.clear();
            return false;
        }
        m_instances.push_back(std::move(right));
    }
    return true;
}

bool CAFXFilter::Reserve(int32_t frames)
{
    // Buffers only grow. After Attach has reserved 6250 frames (12500 dry samples), a block up to
    // that size allocates nothing here.
    if (frames <= m_capacity) return true;
    for (int c = 0; c < 2; ++c) {
        m_in[c].resize(size_t(frames));
        if (!m_inPlace) m_out[c].resize(size_t(frames));
    }
    m_dry.resize(size_t(frames) * 2);
    m_capacity = frames;
    return true;
}

int CAFXFilter::Attach(const WaveFormat& format, CSpecEffect* effect)
{
    m_format = format;
    if (!IsAcceptedFormat(format)) return 0;
    if (!CreateEffect()) return 0;
    Reserve(kBlockFrames);
    // The result is ignored: with a null effect the plug-in simply keeps the control values it was
    // created with.
    LoadParams(effect);
    for (auto& instance : m_instances) instance->Activate();
    return 1;
}

std::vector<float> CAFXFilter::ControlValues(const CLadspaInstance& instance) const
{
    std::vector<float> values;
    const auto& ports = instance.GetPorts();
    for (size_t i = 0; i < ports.size(); ++i)
        if (ports[i].control && ports[i].input) values.push_back(instance.GetControl(i));
    return values;
}

void CAFXFilter::SetControlValues(const std::vector<float>& values)
{
    for (auto& instance : m_instances) {
        const auto& ports = instance->GetPorts();
        size_t index = 0;
        for (size_t i = 0; i < ports.size() && index < values.size(); ++i)
            if (ports[i].control && ports[i].input) instance->SetControl(i, values[index++]);
    }
}

int CAFXFilter::Reset()
{
    if (m_instances.empty()) return 1;
    if (m_instances[0]->HasActivate()) {
        for (auto& instance : m_instances) {
            instance->Deactivate();
            instance->Activate();
        }
        return 1;
    }
    // Without activate the only way to clear the state is a new instance.
    const std::vector<float> values = ControlValues(*m_instances[0]);
    for (auto& instance : m_instances) {
        // If no new instance can be made, the old one stays in place with its state, so the list
        // never holds a null.
        if (auto fresh = NewInstance()) instance = std::move(fresh);
    }
    SetControlValues(values);
    return 1;
}

int CAFXFilter::SaveParams(CSpecEffect* effect)
{
    if (!effect) return 0;
    std::unique_ptr<CLadspaInstance> temporary;
    const CLadspaInstance* instance = m_instances.empty() ? nullptr : m_instances[0].get();
    // Before Attach a temporary instance stands in, so what gets saved is the control values of a
    // newly created plug-in.
    if (!instance && m_plugin) {
        temporary = NewInstance();
        instance = temporary.get();
    }
    if (!instance) {
        effect->SetParams(nullptr, 0);
        return 0;
    }
    const std::vector<uint8_t> blob = AudioFX_WriteParamBlob(ControlValues(*instance));
    effect->SetParams(blob.data(), int32_t(blob.size()));
    return 1;
}

int CAFXFilter::LoadParams(const CSpecEffect* effect)
{
    if (!effect || m_instances.empty()) return 0;
    // Into storage kept from Attach: a reload happens on the audio path.
    m_values.clear();
    const auto& ports = m_instances[0]->GetPorts();
    // Current values go in first, so controls beyond the end of a short blob keep what they have.
    for (size_t i = 0; i < ports.size(); ++i)
        if (ports[i].control && ports[i].input) m_values.push_back(m_instances[0]->GetControl(i));
    AudioFX_ReadParamBlob(ports, effect->GetParams(), size_t(std::max(0, effect->GetParamsSize())), m_values);
    SetControlValues(m_values);
    return 1;
}

CLadspaInstance* CAFXFilter::GetFilter()
{
    return m_instances.empty() ? nullptr : m_instances[0].get();
}

void CAFXFilter::RunPlugin(int32_t frames)
{
    // A plug-in that can run in place writes over its input planes; m_out stays empty in that case
    // and must not be used.
    float* out[2] = {m_inPlace ? m_in[0].data() : m_out[0].data(), m_inPlace ? m_in[1].data() : m_out[1].data()};
    if (m_instances.size() == 1) {
        CLadspaInstance& stereo = *m_instances[0];
        for (int c = 0; c < 2; ++c) {
            // Ports are connected again for each run because Reserve may have moved the planes
            // since the last one.
            stereo.ConnectAudio(m_inPorts[c], m_in[c].data());
            stereo.ConnectAudio(m_outPorts[c], out[c]);
        }
        stereo.Run(uint32_t(frames));
    } else {
        // The right channel follows the left's controls, which the parameter pages edit.
        const auto& ports = m_instances[0]->GetPorts();
        for (size_t i = 0; i < ports.size(); ++i)
            if (ports[i].control && ports[i].input) m_instances[1]->SetControl(i, m_instances[0]->GetControl(i));
        for (int c = 0; c < 2; ++c) {
            CLadspaInstance& mono = *m_instances[size_t(c)];
            mono.ConnectAudio(m_inPorts[0], m_in[c].data());
            mono.ConnectAudio(m_outPorts[0], out[c]);
            mono.Run(uint32_t(frames));
        }
    }
}

int CAFXFilter::Process(CAudioBuffer& block, double, float level)
{
    // NaN counts as no level: the plug-in does not see the block.
    if (!(level > 0.0f)) return 1;
    if (level > 100.0f) level = 100.0f;
    if (m_instances.empty() || block.GetChannels() != 2) return 0;
    // An empty block counts as processed, while a failed layout conversion below returns 0. The
    // data pointer is fetched only after that conversion.
    const int32_t frames = block.GetValidFrames();
    if (frames <= 0) return 1;
    if (!block.ConvertLayout(kLayoutInterleaved16)) return 0;
    if (!Reserve(frames)) return 0;
    int16_t* data = reinterpret_cast<int16_t*>(block.GetDataPtr());
    const int32_t samples = frames * 2;

    // Dry share d = x × factor / 128, halves away from zero; factor < 128 keeps |d| ≤ |x|,
    // so neither d nor x − d can leave the 16-bit range.
    // At level 100 the factor is 0 and there is no dry share to split off or add back.
    const int32_t factor = int32_t((1.0f - level / 100.0f) * 128.0f);
    if (factor > 0) {
        int16_t* __restrict x = data;
        int16_t* __restrict dryShare = m_dry.data();
        for (int32_t i = 0; i < samples; ++i) {
            // |x| × factor / 128 rounded, the sign put back: halves away from zero, no branch.
            const int32_t product = int32_t(x[i]) * factor;
            // The sign is 0 or -1, and XOR followed by subtraction negates only when it is -1. For
            // x = -3 and factor 64 the product is -192; its magnitude 192 plus 64, shifted by 7,
            // is 2, and the sign makes it -2, the rounding of -1.5.
            const int32_t sign = product >> 31;
            const int16_t dry = int16_t(((((product ^ sign) - sign) + 64) >> 7 ^ sign) - sign);
            dryShare[i] = dry;
            x[i] = int16_t(x[i] - dry);
        }
    }

    float* in[2] = {m_in[0].data(), m_in[1].data()};
    Qirn_SplitScaled16s32f(data, 2, frames, in, 1.0f / kPcm16FullScale);
    RunPlugin(frames);
    const float* out[2] = {m_inPlace ? m_in[0].data() : m_out[0].data(), m_inPlace ? m_in[1].data() : m_out[1].data()};
    Qirn_JoinScaled32f16s(out, 2, frames, data, kPcm16FullScale);
    // The dry share is added only now, so the plug-in never sees it. The condition must match the
    // one above, since with factor 0 m_dry still holds samples from an earlier block.
    if (factor > 0) Qirn_Add16s_I(m_dry.data(), data, samples);
    return 1;
}

int CAFXFilter::SetDefaultEnvelope(CSpecEffect* effect)
{
    if (CSpecEnvelope* envelope = effect ? effect->GetEnvelope() : nullptr) {
        envelope->SetShape(2, 1);
        envelope->SetValueSteps(1000);
    }
    return 1;
}

}  // namespace velmor
