// The windowless text services: formatted text in a document of its own, driven by the
// rich edit messages and drawn into any device of the drawing layer. Any thread, one at a
// time (text items are drawn on the video thread).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/draw/DrawTypes.h"
#include "platform/richtext/RichEditMessages.h"

namespace velmor {

struct RichTextServices;

// Rich, multi-line and read-only, without word wrap; beeping allowed.
RichTextServices* RichSvc_Create();
void RichSvc_Delete(RichTextServices* services);

intptr_t RichSvc_SendMessage(RichTextServices* services, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
// The bits under the mask take the new values (kTxtBit*).
void RichSvc_SetPropertyBits(RichTextServices* services, uint32_t mask, uint32_t bits);
uint32_t RichSvc_GetPropertyBits(const RichTextServices* services);

// Draws the text into the bounds (logical coordinates of the device) on a transparent
// background, the text colour black where the text has none; nothing outside the bounds.
// False without services or a target to draw on.
// The scroll position (kEmSetScrollPos) moves the text up and left within the bounds.
bool RichSvc_Draw(RichTextServices* services, DrawDevice* device, const DrawRect& bounds);

// One piece of laid-out text in one colour: where it lands when the text is drawn into
// the bounds at the current scroll position, and its colour (0x00BBGGRR, black where the
// text has none).
struct RichTextRun {
    DrawRect bounds;
    DrawColour colour = 0;
};

// The runs of the text laid out for the bounds, in document order; runs wholly outside
// the bounds are left out.
std::vector<RichTextRun> RichSvc_GetRuns(RichTextServices* services, const DrawRect& bounds);
// Draws run index of RichSvc_GetRuns for the same bounds, clipped to the bounds, on a
// transparent background. False for an index that is not a run.
bool RichSvc_DrawRun(RichTextServices* services, DrawDevice* device, const DrawRect& bounds, int32_t index);

}  // namespace velmor
