#include "effects/DXTFade.h"

#include <algorithm>
#include <cmath>

#include "effects/PropBag.h"
#include "media/VideoBuffer.h"

namespace velmor {

HResult CDXTFade::Load(const CPropBag& bag)
{
    VarValue value;
    value.kind = VarKind::R8;
    if (bag.Read(u"Overlap", &value) == kHrOk && std::isfinite(value.r)) m_overlap = std::clamp(value.r, 0.0, 1.0);
    return kHrOk;
}

HResult CDXTFade::Execute(const CVideoBuffer& input0, const CVideoBuffer& input1, CVideoBuffer& output,
                          float progress, float)
{
    const int32_t w = output.GetWidth(), h = output.GetHeight();
    if (!input0.IsRGB32() || !input1.IsRGB32() || !output.IsRGB32() || input0.GetWidth() != w ||
        input0.GetHeight() != h || input1.GetWidth() != w || input1.GetHeight() != h)
        return kHrInvalidArg;
    const double p = std::clamp(double(progress), 0.0, 1.0);
    const double span = (1.0 + m_overlap) / 2.0;  // length of each ramp, at least 0.5
    const double weightB = std::clamp(1.0 - p / span, 0.0, 1.0);
    const double weightA = std::clamp((p - (1.0 - span)) / span, 0.0, 1.0);
    // Weights in 1/256ths keep the sum within 255 and give exact ends.
    const uint32_t wb = uint32_t(std::lround(weightB * 256)), wa = uint32_t(std::lround(weightA * 256));
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* b = input0.GetPlane(0) + size_t(y) * input0.GetPitch(0);
        const uint8_t* a = input1.GetPlane(0) + size_t(y) * input1.GetPitch(0);
        uint8_t* o = output.GetPlane(0) + size_t(y) * output.GetPitch(0);
        for (int32_t i = 0; i < w * 4; ++i) o[i] = uint8_t(std::min<uint32_t>(255, (b[i] * wb + a[i] * wa + 128) >> 8));
    }
    return kHrOk;
}

}  // namespace velmor
