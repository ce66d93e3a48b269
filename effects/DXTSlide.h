// CDXTSlide: the Slide transform. The picture is cut into "bands" horizontal bands
// (default 5, taken within 1..H); band k = floor(v bands) moves left for even k and right
// for odd k (e = -1 or +1), o = round(p W). "SlideStyle" HIDE (the default): B moved by
// e o over A. PUSH: B moved by e o and A by e (o - W). SWAP: q = round(sin(pi p) W / 2),
// B moved by e q and A by -e q, B on top while p < 0.5 and A from 0.5 on; each picture
// shows where the one on top does not cover, transparent black where neither does.
#pragma once

#include "effects/DXTPicture.h"

namespace velmor {

class CDXTSlide final : public CDXTPicture {
public:
    HResult Load(const CPropBag& bag) override;

protected:
    HResult Draw(const CVideoBuffer& input0, const CVideoBuffer& input1, CVideoBuffer& output, double p) override;

private:
    enum { kHide, kPush, kSwap };

    int32_t m_style = kHide;
    int32_t m_bands = 5;
};

}  // namespace velmor
