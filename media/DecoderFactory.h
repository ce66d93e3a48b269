// The decoder adapter factory: the codec ids that readers choose for their streams, the
// adapter made for each, and the translation of stream-type codes into codec ids and
// the codec names shown in stream descriptions.
#pragma once

#include <cstdint>

namespace velmor {

class CDecoderAdapter;

// Codec ids.
inline constexpr int32_t kCodecIdPcm = 1;            // integer PCM, little-endian (WAV)
inline constexpr int32_t kCodecIdLpcm = 2;           // linear PCM of MPEG streams
inline constexpr int32_t kCodecIdMpegAudio = 3;      // MPEG-1/2 audio, layers 1 to 3
inline constexpr int32_t kCodecIdAac = 4;
inline constexpr int32_t kCodecIdAc3 = 5;
inline constexpr int32_t kCodecIdPcm8 = 6;           // offset binary
inline constexpr int32_t kCodecIdPcm24 = 7;
inline constexpr int32_t kCodecIdPcm32 = 8;
inline constexpr int32_t kCodecIdFloat32 = 9;
inline constexpr int32_t kCodecIdFloat64 = 10;
inline constexpr int32_t kCodecIdPcm16 = 11;         // little-endian
inline constexpr int32_t kCodecIdPcm16Swapped = 12;  // big-endian
inline constexpr int32_t kCodecIdQtAdpcm = 13;
inline constexpr int32_t kCodecIdMsAdpcm = 14;
inline constexpr int32_t kCodecIdImaAdpcm = 15;
inline constexpr int32_t kCodecIdALaw = 16;
inline constexpr int32_t kCodecIdULaw = 17;
inline constexpr int32_t kCodecIdAlac = 18;
inline constexpr int32_t kCodecIdMpeg4 = 21;         // MPEG-4 Part 2 video
inline constexpr int32_t kCodecIdMpeg2 = 22;
inline constexpr int32_t kCodecIdMpeg1 = 23;
inline constexpr int32_t kCodecIdH264 = 24;
inline constexpr int32_t kCodecIdH263 = 25;
inline constexpr int32_t kCodecIdH261 = 26;
inline constexpr int32_t kCodecIdSorenson = 27;      // the H.263 of Flash video
inline constexpr int32_t kCodecIdDivx5 = 28;         // MPEG-4 Part 2 with DivX 5 tagging
inline constexpr int32_t kCodecIdJpeg = 29;          // one JPEG picture per frame
inline constexpr int32_t kCodecIdMjpeg = 30;
inline constexpr int32_t kCodecIdQtRle = 31;
inline constexpr int32_t kCodecIdAppleBitmap = 32;   // bottom-up raw frames
inline constexpr int32_t kCodecIdRaw = 33;
inline constexpr int32_t kCodecIdQtPlanar = 34;
inline constexpr int32_t kCodecIdTiff = 35;
inline constexpr int32_t kCodecIdPng = 36;
inline constexpr int32_t kCodecIdTga = 37;
inline constexpr int32_t kCodecIdTscc = 38;
inline constexpr int32_t kCodecIdCinepak = 39;
inline constexpr int32_t kCodecIdDv = 40;
inline constexpr int32_t kCodecIdRpza = 41;

// A new adapter for the codec id, owned by the caller (deleted when its stream
// closes); null for an id without an adapter, or when none could be allocated.
CDecoderAdapter* CreateDecoderAdapter(int32_t codecId);

// Codec ids of audio and video stream-type codes; 0 for none.
int32_t CodecIdFromKitAudio(int32_t streamType);
int32_t CodecIdFromKitVideo(int32_t streamType);

// Display names of stream-type codes, video sub-types and AAC profiles; null for a code
// without one.
const char16_t* KitVideoTypeName(int32_t streamType);
const char16_t* KitAudioTypeName(int32_t streamType);
const char16_t* KitVideoSubtypeName(int32_t subtype);
const char16_t* KitAacProfileName(int32_t profile);

}  // namespace velmor
