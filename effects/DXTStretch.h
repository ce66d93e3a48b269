// CDXTStretch: the Stretch transform, pictures squeezed sideways (linear resampling).
// a = round(p W). "StretchStyle" HIDE: A stretched to a x H, centred over B. PUSH: A
// stretched to a x H at the left, B to (W - a) x H at the right. SPIN (the default): while
// p < 0.5, B stretched to round((1 - 2p) W) x H, from 0.5 on A to round((2p - 1) W) x H,
// centred over transparent black.
#pragma once

#include "effects/DXTPicture.h"

namespace velmor {

class CDXTStretch final : public CDXTPicture {
public:
    HResult Load(const CPropBag& bag) override;

protected:
    HResult Draw(const CVideoBuffer& input0, const CVideoBuffer& input1, CVideoBuffer& output, double p) override;

private:
    enum { kHide, kPush, kSpin };

    int32_t m_style = kSpin;
};

}  // namespace velmor
