/*
 * Draws a moving dashed frame round a selected object and turns Esc and Del into changes of the
 * selection and the document. The tick advances m_outlinePhase and invalidates the grob, and
 * PaintOutline shifts its four dashed lines by that phase. A grob whose object is the document
 * itself gets no frame, and both key commands run under the document's lock.
 */
#include "timeline/GrobTimelineItem.h"

#include <algorithm>

#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecTimeline.h"
#include "platform/window/WinKeys.h"
#include "toolkit/draw/DrawBasics.h"

namespace velmor {
namespace {

constexpr int32_t kPhaseStep = 4;
constexpr int32_t kPhaseEnd = 20;
constexpr int32_t kDash = 6;
constexpr int32_t kDashPeriod = 2 * kDash;

// A dashed one-pixel line along a row or column from a (inclusive) to b (exclusive),
// dashes counted from phase.
void DashRow(CDrawDC& dc, const CRectV& clip, int32_t y, int32_t a, int32_t b, int32_t phase)
{
    // Starts up to one period before a, so that a dash already under way there is drawn in part.
    // With a = 100 and phase 32, 32 % 12 = 8: the first dash is 96..102, cut to 100..102, and the
    // next is 108..114.
    for (int32_t x = a + ((phase % kDashPeriod) - kDashPeriod); x < b; x += kDashPeriod) {
        CRectV dash(std::max(x, a), y, std::min(x + kDash, b), y + 1);
        if (dash.IntersectWith(clip)) Draw_FillRect(0xFFFFFF, dc, dash);
    }
}

void DashColumn(CDrawDC& dc, const CRectV& clip, int32_t x, int32_t a, int32_t b, int32_t phase)
{
    for (int32_t y = a + ((phase % kDashPeriod) - kDashPeriod); y < b; y += kDashPeriod) {
        CRectV dash(x, std::max(y, a), x + 1, std::min(y + kDash, b));
        if (dash.IntersectWith(clip)) Draw_FillRect(0xFFFFFF, dc, dash);
    }
}

}  // namespace

CGrobTimelineItem::CGrobTimelineItem(CGrob* parent, CSpecTimeline* document, CSpecObject* object)
    : CGrob(parent, true), m_root(document), m_object(object)
{
}

void CGrobTimelineItem::PaintOutline(CDrawDC& dc, const CRectV& clip)
{
    if (!m_object || !m_object->IsSelected() || m_object == m_root) return;
    const CRectV& r = GetRect();
    if (r.IsEmpty()) return;
    // Two whole periods don't change the pattern, because the dashes use phase % 12.
    const int32_t phase = m_outlinePhase + kDashPeriod * 2;
    DashRow(dc, clip, r.top, r.left, r.right, phase);
    DashRow(dc, clip, r.bottom - 1, r.left, r.right, phase);
    DashColumn(dc, clip, r.left, r.top, r.bottom, phase);
    DashColumn(dc, clip, r.right - 1, r.top, r.bottom, phase);
}

void CGrobTimelineItem::OnTick(const CGrobTickInfo& tick)
{
    if (!tick.HasFired(kTickDiv15) || !m_object || !m_object->IsSelected() || m_object == m_root) return;
    // Runs 0, 4, 8, 12, 16, 20 and back to 0. These six steps of 4 make two whole dash periods, so
    // the wrap shows no jump.
    m_outlinePhase = m_outlinePhase + kPhaseStep > kPhaseEnd ? 0 : m_outlinePhase + kPhaseStep;
    InvalidateAll();
}

bool CGrobTimelineItem::OnKeyDown(CGrobKeyEvent& event)
{
    if (!m_root) return false;
    if (event.key == int32_t(kVkEscape)) {
        CSpecLock lock(kSpecLockBoth, m_root);
        m_root->DeselectAllExcept(nullptr);
        return true;
    }
    if (event.key == int32_t(kVkDelete)) {
        CSpecLock lock(kSpecLockBoth, m_root);
        m_root->DeleteSelectedItems(m_object ? m_object->GetGroup() : kSpecNoGroup);
        return true;
    }
    return false;
}

}  // namespace velmor
