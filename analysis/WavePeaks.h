// CWavePeaks: the waveform overview of a parsed audio file: per 10 ms the extremes of
// both channels, plus coarser levels of ten records each, so a waveform at any zoom is
// drawn from about ten records per column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmor {

class CAudioBuffer;
class CBinArchive;

// Extremes of 441 frames as the high bytes of 16-bit samples.
struct WavePeak {
    int8_t maxLeft = 0;
    int8_t minLeft = 0;
    int8_t maxRight = 0;
    int8_t minRight = 0;
};
static_assert(sizeof(WavePeak) == 4);

struct WavePoint {
    int32_t x = 0;
    int32_t y = 0;
};

// What the timeline asks to be drawn, and the polylines it gets back.
struct WavePeaksView {
    int32_t x0 = 0;                 // first column
    int32_t x1 = 0;                 // last column
    float secondsPerPixel = 0.0f;
    double t0 = 0.0;                // visible audio, seconds
    double t1 = 0.0;
    int32_t xt = 0;                 // column of t0
    int32_t top = 0;
    int32_t xmax = 0;               // rightmost column
    int32_t bottom = 0;
    double origin = 0.0;            // column the records are aligned to
    int32_t alignToXt = 0;
    std::vector<WavePoint> points1; // channel 1
    std::vector<WavePoint> points2; // channel 2
};

class CWavePeaks {
public:
    static constexpr int32_t kRecordFrames = 441;
    static constexpr int32_t kRecordBytes = kRecordFrames * 4;

    CWavePeaks() = default;

    // Empties every level and the partial state.
    void Clear();
    // Clear, ready for a new file.
    void Reset();
    // Interleaved 16-bit stereo, continuing a partial last record.
    void AddPcm(const CAudioBuffer& buffer);
    void AddPcmBytes(const uint8_t* bytes, int64_t byteCount);
    // The coarser levels, once the whole file has been added.
    void BuildLevels();

    // One chunk: the base records, then the levels. Loading takes counts only as far as
    // the bytes present hold them (CExcptFile 7 beyond).
    void Serialize(CBinArchive& archive);

    // Polylines of both channels (channel 1 in the upper band) or of one (1 left,
    // 2 right) into the view's point arrays; the number of points added to channel 1's
    // array (channel's own array for DrawChannel).
    int32_t DrawChannels(WavePeaksView& view) const;
    int32_t DrawChannel(int32_t channel, WavePeaksView& view) const;

    // The level drawn at secondsPerPixel: -1 for the base level, else the index into
    // the coarser levels; recordSeconds gets the duration of one of its records.
    int32_t ChooseLevel(float secondsPerPixel, double* recordSeconds) const;

    const std::vector<WavePeak>& GetBase() const { return m_base; }
    int32_t GetLevelCount() const { return int32_t(m_levels.size()); }
    const std::vector<WavePeak>& GetLevel(int32_t index) const { return m_levels[size_t(index)]; }

private:
    int32_t DrawBand(int32_t channel, int32_t bandHeight, WavePeaksView& view, std::vector<WavePoint>& out) const;

    int32_t m_partialBytes = 0;
    int32_t m_partial = 0;
    std::vector<WavePeak> m_base;
    std::vector<std::vector<WavePeak>> m_levels;
};

}  // namespace velmor
