/*
 * Opens a still picture from a file or a memory buffer, picks a decoder by the leading bytes and
 * hands out its frames scaled through a sample request. Both constructors end in BuildDecoder,
 * which gives the decoder this object as its stream. GetFrame keeps the last delivered frame and
 * its index; GetNextFrame and GetProgress take their position from that pair, so a direct GetFrame
 * call moves them as well.
 */
#include "media/ImageSource.h"

#include <algorithm>
#include <cstring>

#include "media/DeliverVideo.h"
#include "media/GdipImageDecoder.h"
#include "media/JpegImageDecoder.h"
#include "media/MemMgr.h"
#include "media/SampleRequest.h"
#include "media/VideoBuffer.h"
#include "media/XBuffer.h"

namespace velmor {
namespace {

constexpr double kSecondsPerFrame = 0.5;
const CVideoFormat kNoFormat;
const CMediaTags kNoTags;

}  // namespace

CImageSource::CImageSource(const CStr& path, bool& ok)
{
    ok = Open(path, kOpenReadOnly | kOpenDenyWrite, false);
    if (!ok) return;
    BuildDecoder(ok);
}

CImageSource::CImageSource(CXBuffer* buffer, bool& ok)
{
    ok = false;
    if (!buffer) return;
    InitOnBuffer(buffer->GetValidData(), size_t(std::max(buffer->GetLength(), 0)));
    m_memory = buffer;
    m_memory->AddRef();
    ok = true;
    BuildDecoder(ok);
}

CImageSource::~CImageSource()
{
    // The decoder's picture reads through the stream adapter, which reads this stream.
    m_decoder.reset();
    if (m_memory) m_memory->Release();
    m_istream.reset();
    Close();
    if (m_frame) m_frame->Release();
}

void CImageSource::BuildDecoder(bool& ok)
{
    const int32_t type = SniffType();
    Rewind();
    if (type == kImageTypeJpeg) {
        m_decoder = std::make_unique<CJpegImageDecoder>(*this, ok);
        return;
    }
    // Held as a member because the decoder goes on reading through it when later frames are asked
    // for.
    m_istream = std::make_unique<CFileIStream>(this);
    m_decoder = std::make_unique<CGdipImageDecoder>(*m_istream);
    ok = true;
}

int32_t CImageSource::SniffType()
{
    static constexpr uint8_t kJpeg[3] = {0xFF, 0xD8, 0xFF};
    static constexpr uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Rewind();
    uint8_t head[20];
    const size_t got = Read(head, sizeof head);
    Rewind();
    // Anything under 20 bytes counts as other, even with a matching signature.
    if (got < sizeof head) return kImageTypeOther;
    if (std::memcmp(head, kJpeg, sizeof kJpeg) == 0) return kImageTypeJpeg;
    if (std::memcmp(head, kPng, sizeof kPng) == 0) return kImageTypePng;
    return kImageTypeOther;
}

const CVideoFormat& CImageSource::GetVideoFormat() const { return m_decoder ? m_decoder->GetFormat() : kNoFormat; }

const CMediaTags& CImageSource::GetTags() const { return m_decoder ? m_decoder->GetTags() : kNoTags; }

int32_t CImageSource::GetFrameCount() const
{
    // A picture that did not decode has no frames, whatever its frame count says.
    if (!m_decoder || !m_decoder->GetFormat().IsValid()) return 0;
    return m_decoder->GetFrameCount();
}

CVideoBuffer* CImageSource::GetFrame(int32_t index, const CPointV& size)
{
    const int32_t count = GetFrameCount();
    if (count < 1) return nullptr;
    index = std::clamp(index, 0, count - 1);
    // The copy leaves the kept frame untouched by this caller. After a fresh decode, in contrast,
    // caller and source share one buffer.
    if (m_frame && index == m_frameIndex) {
        CVideoBuffer* copy = MemMgr_GetVideoBuffer(*m_frame);
        if (!copy) return nullptr;
        copy->CopyFrom(*m_frame);
        return copy;
    }
    CVideoBuffer* decoded = m_decoder->DecodeFrame(index);
    if (!decoded) return nullptr;
    CSampleRequest request(1, 100);
    if (size.x > 0 && size.y > 0) {
        request.width = size.x;
        request.height = size.y;
    }
    int delivered = 0;
    try {
        delivered = DeliverVideoFrame(request, *decoded, false);
    } catch (...) {
        decoded->Release();
        throw;
    }
    decoded->Release();
    CVideoBuffer* frame = delivered ? request.GetResult() : nullptr;
    // Failures return before the kept frame is replaced, so the position stays where it was.
    if (!frame) return nullptr;
    if (m_frame) m_frame->Release();
    m_frame = frame;
    m_frame->AddRef();  // the source's reference
    m_frameIndex = index;
    frame->AddRef();  // the caller's; the request lets its own go
    return frame;
}

CVideoBuffer* CImageSource::GetNextFrame(const CPointV& size)
{
    const int32_t next = m_frame ? m_frameIndex + 1 : 0;
    // GetFrame clamps its index and would repeat the last frame for ever without this test.
    if (next >= GetFrameCount()) return nullptr;
    CVideoBuffer* frame = GetFrame(next, size);
    // Frame 3 runs from 1.5 to 2.0 seconds.
    if (frame) frame->SetTimes(next * kSecondsPerFrame, next * kSecondsPerFrame + kSecondsPerFrame);
    return frame;
}

float CImageSource::GetProgress() const
{
    const int32_t count = GetFrameCount();
    if (!m_frame || count < 1) return 0.0f;
    // The index counts from 0: with frame 1 of 4 kept, this gives 50.
    return float(m_frameIndex + 1) / float(count) * 100.0f;
}

}  // namespace velmor
