// CBrowserPlaylist: a file list as the preview player plays it. Items are the list's own
// opaque handles; the player only passes them back.
#pragma once

#include <cstdint>

namespace velmor {

class CStr;

class CBrowserPlaylist {
public:
    virtual ~CBrowserPlaylist() = default;
    virtual void GetItemPath(CStr& path, void* item) = 0;
    // Step the item to the previous or next file of the list: folders are skipped and the
    // list wraps; null when there is none.
    virtual void GetPrevItem(void*& item) = 0;
    virtual void GetNextItem(void*& item) = 0;
    // Marks (flag 1) or unmarks (0) the item as the one being played.
    virtual void SetItemPlaying(void* item, int32_t flag) = 0;
};

}  // namespace velmor
