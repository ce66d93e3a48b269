/*
 * Serves skim pictures from slots and loads missing ones later: Get only queues the index, and
 * Tick loads at most one queued picture per call. The times given to Get and Tick must come from
 * the same clock, because their difference decides when a picture is dropped.
 */
#include "analysis/SkimTable.h"

#include <algorithm>

#include "media/VideoBuffer.h"

namespace velmor {
namespace {
constexpr double kPurgeInterval = 2.0;
constexpr int32_t kWantedWaitMs = 50;
}  // namespace

CSkimTable::~CSkimTable() { ReleaseAll(); }

void CSkimTable::Assign(size_t count)
{
    // Must come first: replacing the slots would lose the references they hold.
    ReleaseAll();
    m_slots.assign(count, Slot());
    m_queue.clear();
}

void CSkimTable::ReleaseAll()
{
    for (Slot& slot : m_slots) RefPtr_Release(slot.frame);
    m_loaded.clear();
}

CVideoBuffer* CSkimTable::Get(int32_t index, double now)
{
    if (index < 0 || size_t(index) >= m_slots.size()) return nullptr;
    Slot& slot = m_slots[size_t(index)];
    if (slot.frame) {
        slot.lastUse = now;
        return slot.frame;
    }
    if (std::find(m_queue.begin(), m_queue.end(), index) == m_queue.end()) m_queue.push_back(index);
    return nullptr;
}

void CSkimTable::Tick(DaisyJobCtx& ctx, const std::function<CVideoBuffer*(int32_t)>& load)
{
    if (!m_queue.empty()) {
        const int32_t index = m_queue.front();
        m_queue.pop_front();
        if (index >= 0 && size_t(index) < m_slots.size() && !m_slots[size_t(index)].frame) {
            if (CVideoBuffer* frame = load(index)) {
                // Counts as a use, so a new picture gets its full keeping time. If the load
                // failed, the index has left the queue and the next Get queues it again.
                m_slots[size_t(index)] = {frame, ctx.now};
                m_loaded.push_back(index);
            }
        }
    }
    if (ctx.now > m_nextPurge) {
        for (auto it = m_loaded.begin(); it != m_loaded.end();) {
            Slot& slot = m_slots[size_t(*it)];
            // With a last use at 10.0, a purge at 14.5 keeps the picture and the next one, after
            // 16.5, drops it.
            if (ctx.now - slot.lastUse > kSkimKeepSeconds) {
                RefPtr_Release(slot.frame);
                it = m_loaded.erase(it);
            } else {
                ++it;
            }
        }
        m_nextPurge = ctx.now + kPurgeInterval;
    }
    // A negative wait means none is set; a shorter one already asked for stays: -1 and 200 become
    // 50, 20 stays 20.
    ctx.wantedWait = ctx.wantedWait < 0 ? kWantedWaitMs : std::min(ctx.wantedWait, kWantedWaitMs);
    if (!m_queue.empty()) ctx.busy = 1;
}

}  // namespace velmor
