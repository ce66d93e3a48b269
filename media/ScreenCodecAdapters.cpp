// The TechSmith screen codec and the bottom-up run-length coding inside it.
#include <algorithm>
#include <cstring>

#include <zlib.h>

#include "foundation/Exceptions.h"
#include "media/DecoderFactory.h"
#include "media/DeliverVideo.h"
#include "media/MemMgr.h"
#include "media/PictureCodecAdapters.h"
#include "media/SampleRequest.h"
#include "media/VideoBuffer.h"
#include "media/XBuffer.h"

namespace velmor {

// ---- bottom-up run-length frames -------------------------------------------------------

CMsRleAdapter::CMsRleAdapter() : CPictureCodecAdapter(0, 1, true) {}

bool CMsRleAdapter::OnInit()
{
    // DecodeRle works in whole bytes per pixel, so depths that do not give 1 to 4 of them are
    // refused here.
    if (m_depth != 8 && m_depth != 16 && m_depth != 24 && m_depth != 32) return false;
    FillPalette(false);
    return true;
}

PacketResult CMsRleAdapter::DecodePacket(const uint8_t* data, int32_t size, CVideoBuffer& picture)
{
    const bool ok = DecodeRle(data, size);
    // The copy is made after a failure too, so the picture shows whatever was decoded before the
    // bad code. Pixels the packet skips keep their values from earlier packets, because
    // m_persistent is not cleared.
    picture.CopyRect(picture.GetRect(), CPointV(0, 0), *m_persistent);
    return ok ? PacketResult::Decoded : PacketResult::Failed;
}

// A nonzero byte n repeats the pixel after it n times. A zero byte is followed by a code: 0 ends
// the line, 1 ends the picture, 2 skips by two offsets, and 3 or more gives that many literal
// pixels. At 8 bits, the bytes 3 7 0 0 0 1 draw index 7 three times on the bottom line, move up a
// line and stop. Data that ends early still counts as success; only moving above the top line
// fails.
bool CMsRleAdapter::DecodeRle(const uint8_t* data, int32_t size)
{
    uint8_t* base = m_persistent->GetPlane(0);
    const int32_t pitch = m_persistent->GetPitch(0);
    const int32_t pixelBytes = m_depth / 8;
    auto put = [&](int64_t x, int64_t y, const uint8_t* pixel) {
        uint8_t* out = base + y * pitch + x * 3;
        if (pixelBytes == 1) {
            QtPixel(pixel[0], 8, out);
        } else if (pixelBytes == 2) {
            // Five bits per channel, low byte first. The shift fills the upper bits only, so a
            // full channel of 31 becomes 248.
            const uint16_t v = uint16_t(pixel[0] | pixel[1] << 8);
            out[0] = uint8_t((v & 31) << 3);
            out[1] = uint8_t((v >> 5 & 31) << 3);
            out[2] = uint8_t((v >> 10 & 31) << 3);
        } else {
            std::memcpy(out, pixel, 3);
        }
    };
    int64_t x = 0;
    int64_t y = m_height - 1;
    int64_t pos = 0;
    while (pos < size) {
        const uint8_t n = data[pos++];
        if (n != 0) {
            if (pos + pixelBytes > size) return true;
            // A run past the line is passed over.
            if (y >= 0 && x + n <= m_width)
                for (int32_t i = 0; i < n; ++i) put(x + i, y, data + pos);
            pos += pixelBytes;
            // x advances even when the run was not drawn, so the later runs of an overlong line
            // are passed over as well until a line end or the end of the picture.
            x += n;
            continue;
        }
        if (pos >= size) return true;
        const uint8_t op = data[pos++];
        if (op == 0) {
            x = 0;
            if (--y < 0) {
                // Only the end of the picture may follow the top line.
                return pos + 2 <= size && data[pos] == 0 && data[pos + 1] == 1;
            }
        } else if (op == 1) {
            return true;
        } else if (op == 2) {
            if (pos + 2 > size) return true;
            x += data[pos];
            y -= data[pos + 1];
            pos += 2;
            if (y < 0) return false;
        } else {
            const int64_t bytes = int64_t(op) * pixelBytes;
            if (pos + bytes > size) return true;
            if (y >= 0 && x + op <= m_width)
                for (int32_t i = 0; i < op; ++i) put(x + i, y, data + pos + int64_t(i) * pixelBytes);
            // At 8 bits an odd count of literals is padded to an even number of bytes: 3 pixels
            // take 4 bytes. The other depths have no padding.
            pos += bytes + (pixelBytes == 1 && (op & 1) ? 1 : 0);
            x += op;
        }
    }
    return true;
}

// ---- the TechSmith screen codec --------------------------------------------------------

CTsccAdapter::CTsccAdapter() : CPictureCodecAdapter(kCodecIdTscc, 1, true) {}

CTsccAdapter::~CTsccAdapter() = default;

bool CTsccAdapter::OnInit()
{
    m_inner = std::make_unique<CMsRleAdapter>();
    StreamInfo inner;
    // The inner stage gets the same format, so its picture has this stage's size and its depth
    // check decides whether this codec can start.
    inner.video.Copy(m_format);
    return m_inner->Init(inner) != 0;
}

int CTsccAdapter::Reset()
{
    CPictureCodecAdapter::Reset();
    if (m_inner) m_inner->Reset();
    return 1;
}

int CTsccAdapter::DecodeVideo(CSampleRequest& request)
{
    if (!m_input || m_input->GetLength() < 1) return kDecodeNeedInput;
    if (!m_inner || !m_persistent) return kDecodeError;
    // The times are read now because DropInput gives up the packet before they are set on the
    // result. At 25 frames a second a start of 2.0 gives an end of 2.04; without a rate the end
    // equals the start.
    const double start = m_input->GetStartTime();
    const float rate = m_format.GetFrameRate();
    const double end = rate > 0.0f ? start + 1.0 / rate : start;

    // Room for one and a half padded RGB24 pictures: 640x480 gives 921600 * 3 / 2 = 1382400 bytes.
    // The product is taken in 64 bits, since it can pass the int32 limit that the buffer length
    // has to meet.
    const int64_t rawSize = int64_t(CVideoBuffer::GetRgb24ImageSize(CPointV(m_width, m_height))) * 3 / 2;
    if (rawSize < 1 || rawSize > INT32_MAX) {
        DropInput();
        return kDecodeDelivered;
    }
    CXBuffer* raw = nullptr;
    try {
        raw = MemMgr_GetXBuffer(int32_t(rawSize), false);
    } catch (const CExcptMemory&) {
        DropInput();
        return kDecodeDelivered;
    }
    // Holds the buffer's capacity on the way in and the number of bytes written on the way out.
    uLongf expanded = uLongf(rawSize);
    const int status = uncompress(raw->GetData(), &expanded, m_input->GetValidData(), uLong(m_input->GetLength()));
    DropInput();
    if (status == Z_OK) {
        raw->SetLength(int32_t(expanded));
        raw->SetTimes(start, end);
        m_inner->PutInput(raw);
        // The inner stage delivers into the request itself. Its picture is then copied into this
        // stage's m_persistent, which is what a later damaged packet shows.
        m_inner->DecodeVideo(request);
        // The inner stage's picture is the one delivered, whatever size the request asked.
        if (const CVideoBuffer* decoded = m_inner->GetPersistent())
            m_persistent->CopyRect(m_persistent->GetRect(), CPointV(0, 0), *decoded);
    } else if (status == Z_DATA_ERROR) {
        // A damaged packet shows the last picture again.
        DeliverVideoFrame(request, *m_persistent, true);
    }
    raw->Release();
    request.SetResultTimes(start, end);
    return kDecodeDelivered;
}

}  // namespace velmor
