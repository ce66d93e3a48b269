// Compiles a dialog written as text (a subset of the resource-script DIALOGEX statement)
// into the extended dialog template bytes the resource library carries:
//
//   <id> DIALOGEX x, y, cx, cy
//   STYLE <expr>            EXSTYLE <expr>           CAPTION "text"
//   FONT points, "face", weight, italic, charset
//   BEGIN
//     CONTROL "text" | number, id, "class" | number, style, x, y, cx, cy [, exstyle [, helpid]]
//       [BEGIN creation data: numbers (words; with L, double words) and "bytes" END]
//   END
//
// Expressions join numbers and the usual style names with '|'. The class names Button,
// Edit, Static, ListBox, ScrollBar and ComboBox (any case) become their ordinals; a
// control's style gains WS_CHILD | WS_VISIBLE, CAPTION adds WS_CAPTION and FONT adds
// DS_SETFONT. '//' starts a comment. Text is UTF-8; "" inside a string is one quote.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

// False with a message naming the line when the text is not a dialog of this form.
bool DlgScript_Compile(std::string_view text, uint32_t& id, std::vector<uint8_t>& out, std::string& error);

}  // namespace velmor
