/*
 * Publishes one catalogue pointer; the release store and acquire load let readers see everything
 * written before its installation.
 */
#include "mixdoc/EffectCatalogue.h"

#include <atomic>

namespace velmor {
namespace {

std::atomic<CEffectCatalogue*> g_catalogue{nullptr};

}  // namespace

void EffectCatalogue_Install(CEffectCatalogue* catalogue) { g_catalogue.store(catalogue, std::memory_order_release); }

CEffectCatalogue* EffectCatalogue_Get() { return g_catalogue.load(std::memory_order_acquire); }

}  // namespace velmor
