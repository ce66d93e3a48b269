// Compiles a menu written as text (the resource-script MENU statement) into the menu
// template bytes the resource library carries:
//
//   <id> MENU
//   BEGIN                                  ('{' and '}' may stand for BEGIN and END)
//     MENUITEM "text", id [, options]      options: GRAYED INACTIVE CHECKED
//     MENUITEM SEPARATOR                            MENUBREAK MENUBARBREAK HELP
//     POPUP "text" [, options]
//     BEGIN ... END
//   END
//
// Texts are UTF-8; "" is one quote and \t \a \n \r \\ \" are escapes. '//' starts a
// comment. Every POPUP and the menu itself hold at least one item.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

// False with a message naming the line when the text is not a menu of this form.
bool MenuScript_Compile(std::string_view text, uint32_t& id, std::vector<uint8_t>& out, std::string& error);

}  // namespace velmor
