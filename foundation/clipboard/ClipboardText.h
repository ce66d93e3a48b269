// Plain text on the clipboard, for the edit controls' cut, copy and paste.
#pragma once

#include "foundation/Str.h"

namespace velmor {

// Replaces the clipboard's contents with the text; 1 on success.
int Clipboard_SetText(const CStr& text);
// 1 with the clipboard's text in text; 0 and text unchanged when it holds none.
int Clipboard_GetText(CStr& text);

}  // namespace velmor
