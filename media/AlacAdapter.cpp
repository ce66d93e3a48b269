/*
 * Turns queued packets into interleaved PCM through one AlacDecoder. Init builds the decoder and
 * takes the frame layout from it, not from the stream info. Until Init succeeds, DecodeAudio
 * returns kDecodeError, and a failed Init also drops the decoder of an earlier one.
 */
#include "media/AlacAdapter.h"

#include <algorithm>

#include "media/AudioBuffer.h"
#include "media/XBuffer.h"
#include "platform/codec/AlacDecoder.h"

namespace velmor {

CAlacAdapter::CAlacAdapter() : CDecoderAdapter(0, false) {}

// Defined here because unique_ptr needs the complete AlacDecoder type to delete it.
CAlacAdapter::~CAlacAdapter() = default;

int CAlacAdapter::Init(const StreamInfo& info)
{
    m_format.Copy(info.audio);
    m_decoder.reset();
    if (!info.codecData || info.codecDataSize <= 0) return 0;
    auto decoder = std::make_unique<AlacDecoder>();
    if (decoder->Init(info.codecData, info.codecDataSize) != kCodecOk) return 0;
    m_decoder = std::move(decoder);
    // Rounds up to whole bytes, so 20-bit samples take 3.
    m_bytesPerSample = (m_decoder->GetBitsPerSample() + 7) / 8;
    m_channels = m_decoder->GetChannels();
    m_bytesPerFrame = m_channels * m_bytesPerSample;
    Reset();
    return 1;
}

int CAlacAdapter::Reset()
{
    CDecoderAdapter::Reset();
    if (m_decoder) m_decoder->Reset();
    return 1;
}

int CAlacAdapter::DecodeAudio(CAudioBuffer& buffer)
{
    if (!m_decoder) return kDecodeError;
    if (!m_input || m_input->GetLength() < 3) return kDecodeNeedInput;

    // Never more than the block keeps at the stream's channels and width.
    const int32_t capacity = int32_t(std::min<int64_t>(buffer.GetCapacityBytes(),
                                                       int64_t(buffer.GetRawPcmFrames(m_channels)) * m_bytesPerFrame));
    return DecodeCodecFrame(*m_decoder, buffer, capacity);
}

}  // namespace velmor
