/*
 * Gives the shared transition base the Fade record and its one property, Overlap.
 */
#include "effects/VTransFade.h"

#include <algorithm>
#include <cmath>

#include "effects/PropBag.h"
#include "effects/tables/VideoTransCatalogue.h"
#include "foundation/AppVersion.h"

namespace velmor {

CVTransFade::CVTransFade()
    : CVTransDXT(u"Fade", VideoTrans_GetRow(kVideoTransRowFade)->clsid, &m_params, sizeof m_params)
{
    m_params.version = GetAppVersion();
}

void CVTransFade::FillBag(CPropBag& bag) const { bag.SetFloat(u"Overlap", m_params.overlap); }

void CVTransFade::CheckRecord()
{
    // NaN is replaced first, because std::clamp's comparisons would let it through unchanged; 1.5
    // becomes 1.0.
    m_params.overlap = std::isnan(m_params.overlap) ? 1.0 : std::clamp(m_params.overlap, 0.0, 1.0);
}

}  // namespace velmor
