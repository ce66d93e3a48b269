// The MPEG-4 visual configuration headers of an MP4 track (visual object, video object
// layer, and the first video object plane for the field order): picture size, pixel
// aspect and interlacing. Reads stop at the end of the bytes given.
#pragma once

#include <cstdint>

namespace velmor {

struct Mp4VideoInfo;

// Most significant bit first; reads past the end give 0 and mark the reader short.
class Mpeg4BitReader {
public:
    Mpeg4BitReader(const uint8_t* data, int32_t size) : m_data(data), m_size(size > 0 ? size : 0) {}
    // n from 0 to 32.
    uint32_t ReadBits(int32_t n);
    uint32_t ReadBit() { return ReadBits(1); }
    uint32_t PeekBits(int32_t n);
    void SkipBits(int32_t n);
    bool IsShort() const { return m_short; }
    int64_t GetBitPosition() const { return m_pos; }

private:
    const uint8_t* m_data;
    int32_t m_size;
    int64_t m_pos = 0;  // bits read
    bool m_short = false;
};

// Results of the header parsers.
inline constexpr int32_t kMpeg4Ok = 0;
inline constexpr int32_t kMpeg4Unsupported = -3;
inline constexpr int32_t kMpeg4Malformed = -4;

// What one parse learns of the headers.
struct Mpeg4VisualState {
    int32_t version = 1;  // 1, or 2 for the later tool versions
    int32_t visualObjectType = 0;
    int32_t videoFormat = 5;
    int32_t videoRange = 0;
    int32_t aspectInfo = 0;
    int32_t aspectX = 1;
    int32_t aspectY = 1;
    int32_t shape = 0;
    int32_t timeIncrementResolution = 0;
    int32_t timeIncrementBits = 1;
    int32_t width = 0;
    int32_t height = 0;
    int32_t interlaced = 0;
    int32_t spriteEnable = 0;
    int32_t quantType = 0;
    int32_t topFieldFirst = 0;  // from the plane header
};

// Each reads the header that follows its start code.
int32_t Mpeg4Visual_ParseVisualObject(Mpeg4BitReader& reader, Mpeg4VisualState& state);
int32_t Mpeg4Visual_ParseVol(Mpeg4BitReader& reader, Mpeg4VisualState& state);
int32_t Mpeg4Visual_ParseVop(Mpeg4BitReader& reader, Mpeg4VisualState& state);

// Scans a track's decoder-specific information and fills the size, aspect and
// interlacing of video; for an interlaced layer the field order comes from the first
// plane header of firstSample (the track's first sample, null when not to hand).
// 0, or -999 for an unsupported visual object or layer shape or when no layer is there.
int32_t Mpeg4Visual_ParseConfig(const uint8_t* config, int32_t size, const uint8_t* firstSample, int32_t sampleSize,
                                Mp4VideoInfo& video);

}  // namespace velmor
