/*
 * Wraps aubio's "yinfast" detector: Create builds the detector and its vectors, and Detect feeds
 * it one hop and reads back one frequency. Until Create succeeds, Detect returns 0.
 */
#include "platform/beat/PlatPitch.h"

#include <aubio/aubio.h>

#include <algorithm>

namespace velmor {
namespace {

// Below this the detector's period is a guess rather than a measurement.
constexpr float kMinConfidence = 0.8f;

}  // namespace

// The null checks let a partly built Impl be destroyed when Create gives up halfway.
struct CPlatPitch::Impl {
    aubio_pitch_t* pitch = nullptr;
    fvec_t* in = nullptr;
    fvec_t* out = nullptr;
    ~Impl()
    {
        if (pitch) del_aubio_pitch(pitch);
        if (in) del_fvec(in);
        if (out) del_fvec(out);
    }
};

CPlatPitch::CPlatPitch() = default;
CPlatPitch::~CPlatPitch() = default;

bool CPlatPitch::Create(int32_t sampleRate, int32_t window, int32_t hop)
{
    m_impl.reset();
    if (sampleRate <= 0 || window <= 0 || hop <= 0 || hop > window) return false;
    auto impl = std::make_unique<Impl>();
    impl->pitch = new_aubio_pitch("yinfast", uint_t(window), uint_t(hop), uint_t(sampleRate));
    // Holds just one hop, as aubio keeps the earlier samples of the window itself.
    impl->in = new_fvec(uint_t(hop));
    impl->out = new_fvec(1);
    if (!impl->pitch || !impl->in || !impl->out) return false;
    aubio_pitch_set_unit(impl->pitch, "Hz");
    aubio_pitch_set_silence(impl->pitch, -60.0f);
    m_impl = std::move(impl);
    m_hop = hop;
    return true;
}

float CPlatPitch::Detect(const float* hop)
{
    if (!m_impl) return 0.0f;
    // Reads exactly GetHop() samples, so the caller must supply that many.
    std::copy(hop, hop + m_hop, m_impl->in->data);
    aubio_pitch_do(m_impl->pitch, m_impl->in, m_impl->out);
    const float hz = m_impl->out->data[0];
    // Written as a negation so that a NaN is rejected too.
    if (!(hz > 0.0f) || aubio_pitch_get_confidence(m_impl->pitch) < kMinConfidence) return 0.0f;
    return hz;
}

}  // namespace velmor
