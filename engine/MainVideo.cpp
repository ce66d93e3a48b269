/*
 * Reaches the main view through two atomic hooks, each loaded once before its null test, so a
 * concurrent change cannot come between test and call.
 */
#include "engine/MainVideo.h"

#include <atomic>

namespace velmor {
namespace {

std::atomic<CVideoView* (*)()> g_getView{nullptr};
std::atomic<void (*)()> g_showPane{nullptr};

}  // namespace

void MainVideo_SetHooks(const MainVideoHooks& hooks)
{
    g_getView = hooks.getView;
    g_showPane = hooks.showPane;
}

CVideoView* MainVideo_GetView()
{
    auto get = g_getView.load();
    return get ? get() : nullptr;
}

void MainVideo_ShowPane()
{
    if (auto show = g_showPane.load()) show();
}

}  // namespace velmor
