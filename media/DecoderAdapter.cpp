#include "media/DecoderAdapter.h"

#include <climits>

#include "foundation/Exceptions.h"
#include "media/AudioBuffer.h"
#include "media/MemMgr.h"
#include "media/XBuffer.h"

namespace velmor {

int CodecStatusToResult(int32_t status)
{
    if (status == kCodecOk) return kDecodeDelivered;
    if (status == kCodecNotEnoughData || status == kCodecSyncNeeded || status > 0) return kDecodeNeedInput;
    return kDecodeError;
}

CDecoderAdapter::CDecoderAdapter(int32_t codecId, bool keepRemainder)
    : m_codecId(codecId), m_keepRemainder(keepRemainder ? 1 : 0)
{
}

CDecoderAdapter::~CDecoderAdapter() { RefPtr_Release(m_input); }

int CDecoderAdapter::Reset()
{
    HoldInput(nullptr);
    m_endOfInput = 0;
    return 1;
}

int CDecoderAdapter::PutInput(CXBuffer* buffer)
{
    if (m_keepRemainder && buffer && m_input && m_input->GetLength() > 0) {
        JoinInput(*buffer);
    } else if (!buffer && m_keepRemainder) {
        // The end of the stream: the bytes kept are the stream's last, still to decode.
    } else {
        HoldInput(buffer);
    }
    m_endOfInput = buffer ? 0 : 1;
    return 1;
}

void CDecoderAdapter::HoldInput(CXBuffer* buffer)
{
    if (buffer) buffer->AddRef();  // first: the buffer may be the one held
    RefPtr_Release(m_input);
    m_input = buffer;
    m_timeAtUnread = false;
}

void CDecoderAdapter::JoinInput(const CXBuffer& next)
{
    const int32_t unread = m_input->GetLength();
    // Consumed bytes count towards the byte rate only while the start time is still
    // that of the first stored byte; once a decoder moved it to the unread bytes, they
    // alone span the time up to the next buffer.
    const int32_t used = m_timeAtUnread ? 0 : m_input->GetStartOffset();
    const double heldStart = m_input->GetStartTime();
    const double nextStart = next.GetStartTime();
    double unreadTime = 0.0;
    if (heldStart >= 0.0 && nextStart >= 0.0) unreadTime = (nextStart - heldStart) / double(unread + used) * unread;
    const double nextEnd = next.GetEndTime();

    if (m_input->IsWrapper()) {
        // Caller memory cannot grow: the unread bytes move into a buffer of our own
        // first, so that neither they nor the new bytes are lost.
        const int64_t total = int64_t(unread) + next.GetLength();
        if (total > INT32_MAX) throw CExcptMemory(kMemNoBuffer);
        CXBuffer* own = MemMgr_GetXBuffer(int32_t(total), false);
        own->SetData(m_input->GetValidData(), unread);
        own->SetUserValue(m_input->GetUserValue());
        RefPtr_Release(m_input);
        m_input = own;
    }
    m_input->AppendBuffer(next);
    m_input->SetTimes(nextStart - unreadTime, nextEnd);
    m_input->SetDecodeTime(-1.0);  // the unread bytes came first, and their decode time is gone
    m_timeAtUnread = false;  // the unread bytes now start the storage
}

int CDecoderAdapter::DecodeVideo(CSampleRequest&) { return kDecodeError; }

int CDecoderAdapter::DecodeAudio(CAudioBuffer&) { return kDecodeError; }

bool CDecoderAdapter::HasFrameDelay() const { return false; }

// ---- CInputPacket --------------------------------------------------------------

CDecoderAdapter::CInputPacket::CInputPacket(CDecoderAdapter& adapter) : m_adapter(adapter)
{
    const CXBuffer& input = *adapter.m_input;
    m_packet.data = input.GetValidData();
    m_packet.size = input.GetLength();
    m_packet.startTime = input.GetStartTime();
    m_packet.endTime = input.GetEndTime();
    m_packet.decodeTime = input.GetDecodeTime();
    const int32_t frameType = input.GetUserValue();
    m_packet.frameType = frameType >= kCodecFrameI && frameType <= kCodecFrameD ? frameType : kCodecFrameNone;
}

CDecoderAdapter::CInputPacket::~CInputPacket()
{
    CXBuffer& input = *m_adapter.m_input;
    if (m_packet.consumed > 0) input.Consume(m_packet.consumed);
    if (m_packet.startTime != input.GetStartTime()) {
        input.SetTimes(m_packet.startTime, input.GetEndTime());
        m_adapter.m_timeAtUnread = true;
    }
    input.SetDecodeTime(m_packet.decodeTime);
}

int CDecoderAdapter::DecodeCodecFrame(CAudioBuffer& buffer, int32_t capacity, void* decoder,
                                      int32_t (*getFrame)(void*, CodecPacket&, CodecAudioOutput&))
{
    CInputPacket packet(*this);
    CodecAudioOutput output;
    output.data = buffer.GetStorage();
    output.capacity = capacity >= 0 ? capacity : buffer.GetCapacityBytes();
    const int result = CodecStatusToResult(getFrame(decoder, packet.Get(), output));
    if (output.size > 0)
        buffer.SetRawPcm(output.sampleRate, output.channels, output.bitsPerSample, output.time, output.size);
    return result;
}

}  // namespace velmor
