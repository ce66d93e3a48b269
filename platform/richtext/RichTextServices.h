// The windowless text services: formatted text in a document of its own, driven by the
// rich edit messages and drawn into any device of the drawing layer. Any thread, one at a
// time (text items are drawn on the video thread).
#pragma once

#include <cstdint>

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
bool RichSvc_Draw(RichTextServices* services, DrawDevice* device, const DrawRect& bounds);

}  // namespace velmor
