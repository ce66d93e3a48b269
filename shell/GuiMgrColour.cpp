/*
 * Runs the colour popup as an owner-drawn menu. GuiMgr_PickColour fills the menu from the colour
 * table and puts a temporary procedure on the window while the menu is tracked; that procedure
 * sends measure and draw requests to the two item functions and the rest to the previous
 * procedure. The chosen id then leads back to the table, or to the colour dialog for the last
 * item.
 */
#include "shell/GuiMgrColour.h"

#include "foundation/CommonDialogs.h"
#include "platform/window/WinMessages.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/ColourPicker.h"
#include "toolkit/MenuOwnerDraw.h"
#include "toolkit/PopupMenu.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/DrawDC.h"
#include "toolkit/draw/DrawHelpers.h"

namespace velmor {
namespace {

// Indexed by item id minus 1, so order and ids must change together. Red is in the low byte:
// Orange, 0x007FFF, has red 255, green 127 and blue 0.
const ColourEntry kEntries[kColourItemCount] = {
    {u"White", 0xFFFFFF},         {u"Black", 0x000000},          {u"Burgundy", 0x200080},
    {u"Fire Engine Red", 0x2016CE}, {u"Orange", 0x007FFF},       {u"Golden Yellow", 0x00D7FF},
    {u"Pear", 0x31E2D1},          {u"Kelly Green", 0x17BB4C},    {u"Sea Green", 0x578B2E},
    {u"Teal", 0x808000},          {u"Azure", 0xFF7F00},          {u"Cambridge Blue", 0xADC1A3},
    {u"Byzantium", 0x632970},     {u"Lavender", 0xDC7EB5},       {u"Pink", 0xCBC0FF},
    {u"Gray", 0x808080},          {u"More Colours ...", 0},
};

constexpr int32_t kSwatchWidth = 40;
constexpr int32_t kSwatchInset = 3;
constexpr int32_t kTextGap = 5;
constexpr uint32_t kOdsDisabled = 0x4;

// Stands in for the window's procedure while the popup is open: it answers the popup's
// measure and draw requests and passes everything else on.
class CColourMenuProc final : public WinProcedure {
public:
    intptr_t WindowProc(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        // A wParam of 0 marks a menu's request, as in the Windows owner-draw messages; lParam then
        // points to the request. Items the two functions refuse go on to the previous procedure.
        if (wParam == 0 && lParam != 0) {
            if (message == kMsgMeasureItem && GuiMgr_MeasureColourItem(*reinterpret_cast<MenuMeasureRequest*>(lParam)))
                return 1;
            if (message == kMsgDrawItem && GuiMgr_DrawColourItem(*reinterpret_cast<const MenuDrawRequest*>(lParam)))
                return 1;
        }
        // previous is still null while Win_SetProcedure is installing this object, so a message
        // arriving then gets 0.
        return previous ? previous->WindowProc(window, message, wParam, lParam) : 0;
    }

    WinProcedure* previous = nullptr;
};

}  // namespace

const ColourEntry* GuiMgr_GetColourEntry(int32_t id)
{
    return id >= 1 && id <= kColourItemCount ? &kEntries[id - 1] : nullptr;
}

bool GuiMgr_MeasureColourItem(MenuMeasureRequest& request)
{
    const ColourEntry* entry = GuiMgr_GetColourEntry(int32_t(request.itemId));
    if (request.ctlType != kOdtMenu || !entry) return false;
    const CPointV text = Draw_MeasureTextFont(GIDX_GetFont(kColourFont), entry->name, false, 0);
    // The sizes scale with the font: a text of 80 by 14 gives an item 124 wide and 20 high.
    request.itemHeight = uint32_t(text.y + 6);
    request.itemWidth = uint32_t(text.x + 2 * text.y + 16);
    return true;
}

bool GuiMgr_DrawColourItem(const MenuDrawRequest& request)
{
    const int32_t id = int32_t(request.itemId);
    const ColourEntry* entry = GuiMgr_GetColourEntry(id);
    if (request.ctlType != kOdtMenu || !entry || !request.dc) return false;
    CDrawDC& dc = *request.dc;
    const CRectV& r = request.rect;
    const bool disabled = (request.itemState & (kOdsGrayed | kOdsDisabled)) != 0;
    // A disabled item never highlights, even when selected.
    const bool highlighted = (request.itemState & kOdsSelected) && !disabled &&
                             (request.itemAction & (kOdaDrawEntire | kOdaSelect));
    // A highlighted item's swatch and text move one pixel up and left.
    const int32_t shift = highlighted ? -1 : 0;

    if (highlighted) {
        Draw_FrameRect(1, dc, r, GIDX_GetColour(kColourHighFrame), false);
        CRectV inner = r;
        // Leaves the one-pixel frame uncovered by the gradient.
        inner.Deflate(1, 1);
        Draw_GradientRect(inner, dc, inner, GIDX_GetColour(kColourHighFrom), GIDX_GetColour(kColourHighTo),
                          kGradientVertical);
    } else {
        Draw_FillRect(GIDX_GetColour(kColourBack), dc, r);
    }
    // In a row from (0, 0) with height 20 the swatch covers x 3 to 37 and y 3 to 17, and the text
    // starts at x 42; highlighted, they start at 2 and 41.
    CRectV swatch(r.left, r.top, r.left + kSwatchWidth, r.bottom);
    swatch.Deflate(kSwatchInset, kSwatchInset);
    swatch.Offset(shift, shift);
    if (id != kColourItemMore) Draw_FillRect(entry->colour, dc, swatch);

    CTextFormat format;
    format.colour = highlighted ? GIDX_GetColour(kColourTextHighlighted)
                    : disabled  ? GIDX_GetColour(kColourTextDisabled)
                                : GIDX_GetColour(kColourText);
    format.verticalCentre = true;
    CRectV text(swatch.right + kTextGap, r.top + shift, r.right, r.bottom + shift);
    Draw_TextFmt(format, GIDX_GetFont(kColourFont), dc, entry->name, text);
    return true;
}

int GuiMgr_PickColour(WindowId window, const CPointV& point, DrawColour& colour)
{
    CPopupMenu menu;
    for (int32_t id = 1; id <= kColourItemCount; ++id) menu.AppendItem(id, kEntries[id - 1].name);
    Menu_SetOwnerDraw(menu.GetHandle());

    // Lives on the stack, so the window must have its old procedure back before this function
    // returns. That happens right after tracking, before the colour dialog can open.
    CColourMenuProc procedure;
    procedure.previous = Win_SetProcedure(window, &procedure);
    if (!procedure.previous) return 0;
    const int32_t chosen = menu.Track(point, window);
    // A window gone meanwhile has nothing to put back.
    Win_SetProcedure(window, procedure.previous);

    if (chosen == kColourItemMore) {
        // A copy, so that a cancelled dialog leaves the caller's colour alone.
        uint32_t picked = colour;
        if (!PickColor(window, picked)) return 0;
        colour = picked;
        return 1;
    }
    // A popup closed without a choice gives an id with no entry.
    const ColourEntry* entry = GuiMgr_GetColourEntry(chosen);
    if (!entry) return 0;
    colour = entry->colour;
    return 1;
}

void GuiMgr_ConnectColourPicker()
{
    // Adapts the int result to the bool that the hook returns.
    ColourPicker_SetHook(
        [](WindowId window, const CPointV& point, DrawColour& colour) { return GuiMgr_PickColour(window, point, colour) != 0; });
}

}  // namespace velmor
