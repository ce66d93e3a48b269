// The tag index of a Flash video file: where every audio and video payload lies, its
// time and frame type, the stream descriptions and decoder configurations, built by
// scanning the tags once and kept compressed in the per-media store for later opens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/Str.h"

namespace velmor {

class CFileStream;
class CXBuffer;

// One payload; 32 bytes, little-endian, in memory and in the stored record alike.
struct FlvTagEntry {
    int64_t position = 0;  // file position of the payload
    int32_t size = 0;      // payload bytes
    int32_t reserved0 = 0;
    double time = 0.0;      // seconds; for AVC video the presentation time
    int32_t frameType = 0;  // a video tag's upper four bits (1 key frame); 0 for audio
    int32_t reserved1 = 0;
};
static_assert(sizeof(FlvTagEntry) == 32, "the stored record keeps entries as they lie in memory");

inline constexpr int32_t kFlvNoCodec = 255;
inline constexpr int32_t kFlvKeyFrame = 1;
// SoundFormat and CodecID values the reader decodes.
inline constexpr int32_t kFlvSoundMp3 = 2;
inline constexpr int32_t kFlvSoundPcmLe = 3;
inline constexpr int32_t kFlvSoundAac = 10;
inline constexpr int32_t kFlvSoundMp3Low = 14;
inline constexpr int32_t kFlvVideoSorenson = 2;
inline constexpr int32_t kFlvVideoAvc = 7;

// Index kinds: the stream kinds of the media source.
inline constexpr int32_t kFlvAudio = 0;
inline constexpr int32_t kFlvVideo = 1;

struct FlvAudioInfo {
    int32_t bitsPerSample = 0;
    int32_t bitRate = 0;
    int32_t sampleRate = 0;
    int32_t channels = 0;
    double duration = 0.0;
    CStr codecName;
};

struct FlvVideoInfo {
    int32_t metaWidth = 0;  // from "onMetaData"
    int32_t metaHeight = 0;
    int32_t spsWidth = 0;  // from the AVC sequence parameter set
    int32_t spsHeight = 0;
    int32_t bitsPerPixel = 0;
    int32_t second = 1;  // kept in the record, not otherwise used
    float frameRate = 0.0f;
    int32_t bitRate = 0;
    double duration = 0.0;
    int32_t aspectX = 1;  // pixel aspect
    int32_t aspectY = 1;
    CStr codecName;
    CStr codecDetail;
};

struct FlvFileIndex {
    CFileStream* stream = nullptr;  // not owned
    bool hasAudio = false;          // the header's flags
    bool hasVideo = false;
    int32_t audioCodec = kFlvNoCodec;
    int32_t videoCodec = kFlvNoCodec;
    // In file order, never sorted.
    std::vector<FlvTagEntry> audio;
    std::vector<FlvTagEntry> video;
    // Indices of the video key frames, whose times rise in file order even when the
    // frames between them are reordered.
    std::vector<int32_t> keyFrames;
    FlvAudioInfo audioInfo;
    FlvVideoInfo videoInfo;
    std::vector<uint8_t> aacConfig;  // AudioSpecificConfig
    std::vector<uint8_t> avcConfig;  // parameter sets in start-code form
    int32_t nalLengthSize = 0;       // 0 until an AVC configuration was read
    int32_t cursor = 0;              // next entry of the open stream's kind
    bool sendConfig = true;          // the AVC configuration goes before the next packet
    bool fromStore = false;          // the last open took the stored record
};

// Reads the header and takes the index from the per-media store, else scans the tags
// and stores the result (a failed store still opens). path keys the store; an empty
// path skips it. False for a file that is not FLV, is empty or whose first
// previous-tag size is not 0.
bool FlvIndex_Open(CFileStream& stream, const CStr& path, FlvFileIndex& index);
// Moves the cursor to the entry at or before seconds (for video the last key frame
// at or before it) and asks for the configuration again. False without entries.
bool FlvIndex_Seek(FlvFileIndex& index, int32_t kind, double seconds);
// The payload at the cursor in a pooled buffer (one reference for the caller), timed
// at the entry, AVC in start-code form; the cursor moves on. Null at the end, for a
// payload the file does not hold, and for AVC without a configuration.
CXBuffer* FlvIndex_ReadPacket(FlvFileIndex& index, int32_t kind);

// The stored record: the chunk's length N (uint32, little-endian) then the chunk
// compressed with zlib. False when it cannot be made.
bool FlvIndex_EncodeRecord(const FlvFileIndex& index, std::vector<uint8_t>& out);
// Loads a stored record into the index (header flags and stream left alone). Every
// length and count is checked against the bytes present, and every entry against
// the file's size, before anything is sized from it; false leaves the index's
// entries and descriptions empty.
bool FlvIndex_DecodeRecord(const uint8_t* data, size_t size, int64_t fileSize, FlvFileIndex& index);

}  // namespace velmor
