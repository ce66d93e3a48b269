// Taps of the null audio device: what it played, its buffers mixed, as interleaved
// 16-bit stereo frames at 44100 Hz, kept in memory or written to a WAV file.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace velmor {

class CAudioTap {
public:
    virtual ~CAudioTap() = default;
    // frames stereo frames, in the order they played; called under the layer's lock.
    virtual void OnPlayed(const int16_t* frames, int32_t count) = 0;
};

class CMemoryAudioTap : public CAudioTap {
public:
    void OnPlayed(const int16_t* frames, int32_t count) override;
    // Interleaved left and right samples: a copy, since the device's thread goes on adding.
    std::vector<int16_t> GetSamples() const;
    int64_t GetFrames() const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::vector<int16_t> m_samples;
};

// A 16-bit stereo 44100 Hz RIFF WAV file, made new (an existing name is refused); its
// sizes are brought up to date by Close and by the destructor.
class CWavAudioTap : public CAudioTap {
public:
    CWavAudioTap() = default;
    ~CWavAudioTap() override;
    CWavAudioTap(const CWavAudioTap&) = delete;
    CWavAudioTap& operator=(const CWavAudioTap&) = delete;

    bool Open(const std::string& path);
    bool Close();
    bool IsOpen() const { return m_fd >= 0; }
    // False after a write failed.
    bool IsGood() const { return m_good; }
    void OnPlayed(const int16_t* frames, int32_t count) override;

private:
    bool WriteHeader();

    int m_fd = -1;
    int64_t m_dataBytes = 0;
    bool m_good = true;
};

}  // namespace velmor
