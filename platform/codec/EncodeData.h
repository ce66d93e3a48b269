// The records that pass between the program's encoder wrappers and the codec layer's
// encoders: what to open, and one compressed packet handed out.
#pragma once

#include <cstdint>

namespace velmor {

// Encoders of the codec layer.
inline constexpr int32_t kEncodeH264 = 1;
inline constexpr int32_t kEncodeMpeg4 = 2;
inline constexpr int32_t kEncodeMpeg2 = 3;
inline constexpr int32_t kEncodeAac = 4;
inline constexpr int32_t kEncodeMp3 = 5;
// The ASF codecs: Windows Media Audio 2 ("wmav2") and Windows Media Video 8 ("wmv2").
inline constexpr int32_t kEncodeWmav2 = 6;
inline constexpr int32_t kEncodeWmv2 = 7;

// Status of ReceivePacket once the end of input was sent and every packet handed out.
inline constexpr int32_t kEncodeDrained = -895;

// Stereo coding of the audio encoders.
inline constexpr int32_t kStereoJoint = 1;  // mid/side (and AAC intensity stereo) where the codec finds it pays
inline constexpr int32_t kStereoPlain = 2;  // left and right coded apart

// Sample layouts the audio encoders take: one plane per channel.
inline constexpr int32_t kEncodePlanarFloat = 1;  // full scale +-1.0
inline constexpr int32_t kEncodePlanar16 = 2;

struct VideoEncodeParams {
    int32_t codec = 0;
    int32_t width = 0;
    int32_t height = 0;
    float frameRate = 0.0f;
    int32_t bitRate = 0;  // average bits per second; 0 leaves the codec's own
    // H.264 only: profile_idc (66, 77, 100; 0 the codec's) and level_idc (30 = 3.0; 0
    // lets the codec choose).
    int32_t profile = 0;
    int32_t level = 0;
    // Frames between key frames at most; 0 leaves the codec's own.
    int32_t keySpacing = 0;
    // Encoder threads; 0 lets the library choose.
    int32_t threads = 0;
};

struct AudioEncodeParams {
    int32_t codec = 0;
    int32_t channels = 0;
    int32_t sampleRate = 0;
    int32_t bitRate = 0;
    int32_t stereoMode = kStereoJoint;
};

// A packet in the encoder's memory, valid until the next call on that encoder.
struct EncodedPacket {
    const uint8_t* data = nullptr;
    int32_t size = 0;
    // Video: the stamp of the picture it encodes. Audio: the stamp of the frame sent
    // in the same place of the sequence (the n-th packet has the n-th frame's stamp);
    // the codec's start-up delay shifts the sound, not the stamps.
    int64_t stamp = 0;
    int32_t duration = 0;  // audio: samples; video: 1
    bool key = false;
};

}  // namespace velmor
