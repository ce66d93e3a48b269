// The media files the program opened or dropped, each with the time of its use, on their
// way to the media browser's "Recent Files" page. The page lives far above the document
// model that drops files, so uses go through here: the live page connects a taker that
// hears each use at once; uses made while no page is connected are kept and handed to the
// next taker. UI thread.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Str.h"

namespace velmor {

struct RecentUse {
    CStr path;
    int64_t time = 0;  // seconds since 1970, UTC
};

using RecentUseTaker = void (*)(void* context, const RecentUse& use);

// Records a use of the file now. Always 1.
int32_t RecentUses_Note(const CStr& path);
// Connects the taker (null disconnects), handing it the uses kept so far. A taker
// disconnects only itself: a later page may already have connected its own.
void RecentUses_Connect(RecentUseTaker taker, void* context);
void RecentUses_Disconnect(void* context);
// The uses kept for the next taker, in order of use; one per path, with its last time.
std::vector<RecentUse> RecentUses_GetKept();
void RecentUses_ClearKept();

}  // namespace velmor
