// Comparison of byte texts from the system (mount tables, firmware names, share names)
// whose case does not matter: only A-Z and a-z are folded.
#pragma once

#include <string_view>

namespace velmor {

bool Ascii_EqualNoCase(std::string_view a, std::string_view b);

}  // namespace velmor
