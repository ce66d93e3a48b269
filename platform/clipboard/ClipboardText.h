// Plain text on the desktop clipboard.
#pragma once

#include <string>
#include <string_view>

namespace velmor {

// Both need the Qt application and its thread; false elsewhere.
// Replaces the clipboard's contents with the text.
bool ClipText_Set(std::string_view utf8);
// False when the clipboard holds no text.
bool ClipText_Get(std::string& utf8);

}  // namespace velmor
