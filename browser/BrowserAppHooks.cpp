/*
 * Holds one process-wide table of application callbacks and forwards each browser request to its
 * entry, or answers 0 where the entry is null; setting a table replaces the whole previous one, so
 * an entry left null disconnects that request.
 */
#include "browser/BrowserAppHooks.h"

namespace velmor {
namespace {

BrowserAppHooks g_hooks;

}  // namespace

void Browser_SetAppHooks(const BrowserAppHooks& hooks) { g_hooks = hooks; }

int32_t BrowserApp_ShowInMediaBrowser(const CStr& path)
{
    return g_hooks.showInMediaBrowser ? g_hooks.showInMediaBrowser(path) : 0;
}

int BrowserApp_GetMediaInUseText(CStr& text, const CStr& path)
{
    return g_hooks.getMediaInUseText ? g_hooks.getMediaInUseText(text, path) : 0;
}

int32_t BrowserApp_AddRecentFile(const CStr& path) { return g_hooks.addRecentFile ? g_hooks.addRecentFile(path) : 0; }

int32_t BrowserApp_OpenInSnipdeck(const CStr& path)
{
    return g_hooks.openInSnipdeck ? g_hooks.openInSnipdeck(path) : 0;
}

}  // namespace velmor
