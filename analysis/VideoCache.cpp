/*
 * Converts video summaries and still pictures to and from their stored bytes, and encodes single
 * frames as JPEG for these stills and for the pages of text jobs. Each writer has a parser that
 * expects the same fields in the same order, so the two must change together. The parsers check
 * what they read against the bytes present and return false for data that does not fit. Nothing
 * here keeps state between calls.
 */
#include "analysis/VideoCache.h"

#include <cstring>
#include <new>

#include "foundation/AppVersion.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "platform/codec/JpegCodec.h"

namespace velmor {
namespace {

// Least significant byte first, whatever the machine's own order: 0x01020304 is stored as 04 03 02
// 01.
void PutLe32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

uint32_t GetLe32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

struct ReleaseFrame {
    void operator()(CVideoBuffer* frame) const { frame->Release(); }
};

}  // namespace

// The version written is the running program's, not the member, which only receives what a parse
// has read.
void VideoSummary::Store(CBinArchive& archive)
{
    CStr header;
    header.Format(u"Velmor %s Video preprocessed data", FormatVersion(GetAppVersion()).GetString());
    archive.WriteString(header);
    archive.WriteUInt(GetAppVersion());
    archive.WriteUInt64(proxyTime);
    PicSize_Serialize(archive, size);
    archive.WriteInt(largest);
    archive.WriteInt(alpha);
    archive.WriteInt(int32_t(index.size()));
    for (const VideoIndexEntry& entry : index) {
        archive.WriteInt64(entry.offset);
        archive.WriteInt(entry.size);
        // Fills the entry up to the 32 bytes of kVideoIndexEntryBytes: 8 + 4 + 4 + 8 + 8.
        archive.WriteInt(0);
        archive.WriteDouble(entry.start);
        archive.WriteDouble(entry.end);
    }
    archive.CrcTrailer();
}

bool VideoSummary_Parse(const uint8_t* data, size_t size, int64_t proxyBytes, VideoSummary& summary)
{
    CBinArchive archive;
    archive.OpenMemoryRead(data, size);
    try {
        archive.CrcTrailer();
        CStr header;
        archive.ReadString(header);  // for people reading the file; never compared
        summary.version = archive.ReadUInt();
        // Caught at the end of this same function, so the caller sees false and not an exception.
        if (summary.version <= kVideoSummaryRefused) throw CExcptFile(kFileTooOld);
        summary.proxyTime = archive.ReadUInt64();
        // The version and proxyTime are already filled in at this point, although the result is
        // false.
        if (summary.version < kVideoSummaryFirstUsable) return false;
        PicSize_Serialize(archive, summary.size);
        summary.largest = archive.ReadInt();
        summary.alpha = archive.ReadInt();
        const int32_t count = archive.ReadInt();
        // The limit for every entry below, so it must itself fit the proxy file first; an empty
        // proxy file fails here.
        if (summary.largest <= 0 || summary.largest > proxyBytes || (summary.alpha != 0 && summary.alpha != 1))
            return false;
        // The CRC trailer (4 bytes) follows the entries.
        CFileStream* stream = archive.GetStream();
        const int64_t left = stream->GetLength() - 4 - stream->GetPosition();
        // With 68 bytes after the count, 64 are left for entries, so a count above 2 is refused
        // before the index is sized.
        if (count < 0 || int64_t(count) > left / int64_t(kVideoIndexEntryBytes)) return false;
        summary.index.clear();
        summary.index.resize(size_t(count));
        // Starts may repeat but not go back, and the first cannot be negative. The comparisons
        // below are written negated so that a NaN, which fails each of them, is refused too.
        double previousStart = 0.0;
        for (VideoIndexEntry& entry : summary.index) {
            entry.offset = archive.ReadInt64();
            entry.size = archive.ReadInt();
            archive.ReadInt();  // reserved
            entry.start = archive.ReadDouble();
            entry.end = archive.ReadDouble();
            // The size is subtracted from the file length instead of added to the offset, which
            // could overflow with a huge stored offset.
            if (entry.size <= 0 || entry.size > summary.largest || entry.offset < 0 ||
                entry.offset > proxyBytes - entry.size)
                return false;
            // The frame search needs finite starts in order.
            if (!(entry.start >= previousStart) || !(entry.end >= entry.start) || !(entry.end < 1e9)) return false;
            previousStart = entry.start;
        }
        return true;
    } catch (const CExcptFile&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Only the two packed RGB formats are taken. The row order is passed along, so a bottom-up frame
// needs no flipping beforehand.
bool VideoCache_EncodeFrame(const CVideoBuffer& frame, std::vector<uint8_t>& out, int32_t quality)
{
    const int32_t format = frame.GetPixelFormat();
    if ((format != kPixelRgb24 && format != kPixelRgb32) || !frame.GetPlane(0)) return false;
    JpegPicture picture;
    picture.pixels = frame.GetPlane(0);
    picture.width = frame.GetWidth();
    picture.height = frame.GetHeight();
    picture.pitch = frame.GetPitch(0);
    picture.bitsPerPixel = format == kPixelRgb32 ? 32 : 24;
    picture.topDown = frame.IsTopDown();
    return Jpeg_Compress(picture, quality, out);
}

bool StillRecord_Build(const CVideoBuffer& frame, std::vector<uint8_t>& out)
{
    // The caller's buffer may already hold other data, so the length is noted, and a failed
    // encoding cuts off just the header written here.
    const size_t start = out.size();
    PutLe32(out, GetAppVersion());
    PutLe32(out, uint32_t(frame.GetWidth()));
    PutLe32(out, uint32_t(frame.GetHeight()));
    // Has to agree with the components of the JPEG: RGB32 is encoded with four, and
    // StillRecord_Parse refuses a record where the two differ.
    PutLe32(out, frame.IsRGB32() ? 1 : 0);
    if (VideoCache_EncodeFrame(frame, out)) return true;
    out.resize(start);
    return false;
}

// The header and the JPEG span are set before the checks, so they count only after true. The span
// points into the record and is valid no longer than its bytes.
bool StillRecord_Parse(std::span<const uint8_t> record, StillHeader& header, std::span<const uint8_t>& jpeg)
{
    if (record.size() < kStillHeaderBytes) return false;
    header.version = GetLe32(record.data());
    header.width = int32_t(GetLe32(record.data() + 4));
    header.height = int32_t(GetLe32(record.data() + 8));
    header.alpha = int32_t(GetLe32(record.data() + 12));
    jpeg = record.subspan(kStillHeaderBytes);
    JpegInfo info;
    if (!Jpeg_ReadInfo(jpeg, info)) return false;
    const int32_t components = header.alpha == 1 ? 4 : 3;
    return (header.alpha == 0 || header.alpha == 1) && info.width == header.width && info.height == header.height &&
           info.components == components;
}

// The parse comes first, so the picture is allocated only at a size that the JPEG itself confirms.
CVideoBuffer* StillRecord_Decode(std::span<const uint8_t> record)
{
    StillHeader header;
    std::span<const uint8_t> jpeg;
    if (!StillRecord_Parse(record, header, jpeg)) return nullptr;
    const int32_t format = header.alpha ? kPixelRgb32 : kPixelRgb24;
    std::unique_ptr<CVideoBuffer, ReleaseFrame> picture;
    try {
        picture.reset(MemMgr_GetVideoBuffer(CPointV(header.width, header.height), format));
    } catch (...) {
        // Whatever the allocation throws ends as null, the same answer as for a record that does
        // not decode.
        return nullptr;
    }
    if (!picture || !picture->GetPlane(0)) return nullptr;
    picture->SetTopDown(true);
    if (!Jpeg_Decompress(jpeg, picture->GetPlane(0), picture->GetPitch(0), header.width, header.height,
                         header.alpha ? 32 : 24))
        return nullptr;
    return picture.release();
}

}  // namespace velmor
