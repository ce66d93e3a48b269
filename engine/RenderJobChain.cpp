/*
 * Keeps the one render chain in a file-local owner; a repeated Init leaves the existing chain, and
 * the jobs queued on it, as they are.
 */
#include "engine/RenderJobChain.h"

#include <memory>

#include "foundation/DaisyChain.h"

namespace velmor {

namespace {

constexpr int32_t kRenderChainLevel = 3;

std::unique_ptr<CThreadDaisyChain> g_chain;

}  // namespace

bool RenderJobChain_Init()
{
    if (!g_chain) g_chain = std::make_unique<CThreadDaisyChain>(kRenderChainLevel);
    return g_chain != nullptr;
}

void RenderJobChain_Kill()
{
    g_chain.reset();
}

CThreadDaisyChain* RenderJobChain_Get()
{
    return g_chain.get();
}

}  // namespace velmor
