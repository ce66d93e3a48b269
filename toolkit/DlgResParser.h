// Dialog templates of the resource library (the extended template format), parsed once
// each into a table: window size, style, caption and font, and the controls' rectangles
// and texts by which windows place their graphic objects.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "foundation/Str.h"
#include "platform/draw/DrawTypes.h"
#include "platform/window/Window.h"
#include "toolkit/draw/RectV.h"

namespace velmor {

class CFontHolder;
class CGrob;
struct ResModule;

// The template that measures the pixel size of a dialog unit.
inline constexpr int32_t kDlgMeasureTemplateId = 396;

struct DlgResItem {
    int32_t controlId = 0;  // -1 for static text without id
    CRectV unitRect;        // dialog units
    CRectV treeRect;        // two pixels a unit
    CRectV nativeRect;      // the measured scales
    CStr className;
    CStr text;
    uint32_t style = 0;
    uint32_t exStyle = 0;
};

struct DlgResRow {
    int32_t id = 0;
    CPointV unitSize;
    CPointV treeSize;
    CPointV nativeSize;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    CStr caption;
    int32_t hasFont = 0;
    CStr fontFace;
    uint16_t pointSize = 0;
    uint16_t weight = 0;
    uint16_t italic = 0;  // italic byte low, character set high
    std::vector<DlgResItem> items;
};

// Keeps the resource library and measures the dialog unit from the measuring template's
// font (396, or the program's own); scales stay 1.0 when it cannot be measured. 1.
int DlgResParser_Init(const ResModule* resources, int32_t measureTemplateId = kDlgMeasureTemplateId);
// Empties the table. 1.
int DlgResParser_Kill();
// The measured scales (pixels a dialog unit); Init sets them.
void DlgResParser_SetScale(float horizontal, float vertical);
void DlgResParser_GetScale(float& horizontal, float& vertical);

// The row of the template, parsing it on first use; -1 when the library has no such
// template or it is damaged. Every query answers empty for -1.
int32_t DlgRes_FindTemplate(int32_t id);
// Parses the template and appends its row; false (no row) when it is missing or damaged.
bool DlgRes_ParseTemplate(int32_t id);
// Parses template bytes into a row; false when they are not a whole extended template.
bool DlgRes_ParseBytes(std::span<const uint8_t> bytes, int32_t id, DlgResRow& row);

const DlgResRow* DlgRes_GetRow(int32_t index);
CStr DlgRes_GetCaption(int32_t index);
CPointV DlgRes_GetTreeSize(int32_t index);
CPointV DlgRes_GetNativeSize(int32_t index);
uint32_t DlgRes_GetStyle(int32_t index);
uint32_t DlgRes_GetExStyle(int32_t index);
int32_t DlgRes_GetItemCount(int32_t index);
// The template's font at 96 dpi ("MS Shell Dlg" stands for Tahoma); false when the
// font could not be made.
bool DlgRes_GetFont(int32_t index, CFontHolder& font);

// Tree rect of the first item with the id; the empty rect when there is none.
CRectV DlgRes_GetItemRect(int32_t index, int32_t controlId);
CRectV DlgRes_GetItemRectAt(int32_t index, int32_t position);
CStr DlgRes_GetItemText(int32_t index, int32_t controlId);
// Empty out of range or for an item whose id is 0.
CStr DlgRes_GetItemTextAt(int32_t index, int32_t position);
// -1 out of range.
int32_t DlgRes_GetItemIdAt(int32_t index, int32_t position);
const DlgResItem* DlgRes_GetItem(int32_t index, int32_t controlId);
const DlgResItem* DlgRes_GetItemAt(int32_t index, int32_t position);
bool DlgRes_IsStatic(int32_t index, int32_t position);
bool DlgRes_IsGroupBox(int32_t index, int32_t position);

// Anchors the object to the parent at the item's tree rect (the template's tree size as
// design size, percentages 0) and gives it the item's text; false without a row or when
// the object is not the parent's child.
bool DlgRes_PlaceGrob(int32_t controlId, CGrob* parent, int32_t index, CGrob* object);
// Labels for the static texts without id and group boxes for the group-box items, under
// root, shifted by offset, transparent and in the text colour; owned by the array.
// Returns how many were made.
int32_t DlgRes_CreateStatics(CGrob* root, std::vector<std::unique_ptr<CGrob>>& owned, int32_t index,
                             const CPointV& offset, DrawColour textColour);

// Native child controls for a window of the native kind: one for each item of a class the
// window layer makes, at its native rect shifted by offset, with its text, style and id,
// given the font. Returns how many were made.
int32_t Wnd_CreateTemplateControls(WindowId window, int32_t index, const CPointV& offset, const DrawFont* font);

}  // namespace velmor
