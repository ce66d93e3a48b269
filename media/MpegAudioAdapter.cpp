/*
 * Runs the codec layer's MPEG audio decoder behind the adapter interface, leaving input handling
 * and frame delivery to the base class through m_input and DecodeCodecFrame.
 */
#include "media/MpegAudioAdapter.h"

#include "media/AudioBuffer.h"
#include "media/XBuffer.h"
#include "platform/codec/MpegAudioDecoder.h"

namespace velmor {

CMpegAudioAdapter::CMpegAudioAdapter() : CDecoderAdapter(0, true) {}

CMpegAudioAdapter::~CMpegAudioAdapter() = default;

int CMpegAudioAdapter::Init(const StreamInfo&)
{
    m_decoder = std::make_unique<MpegAudioDecoder>();
    if (m_decoder->Init() != kCodecOk) return 0;
    Reset();
    return 1;
}

int CMpegAudioAdapter::Reset()
{
    CDecoderAdapter::Reset();
    // Reset may come before Init, when there is no decoder yet.
    if (m_decoder) m_decoder->Reset();
    return 1;
}

int CMpegAudioAdapter::DecodeAudio(CAudioBuffer& buffer)
{
    if (!m_decoder) return kDecodeError;
    if (!m_input || m_input->GetLength() <= 0) return kDecodeNeedInput;

    return DecodeCodecFrame(*m_decoder, buffer);
}

}  // namespace velmor
