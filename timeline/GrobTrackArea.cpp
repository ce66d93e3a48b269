#include "timeline/GrobTrackArea.h"

#include "mixdoc/SpecTimeline.h"

namespace velmor {

CGrobTrackArea::CGrobTrackArea(CGrob* parent, CSpecTimeline* document) : CGrob(parent, true), m_document(document) {}

bool CGrobTrackArea::BeginLasso(const CPointV& point, int32_t /*flag*/)
{
    if (m_lasso || IsAnyCapture() || !m_document || !m_document->IsMix()) return false;
    m_lasso = 1;
    m_lassoStart = point;
    return true;
}

void CGrobTrackArea::OnLButtonDown(CGrobMouseEvent& /*event*/)
{
    m_resume = 0;
    m_lasso = 0;
}

}  // namespace velmor
