/*
 * Passes each noted file use straight to the connected taker or, while there is none, keeps it in
 * a bounded list that the next connect hands over. One mutex guards the taker, its context and
 * that list.
 */
#include "browser/drivemon/RecentUses.h"

#include <mutex>

#include "foundation/TimeValues.h"

namespace velmor {
namespace {

// As many as the page keeps.
constexpr size_t kMaxKept = 1200;

std::mutex g_lock;
RecentUseTaker g_taker = nullptr;
void* g_context = nullptr;

std::vector<RecentUse>& Kept()
{
    static std::vector<RecentUse> kept;
    return kept;
}

}  // namespace

int32_t RecentUses_Note(const CStr& path)
{
    RecentUse use{path, 0};
    Time64_Now(use.time);
    RecentUseTaker taker = nullptr;
    void* context = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        taker = g_taker;
        context = g_context;
        if (!taker) {
            std::vector<RecentUse>& kept = Kept();
            // Paths on this system are told apart by case.
            for (auto it = kept.begin(); it != kept.end(); ++it) {
                // Erased here and appended again below, so the list stays in order of last use and
                // its front is the oldest, the one dropped when full.
                if (it->path == path) {
                    kept.erase(it);
                    break;
                }
            }
            if (kept.size() >= kMaxKept) kept.erase(kept.begin());
            kept.push_back(use);
            return 1;
        }
    }
    // Called after the lock is released: a taker that calls back into these functions would
    // otherwise deadlock on the non-recursive mutex.
    taker(context, use);
    return 1;
}

void RecentUses_Connect(RecentUseTaker taker, void* context)
{
    std::vector<RecentUse> kept;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_taker = taker;
        g_context = taker ? context : nullptr;
        if (taker) kept.swap(Kept());
    }
    for (const RecentUse& use : kept) taker(context, use);
}

void RecentUses_Disconnect(void* context)
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_context != context) return;
    g_taker = nullptr;
    g_context = nullptr;
}

std::vector<RecentUse> RecentUses_GetKept()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return Kept();
}

void RecentUses_ClearKept()
{
    std::lock_guard<std::mutex> hold(g_lock);
    Kept().clear();
}

}  // namespace velmor
