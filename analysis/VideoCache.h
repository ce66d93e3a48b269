// The bytes the video and image parse jobs keep: the video summary (".~vskm") with its
// index of the JPEG frames in the proxy file (".~pfd"), and the still picture of record
// type 2 of the per-media store. Both are written and read field by field, and every
// count and size read back is bounded by the bytes present before anything is sized
// from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/fs/fileio/FileIo.h"
#include "shell/picture/PicSize.h"

namespace velmor {

class CBinArchive;
class CVideoBuffer;

// Summaries up to this version are refused outright (CExcptFile 4).
inline constexpr uint32_t kVideoSummaryRefused = 0x03010001;
// The first version whose summaries are used; older ones are parsed again.
inline constexpr uint32_t kVideoSummaryFirstUsable = 0x0400012C;
inline constexpr size_t kVideoIndexEntryBytes = 32;
// JPEG quality of proxy frames and stored stills.
inline constexpr int32_t kVideoCacheQuality = 75;

// Where one frame's JPEG lies in the proxy file, and when it shows.
struct VideoIndexEntry {
    int64_t offset = 0;
    int32_t size = 0;
    double start = 0.0;
    double end = 0.0;
};

struct VideoSummary {
    uint32_t version = 0;
    FileTime proxyTime = 0;  // of the ".~pfd" file when the summary was written
    PicSize size;            // of the stored frames
    int32_t largest = 0;     // bytes of the largest frame
    int32_t alpha = 0;       // 1: four components, colour and alpha
    std::vector<VideoIndexEntry> index;

    // The whole summary with this program's version and the CRC trailer. Throws
    // CExcptFile 8 on a short write.
    void Store(CBinArchive& archive);
};

// The summary as the cache loader takes it, against a proxy file of proxyBytes: false
// for a damaged or refused summary, an older one, and for an index that does not fit the
// proxy file (an entry of size 0, larger than the largest frame or reaching past the
// file's end, a largest frame larger than the file).
bool VideoSummary_Parse(const uint8_t* data, size_t size, int64_t proxyBytes, VideoSummary& summary);

// Record type 2: {version, width, height, alpha flag} then one JPEG.
inline constexpr size_t kStillHeaderBytes = 16;

struct StillHeader {
    uint32_t version = 0;  // written, never compared
    int32_t width = 0;
    int32_t height = 0;
    int32_t alpha = 0;
};

// The record of a frame (RGB24, or RGB32 stored with alpha), appended to out; false when
// the frame has no such form or does not encode.
bool StillRecord_Build(const CVideoBuffer& frame, std::vector<uint8_t>& out);
// The header and the JPEG behind it; false under 16 bytes, for a JPEG that does not read
// or whose size or component count disagrees with the header.
bool StillRecord_Parse(std::span<const uint8_t> record, StillHeader& header, std::span<const uint8_t>& jpeg);
// The record's picture (RGB32 with alpha, else RGB24), with a reference; null when it
// does not decode.
CVideoBuffer* StillRecord_Decode(std::span<const uint8_t> record);

// A frame as JPEG appended to out: RGB24 as three components, RGB32 as four. False for
// other formats or a failed encoding.
bool VideoCache_EncodeFrame(const CVideoBuffer& frame, std::vector<uint8_t>& out, int32_t quality = kVideoCacheQuality);

}  // namespace velmor
