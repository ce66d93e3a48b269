// CVTransFade: the Fade transition family: a 16-byte record (version, reserved, overlap
// as a 64-bit real, default 1.0) pushed as "Overlap" into the Fade transform.
#pragma once

#include <cstdint>

#include "effects/VTransDXT.h"

namespace velmor {

struct FadeParams {
    uint32_t version;
    uint32_t reserved = 0;
    double overlap = 1.0;
};
static_assert(sizeof(FadeParams) == 16);

class CVTransFade : public CVTransDXT {
public:
    CVTransFade();
    const FadeParams& GetParamsRecord() const { return m_params; }
    // The overlap stored and pushed at once.
    int SetOverlap(double overlap)
    {
        return WriteAndPush([&] { m_params.overlap = overlap; });
    }

protected:
    void FillBag(CPropBag& bag) const override;
    // A damaged blob's overlap is brought into 0..1.
    void CheckRecord() override;

private:
    FadeParams m_params;
};

}  // namespace velmor
