// CSegAnalyzer: cuts a stereo stream into pitch-synchronous segments for the soloist
// stretch engine: where a pitch is found, marks whole periods apart and about 500
// frames long; elsewhere marks of no given length.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace velmor {

class CPlatPitch;
class CSegMarkStore;

class CSegAnalyzer {
public:
    static constexpr int32_t kDefaultLength = 500;
    static constexpr int32_t kMaxLength = 4300;

    ~CSegAnalyzer();
    CSegAnalyzer(const CSegAnalyzer&) = delete;
    CSegAnalyzer& operator=(const CSegAnalyzer&) = delete;

    // 0 and an analyser writing into store, for blocks of up to blockSize frames of
    // channels (1 or 2) channels; non-zero when it cannot be made.
    static int32_t Create(std::unique_ptr<CSegAnalyzer>& out, CSegMarkStore* store, float sampleRate,
                          int32_t blockSize, int32_t channels);
    // One block of 1..blockSize frames per channel; 0 to go on.
    int32_t Process(const float* const* channels, int32_t frames);
    // Places the marks over everything fed.
    void EndInput();

private:
    CSegAnalyzer() = default;
    void Detect();

    CSegMarkStore* m_store = nullptr;
    std::unique_ptr<CPlatPitch> m_pitch;
    int32_t m_blockSize = 0;
    int32_t m_channels = 0;
    float m_sampleRate = 44100.0f;
    std::vector<float> m_hop;
    int32_t m_hopFill = 0;
    int64_t m_frames = 0;
    std::vector<float> m_periods;  // per hop, samples; 0 without pitch
    bool m_ended = false;
};

}  // namespace velmor
