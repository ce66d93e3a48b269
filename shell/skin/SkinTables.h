// The skin's fixed tables: its colours, the faces and sizes of its fonts, where its
// cursors come from, the resource ids of its icons and pictures, and the icons and
// help prompts that decorate menu commands.
#pragma once

#include <cstdint>

#include "platform/draw/DrawTypes.h"

namespace velmor {

inline constexpr int32_t kSkinColourCount = 263;
inline constexpr int32_t kSkinFontCount = 39;
inline constexpr int32_t kSkinCursorCount = 32;
inline constexpr int32_t kSkinIconCount = 411;
inline constexpr int32_t kSkinImageCount = 92;
inline constexpr int32_t kMenuDecorCount = 223;

// Colours by use, 0x00BBGGRR.
extern const DrawColour kSkinColours[kSkinColourCount];

// Colours and fonts of the pane header and the percent bar.
inline constexpr int32_t kSkinPaneHeaderActiveTop = 100;
inline constexpr int32_t kSkinPaneHeaderActiveBottom = 101;
inline constexpr int32_t kSkinPaneHeaderInactiveTop = 102;
inline constexpr int32_t kSkinPaneHeaderInactiveBottom = 103;
inline constexpr int32_t kSkinPaneHeaderText = 104;
inline constexpr int32_t kSkinPaneHeaderShadow = 105;
inline constexpr int32_t kSkinPercentBarTop = 106;
inline constexpr int32_t kSkinPercentBarBottom = 107;
inline constexpr int32_t kSkinPercentBarFrame = 108;
inline constexpr int32_t kSkinPercentFillTop = 109;
inline constexpr int32_t kSkinPercentFillBottom = 110;
inline constexpr int32_t kSkinPercentBarText = 111;
// The progress bar: track gradient, two bar colours, percentage text, track frame, and
// the colour of the amount done.
inline constexpr int32_t kSkinProgressTrackTop = 120;
inline constexpr int32_t kSkinProgressTrackBottom = 121;
inline constexpr int32_t kSkinProgressBar1 = 122;
inline constexpr int32_t kSkinProgressBar2 = 123;
inline constexpr int32_t kSkinProgressText = 124;
inline constexpr int32_t kSkinProgressTrackFrame = 125;
inline constexpr int32_t kSkinProgressSizeText = 126;
inline constexpr int32_t kSkinFontPaneHeader = 8;
inline constexpr int32_t kSkinFontSmall = 23;

// A font slot; a null face leaves the slot empty.
struct SkinFontRow {
    const char16_t* face;
    int32_t height;  // cell height in pixels
    bool bold;
};
extern const SkinFontRow kSkinFonts[kSkinFontCount];

// A cursor slot: a system cursor id, else a cursor resource id; both 0 for none.
struct SkinCursorRow {
    int32_t systemId;
    int32_t resourceId;
};
extern const SkinCursorRow kSkinCursors[kSkinCursorCount];

// Icon ids up to 32000 name icon groups of the resource library; larger ones are
// system icons. 0 when the index has no icon.
int32_t Skin_IconResId(int32_t index);

// "IMAGES" resource ids of the skin pictures; 0 when the index has none.
extern const int32_t kSkinImageIds[kSkinImageCount];

struct MenuDecorRow {
    int32_t command;
    int32_t icon;
    int32_t prompt;  // 0 = none
};
extern const MenuDecorRow kMenuDecor[kMenuDecorCount];

}  // namespace velmor
