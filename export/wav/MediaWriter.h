// CMediaWriter: the writer of one output format, created by the encoder manager of a
// render job from the output's file type and called by it alone, one call at a time.
#pragma once

#include <cstdint>

#include "foundation/Str.h"

namespace velmor {

class CAudioBuffer;
class CAudioFormat;
class CMediaTags;
class CVideoBuffer;
class CVideoFormat;

// Preset kinds.
inline constexpr int32_t kPresetAudio = 0;
inline constexpr int32_t kPresetVideo = 1;
inline constexpr int32_t kPresetStill = 2;

class CMediaWriter {
public:
    CMediaWriter() = default;
    CMediaWriter(const CMediaWriter&) = delete;
    CMediaWriter& operator=(const CMediaWriter&) = delete;
    virtual ~CMediaWriter();

    // Presets of a kind. A writer without presets answers 0, empty and -1.
    virtual int32_t GetPresetCount(int32_t kind) = 0;
    virtual CStr GetPresetName(int32_t kind, int32_t index) = 0;
    virtual int SelectPreset(int32_t kind, int32_t index) = 0;
    virtual int32_t GetSelectedPreset(int32_t kind) = 0;
    virtual int32_t GetDefaultPreset(int32_t kind) = 0;
    // The audio preset of an encoder kind and bit rate (bits per second); -1 when none.
    virtual int32_t FindAudioPreset(int32_t encoderKind, int32_t bitRate) = 0;
    // The video preset of an encoder kind and the level pointed to; -1 when none.
    virtual int32_t FindVideoPreset(int32_t encoderKind, const int32_t* level) = 0;

    // The name the writer writes for an output path: the path itself unless the writer
    // forces its own extension.
    virtual CStr GetWrittenPath(const CStr& path) { return path; }
    // 1 when the output is open and its header written. deviceKind: the device family
    // of the target frame size (0 none).
    virtual int Open(const CStr& path, const CAudioFormat& audio, const CVideoFormat& video, CMediaTags& tags,
                     int32_t deviceKind) = 0;
    // Completes every stream and the file; the writer gets no end-of-stream call.
    virtual int Close(CMediaTags& tags) = 0;
    // 1 on success; 0 for a stream the writer does not handle.
    virtual int WriteVideo(CVideoBuffer* frame) = 0;
    virtual int WriteAudio(CAudioBuffer* block) = 0;
    virtual int64_t GetBytesWritten() = 0;
    // Seconds of encoder delay at the start of the output; readers trim that much.
    virtual double GetLeadIn() = 0;
};

// Selects the writer's first audio preset of the encoder kind and bit rate and its first
// video preset of the encoder kind and level (an upload target's encoding); a kind
// without a match keeps its selection. Always 1.
int SelectTargetPresets(CMediaWriter& writer, int32_t audioEncoder, int32_t audioBitRate, int32_t videoEncoder,
                        int32_t level);

}  // namespace velmor
