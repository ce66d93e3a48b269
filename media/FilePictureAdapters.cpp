// Video packets that are whole picture files: TIFF (through libtiff) and PNG (through the
// still-image source).
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <vector>

#include <tiffio.h>

#include "media/DecoderFactory.h"
#include "media/DeliverVideo.h"
#include "media/ImageSource.h"
#include "media/PictureCodecAdapters.h"
#include "media/SampleRequest.h"
#include "media/VideoBuffer.h"
#include "media/XBuffer.h"

namespace velmor {
namespace {

// The read cursor that libtiff carries as its opaque handle. It only points at the caller's bytes,
// so both the packet and this struct must outlive the open TIFF. The callbacks keep position at or
// below size.
struct Packet {
    const uint8_t* data;
    uint64_t size;
    uint64_t position;
};

// Returns fewer bytes than asked near the end and 0 at the end. With size 100 and position 90, a
// request for 32 copies 10 and leaves position at 100.
tmsize_t PacketRead(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* packet = static_cast<Packet*>(handle);
    if (size <= 0 || packet->position >= packet->size) return 0;
    const uint64_t count = std::min<uint64_t>(uint64_t(size), packet->size - packet->position);
    std::memcpy(buffer, packet->data + packet->position, size_t(count));
    packet->position += count;
    return tmsize_t(count);
}

tmsize_t PacketWrite(thandle_t, void*, tmsize_t) { return 0; }

toff_t PacketSeek(thandle_t handle, toff_t offset, int whence)
{
    auto* packet = static_cast<Packet*>(handle);
    // Any whence other than SEEK_CUR or SEEK_END counts from the start.
    const uint64_t base = whence == SEEK_CUR ? packet->position : whence == SEEK_END ? packet->size : 0;
    // A negative offset arrives as a huge unsigned number, so it is tested as signed. One that
    // would go before the first byte fails and leaves position as it was.
    if (whence != SEEK_SET && int64_t(offset) < 0 && uint64_t(-int64_t(offset)) > base) return toff_t(-1);
    // Unsigned wrap-around makes backward seeks work: from the end of 100 bytes, an offset of -8
    // gives 92. A target past the end becomes size, and the caller gets that position back.
    packet->position = std::min<uint64_t>(base + offset, packet->size);
    return packet->position;
}

int PacketClose(thandle_t) { return 0; }
toff_t PacketSize(thandle_t handle) { return static_cast<Packet*>(handle)->size; }
// Returning 0 offers no mapping, so libtiff fetches its data through PacketRead and PacketSeek.
int PacketMap(thandle_t, void**, toff_t*) { return 0; }
void PacketUnmap(thandle_t, void*, toff_t) {}
// The nonzero result tells libtiff that the message is handled, which keeps its global handlers
// from printing it.
int TiffQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

// ---- TIFF frames -----------------------------------------------------------------------

CTiffAdapter::CTiffAdapter() : CPictureCodecAdapter(kCodecIdTiff, 1, false) {}

// Must agree with the four bytes per pixel that DecodePacket writes.
int32_t CTiffAdapter::OutputFormat() const { return kPixelRgb32; }

PacketResult CTiffAdapter::DecodePacket(const uint8_t* data, int32_t size, CVideoBuffer& picture)
{
    Packet packet{data, uint64_t(size), 0};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return PacketResult::Failed;
    TIFFOpenOptionsSetErrorHandlerExtR(options, TiffQuiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, TiffQuiet, nullptr);
    // Strips and tag arrays come from the packet; none may ask for more than a frame.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(256) << 20);
    TIFF* tiff = TIFFClientOpenExt("frame", "rm", &packet, PacketRead, PacketWrite, PacketSeek, PacketClose,
                                   PacketSize, PacketMap, PacketUnmap, options);
    // libtiff has taken over the settings by now, so the options are freed here for both outcomes
    // of the open.
    TIFFOpenOptionsFree(options);
    if (!tiff) return PacketResult::Failed;
    // libtiff's raster holds R, G, B, A bytes; the frame wants B, G, R, A.
    std::vector<uint32_t> raster(size_t(m_width) * size_t(m_height));
    const bool read = TIFFReadRGBAImageOriented(tiff, uint32_t(m_width), uint32_t(m_height), raster.data(),
                                                ORIENTATION_TOPLEFT, 0) == 1;
    TIFFClose(tiff);
    if (!read) {
        picture.Clear(255);  // what a failed read left is not shown
        return PacketResult::Failed;
    }
    uint8_t* plane = picture.GetPlane(0);
    const int32_t pitch = picture.GetPitch(0);
    for (int32_t y = 0; y < m_height; ++y) {
        // The step between rows is the buffer's pitch, which may differ from width times 4. The
        // product is formed in 64 bits so that it cannot overflow.
        uint8_t* out = plane + int64_t(y) * pitch;
        const uint32_t* in = raster.data() + size_t(y) * size_t(m_width);
        for (int32_t x = 0; x < m_width; ++x, out += 4) {
            // For v = 0xFF112233 the macros give R 0x33, G 0x22, B 0x11 and A 0xFF, stored as 11
            // 22 33 FF.
            const uint32_t v = in[x];
            out[0] = uint8_t(TIFFGetB(v));
            out[1] = uint8_t(TIFFGetG(v));
            out[2] = uint8_t(TIFFGetR(v));
            out[3] = uint8_t(TIFFGetA(v));
        }
    }
    return PacketResult::Decoded;
}

// ---- PNG frames ------------------------------------------------------------------------

CPngAdapter::CPngAdapter() : CPictureCodecAdapter(kCodecIdPng, 1, false) {}

int CPngAdapter::DecodeVideo(CSampleRequest& request)
{
    if (!m_input || m_input->GetLength() < 1) return kDecodeNeedInput;
    bool ok = false;
    CImageSource source(m_input, ok);
    if (!ok || source.GetFrameCount() < 1) return kDecodeError;
    CVideoBuffer* frame = source.GetFrame(0, CPointV(0, 0));
    if (!frame) return kDecodeError;
    const double start = m_input->GetStartTime();
    const float rate = m_format.GetFrameRate();
    // The frame lasts one period of the stream: start 2.0 at rate 25 ends at 2.04. Without a
    // positive rate it ends where it starts, which also avoids dividing by zero.
    frame->SetTimes(start, rate > 0.0f ? start + 1.0 / rate : start);
    // The start time has been read by now, and m_input is not used after this call.
    DropInput();
    int delivered = 0;
    try {
        delivered = DeliverVideoFrame(request, *frame, true);
    } catch (...) {
        frame->Release();
        throw;
    }
    frame->Release();
    return delivered ? kDecodeDelivered : kDecodeError;
}

}  // namespace velmor
