/*
 * Builds and reads the little-endian format blocks that go with a media type. Both builders fill a
 * zeroed block and then run the same parser that outside records go through, so the typed fields
 * come from the bytes and are not set a second time by hand. The caller sizes the block before any
 * field is written, because the byte helpers index it without a bounds check.
 */
#include "media/MediaType.h"

#include <cstdlib>
#include <cstring>

namespace velmor {

namespace {

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

uint32_t Get16(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; }

uint32_t Get32(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(b[at + size_t(i)]) << (8 * i);
    return v;
}

// VIDEOINFOHEADER: two rectangles, bit rate, error rate, time per frame, then the
// bitmap header at byte 48.
constexpr size_t kTimePerFrameAt = 40;
constexpr size_t kBitmapAt = 48;

}  // namespace

// Rounds three bytes per pixel up to a multiple of 4 and ignores the sign: width 5 gives 15, then
// 18, then 16, while width 4 stays at 12.
int32_t MediaType_Rgb24Stride(int32_t width) { return (std::abs(width) * 3 + 3) & ~3; }

MediaType MediaType_Pcm(int32_t sampleRate, int32_t channels, int32_t bitsPerSample)
{
    MediaType t;
    t.majorType = kMajorTypeAudio;
    t.subtype = kSubtypePcm;
    t.formatType = kFormatTypeWaveFormatEx;
    t.format.assign(size_t(kWaveFormatExSize), 0);
    // Bytes of one frame over all channels: two channels of 16 bits give 4, so 44100 Hz makes a
    // byte rate of 176400.
    const uint32_t blockAlign = uint32_t(channels * bitsPerSample / 8);
    Put16(t.format, 0, 1);
    Put16(t.format, 2, uint32_t(channels));
    Put32(t.format, 4, uint32_t(sampleRate));
    Put32(t.format, 8, uint32_t(sampleRate) * blockAlign);
    Put16(t.format, 12, blockAlign);
    Put16(t.format, 14, uint32_t(bitsPerSample));
    t.sampleSize = int32_t(blockAlign);
    MediaType_ParseFormat(t);
    return t;
}

MediaType MediaType_Rgb24(int32_t width, int32_t height, int64_t timePerFrame)
{
    MediaType t;
    t.majorType = kMajorTypeVideo;
    t.subtype = kSubtypeRgb24;
    t.formatType = kFormatTypeVideoInfo;
    t.format.assign(size_t(kVideoInfoHeaderSize), 0);
    // The sign of the height only tells the row order, so the picture size uses its absolute
    // value.
    const uint32_t image = uint32_t(MediaType_Rgb24Stride(width)) * uint32_t(std::abs(height));
    for (int i = 0; i < 8; ++i) t.format[kTimePerFrameAt + size_t(i)] = uint8_t(uint64_t(timePerFrame) >> (8 * i));
    // Bits per second, multiplied in 64 bits: 320 x 240 at 400000 units per frame gives 230400 * 8
    // * 10000000 / 400000 = 46080000. Without a positive frame time the rate stays 0.
    if (timePerFrame > 0) Put32(t.format, 32, uint32_t(uint64_t(image) * 8 * 10000000 / uint64_t(timePerFrame)));
    Put32(t.format, kBitmapAt, 40);
    Put32(t.format, kBitmapAt + 4, uint32_t(width));
    Put32(t.format, kBitmapAt + 8, uint32_t(height));
    Put16(t.format, kBitmapAt + 12, 1);
    Put16(t.format, kBitmapAt + 14, 24);
    Put32(t.format, kBitmapAt + 20, image);
    t.sampleSize = int32_t(image);
    MediaType_ParseFormat(t);
    return t;
}

// Fields are written only after every check on the block has passed. Format types other than the
// two known ones give false.
bool MediaType_ParseFormat(MediaType& t)
{
    if (t.formatType == kFormatTypeWaveFormatEx) {
        if (t.format.size() < 16) return false;
        t.formatTag = int32_t(Get16(t.format, 0));
        t.channels = int32_t(Get16(t.format, 2));
        // Dropping the top bit keeps the signed rate from turning negative; the frame time below
        // is treated the same way.
        t.sampleRate = int32_t(Get32(t.format, 4) & 0x7FFFFFFF);
        t.blockAlign = int32_t(Get16(t.format, 12));
        t.bitsPerSample = int32_t(Get16(t.format, 14));
        return true;
    }
    if (t.formatType == kFormatTypeVideoInfo) {
        if (t.format.size() < size_t(kVideoInfoHeaderSize)) return false;
        const int32_t width = int32_t(Get32(t.format, kBitmapAt + 4));
        const int32_t height = int32_t(Get32(t.format, kBitmapAt + 8));
        if (width < 1 || width > kMediaMaxVideoSide || height == 0 || height < -kMediaMaxVideoSide ||
            height > kMediaMaxVideoSide)
            return false;
        t.width = width;
        t.height = height;
        t.bitCount = int32_t(Get16(t.format, kBitmapAt + 14));
        uint64_t frame = 0;
        for (int i = 0; i < 8; ++i) frame |= uint64_t(t.format[kTimePerFrameAt + size_t(i)]) << (8 * i);
        t.timePerFrame = int64_t(frame & 0x7FFFFFFFFFFFFFFF);
        return true;
    }
    return false;
}

}  // namespace velmor
