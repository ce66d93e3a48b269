// CPlatTempo: the beat tracker behind tempo analysis. It takes mono blocks, keeps the
// tracker's beats and an onset curve, and at the end settles one beat level, a beat
// list on it, a reference beat and the tempo.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace velmor {

inline constexpr int32_t kPlatTempoOk = 0;
inline constexpr int32_t kPlatTempoCreateFailed = 1000001;
inline constexpr int32_t kPlatTempoStopped = 1;

class CPlatTempo {
public:
    CPlatTempo();
    ~CPlatTempo();
    CPlatTempo(const CPlatTempo&) = delete;
    CPlatTempo& operator=(const CPlatTempo&) = delete;

    // kPlatTempoOk, or kPlatTempoCreateFailed for a rate or channel count the tracker
    // cannot take.
    int32_t Create(int32_t sampleRate, int32_t channels);
    // frames samples of each channel (1..8192); kPlatTempoOk to go on.
    int32_t Process(const float* const* channels, int32_t frames);
    // Pads and feeds the last partial block.
    void EndInput();
    // The closing pass. The full form chooses the beat level from the onset curve and
    // tracks a beat list on it; the cheap form, for very long material, keeps the
    // tracker's own beats and measures their period.
    void AnalyseBeats(bool full);

    // Results of AnalyseBeats; positions in samples of the fed rate.
    int32_t GetBeatCount() const { return int32_t(m_beats.size()); }
    int64_t GetBeat(int32_t index) const;
    // The beat whose phase the most neighbouring beats agree with; 0 without beats.
    int32_t GetReferenceBeat() const { return m_reference; }
    // Beats per minute; 0 when nothing was found.
    float GetTempo() const { return m_bpm; }

private:
    struct Impl;
    void FeedHop();
    // The onset curve for the closing pass: full band plus low band, each normalised;
    // the low band's own part into low.
    std::vector<double> OnsetStrength(std::vector<double>* low) const;
    // The beat period in onset frames, 0 when none shows.
    double ChooseLag(const std::vector<double>& onset, const std::vector<double>& low) const;
    void AnalyseFull();
    void AnalyseCheap();
    void ChooseReference();

    std::unique_ptr<Impl> m_impl;
    int32_t m_rate = 0;
    int32_t m_channels = 0;
    std::vector<int64_t> m_beats;
    int32_t m_reference = 0;
    float m_bpm = 0.0f;
};

}  // namespace velmor
