// The records that pass between the program's decoder adapters and the codec layer: a
// compressed packet, the PCM output of an audio decoder, a decoded picture, and the
// status codes of every decoding call.
#pragma once

#include <cstdint>
#include <memory>

namespace velmor {

// Status of a decoding call. Positive values are warnings: the call may be repeated.
inline constexpr int32_t kCodecOk = 0;
inline constexpr int32_t kCodecFailed = -999;
inline constexpr int32_t kCodecNotEnoughData = -996;
inline constexpr int32_t kCodecOutputTooSmall = -990;
inline constexpr int32_t kCodecNotInitialised = -989;
inline constexpr int32_t kCodecSyncNeeded = -897;

// Frame types of a packet.
inline constexpr int32_t kCodecFrameNone = 0;
inline constexpr int32_t kCodecFrameI = 1;
inline constexpr int32_t kCodecFrameP = 2;
inline constexpr int32_t kCodecFrameB = 3;
inline constexpr int32_t kCodecFrameD = 4;

// Compressed bytes presented to a decoder. The decoder reports how many it used and the
// time of the bytes it left; the bytes stay the caller's.
struct CodecPacket {
    const uint8_t* data = nullptr;
    int32_t size = 0;
    double startTime = -1.0;  // seconds of the first byte; below 0 when unknown
    double endTime = -1.0;
    // The decode time of the first byte, for pictures whose presentation time is
    // missing (it then comes from the decoder's reordering); below 0 when unknown.
    double decodeTime = -1.0;
    int32_t frameType = kCodecFrameNone;
    int32_t consumed = 0;     // set by the decoder
};

// The caller's memory into which an audio decoder writes interleaved PCM.
struct CodecAudioOutput {
    uint8_t* data = nullptr;
    int32_t capacity = 0;  // bytes
    // Set by the decoder: the bytes written and what they hold.
    int32_t size = 0;
    int32_t channels = 0;
    int32_t sampleRate = 0;
    int32_t bitsPerSample = 0;
    double time = -1.0;
};

// Colour formats of decoded pictures.
inline constexpr int32_t kCodecColorYV12 = 1;     // Y, V, U planes, chroma halved both ways
inline constexpr int32_t kCodecColorNV12 = 2;
inline constexpr int32_t kCodecColorYUY2 = 3;
inline constexpr int32_t kCodecColorYUV420 = 4;   // Y, U, V planes
inline constexpr int32_t kCodecColorYUV420A = 5;  // and an alpha plane
inline constexpr int32_t kCodecColorYUV422 = 6;
inline constexpr int32_t kCodecColorYUV422A = 7;
inline constexpr int32_t kCodecColorYUV444 = 8;
inline constexpr int32_t kCodecColorYUV444A = 9;
inline constexpr int32_t kCodecColorRGB32 = 10;
inline constexpr int32_t kCodecColorRGB24 = 11;
inline constexpr int32_t kCodecColorGray = 12;

// A picture in a decoder's own memory, valid during the call that hands it out, or for
// as long as a copy of keeper lives when the decoder gives one (a decoder whose pictures
// are reference-counted, and never written again while referenced).
struct CodecPicture {
    int32_t colorFormat = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t planeCount = 0;
    uint8_t* planes[4] = {};
    int32_t pitches[4] = {};
    double time = -1.0;  // presentation time, seconds
    std::shared_ptr<const void> keeper;
};

}  // namespace velmor
