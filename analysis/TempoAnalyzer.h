// CTempoAnalyzer: the tempo analysis of one audio stream. The audio parse job feeds it
// the decoded audio, finishes it into a tempo of 30..300 BPM and the analysed beat grid,
// stores it in its data file and copies the grid, halved or doubled, for publishing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/BeatGrid.h"

namespace velmor {

class CAudioBuffer;
class CBinArchive;
class CMediaTags;
class CPlatTempo;

class CTempoAnalyzer {
public:
    CTempoAnalyzer();
    ~CTempoAnalyzer();
    CTempoAnalyzer(const CTempoAnalyzer&) = delete;
    CTempoAnalyzer& operator=(const CTempoAnalyzer&) = delete;

    // A fresh analysis of audio at sampleRate: 120 BPM, an empty grid; false when the
    // beat tracker cannot be created.
    bool Init(int32_t sampleRate);
    // Interleaved 16-bit stereo; false once the tracker stops taking input.
    bool AddSamples(const CAudioBuffer& buffer);
    bool AddPcm(const int16_t* frames, int64_t byteCount);
    // Ends the analysis of frames frames: the tempo, clamped to 30..300, and the beats up
    // to the end, marked from the reference beat. An override tempo in 30..300 replaces
    // it with a regular grid from firstBeat. False without a tracker.
    bool Finish(int32_t frames, float bpm, double firstBeat);
    // The closing step of Finish over a tracker's results: beats (samples at 44100) up to
    // frames, the reference beat's index and the tempo, clamped to 30..300.
    void TakeBeats(const std::vector<int64_t>& beats, int32_t reference, float tempo, int32_t frames);
    // Whether the tags' analysis can stand in for analysing frames frames: an analysed
    // tempo in 30..300 and a beat count that fits the length at that tempo.
    static bool TagsCarryAnalysis(const CMediaTags& tags, int32_t frames);
    // A regular grid from the tags' analysed tempo and beat count; false, with nothing
    // changed, when TagsCarryAnalysis is false.
    bool SetFromTags(const CMediaTags& tags, int32_t frames);
    // The analysed grid at half or twice the tempo, into dst under its lock; false, with
    // dst unchanged, when that tempo lies outside 30..300.
    bool HalveInto(CBeatGrid& dst);
    bool DoubleInto(CBeatGrid& dst);
    // One chunk: BPM, reference beat, the grid's chunk. Loading reads from bytes only.
    void Serialize(CBinArchive& archive);

    float GetBpm() const { return m_bpm; }
    int32_t GetReferenceBeat() const { return m_reference; }
    CBeatGrid& GetGrid() { return m_grid; }
    bool IsActive() const { return m_tracker != nullptr; }

private:
    void Release();

    std::unique_ptr<CPlatTempo> m_tracker;
    int32_t m_rate = 44100;
    float m_bpm = 120.0f;
    int32_t m_reference = 0;
    CBeatGrid m_grid;
    std::vector<float> m_work;
};

}  // namespace velmor
