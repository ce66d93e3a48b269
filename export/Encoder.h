// CEncoder: the wrapper the compressing writers talk to instead of a codec: its list of
// quality presets, opening the codec for a stream, and one encoder call at a time from
// frames or sample blocks into encoded samples with their times.
#pragma once

#include <cstdint>

#include "export/EncodedSample.h"
#include "foundation/GrowArray.h"
#include "foundation/Str.h"

namespace velmor {

class CAudioBuffer;
class CAudioFormat;
class CVideoBuffer;
class CVideoFormat;

struct EncoderPreset {
    int32_t audioValue = -1;  // bits per second; -1 in a video row
    int32_t videoValue = 0;   // level 1 to 5; 0 in an audio row
    CStr name;
    int32_t isDefault = 0;
};

// Average video bits per second for a quality level (1 to 5), a frame size and rate:
// the level's rate at 15 frames per second and 320 x 240, larger sizes earning one third
// of their extra pixels.
int32_t ComputeVideoBitRate(int32_t level, const int32_t size[2], float frameRate);

class CEncoder {
public:
    CEncoder() = default;
    CEncoder(const CEncoder&) = delete;
    CEncoder& operator=(const CEncoder&) = delete;
    virtual ~CEncoder();

    void AddAudioPreset(int32_t bitRate, const CStr& name, int32_t isDefault);
    void AddVideoPreset(int32_t level, const CStr& name, int32_t isDefault);
    // Clamped to the rows; -1 (none) when there are no rows.
    void SelectPreset(int32_t index);
    int32_t GetSelectedPreset() const { return m_selected; }
    int32_t GetPresetCount() const { return m_presets.GetCount(); }
    // The first row marked default; 0 when none is.
    int32_t GetDefaultPreset() const;
    // Empty out of range.
    CStr GetPresetName(int32_t index) const;
    // The row; null out of range.
    const EncoderPreset* GetPreset(int32_t index) const;
    // Of the selected row; with none, of the default row (row 0 when none is marked).
    // -1 and 0 without rows.
    int32_t GetAudioValue() const;
    int32_t GetVideoValue() const;

    // Opens the codec for a stream; 1 on success. Both close first.
    virtual int InitVideo(const CVideoFormat& format, VideoEncoderSetup& setup);
    virtual int InitAudio(const CAudioFormat& format);
    // Releases the codec and its buffers; 1.
    virtual int Close() = 0;
    // One encoder call; null input ends the stream and hands out what the codec holds.
    virtual int EncodeVideo(CVideoBuffer* frame, EncodedSample& out);
    virtual int EncodeAudio(CAudioBuffer* block, EncodedSample& out);
    // Seconds of codec delay at the start of the stream.
    virtual double GetLeadIn() const { return 0.0; }

private:
    const EncoderPreset* GetValueRow() const;

    int32_t m_selected = -1;
    CGrowArray<EncoderPreset> m_presets;
};

}  // namespace velmor
