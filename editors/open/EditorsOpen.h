// The editors the timeline view opens for an item of a mix. The editors sit above the
// view, so each call goes through a hook they connect at start; without one nothing
// opens and the call answers false.
#pragma once

#include <cstdint>

#include "platform/post/WindowPost.h"

namespace velmor {

class CSpecTimeline;
class CSpecTrack;

// Opens, or brings up, the segment properties dialog of an item over the host window,
// at a time of the document.
using SegPropDlgOpenHook = bool (*)(CSpecTimeline* document, CSpecTrack* item, WindowId host, double time);
void SegPropDlg_SetHook(SegPropDlgOpenHook hook);
bool SegPropDlg_Open(CSpecTimeline* document, CSpecTrack* item, WindowId host, double time);

// Opens the text editor window of a text item (one per item), with flags and the mix's
// target frame-size id.
using TextEditOpenHook = bool (*)(CSpecTimeline* mix, CSpecTrack* text, int32_t flags, int32_t targetSize,
                                  WindowId host);
void TextEdit_SetHook(TextEditOpenHook hook);
bool TextEdit_Open(CSpecTimeline* mix, CSpecTrack* text, int32_t flags, int32_t targetSize, WindowId host);

}  // namespace velmor
