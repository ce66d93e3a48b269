/*
 * Cuts audio blocks of any length into frames of the codec's fixed size and returns at most one
 * packet per call. Whole frames go to the codec straight from the block; a shorter tail waits in
 * m_held until the next block or the flush fills it up. Each frame sent leaves its sample stamp
 * and start time in m_times, where Deliver finds the time for a packet that may come out several
 * frames later. InitAudio has to succeed first, and after a null block no more input is taken
 * until it is called again.
 */
#include "export/AudioCodecEncoder.h"

#include <algorithm>
#include <cstring>

#include "foundation/Exceptions.h"
#include "media/AudioBuffer.h"
#include "media/AudioFormat.h"
#include "media/MemMgr.h"
#include "platform/codec/AudioEncoder.h"

namespace velmor {
namespace {

// Up to this bit rate the codecs code stereo jointly.
constexpr int32_t kJointStereoLimit = 128000;

}  // namespace

CAudioCodecEncoder::CAudioCodecEncoder(int32_t codec) : m_codecId(codec), m_codec(std::make_unique<AudioEncoder>()) {}

// m_held is a counted buffer in a plain pointer, so it is released through Close.
CAudioCodecEncoder::~CAudioCodecEncoder() { CAudioCodecEncoder::Close(); }

// Also run on the failure paths of InitAudio, where m_held may still be null. m_leadIn is left
// alone and stays readable after closing.
int CAudioCodecEncoder::Close()
{
    m_codec->Close();
    if (m_held) m_held->Release();
    m_held = nullptr;
    m_frameSize = m_channels = m_rate = 0;
    m_flushed = 0;
    m_nextStamp = 0;
    m_ended = false;
    m_times.clear();
    m_havePacket = false;
    m_packet = EncodedPacket();
    return 1;
}

int32_t CAudioCodecEncoder::GetHeldSamples() const { return m_held ? m_held->GetValidFrames() : 0; }

int CAudioCodecEncoder::InitAudio(const CAudioFormat& format)
{
    Close();
    if (!format.IsValid()) return 0;
    AudioEncodeParams params;
    params.codec = m_codecId;
    params.channels = format.GetChannels();
    params.sampleRate = format.GetSampleRate();
    params.bitRate = GetAudioValue();
    // 128000 still selects joint stereo, 256000 plain.
    params.stereoMode = params.bitRate <= kJointStereoLimit ? kStereoJoint : kStereoPlain;
    if (m_codec->Open(params) != kCodecOk || !Opened(*m_codec)) {
        Close();
        return 0;
    }
    m_frameSize = m_codec->GetFrameSize();
    m_channels = params.channels;
    m_rate = params.sampleRate;
    m_layout = m_codec->GetSampleLayout() == kEncodePlanar16 ? kLayoutPlanar16 : kLayoutPlanarFloat;
    m_sampleBytes = m_layout == kLayoutPlanar16 ? 2 : 4;
    m_flushLimit = GetFlushLimit(params.bitRate);
    // Padding samples to seconds: 1024 samples at 48000 Hz give about 0.0213.
    m_leadIn = double(m_codec->GetInitialPadding()) / m_rate;
    try {
        m_held = MemMgr_GetAudioBuffer(m_channels, m_rate, m_frameSize, true);
    } catch (const CExcptMemory&) {
        m_held = nullptr;
    }
    // Blocks are converted to the same layout in EncodeAudio, because SendFrom reads both kinds of
    // source by m_layout.
    if (!m_held || !m_held->ConvertLayout(m_layout)) {
        Close();
        return 0;
    }
    return 1;
}

bool CAudioCodecEncoder::SendFrom(const CAudioBuffer& source, int32_t frame, int32_t count, double start)
{
    uint8_t* const* planes = m_codec->LendPlanes();
    if (!planes) return false;
    for (int32_t c = 0; c < m_channels; ++c) {
        const uint8_t* from = m_layout == kLayoutPlanar16 ? reinterpret_cast<const uint8_t*>(source.GetPlane16(c))
                                                          : reinterpret_cast<const uint8_t*>(source.GetPlaneFloat(c));
        // Offsets are counted in samples: frame 100 of a 16-bit plane begins at byte 200.
        std::memcpy(planes[c], from + int64_t(frame) * m_sampleBytes, size_t(count) * size_t(m_sampleBytes));
    }
    // Stamps count samples per channel, so frames of 1024 get 0, 1024, 2048. The stamp and the
    // time entry move on only once the codec took the frame, which keeps the two in step.
    const int64_t stamp = m_nextStamp;
    if (m_codec->SendPlanes(count, stamp) != kCodecOk) return false;
    m_nextStamp += count;
    m_times.push_back({stamp, start});
    return true;
}

bool CAudioCodecEncoder::WritePacket(const EncodedPacket& packet, EncodedSample& out)
{
    if (!out.data || packet.size > out.capacity) return false;
    std::memcpy(out.data, packet.data, size_t(packet.size));
    out.size = packet.size;
    return true;
}

int CAudioCodecEncoder::Deliver(EncodedSample& out)
{
    if (!m_havePacket) {
        const int32_t r = m_codec->ReceivePacket(m_packet);
        if (r == kCodecNotEnoughData || r == kEncodeDrained) return 0;
        if (r != kCodecOk) return -1;
        m_havePacket = true;
    }
    out.size = 0;
    // m_havePacket stays set here, so the same packet is offered again on the next call.
    if (!WritePacket(m_packet, out)) return 0;
    m_havePacket = false;
    out.pictureType = kPictureKey;
    // The frame sent at the packet's stamp, or the last one before it for the packets
    // the codec's delay adds at the end.
    while (m_times.size() > 1 && m_times[1].stamp <= m_packet.stamp) m_times.pop_front();
    if (!m_times.empty() && m_times.front().stamp <= m_packet.stamp) {
        const FrameTimes& t = m_times.front();
        // Every packet decodes to one whole codec frame.
        out.startTime = t.start + double(m_packet.stamp - t.stamp) / m_rate;
        out.endTime = out.startTime + double(m_frameSize) / m_rate;
    } else {
        out.startTime = out.endTime = -1.0;
    }
    return 1;
}

int CAudioCodecEncoder::Flush(EncodedSample& out)
{
    // Set before sending, so further null calls only collect packets and neither pad nor end the
    // input twice.
    if (!m_ended) {
        m_ended = true;
        const int32_t held = m_held->GetValidFrames();
        if (held > 0) {
            // A frame of 1024 with 300 held needs 724 samples of silence; a limit of 500 would
            // stop at 500 and send 800.
            const int32_t pad = std::clamp(m_flushLimit - m_flushed, 0, m_frameSize - held);
            m_held->AppendSilence(pad);
            m_flushed += pad;
            // Short of a frame only when the limit stopped the silence: the codec ends
            // its last frame itself.
            const bool sent = SendFrom(*m_held, m_held->GetStartFrame(), m_held->GetValidFrames(), m_heldStart);
            m_held->SetRange(0, 0);
            if (!sent) return 0;
        }
        if (m_codec->SendEnd() != kCodecOk) return 0;
    }
    return Deliver(out) == 1 ? 1 : 0;
}

int CAudioCodecEncoder::EncodeAudio(CAudioBuffer* block, EncodedSample& out)
{
    out.size = 0;
    if (!m_codec->IsOpen()) return 0;
    // Waiting output goes first: while a packet is pending, nothing is sent and the block stays
    // untouched.
    const int first = Deliver(out);
    if (first != 0) return first == 1 ? 1 : 0;
    if (m_havePacket) return 0;  // a packet larger than the space given waits
    if (!block) return Flush(out);
    if (m_ended || block->IsEmpty()) return 0;
    if (block->GetChannels() != m_channels || !block->ConvertLayout(m_layout)) return 0;
    const double secondsPerSample = 1.0 / m_rate;
    while (!block->IsEmpty()) {
        // The block's start time belongs to its frame 0: 2.0 s with a start frame of 480 at 48000
        // Hz gives 2.01 s.
        const double frontTime = block->GetStartTime() + block->GetStartFrame() * secondsPerSample;
        const int32_t held = m_held->GetValidFrames();
        // Only with nothing held, or these samples would overtake the older ones. With frames of
        // 1024, a block of 2500 yields two direct frames and leaves 452 held; the next block then
        // adds 572.
        if (held == 0 && block->GetValidFrames() >= m_frameSize) {
            // Straight from the block.
            if (!SendFrom(*block, block->GetStartFrame(), m_frameSize, frontTime)) return 0;
            block->Consume(m_frameSize);
        } else {
            if (held == 0) {
                m_held->SetRange(0, 0);
                m_heldStart = frontTime;
            }
            if (!block->CopyTo(*m_held, m_frameSize - held)) return 0;
            if (m_held->GetValidFrames() < m_frameSize) return 0;  // kept for the next block
            const bool sent = SendFrom(*m_held, m_held->GetStartFrame(), m_frameSize, m_heldStart);
            m_held->SetRange(0, 0);
            if (!sent) return 0;
        }
        const int r = Deliver(out);
        // The rest of the block stays in it, so the caller passes the same block again.
        if (r != 0) return r == 1 ? 1 : 0;
        if (m_havePacket) return 0;
    }
    return 0;
}

}  // namespace velmor
