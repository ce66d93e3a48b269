// The skin module GIDX: the program's one table of colours, fonts, cursors, icons and
// pictures, asked for by index everywhere. Colours, fonts and cursors are made by
// GIDX_Init; icons and pictures load from the resource library on first use (under the
// module's lock, so any thread may ask) and stay until GIDX_Kill. Out-of-range indices
// are clamped; what cannot be loaded is marked failed and never tried again.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/draw/DrawCursor.h"
#include "platform/draw/DrawIcon.h"
#include "foundation/StreamAdapters.h"
#include "shell/picture/PictureBitmap.h"
#include "shell/skin/SkinTables.h"
#include "toolkit/draw/DrawDC.h"
#include "toolkit/draw/GdiHolders.h"

namespace velmor {

class CCritSection;
struct ResModule;

// One skin picture. The stream over the resource bytes, the decoded picture (which
// reads through the stream, so it goes first) and its cached copy (a context whose
// bitmap holds the picture unchanged, for blending) are made on demand.
struct SkinImage {
    int32_t resId = 0;
    int32_t failed = 0;
    std::unique_ptr<CMemIStream> stream;
    std::unique_ptr<CPictureBitmap> picture;
    std::unique_ptr<CDrawDC> cached;
};

// The nine colours a timeline control paints with.
struct ControlColours {
    DrawColour colours[9];
};

// The standard command ids of the toolkit's menus, in this order.
struct StdCommandIds {
    int32_t cut, copy, paste, undo, del, selectAll, close, closeAll, closeAllButThis, fullScreen, closePane;
};

// Keeps the resource library, makes the fonts and cursors and resets the icon and
// picture tables. 1; fonts are only made when a GUI application runs.
int GIDX_Init(const ResModule* resources);
// Frees every icon, picture, font and cursor. 1.
int GIDX_Kill();

DrawColour GIDX_GetColour(int32_t index);
// Null for the empty slots 0 and 9 and before GIDX_Init.
CFontHolder* GIDX_GetFont(int32_t index);
// Null for the empty slots 0 and 25 and before GIDX_Init.
DrawCursor* GIDX_GetCursor(int32_t index);

// The icon at that size, cached in one of five size slots; null when it cannot be had
// (failed, or all five slots hold other sizes).
DrawIcon* GIDX_LoadIcon(int32_t index, const CPointV& size);
// Loads the icon at the size and draws it centred in the rectangle, squeezed where it is
// larger; faded when not normal. 0 when the icon is not available.
int GIDX_DrawIcon(int32_t index, const CRectV& rect, const CPointV& size, CDrawDC& dc, bool normal);
// Draws the icon at the size, centred where it is smaller than the rectangle. 1.
int GIDX_DrawIconEx(const CRectV& rect, DrawIcon* icon, const CPointV& size, CDrawDC& dc);
// The icon blended at 62/255 on top of its own alpha.
void GIDX_DrawIconFaded(CDrawDC& dc, DrawIcon* icon, int32_t left, int32_t top, int32_t right, int32_t bottom);

// The picture's entry, loading it (and its cached copy when asked); never null.
SkinImage* GIDX_GetImage(int32_t index, bool wantCached);
// (0, 0) when the picture failed to load.
CPointV GIDX_GetImageSize(int32_t index);
// Draws the picture into the rectangle: centred at its own size where it is smaller;
// where larger, the middle (placement 0 or 3), far (1) or near (2) part, else squeezed.
// 0 when the picture failed to load.
int GIDX_DrawImage(const CRectV& rect, int32_t index, CDrawDC& dc, int32_t placement, bool opaque, bool useCached);
// Forgets the picture and its failure, so that the next use loads it again. 1.
int GIDX_UnloadImage(int32_t index);
// The lock of the picture table, for a reader that holds an entry while it copies it
// (the picture frames of SkinImageFrame.h); null before GIDX_Init.
CCritSection* GIDX_GetImageLock();

void GIDX_GetControlColours(ControlColours& out, int32_t style, bool grey);
// The icon and help prompt of a menu command: 1 when the command has a decoration, else
// 0 with both 0.
int GIDX_GetMenuItemDecor(int32_t command, int32_t& icon, int32_t& prompt);
// The same, as the toolkit's menus ask for it.
bool GIDX_LookupCommand(int32_t command, int32_t& icon, int32_t& prompt);
int GetStdCommandIds(StdCommandIds& out);

// Another program built from the same controls (the install controller) answers for the
// skin: colours by skin index, one font for every index and one icon for every window;
// with it connected no skin icon or picture is drawn, while their places stay, and no
// GIDX_Init is needed. Set first thing in main (null: the skin's own tables again).
struct GidxProgramSource {
    DrawColour (*colour)(int32_t skinIndex);
    CFontHolder* (*font)();
    DrawIcon* (*windowIcon)();
};
void GIDX_UseProgramSource(const GidxProgramSource* source);

// The help-prompt pane of the main frame, reached through hooks it connects at start.
struct GidxPromptHooks {
    void (*setMenuPrompt)(int32_t promptId);
    int (*setWnd)(uint64_t window, int32_t promptId);  // 0 when there is no pane
    int (*removeWnd)(uint64_t window);
};
// Connects the hooks (null disconnects); they must outlive their connection.
void GIDX_SetPromptHooks(const GidxPromptHooks* hooks);
// The highlighted menu command's prompt (0 for none); nothing without a pane.
void GIDX_SetMenuPrompt(int32_t promptId);
// Registers or removes a native window's prompt: 1 when done, 0 without a pane.
int GIDX_PromptSetWnd(uint64_t window, int32_t promptId);
int GIDX_PromptRemoveWnd(uint64_t window);

}  // namespace velmor
