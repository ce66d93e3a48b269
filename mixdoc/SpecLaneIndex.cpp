/*
 * Flattens overlapping items with two arrays that live between calls: the intervals laid down so
 * far, and a stack of covered items waiting to show again. Add cuts the last interval short when a
 * new item starts inside it, and otherwise lets Unwind lay waiting items into the gap first.
 * Finish unwinds what still waits, so the searches need it to have run.
 */
#include "mixdoc/SpecLaneIndex.h"

#include <algorithm>

namespace velmor {
namespace {

constexpr double kTolerance = 1e-4;
constexpr double kMaxTime = 28800.0;

}  // namespace

CSpecLaneIndex::CSpecLaneIndex() : m_spans(StringMgr_GetDefault(), 16), m_covered(StringMgr_GetDefault(), 8) {}

void CSpecLaneIndex::Clear()
{
    m_spans.ResetCount();
    m_covered.ResetCount();
}

void CSpecLaneIndex::Add(CSpecTrack* item, double start, double end)
{
    if (!m_spans.IsEmpty()) {
        CSpecLaneSpan& last = m_spans[m_spans.GetCount() - 1];
        // Items at 0 to 10 and 4 to 6 give 0 to 4, 4 to 6 and, once unwound, 6 to 10 for the first
        // again.
        if (start < last.end - kTolerance) {
            // The new item covers the last interval's item, which may continue after it.
            m_covered.Add({m_spans.GetCount() - 1, last.end});
            last.end = start;
        } else {
            Unwind(start);
        }
    }
    m_spans.Add({item, start, end});
}

void CSpecLaneIndex::Finish() { Unwind(kMaxTime); }

void CSpecLaneIndex::Unwind(double time)
{
    while (!m_covered.IsEmpty()) {
        const Covered top = m_covered[m_covered.GetCount() - 1];
        const double shownUntil = m_spans[m_spans.GetCount() - 1].end;
        // An item that ended under its cover has nothing more to show and is simply removed.
        if (top.itemEnd - shownUntil > kTolerance) {
            const double end = std::min(time, top.itemEnd);
            m_spans.Add({m_spans[top.span].item, shownUntil, end});
            // Still running at the time: it waits for the next item.
            if (top.itemEnd - end > kTolerance) return;
        }
        m_covered.RemoveAt(m_covered.GetCount() - 1);
    }
}

int32_t CSpecLaneIndex::Find(double time, int32_t* previous, int32_t* next) const
{
    const int32_t count = m_spans.GetCount();
    // Intervals up to lo end by the time and those from hi on start after it, so on a miss the two
    // are the neighbours.
    int32_t lo = -1, hi = count;
    while (hi - lo > 1) {
        const int32_t mid = (lo + hi) / 2;
        const CSpecLaneSpan& span = m_spans[mid];
        if (time >= span.end - kTolerance) {
            lo = mid;
        } else if (time < span.start - kTolerance) {
            hi = mid;
        } else {
            if (previous) *previous = mid - 1;
            if (next) *next = mid + 1 < count ? mid + 1 : -1;
            return mid;
        }
    }
    if (previous) *previous = lo;
    if (next) *next = hi < count ? hi : -1;
    return -1;
}

CSpecTrack* CSpecLaneIndex::FindAt(double time, CSpecTrack** previous, CSpecTrack** next) const
{
    int32_t before = -1, after = -1;
    const int32_t found = Find(time, &before, &after);
    if (previous) *previous = before >= 0 ? m_spans[before].item : nullptr;
    if (next) *next = after >= 0 ? m_spans[after].item : nullptr;
    return found >= 0 ? m_spans[found].item : nullptr;
}

}  // namespace velmor
