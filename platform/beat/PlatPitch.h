// CPlatPitch: a monophonic pitch detector over hop-sized blocks of mono samples; the
// segment analysis places its marks on the periods it finds.
#pragma once

#include <cstdint>
#include <memory>

namespace velmor {

class CPlatPitch {
public:
    CPlatPitch();
    ~CPlatPitch();
    CPlatPitch(const CPlatPitch&) = delete;
    CPlatPitch& operator=(const CPlatPitch&) = delete;

    // A detector over windows of window samples, advanced hop samples per call; false
    // when the library refuses the sizes or the rate.
    bool Create(int32_t sampleRate, int32_t window, int32_t hop);
    bool IsCreated() const { return m_impl != nullptr; }
    int32_t GetHop() const { return m_hop; }
    // The pitch in Hz of the window ending with these hop samples, 0 when none is found
    // with enough confidence.
    float Detect(const float* hop);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    int32_t m_hop = 0;
};

}  // namespace velmor
