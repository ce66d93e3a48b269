// What the cache dialog asks of the layers above the analysis: whether a render or an
// upload runs, the media files of the open documents, and closing and reloading every
// open document around a change of the cache. The shell connects it at start; tests
// connect their own. A member left empty answers "no" (no render, no upload, nothing
// open, the prompt declined).
#pragma once

#include <functional>
#include <vector>

#include "foundation/Str.h"

namespace velmor {

struct CacheHost {
    std::function<bool()> isRendering;
    std::function<bool()> isUploading;
    // The media files of every open document; duplicates allowed.
    std::function<void(std::vector<CStr>& paths)> listOpenMedia;
    // Shows the reason with the reload question and, when accepted, closes every open
    // document (keeping them to be read back) and stops parsing: true.
    std::function<bool(const CStr& reason)> closeForReload;
    // Reads back what closeForReload closed, parsing on the cache folder now set.
    std::function<void()> reload;
};

void CacheHost_Connect(CacheHost host);
const CacheHost& CacheHost_Get();

}  // namespace velmor
