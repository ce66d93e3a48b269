// What the media browser asks of the application above it: the main frame's explorer, the
// documents that use a file, the recent files and the clip editor. The application
// connects the hooks at start; unconnected, each answers 0 and does nothing. UI thread.
#pragma once

#include <cstdint>

#include "foundation/Str.h"

namespace velmor {

struct BrowserAppHooks {
    // The Explorer tab goes to the path and reveals it.
    int32_t (*showInMediaBrowser)(const CStr& path) = nullptr;
    // Non-zero when the file is in use, with the text saying where.
    int (*getMediaInUseText)(CStr& text, const CStr& path) = nullptr;
    int32_t (*addRecentFile)(const CStr& path) = nullptr;
    // 1 when the file was loaded into a clip-editor tab.
    int32_t (*openInSnipdeck)(const CStr& path) = nullptr;
};

void Browser_SetAppHooks(const BrowserAppHooks& hooks);

int32_t BrowserApp_ShowInMediaBrowser(const CStr& path);
int BrowserApp_GetMediaInUseText(CStr& text, const CStr& path);
int32_t BrowserApp_AddRecentFile(const CStr& path);
int32_t BrowserApp_OpenInSnipdeck(const CStr& path);

}  // namespace velmor
