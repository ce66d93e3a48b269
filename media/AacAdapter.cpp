/*
 * Feeds AAC packets to the codec layer's decoder and keeps a counted copy of the stream's codec
 * data, because Reset needs it long after Init's StreamInfo may be gone. Init builds the decoder
 * and finishes through Reset, so starting and seeking leave it in the same state.
 */
#include "media/AacAdapter.h"

#include "media/AudioBuffer.h"
#include "media/MemMgr.h"
#include "media/XBuffer.h"
#include "platform/codec/AacDecoder.h"

namespace velmor {

CAacAdapter::CAacAdapter() : CDecoderAdapter(0, false) {}

CAacAdapter::~CAacAdapter() { RefPtr_Release(m_codecData); }

int CAacAdapter::Init(const StreamInfo& info)
{
    m_format.Copy(info.audio);
    // Dropped first, so that a second Init does not keep the configuration of the earlier stream.
    RefPtr_Release(m_codecData);
    if (info.codecData && info.codecDataSize > 0) {
        m_codecData = MemMgr_GetXBuffer(info.codecDataSize, true);
        m_codecData->SetData(info.codecData, info.codecDataSize);
    }
    m_decoder = std::make_unique<AacDecoder>();
    const int32_t status = m_codecData ? m_decoder->Init(m_codecData->GetValidData(), m_codecData->GetLength())
                                       : m_decoder->Init(nullptr, 0);
    if (status != kCodecOk) return 0;
    Reset();
    return 1;
}

int CAacAdapter::Reset()
{
    CDecoderAdapter::Reset();
    if (m_decoder) {
        m_decoder->Reset();
        // Configured again, so that the first frame after a seek decodes.
        if (m_codecData) m_decoder->SetConfig(m_codecData->GetValidData(), m_codecData->GetLength());
    }
    return 1;
}

// Without a decoder this is an error, while an empty input only asks for the next packet.
int CAacAdapter::DecodeAudio(CAudioBuffer& buffer)
{
    if (!m_decoder) return kDecodeError;
    if (!m_input || m_input->GetLength() <= 0) return kDecodeNeedInput;

    return DecodeCodecFrame(*m_decoder, buffer);
}

}  // namespace velmor
