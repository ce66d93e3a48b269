/*
 * Divides a 10 ms clock into slower beats that objects poll. The counters start at 0 and step
 * together, so they stay in phase: tick 300 fires the periods 5, 50, 75 and 100 alike.
 */
#include "toolkit/GrobEvents.h"

namespace velmor {

namespace {
constexpr int32_t kDividerPeriods[kTickDividerCount] = {5, 10, 15, 20, 25, 50, 75, 100, 200, 300, 400, 500};
}

CGrobTickInfo::CGrobTickInfo()
{
    for (int32_t i = 0; i < kTickDividerCount; ++i) m_dividers[i] = {0, kDividerPeriods[i], 0};
}

void CGrobTickInfo::Advance(double time, const CPointV& screenCursor, const CPointV& clientCursor)
{
    m_time = time;
    m_screenCursor = screenCursor;
    m_clientCursor = clientCursor;
    for (Divider& divider : m_dividers) {
        // Period 5 counts 1 to 4, then fires on the fifth tick; the mark lasts until the next
        // Advance.
        if (++divider.count >= divider.period) {
            divider.count = 0;
            divider.fired = 1;
        } else {
            divider.fired = 0;
        }
    }
    if (m_dividers[kTickDiv75].fired) m_blinkPhase = !m_blinkPhase;
}

bool CGrobTickInfo::HasFired(int32_t divider) const
{
    // An index outside the table reads as not fired.
    return divider >= 0 && divider < kTickDividerCount && m_dividers[divider].fired != 0;
}

void CGrobTickInfo::SetButtons(int32_t left, int32_t middle, int32_t right)
{
    m_left = left;
    m_middle = middle;
    m_right = right;
}

}  // namespace velmor
