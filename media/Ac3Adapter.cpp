/*
 * Passes AC-3 input to the codec layer's decoder, one frame per DecodeAudio call, through the
 * shared DecodeCodecFrame. Init must come first, since it creates the decoder.
 */
#include "media/Ac3Adapter.h"

#include "media/AudioBuffer.h"
#include "media/XBuffer.h"
#include "platform/codec/Ac3Decoder.h"

namespace velmor {

CAc3Adapter::CAc3Adapter() : CDecoderAdapter(0, true) {}

CAc3Adapter::~CAc3Adapter() = default;

int CAc3Adapter::Init(const StreamInfo& info)
{
    m_format.Copy(info.audio);
    m_decoder = std::make_unique<Ac3Decoder>();
    if (m_decoder->Init() != kCodecOk) return 0;
    Reset();
    return 1;
}

// Clears the base class's input state and the decoder's together, so no frame is pieced together
// across a seek.
int CAc3Adapter::Reset()
{
    CDecoderAdapter::Reset();
    if (m_decoder) m_decoder->Reset();
    return 1;
}

int CAc3Adapter::DecodeAudio(CAudioBuffer& buffer)
{
    if (!m_decoder) return kDecodeError;
    if (!m_input || m_input->GetLength() <= 0) return kDecodeNeedInput;

    return DecodeCodecFrame(*m_decoder, buffer);
}

}  // namespace velmor
