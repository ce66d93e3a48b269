// CPlatTempo: the tempo and beat tracker behind tempo analysis. It takes mono blocks
// and keeps onset curves (spectral flux of a log-compressed magnitude spectrum, over the
// whole band, the low band and the middle band); at the end it chooses the beat period
// among the curves' metrical levels, tracks a beat list on it, and settles a reference
// beat and the tempo.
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
    // The closing pass. Both forms choose the beat period the same way; the full form
    // tracks the beats by dynamic programming over the whole curve, the cheap form, for
    // very long material, follows them one period at a time.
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
    // into bands the normalised full, low and middle band curves (0 where silent).
    std::vector<double> OnsetStrength(std::vector<std::vector<double>>* bands) const;
    // The beat period in onset frames, 0 when none shows.
    double ChooseLag(const std::vector<double>& onset, const std::vector<std::vector<double>>& bands) const;
    // Whether the level that divides slowLag in parts (2 or 3), not slowLag, is the beat:
    // the prior's lean against how the low and middle bands' accents fall over its
    // tracked pulses and how far it is divided in turn (divided: the onsets'
    // autocorrelation at half its period).
    bool FasterIsBeat(const std::vector<double>& onset, const std::vector<std::vector<double>>& bands, double slowLag, int parts,
                      double divided) const;
    // Beat frames on a period: by dynamic programming, or followed one period at a time.
    std::vector<double> TrackBeats(const std::vector<double>& onset, double lag, bool full) const;
    void ChooseReference();

    std::unique_ptr<Impl> m_impl;
    int32_t m_rate = 0;
    int32_t m_channels = 0;
    std::vector<int64_t> m_beats;
    int32_t m_reference = 0;
    float m_bpm = 0.0f;
};

}  // namespace velmor
