#include "effects/DXTBlinds.h"

#include <algorithm>
#include <cmath>

namespace velmor {

HResult CDXTBlinds::Load(const CPropBag& bag)
{
    m_bands = 10;
    DXTMask_ReadInt(bag, u"Bands", m_bands);
    return kHrOk;
}

void CDXTBlinds::BeginFrame(int32_t, int32_t height, double p)
{
    m_height = height;
    // The count comes from a document: never below one band or thinner than a row.
    m_count = std::clamp(m_bands, 1, height);
    m_p = p;
}

CDXTMask::RowKind CDXTBlinds::MaskRow(int32_t y, uint8_t*, const uint8_t*&)
{
    const double f = DXTMask_Centre(y, m_height) * m_count;
    return f - std::floor(f) < m_p ? RowKind::AllA : RowKind::AllB;
}

}  // namespace velmor
