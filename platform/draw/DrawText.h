// Formatted text in a rectangle with the selected font and the text colour: alignment,
// single or multiple lines with word breaks, tab stops, "&" mnemonics, end and path
// ellipses, and measuring. The format flags have the system's values.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/draw/DrawTypes.h"

namespace velmor {

inline constexpr uint32_t kDtLeft = 0x0;
inline constexpr uint32_t kDtCenter = 0x1;
inline constexpr uint32_t kDtRight = 0x2;
inline constexpr uint32_t kDtVCenter = 0x4;  // single line only
inline constexpr uint32_t kDtBottom = 0x8;   // single line only
inline constexpr uint32_t kDtWordBreak = 0x10;
inline constexpr uint32_t kDtSingleLine = 0x20;
inline constexpr uint32_t kDtExpandTabs = 0x40;
inline constexpr uint32_t kDtTabStop = 0x80;
inline constexpr uint32_t kDtNoClip = 0x100;
inline constexpr uint32_t kDtExternalLeading = 0x200;
inline constexpr uint32_t kDtCalcRect = 0x400;
inline constexpr uint32_t kDtNoPrefix = 0x800;
inline constexpr uint32_t kDtEditControl = 0x2000;  // breaks over-long words; hides a cut-off last line
inline constexpr uint32_t kDtPathEllipsis = 0x4000;
inline constexpr uint32_t kDtEndEllipsis = 0x8000;
inline constexpr uint32_t kDtModifyString = 0x10000;  // never honoured: the text is not written back

// Draws the text, or with kDtCalcRect only measures it, setting the rectangle's right
// and bottom to the text's extent. Tab stops lie every tabLength average character
// widths (8 when not positive). Text is clipped to the rectangle unless kDtNoClip.
// Returns the height of the text (for kDtVCenter and kDtBottom: from the rectangle's
// top to the text's bottom); 0 for empty text or a device without a target.
int32_t DrawDev_DrawText(DrawDevice* device, std::u16string_view text, DrawRect& rect, uint32_t format,
                         int32_t tabLength);

// The widths of every start of one line in one pass with the selected font: widths[i] is
// what DrawDev_DrawText measures for text[0..i] with kDtCalcRect | kDtSingleLine |
// kDtNoPrefix (and kDtExpandTabs when expandTabs). Line breaks take no room. False, and
// widths empty, for a null device.
bool DrawDev_MeasurePrefixes(DrawDevice* device, std::u16string_view text, bool expandTabs, int32_t tabLength,
                             std::vector<int32_t>& widths);

}  // namespace velmor
