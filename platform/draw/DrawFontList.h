// The installed font families (fontconfig's, through the font database), for font pickers and the
// interface's font list.
#pragma once

#include <string>
#include <vector>

namespace velmor {

struct DrawFontFamily {
    std::u16string face;     // the family's first name
    bool scalable = false;   // an outline font any size can be drawn from
    bool latin = false;      // covers the Latin writing system
};

// Every family once, in the database's order. Empty without the application object.
std::vector<DrawFontFamily> DrawFont_ListFamilies();

}  // namespace velmor
