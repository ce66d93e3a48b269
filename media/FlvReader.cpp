/*
 * Plays a Flash video file by pairing its tag index with a decoder adapter. Both constructors end
 * in Describe, which obtains the index and copies its descriptions into the audio and video
 * formats. OpenStream must succeed before anything is read: it chooses the decoder, hands over the
 * configuration and rewinds. ReadAudio and ReadVideo ask the decoder first and feed it one indexed
 * packet each time it wants input. Audio and video share the index's single cursor, so one stream
 * is read at a time, and Seek moves that cursor for the kind last opened.
 */
#include "media/FlvReader.h"

#include <climits>
#include <numeric>
#include <utility>

#include "media/AudioBuffer.h"
#include "media/DecoderAdapter.h"
#include "media/DecoderFactory.h"
#include "media/MemMgr.h"
#include "media/SampleRequest.h"
#include "media/XBuffer.h"

namespace velmor {
namespace {

constexpr int32_t kAudioBlockFrames = 80000;
constexpr int32_t kMinSide = 2;
constexpr int32_t kMaxSide = 7999;

// a : b reduced, kept within int32.
std::pair<int32_t, int32_t> Ratio(int64_t a, int64_t b)
{
    // A side of zero or less, as with an unknown picture size, gives 1:1. A 720 by 576 picture
    // with pixel aspect 16:11 arrives as 11520 and 6336, whose divisor 576 leaves 20:11.
    if (a <= 0 || b <= 0) return {1, 1};
    const int64_t g = std::gcd(a, b);
    a /= g;
    b /= g;
    // Halving both sides keeps the ratio approximately while making it fit, and neither side can
    // fall to 0.
    while (a > INT32_MAX || b > INT32_MAX) {
        a = std::max<int64_t>(a / 2, 1);
        b = std::max<int64_t>(b / 2, 1);
    }
    return {int32_t(a), int32_t(b)};
}

}  // namespace

CFlvReader::CFlvReader(const CStr& path, bool& ok) : CMediaSource(path, 0)
{
    ok = m_file.Open(path, kOpenReadOnly | kOpenDenyWrite | kOpenDenyDelete, false) && Describe();
}

CFlvReader::CFlvReader(const uint8_t* bytes, size_t size, bool& ok) : CMediaSource(CStr(), 0)
{
    ok = false;
    if (!bytes) return;
    m_file.InitOnBuffer(bytes, size);
    ok = Describe();
}

CFlvReader::~CFlvReader()
{
    m_decoder.reset();
    m_file.Close();
}

bool CFlvReader::Describe()
{
    m_indexed = FlvIndex_Open(m_file, m_path, m_index);
    if (!m_indexed) return false;
    // Either the header flag or a codec recorded in the index is enough, so a cleared flag alone
    // does not leave the stream undescribed.
    if (m_index.hasAudio || m_index.audioCodec != kFlvNoCodec) {
        const FlvAudioInfo& a = m_index.audioInfo;
        m_audioFormat.Set(a.bitsPerSample, a.channels, a.sampleRate, a.bitRate, a.duration);
        m_audioFormat.SetCodecName(CStr(), a.codecName);
    }
    if (m_index.hasVideo || m_index.videoCodec != kFlvNoCodec) {
        const FlvVideoInfo& v = m_index.videoInfo;
        // The script's size counts only when both sides are positive; otherwise both come from the
        // sequence parameter set, so the two sources are never mixed.
        const bool meta = v.metaWidth > 0 && v.metaHeight > 0;
        const CPointV size = meta ? CPointV(v.metaWidth, v.metaHeight) : CPointV(v.spsWidth, v.spsHeight);
        m_videoFormat.Set(size, v.frameRate, v.bitRate, v.bitsPerPixel, kScanProgressive, v.duration);
        m_videoFormat.SetCodecName(v.codecDetail, v.codecName);
        // The display aspect: the picture stretched by the pixel aspect.
        const auto [x, y] = v.aspectX != 0 && v.aspectY != 0
                                ? Ratio(int64_t(size.x) * v.aspectX, int64_t(size.y) * v.aspectY)
                                : std::pair<int32_t, int32_t>(1, 1);
        m_videoFormat.SetAspect(x, y);
    }
    return true;
}

// Zero means the stream cannot be opened. CanOpenStream and OpenStream both decide by this result,
// so OpenStream refuses whatever CanOpenStream denies.
int32_t CFlvReader::CodecIdOf(int32_t kind) const
{
    if (kind == kStreamAudio) {
        if (!m_audioFormat.IsValid()) return 0;
        switch (m_index.audioCodec) {
        case kFlvSoundMp3:
        case kFlvSoundMp3Low: return kCodecIdMpegAudio;
        case kFlvSoundPcmLe: return kCodecIdPcm;
        case kFlvSoundAac: return kCodecIdAac;
        default: return 0;
        }
    }
    if (kind == kStreamVideo) {
        const int32_t w = m_videoFormat.GetWidth();
        const int32_t h = m_videoFormat.GetHeight();
        // Sides from 2 to 7999 pass; this also turns away the size 0 that remains when neither
        // source supplied one.
        if (w < kMinSide || w > kMaxSide || h < kMinSide || h > kMaxSide) return 0;
        switch (m_index.videoCodec) {
        case kFlvVideoSorenson: return kCodecIdSorenson;
        case kFlvVideoAvc: return kCodecIdH264;
        default: return 0;
        }
    }
    return 0;
}

bool CFlvReader::CanOpenStream(int32_t kind) const { return CodecIdOf(kind) != 0; }

bool CFlvReader::OpenStream(const StreamRequest& request)
{
    // The state is cleared before the first check, so a failed open leaves no decoder and both
    // read methods then fail at once.
    m_openKind = request.kind;
    m_openValue = request.value;
    m_position = 0.0;
    m_outputFrom = 0.0;
    m_clock.Restart();
    m_decoder.reset();
    const int32_t codecId = m_indexed ? CodecIdOf(request.kind) : 0;
    if (codecId == 0) return false;
    // Reading starts from the first entry whichever stream was read before.
    m_index.cursor = 0;
    m_index.sendConfig = true;
    const bool video = request.kind == kStreamVideo;
    std::unique_ptr<CDecoderAdapter> decoder(CreateDecoderAdapter(codecId));
    if (!decoder) return false;
    StreamInfo info;
    const std::vector<uint8_t>& config = video ? m_index.avcConfig : m_index.aacConfig;
    if (video) {
        info.video.Copy(m_videoFormat);
        info.multiThreaded = request.value;
    } else {
        info.audio.Copy(m_audioFormat);
    }
    if (!config.empty()) {
        // This points into the index's own vector; nothing is copied here.
        info.codecData = config.data();
        info.codecDataSize = int32_t(config.size());
    }
    if (!decoder->Init(info)) return false;
    m_decoder = std::move(decoder);
    return true;
}

bool CFlvReader::Seek(double seconds)
{
    if (!m_indexed) return false;
    if (m_decoder) m_decoder->Reset();
    // ReadVideo does not compare times with the target, so the frames from the key frame up to it
    // are delivered as well.
    if (m_openKind == kStreamVideo) return FlvIndex_Seek(m_index, kFlvVideo, seconds);
    // Decoding resumes kAudioSeekPreroll before the target, and ReadAudio drops what lies before
    // m_outputFrom, so the decoder has already worked through earlier frames when output begins.
    m_outputFrom = seconds;
    m_clock.Restart();
    return FlvIndex_Seek(m_index, kFlvAudio, seconds - kAudioSeekPreroll);
}

bool CFlvReader::CloseStream()
{
    m_decoder.reset();
    return true;
}

bool CFlvReader::HasFrameDelay() const { return m_decoder && m_decoder->HasFrameDelay(); }

CAudioBuffer* CFlvReader::ReadAudio()
{
    if (!m_decoder || m_openKind != kStreamAudio) return nullptr;
    CAudioBuffer* block = MemMgr_GetAudioBuffer(m_audioFormat.GetChannels(), m_audioFormat.GetSampleRate(),
                                                kAudioBlockFrames, true);
    if (!block) return nullptr;
    for (;;) {
        int r = m_decoder->DecodeAudio(*block);
        while (r == kDecodeNeedInput) {
            CXBuffer* packet = FlvIndex_ReadPacket(m_index, kFlvAudio);
            // Without a packet r stays at kDecodeNeedInput, so the test after the loop releases
            // the block and returns null.
            if (!packet) break;
            m_decoder->PutInput(packet);
            packet->Release();
            r = m_decoder->DecodeAudio(*block);
        }
        if (r != kDecodeDelivered) {
            block->Release();
            return nullptr;
        }
        // A compressed frame holds a fixed number of samples: an MPEG-1 Layer III frame
        // 1152, the lower rates' 576, AAC 1024.
        const int32_t rate = block->GetFrameRate();
        // The rate is that of the decoded block: MP3 at 44100 Hz takes 1152 and at 22050 Hz 576.
        // PCM has no frames, so its unit is one sample.
        m_clock.Place(*block, m_index.audioCodec == kFlvSoundAac      ? 1024
                              : m_index.audioCodec == kFlvSoundPcmLe ? 1
                              : rate >= 32000                        ? 1152
                                                                     : 576);
        // A block with nothing left at or after the seek target is emptied and filled again, so
        // the caller never receives the pre-roll as an empty block.
        if (block->DropBefore(m_outputFrom) > 0) break;
        block->ResetForUse();
    }
    m_position = block->GetStartTime();
    return block;
}

bool CFlvReader::ReadVideo(CSampleRequest& request)
{
    if (!m_decoder || m_openKind != kStreamVideo) return false;
    int r = m_decoder->DecodeVideo(request);
    // A null packet is passed on to mark the end, after which the decoder is asked once more and
    // can still deliver a frame it held back. IsEndOfInput then stops the loop from feeding it
    // again.
    while (r == kDecodeNeedInput && !m_decoder->IsEndOfInput()) {
        CXBuffer* packet = FlvIndex_ReadPacket(m_index, kFlvVideo);
        m_decoder->PutInput(packet);  // none: the end of the stream
        if (packet) packet->Release();
        r = m_decoder->DecodeVideo(request);
    }
    if (r != kDecodeDelivered) return false;
    request.SetResultTopDown(true);
    m_position = request.GetResultStartTime();
    return true;
}

}  // namespace velmor
