/*
 * Feeds held stream bytes to a video decoder and turns its status into the adapter's result codes.
 * Init must come first: it builds the decoder from the stream's format and the subclass's traits,
 * and decoding without it ends in kDecodeError. DecodeVideo settles whether enough bytes are held,
 * and DecodeHeld then runs the decoder between the BeforeDecode and AfterDecode hooks, where H.264
 * and MPEG-1/2 trade quality for speed. H.261 also keeps a short remainder of its own for the end
 * of the stream.
 */
#include "media/VideoCodecAdapters.h"

#include <algorithm>
#include <vector>

#include "foundation/SysInfo.h"
#include "media/DecoderFactory.h"
#include "media/DefaultFrameAllocator.h"
#include "media/H264Config.h"
#include "media/SampleRequest.h"
#include "media/XBuffer.h"
#include "platform/codec/VideoDecoder.h"

namespace velmor {
namespace {

constexpr int32_t kH261LeastInput = 401;
constexpr int32_t kJpegLeastInput = 3;

int32_t ClampQuality(int32_t q) { return std::clamp(q, 0, 100); }

}  // namespace

CVideoCodecAdapter::CVideoCodecAdapter(int32_t codecId, bool keepRemainder, const VideoAdapterTraits& traits)
    : CDecoderAdapter(codecId, keepRemainder), m_traits(traits)
{
}

// The decoder has raw pointers to this object and to the allocator, so it goes first, while both
// are still whole.
CVideoCodecAdapter::~CVideoCodecAdapter() { m_decoder.reset(); }

int CVideoCodecAdapter::Init(const StreamInfo& info)
{
    m_format = info.video;
    // A repeated Init drops the old decoder but keeps the allocator for the new one.
    m_decoder.reset();
    if (!m_allocator) m_allocator = std::make_unique<DefaultFrameAllocator>();

    VideoDecoderParams params;
    params.streamType = m_traits.streamType;
    params.subType = m_traits.subType;
    params.width = m_format.GetWidth();
    params.height = m_format.GetHeight();
    params.frameRate = m_format.GetFrameRate();
    params.threads = ThreadCount(info);
    params.flags = m_traits.flags;
    params.postProcessing = this;
    params.allocator = m_allocator.get();

    // Declared outside the block because params.initData points into it until the decoder's Init
    // has returned.
    std::vector<uint8_t> config;
    if (m_traits.initData && info.codecData && info.codecDataSize > 0) {
        config.assign(info.codecData, info.codecData + info.codecDataSize);
        // A configuration record rather than parameter sets: the decoder takes the
        // sets in start-code form, as the packets carry them.
        if (m_traits.streamType == kVideoStreamH264 && config[0] == 1) {
            // The first call only measures. A negative result counts as size 0, and if no sets
            // come out the decoder is started with null initData.
            std::vector<uint8_t> sets(size_t(std::max(H264Config_AnnexBSize(config.data(), int32_t(config.size())), 0)));
            const int32_t n = H264Config_WriteAnnexB(config.data(), int32_t(config.size()), sets.data(), int32_t(sets.size()));
            sets.resize(size_t(std::max(n, 0)));
            config = std::move(sets);
        }
        params.initData = config.empty() ? nullptr : config.data();
        params.initSize = int32_t(config.size());
    }
    m_decoder = std::make_unique<VideoDecoder>();
    return m_decoder->Init(params) == kCodecOk ? 1 : 0;
}

int CVideoCodecAdapter::Reset()
{
    CDecoderAdapter::Reset();
    // Before Init there is no decoder to reset, and the call still reports 1.
    if (m_decoder) m_decoder->Reset();
    return 1;
}

int CVideoCodecAdapter::DecodeVideo(CSampleRequest& request)
{
    if (!m_decoder) return kDecodeError;
    const int32_t unread = m_input ? m_input->GetLength() : 0;
    // With nothing unread, only the end of input goes on, to draw out pictures the decoder still
    // holds.
    if (unread <= 0 && !m_endOfInput) return kDecodeNeedInput;
    if (unread > 0 && unread < m_traits.leastInput) return kDecodeNeedInput;
    return DecodeHeld(request);
}

int CVideoCodecAdapter::DecodeHeld(CSampleRequest& request)
{
    const bool hasBytes = m_input && m_input->GetLength() > 0;
    BeforeDecode(request);
    // The request is attached only for the decoder calls below; BeginCall(nullptr) detaches it
    // before this method returns.
    BeginCall(&request);
    int32_t status;
    if (hasBytes) {
        {
            // The inner scope ends the packet before the held length is read again below.
            CInputPacket packet(*this);
            status = m_decoder->GetFrame(&packet.Get());
        }
        // Bytes decoded after the end mark (kept by the input rule): once they are
        // used up, the pictures still held follow in the same call.
        if (status == kCodecNotEnoughData && m_endOfInput && m_input->GetLength() <= 0)
            status = m_decoder->GetFrame(nullptr);
    } else {
        status = m_decoder->GetFrame(nullptr);
    }
    BeginCall(nullptr);
    const bool refused = WasRefused();
    if (m_traits.releaseAfterCall && hasBytes) DropInput();
    AfterDecode(status, request);
    // A refused picture is an error even when the decoder itself reported success.
    return refused ? kDecodeError : CodecStatusToResult(status);
}

// ---- H.264 ----------------------------------------------------------------------

CH264Adapter::CH264Adapter()
    : CVideoCodecAdapter(0, false, {kVideoStreamH264, 0, kVideoFlagReorder, 1, false, true, true})
{
}

int CH264Adapter::Reset()
{
    CVideoCodecAdapter::Reset();
    // -1 lies outside the clamped range 0 to 100, so the next quality in that range is applied
    // afresh.
    m_quality = -1;
    return 1;
}

int32_t CH264Adapter::ThreadCount(const StreamInfo& info) const { return info.multiThreaded == 1 ? 0 : 1; }

void CH264Adapter::BeforeDecode(const CSampleRequest& request)
{
    if (request.quality == m_quality) return;
    const int32_t q = ClampQuality(request.quality);
    m_quality = q;
    // Quality 100 gives level 0, 50 gives 4 and 0 gives 8.
    const int32_t target = int32_t(8.0f - 0.08f * float(q));
    int32_t current = 0;
    // The level can only be moved by a difference, so a change of 0 first reads the current one.
    // From level 3 to target 4 the second call passes 1.
    m_decoder->ChangeSpeedLevel(0, &current);
    m_decoder->ChangeSpeedLevel(target - current, nullptr);
}

// ---- MPEG-1/2 ---------------------------------------------------------------------

CMpeg12Adapter::CMpeg12Adapter(int32_t codecId)
    : CVideoCodecAdapter(codecId, false,
                         {codecId == kCodecIdMpeg1 ? kVideoStreamMpeg1 : kVideoStreamMpeg2, 0, kVideoFlagReorder, 1,
                          false, true, false})
{
}

int CMpeg12Adapter::Reset()
{
    CVideoCodecAdapter::Reset();
    m_quality = -1;
    m_frameCounter = 0;
    return 1;
}

int32_t CMpeg12Adapter::ThreadCount(const StreamInfo& info) const
{
    return info.multiThreaded == 1 ? std::max(SysInfo_GetProcessorCount(), 1) : 1;
}

void CMpeg12Adapter::AfterDecode(int32_t status, const CSampleRequest& request)
{
    // Only calls that gave a picture count towards the skip interval.
    if (status != kCodecOk) return;
    ++m_frameCounter;
    m_quality = ClampQuality(request.quality);
    // c runs from 0 to 10, so the divisor 11 - c stays between 1 and 11. Quality 50 gives c = 5
    // and a skip after every 6th picture, quality 0 a skip after each one; above 90, c is 0 and
    // nothing is skipped.
    const int32_t c = int32_t(10.0f - 0.1f * float(m_quality));
    if (c > 0 && m_frameCounter % (11 - c) == 0) m_decoder->SkipFrames(1);
}

// ---- the others ---------------------------------------------------------------------

CMpeg4Adapter::CMpeg4Adapter(int32_t codecId)
    : CVideoCodecAdapter(codecId, false,
                         {kVideoStreamMpeg4, kVideoSubtypeMpeg4, kVideoFlagReorder, 1, false, false, true})
{
}

CH263Adapter::CH263Adapter(int32_t codecId)
    : CVideoCodecAdapter(codecId, false,
                         {kVideoStreamH263, codecId == kCodecIdSorenson ? kVideoSubtypeSorenson : kVideoSubtypeH263,
                          kVideoFlagReorder, 1, false, false, false})
{
}

CH261Adapter::CH261Adapter()
    : CVideoCodecAdapter(0, true, {kVideoStreamH261, 0, kVideoFlagReorder, kH261LeastInput, false, false, false})
{
}

CH261Adapter::~CH261Adapter() { RefPtr_Release(m_tail); }

int CH261Adapter::Reset()
{
    // Bytes from before the reset must not come back as the tail of what follows.
    RefPtr_Release(m_tail);
    return CVideoCodecAdapter::Reset();
}

int CH261Adapter::DecodeVideo(CSampleRequest& request)
{
    if (!m_decoder) return kDecodeError;
    if (m_endOfInput) {
        // The end of the stream: the last bytes are decoded however few they are.
        if (!m_input && m_tail) {
            // The tail's reference moves to m_input, so no AddRef is needed.
            m_input = m_tail;
            m_tail = nullptr;
        }
        return DecodeHeld(request);
    }
    if (m_input != m_tail) RefPtr_Release(m_tail);  // joined into the held input, or replaced
    const int32_t unread = m_input ? m_input->GetLength() : 0;
    // With 300 unread bytes the buffer gains a second reference as the tail, and the base call
    // below asks for more input. The last test keeps repeated calls on the same buffer from adding
    // further references.
    if (unread > 0 && unread < kH261LeastInput && m_tail != m_input) {
        m_input->AddRef();
        m_tail = m_input;
    }
    return CVideoCodecAdapter::DecodeVideo(request);
}

CDvAdapter::CDvAdapter() : CVideoCodecAdapter(0, false, {kVideoStreamDv, 0, kVideoFlagReorder, 1, false, false, false})
{
}

CJpegAdapter::CJpegAdapter(int32_t codecId)
    : CVideoCodecAdapter(codecId, false, {kVideoStreamMjpeg, 0, 0, kJpegLeastInput, true, false, false})
{
}

}  // namespace velmor
