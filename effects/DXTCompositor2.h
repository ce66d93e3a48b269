// CDXTCompositor2: the transform of Compositor 2, a picture in picture. At every progress
// it draws frame B (input 0) and over it frame A's (input 1) source rectangle resized,
// with linear interpolation, into the destination rectangle. The source rectangle is
// clipped to the frame; the destination is clipped to the frame as drawn, keeping its
// scale; an empty rectangle draws nothing over B. Its eight pixel values come through its
// typed interface (CDXTCompositor2Settings, interface id
// {BB44391E-6ABD-422F-9E2E-385C9DFF51FC}), each taking effect at once.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "effects/DXTransform.h"

namespace velmor {

// A value below 0 or above 65536 is refused with kHrInvalidArg and changes nothing.
class CDXTCompositor2Settings {
public:
    enum Value { kSrcX, kSrcY, kDstX, kDstY, kSrcWidth, kSrcHeight, kDstWidth, kDstHeight, kValueCount };

    virtual HResult SetValue(Value which, int32_t pixels) = 0;
    virtual std::array<int32_t, kValueCount> GetValues() const = 0;

protected:
    ~CDXTCompositor2Settings() = default;
};

class CDXTCompositor2 final : public CDXTransform, public CDXTCompositor2Settings {
public:
    HResult Load(const CPropBag&) override { return kHrOk; }
    HResult Execute(const CVideoBuffer& input0, const CVideoBuffer& input1, CVideoBuffer& output, float progress,
                    float duration) override;

    HResult SetValue(Value which, int32_t pixels) override;
    std::array<int32_t, kValueCount> GetValues() const override { return m_values; }

private:
    std::array<int32_t, kValueCount> m_values{};
    std::vector<int32_t> m_column;   // per destination column: source column, weight of the next
    std::vector<uint32_t> m_weight;
};

}  // namespace velmor
