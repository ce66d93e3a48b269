// CSkimTable: the small pictures of a parse job's skim, one slot per frame or page,
// loaded in the background by the job's daisy-chain step and dropped when unused. The
// video and text jobs share it; the caller holds its job's lock around every call.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "foundation/DaisyChain.h"

namespace velmor {

class CVideoBuffer;

// Seconds a skim picture stays loaded without use.
inline constexpr double kSkimKeepSeconds = 5.0;

class CSkimTable {
public:
    CSkimTable() = default;
    ~CSkimTable();
    CSkimTable(const CSkimTable&) = delete;
    CSkimTable& operator=(const CSkimTable&) = delete;

    // count empty slots, nothing queued.
    void Assign(size_t count);
    // Releases every loaded picture; the slots and the queue stay.
    void ReleaseAll();
    size_t Size() const { return m_slots.size(); }
    // The loaded picture of a slot with its use refreshed (the table keeps its reference);
    // null when not loaded, and then the index is queued once.
    CVideoBuffer* Get(int32_t index, double now);
    // One loader tick: the next queued slot is loaded by load (a new picture with a
    // reference, or null), pictures unused for kSkimKeepSeconds are dropped every two
    // seconds, and the context asks to come back within 50 ms, busy while slots wait.
    void Tick(DaisyJobCtx& ctx, const std::function<CVideoBuffer*(int32_t)>& load);
    int32_t GetLoadedCount() const { return int32_t(m_loaded.size()); }

private:
    struct Slot {
        CVideoBuffer* frame = nullptr;
        double lastUse = 0.0;
    };
    std::vector<Slot> m_slots;
    std::deque<int32_t> m_queue;
    std::vector<int32_t> m_loaded;  // newest last
    double m_nextPurge = 0.0;
};

}  // namespace velmor
