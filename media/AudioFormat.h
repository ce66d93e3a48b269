// CAudioFormat: the description of a media file's audio stream (coding, channels,
// width, rate, duration), copied between sources, readers, the media cache and writers.
#pragma once

#include <cstdint>

#include "foundation/Str.h"
#include "foundation/WaveFormat.h"

namespace velmor {

class CBinArchive;

class CAudioFormat {
public:
    CAudioFormat() = default;

    // Uncoded PCM of that shape: codec tag 0, block align from channels and width.
    void Set(int32_t bitsPerSample, int32_t channels, int32_t sampleRate, int32_t bitRate, double duration);
    void SetFromWaveFormat(const WaveFormat& format, double duration);
    // 16-bit stereo PCM at 44100 Hz.
    void SetDefaultPcm();
    // The name, followed by two spaces and the detail in brackets when there is one.
    void SetCodecName(const CStr& detail, const CStr& name);
    CStr GetCodecName() const { return m_codecName; }

    // Valid when there are channels and a sample rate.
    void UpdateValid();
    bool IsValid() const { return m_valid != 0; }
    int32_t GetValid() const { return m_valid; }
    void SetValid(int32_t valid) { m_valid = valid; }

    int32_t GetCodecTag() const { return m_codecTag; }
    void SetCodecTag(int32_t tag) { m_codecTag = tag; }
    int32_t GetChannels() const { return m_channels; }
    void SetChannels(int32_t channels) { m_channels = channels; }
    int32_t GetBitsPerSample() const { return m_bitsPerSample; }
    void SetBitsPerSample(int32_t bits) { m_bitsPerSample = bits; }
    int32_t GetSampleRate() const { return m_sampleRate; }
    void SetSampleRate(int32_t rate) { m_sampleRate = rate; }
    int32_t GetBitRate() const { return m_bitRate; }
    void SetBitRate(int32_t rate) { m_bitRate = rate; }
    int32_t GetBlockAlign() const { return m_blockAlign; }
    void SetBlockAlign(int32_t bytes) { m_blockAlign = bytes; }
    double GetDuration() const { return m_duration; }
    void SetDuration(double seconds) { m_duration = seconds; }
    // Kept, copied and stored; media access does not interpret it.
    int32_t GetExtraValue() const { return m_extraValue; }
    void SetExtraValue(int32_t value) { m_extraValue = value; }

    void Copy(const CAudioFormat& other) { *this = other; }

    // One chunk; loading throws CExcptFile (3, 4, 7) as the chunk and archive do.
    void Serialize(CBinArchive& archive);

private:
    int32_t m_valid = 0;
    int32_t m_codecTag = 0;
    int32_t m_channels = 0;
    int32_t m_bitsPerSample = 0;
    int32_t m_sampleRate = 0;
    int32_t m_bitRate = 0;
    int32_t m_blockAlign = 0;
    CStr m_codecName;
    double m_duration = 0.0;
    int32_t m_extraValue = 1;
};

// The codec name text shared by the format records: name, or name + "  [detail]".
CStr FormatCodecName(const CStr& detail, const CStr& name);

}  // namespace velmor
