/*
 * Holds the one UI poster pointer shared by all listeners, without owning or counting it.
 */
#include "mixdoc/SpecListener.h"

#include <atomic>

#include "mixdoc/SpecObject.h"

namespace velmor {
namespace {

std::atomic<CSpecUiPoster*> g_uiPoster{nullptr};

}  // namespace

CSpecListener::~CSpecListener()
{
    // Deliver posts only for UI listeners, so a direct one has nothing queued to drop.
    if (m_affinity != SpecAffinity::Ui) return;
    if (CSpecUiPoster* poster = g_uiPoster.load(std::memory_order_acquire)) poster->Cancel(this);
}

void SpecListener_SetUiPoster(CSpecUiPoster* poster) { g_uiPoster.store(poster, std::memory_order_release); }

CSpecUiPoster* SpecListener_GetUiPoster() { return g_uiPoster.load(std::memory_order_acquire); }

}  // namespace velmor
