/*
 * Keeps one atomic maker pointer and opens dialogs through it, passing their ownership to the
 * caller.
 */
#include "analysis/StoreProgress.h"

#include <atomic>

namespace velmor {
namespace {

std::atomic<StoreProgressDlgMaker> g_maker{nullptr};

}  // namespace

void StoreProgress_SetDlgMaker(StoreProgressDlgMaker maker) { g_maker.store(maker); }

std::unique_ptr<CStoreProgressDlg> StoreProgress_Open(const CStr& title, bool cancelButton)
{
    // Loaded once, so test and call see the same pointer.
    StoreProgressDlgMaker maker = g_maker.load();
    return std::unique_ptr<CStoreProgressDlg>(maker ? maker(title, cancelButton) : nullptr);
}

}  // namespace velmor
