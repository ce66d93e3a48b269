// The decoder adapters of the standard video codings over the codec layer's video
// decoder: H.264, MPEG-1/2, MPEG-4 Part 2, H.263 (with the Flash variant), H.261, DV and
// (motion) JPEG. Each adapter is its decoder's post-processing stage, so pictures go
// from the decoder's memory straight into the caller's request.
#pragma once

#include <memory>

#include "media/DecoderAdapter.h"
#include "media/FramePostProcessor.h"

namespace velmor {

class DefaultFrameAllocator;
class VideoDecoder;

// What sets the members of the family apart.
struct VideoAdapterTraits {
    int32_t streamType = 0;
    int32_t subType = 0;
    int32_t flags = 0;
    // Fewer unread bytes than this wait for more input.
    int32_t leastInput = 1;
    // The held input goes after every call (decoders that take whole pictures).
    bool releaseAfterCall = false;
    bool frameDelay = false;
    // The stream's codec data configures the decoder before the first packet.
    bool initData = false;
};

class CVideoCodecAdapter : public CDecoderAdapter, public CFramePostProcessor {
public:
    ~CVideoCodecAdapter() override;

    // Creates the decoder and starts it with the stream's size, rate and configuration;
    // 0 when it cannot start (the decoder stays, and decoding then fails).
    int Init(const StreamInfo& info) override;
    int Reset() override;
    // One picture into the request (kDecodeDelivered), or kDecodeNeedInput once the held
    // input is used up. After the end of input each call hands out one picture the
    // decoder still holds. kDecodeError for a picture the decoder refused or that could
    // not be delivered; the next call goes on.
    int DecodeVideo(CSampleRequest& request) override;
    bool HasFrameDelay() const override { return m_traits.frameDelay; }

    VideoDecoder* GetDecoder() const { return m_decoder.get(); }
    const DefaultFrameAllocator* GetAllocator() const { return m_allocator.get(); }

protected:
    CVideoCodecAdapter(int32_t codecId, bool keepRemainder, const VideoAdapterTraits& traits);

    virtual int32_t ThreadCount(const StreamInfo&) const { return 1; }
    virtual void BeforeDecode(const CSampleRequest&) {}
    virtual void AfterDecode(int32_t, const CSampleRequest&) {}
    // The decoding call on the held input, or on none at the end of input.
    int DecodeHeld(CSampleRequest& request);

    VideoAdapterTraits m_traits;
    // The allocator outlives the decoder, which gives its frames back when it goes.
    std::unique_ptr<DefaultFrameAllocator> m_allocator;
    std::unique_ptr<VideoDecoder> m_decoder;
    CVideoFormat m_format;
};

// H.264; the request's quality sets the decoder's speed level.
class CH264Adapter : public CVideoCodecAdapter {
public:
    CH264Adapter();
    int Reset() override;
    int32_t GetAppliedQuality() const { return m_quality; }

private:
    int32_t ThreadCount(const StreamInfo& info) const override;
    void BeforeDecode(const CSampleRequest& request) override;
    int32_t m_quality = -1;
};

// MPEG-1 (id 23) and MPEG-2 (id 22); below full quality every few pictures the next
// droppable one is skipped.
class CMpeg12Adapter : public CVideoCodecAdapter {
public:
    explicit CMpeg12Adapter(int32_t codecId);
    int Reset() override;

private:
    int32_t ThreadCount(const StreamInfo& info) const override;
    void AfterDecode(int32_t status, const CSampleRequest& request) override;
    int32_t m_quality = -1;
    int32_t m_frameCounter = 0;
};

// MPEG-4 Part 2 (ids 21 and 28).
class CMpeg4Adapter : public CVideoCodecAdapter {
public:
    explicit CMpeg4Adapter(int32_t codecId);
};

// H.263 (id 25) and Sorenson H.263 of Flash video (id 27).
class CH263Adapter : public CVideoCodecAdapter {
public:
    explicit CH263Adapter(int32_t codecId);
};

// H.261: input gathers until 401 bytes are held.
class CH261Adapter : public CVideoCodecAdapter {
public:
    CH261Adapter();
    ~CH261Adapter() override;
    int Reset() override;
    int DecodeVideo(CSampleRequest& request) override;

private:
    // The short remainder waiting for more input, kept so that the end of the stream
    // (which drops the held input) does not lose it.
    CXBuffer* m_tail = nullptr;
};

// DV, standard definition.
class CDvAdapter : public CVideoCodecAdapter {
public:
    CDvAdapter();
};

// JPEG pictures and motion JPEG (ids 29 and 30): one picture a packet.
class CJpegAdapter : public CVideoCodecAdapter {
public:
    explicit CJpegAdapter(int32_t codecId);
};

}  // namespace velmor
