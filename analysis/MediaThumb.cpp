/*
 * Turns a small RGB picture into a byte record and back. Encoding compresses first and takes a
 * pooled buffer only once the header and JPEG are known to fit; decoding checks the header against
 * the JPEG before it takes a frame. The two share no state, only the header layout of four 32-bit
 * fields. Refused input and the memory exceptions caught here end in null, and a buffer or frame
 * already taken is released first.
 */
#include "analysis/MediaThumb.h"

#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "foundation/AppVersion.h"
#include "foundation/Exceptions.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "media/XBuffer.h"
#include "platform/codec/JpegCodec.h"

namespace velmor {
namespace {

// Thumbnails are small; a clear picture costs little.
constexpr int32_t kThumbQuality = 85;

// The 64-bit parameter holds a picture's signed side and a record's unsigned one unchanged: 1 and
// 300 pass, 0 and 301 fail.
bool SideFits(int64_t side) { return side >= 1 && side <= kThumbBox; }

uint32_t ReadU32(const uint8_t* at)
{
    // Copied bytewise, since a record's data need not be aligned for a 32-bit read.
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

void WriteU32(uint8_t* at, uint32_t v) { std::memcpy(at, &v, 4); }

}  // namespace

CXBuffer* MediaThumb_Encode(const CVideoBuffer& picture)
{
    const int32_t format = picture.GetPixelFormat();
    if (format != kPixelRgb24 && format != kPixelRgb32) return nullptr;
    if (!SideFits(picture.GetWidth()) || !SideFits(picture.GetHeight()) || !picture.GetPlane(0)) return nullptr;
    const bool alpha = format == kPixelRgb32;
    std::vector<uint8_t> jpeg;
    try {
        const JpegPicture source{picture.GetPlane(0), picture.GetWidth(), picture.GetHeight(), picture.GetPitch(0),
                                 alpha ? 32 : 24, picture.IsTopDown()};
        if (!Jpeg_Compress(source, kThumbQuality, jpeg)) return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // The record keeps to the picture's bytes and a little more; a JPEG that would not
    // fit is left out rather than stored cut.
    const int64_t capacity = int64_t(picture.GetPlaneSize(0)) + kThumbSlack;
    // Summed in 64 bits. A plane of 300 bytes gives a capacity of 400, so a JPEG of up to 384
    // bytes fits beside the 16-byte header.
    const int64_t length = kThumbHeaderBytes + int64_t(jpeg.size());
    if (length > capacity) return nullptr;
    CXBuffer* record = nullptr;
    try {
        record = MemMgr_GetXBuffer(int32_t(capacity), false);
    } catch (const CExcptMemory&) {
        return nullptr;
    }
    if (!record || !record->GetData()) {
        if (record) record->Release();
        return nullptr;
    }
    uint8_t header[kThumbHeaderBytes];
    // Decode starts at offset 4 and does not look at this version.
    WriteU32(header, GetAppVersion());
    WriteU32(header + 4, uint32_t(picture.GetWidth()));
    WriteU32(header + 8, uint32_t(picture.GetHeight()));
    WriteU32(header + 12, alpha ? 1u : 0u);
    record->SetData(header, kThumbHeaderBytes);
    record->Append(jpeg.data(), int32_t(jpeg.size()));
    return record;
}

CVideoBuffer* MediaThumb_Decode(const uint8_t* data, size_t size)
{
    // A record of just the header has no JPEG, so the size must exceed 16.
    if (!data || size <= size_t(kThumbHeaderBytes)) return nullptr;
    const uint32_t width = ReadU32(data + 4);
    const uint32_t height = ReadU32(data + 8);
    const uint32_t flag = ReadU32(data + 12);
    // The range test also makes the later casts to int32_t lossless.
    if (!SideFits(width) || !SideFits(height) || flag > 1) return nullptr;
    const std::span<const uint8_t> jpeg(data + kThumbHeaderBytes, size - kThumbHeaderBytes);
    // The header's numbers come from a file: the JPEG must agree with them before a
    // frame of that size is taken.
    JpegInfo info;
    if (!Jpeg_ReadInfo(jpeg, info) || info.width != int32_t(width) || info.height != int32_t(height)) return nullptr;
    const bool alpha = flag == 1;
    // Alpha needs four components; without it a one-component JPEG is accepted too and still
    // decoded to 24 bits.
    if (alpha ? info.components != 4 : (info.components != 3 && info.components != 1)) return nullptr;
    CVideoBuffer* frame = nullptr;
    try {
        frame = MemMgr_GetVideoBuffer(CPointV(int32_t(width), int32_t(height)), alpha ? kPixelRgb32 : kPixelRgb24);
    } catch (const CExcptMemory&) {
        return nullptr;
    }
    if (!frame) return nullptr;
    frame->SetTopDown(true);
    if (!frame->GetPlane(0) || !Jpeg_Decompress(jpeg, frame->GetPlane(0), frame->GetPitch(0), int32_t(width),
                                                int32_t(height), alpha ? 32 : 24)) {
        // Releasing here keeps a partly decoded frame from reaching the caller.
        frame->Release();
        return nullptr;
    }
    return frame;
}

}  // namespace velmor
