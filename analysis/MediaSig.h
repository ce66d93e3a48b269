// MediaSig: the identity of a media file's content, made from three samples of its bytes,
// its size and its last-write time. Records, parse entries and cache files of one media
// file are shared under it, wherever the file lies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/Str.h"

namespace velmor {

// In memory the fields are naturally aligned; files store the 28 bytes field by field.
struct MediaSig {
    uint32_t crc1 = 0;  // CRC-32 of the first sample
    uint32_t crc2 = 0;  // chained over the middle sample
    uint32_t crc3 = 0;  // chained over the last sample
    uint64_t size = 0;  // bytes; 0 means there is no signature
    uint64_t time = 0;  // last-write time, 100-ns units since 1601

    bool IsValid() const { return size > 0; }
    bool operator==(const MediaSig& other) const = default;
};

// For maps keyed by signature.
struct MediaSigHash {
    size_t operator()(const MediaSig& sig) const;
};

// The signature of the file at path; size 0 when the file cannot be read or is empty.
// Logs a file that cannot be read.
MediaSig GenerateSig(const CStr& path);

// The signature of the file at path for binding items and records to their media, read
// without logging: once per path inside a CSigBatch of the calling thread, and a path
// whose file could not be read is not tried again within 1 s of the shared clock,
// whoever asks. While the signature cache runs, the answer comes through it
// (FileSig_Get). unreadable tells a file that could not be read (now or at that try)
// from an empty one.
MediaSig MediaSig_ForBinding(const CStr& path, bool* unreadable = nullptr);

// GenerateSig without the log line; ok tells a file that could not be read from an
// empty one.
MediaSig MediaSig_Read(const CStr& path, bool& ok);

// The 28 bytes of a signature as files store it: the three CRCs, the size and the
// time, little-endian.
inline constexpr size_t kMediaSigBytes = 28;
void MediaSig_ToBytes(const MediaSig& sig, uint8_t* out);
MediaSig MediaSig_FromBytes(const uint8_t* in);

// The line GenerateSig logs for a file it cannot read; binders log it once per item.
void MediaSig_LogFailure(const CStr& path);

// Files opened for a signature since the start (for the log and diagnostics).
uint64_t MediaSig_GetFileReads();

// "%x%x%x_%x%x_%x%x": the three CRCs, the high and low halves of the size and of the
// time; the base name of every cache file of the media.
CStr SigToFileName(const MediaSig& sig);

// Signature names of the oldest archives carry a four-character prefix starting with "A"
// or "O" before the name proper; the name without it, any other name unchanged.
CStr SigName_DropOldPrefix(const CStr& name);

}  // namespace velmor
