/*
 * Turns binary dialog templates into rows of one process-wide table and answers queries from it. A
 * lookup by template id parses on first use and returns an index, which the query functions take;
 * the last functions build labels, group boxes or native controls from a row. Rectangles are kept
 * in dialog units, at a fixed two pixels a unit, and at measured scales. Init has to run first,
 * since it supplies the resources and the scales that parsing applies; Init and Kill both empty
 * the table, which ends the life of earlier indices and row pointers.
 */
#include "toolkit/DlgResParser.h"

#include "platform/window/WinControls.h"
#include "platform/window/WinStyle.h"

#include <cmath>
#include <cstring>

#include "platform/resources/ResModule.h"
#include "toolkit/draw/GdiHolders.h"
#include "toolkit/draw/DrawHelpers.h"
#include "toolkit/Grob.h"
#include "toolkit/GrobGroupBox.h"
#include "toolkit/GrobLabel.h"

namespace velmor {
namespace {

// The header carries font fields only when this style bit is set.
constexpr uint32_t kDsSetFont = 0x40;
constexpr uint32_t kGroupBoxBits = 0x7;  // the low three style bits of a group box
constexpr int32_t kLogPixelsY = 96;  // the drawing layer lays every font out at 96 dpi

// Rows are held by pointer, so a row or item handed out stays where it is while later templates
// are appended.
struct ParserState {
    const ResModule* resources = nullptr;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    std::vector<std::unique_ptr<DlgResRow>> rows;
};

ParserState& State()
{
    static ParserState state;
    return state;
}

// Reads the template's little-endian fields; every read is bounded by the resource.
class CTemplateReader {
public:
    explicit CTemplateReader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    bool U8(uint8_t& v)
    {
        if (m_pos + 1 > m_bytes.size()) return false;
        v = m_bytes[m_pos++];
        return true;
    }
    bool U16(uint16_t& v)
    {
        if (m_pos + 2 > m_bytes.size()) return false;
        // The low byte comes first: the bytes 2C 01 read as 0x012C, which is 300.
        v = uint16_t(m_bytes[m_pos] | (m_bytes[m_pos + 1] << 8));
        m_pos += 2;
        return true;
    }
    bool U32(uint32_t& v)
    {
        uint16_t lo, hi;
        if (!U16(lo) || !U16(hi)) return false;
        v = lo | (uint32_t(hi) << 16);
        return true;
    }
    bool S16(int32_t& v)
    {
        uint16_t u;
        if (!U16(u)) return false;
        // The cast through 16 bits keeps the sign: 0xFFFF becomes -1, not 65535.
        v = int16_t(u);
        return true;
    }
    // A zero-terminated UTF-16 string.
    bool String(CStr& out)
    {
        std::vector<char16_t> text;
        for (uint16_t c;;) {
            // A string that reaches the end of the data without its terminator fails the whole
            // parse.
            if (!U16(c)) return false;
            if (!c) break;
            text.push_back(char16_t(c));
        }
        out.SetString(text.data(), int(text.size()));
        return true;
    }
    // 0xFFFF and an ordinal, or a string.
    bool StringOrOrdinal(CStr& text, int32_t& ordinal)
    {
        // Stays -1 for a string. A real ordinal is 0 to 65535, so callers test for ordinal >= 0.
        ordinal = -1;
        if (m_pos + 2 <= m_bytes.size() && m_bytes[m_pos] == 0xFF && m_bytes[m_pos + 1] == 0xFF) {
            m_pos += 2;
            uint16_t value;
            if (!U16(value)) return false;
            ordinal = value;
            text.Empty();
            return true;
        }
        return String(text);
    }
    bool Skip(size_t count)
    {
        // Compared with what is left rather than by adding to the position, so a large count
        // cannot wrap round. The position never passes the end.
        if (count > m_bytes.size() - m_pos) return false;
        m_pos += count;
        return true;
    }
    // Counted from the start of the resource: position 30 skips 2 bytes, 32 skips none. Padding
    // missing at the very end is accepted.
    bool AlignDword() { return Skip((4 - m_pos % 4) % 4) || m_pos == m_bytes.size(); }
    size_t Left() const { return m_bytes.size() - m_pos; }

private:
    std::span<const uint8_t> m_bytes;
    size_t m_pos = 0;
};

const char16_t* OrdinalClass(int32_t ordinal)
{
    // The predefined window classes, which a template may name by number instead of by string.
    switch (ordinal) {
    case 0x80: return u"Button";
    case 0x81: return u"Edit";
    case 0x82: return u"Static";
    case 0x83: return u"ListBox";
    case 0x84: return u"ScrollBar";
    case 0x85: return u"ComboBox";
    default: return u"Unknown";
    }
}

int32_t Scaled(int32_t value, float scale) { return int32_t(std::lround(float(value) * scale)); }

CRectV TreeRect(const CRectV& units)
{
    // A dialog unit is a quarter of the base width and an eighth of the base height; with the base
    // fixed at 8 by 16 both directions double, so (7, 5, 50, 14) becomes (14, 10, 100, 28).
    return CRectV(units.left * 8 / 4, units.top * 16 / 8, units.right * 8 / 4, units.bottom * 16 / 8);
}

const DlgResRow* Row(int32_t index)
{
    // Index -1 from a failed lookup ends here as null, which lets the queries below answer empty
    // without checks of their own.
    ParserState& state = State();
    if (index < 0 || size_t(index) >= state.rows.size()) return nullptr;
    return state.rows[size_t(index)].get();
}

// Measures a font's dialog base units as the window system does: the average width of
// the 52 letters, rounded, and the line height.
bool DialogBaseUnits(CFontHolder& font, int32_t& baseX, int32_t& baseY)
{
    CPointV size = Draw_MeasureTextFont(&font, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", false, 0);
    if (size.x <= 0 || size.y <= 0) return false;
    // Dividing by 26 gives twice the average width, and adding 1 before halving rounds it: 338
    // pixels give 13, then 7.
    baseX = (size.x / 26 + 1) / 2;
    baseY = size.y;
    return true;
}

int32_t MulDiv(int32_t a, int32_t b, int32_t c)
{
    // The product is taken in 64 bits and half the divisor is added away from zero, so the result
    // is rounded: 8 * 96 / 72 gives 11, not 10.
    int64_t product = int64_t(a) * b;
    int64_t half = c / 2;
    return int32_t(product >= 0 ? (product + half) / c : (product - half) / c);
}

}  // namespace

int DlgResParser_Init(const ResModule* resources, int32_t measureTemplateId)
{
    DlgResParser_Kill();
    ParserState& state = State();
    state.resources = resources;
    // The measuring template is itself parsed at 1.0; only its size in units and its font matter
    // below.
    state.scaleX = state.scaleY = 1.0f;
    int32_t index = DlgRes_FindTemplate(measureTemplateId);
    const DlgResRow* row = Row(index);
    CFontHolder font;
    int32_t baseX = 0, baseY = 0;
    if (row && row->unitSize.x > 0 && row->unitSize.y > 0 && DlgRes_GetFont(index, font) &&
        DialogBaseUnits(font, baseX, baseY)) {
        // With a base of 6 by 13, a template of 100 by 100 units measures 150 by 163 pixels, which
        // makes the scales 1.5 and 1.63.
        int32_t clientWidth = MulDiv(row->unitSize.x, baseX, 4);
        int32_t clientHeight = MulDiv(row->unitSize.y, baseY, 8);
        state.scaleX = float(clientWidth) / float(row->unitSize.x);
        state.scaleY = float(clientHeight) / float(row->unitSize.y);
    }
    state.rows.clear();  // later templates are parsed with the measured scales
    return 1;
}

int DlgResParser_Kill()
{
    // The library may be freed after this: later queries find no template.
    State().rows.clear();
    State().resources = nullptr;
    return 1;
}

void DlgResParser_SetScale(float horizontal, float vertical)
{
    // Affects only templates parsed afterwards; rows already in the table keep their native sizes.
    State().scaleX = horizontal;
    State().scaleY = vertical;
}

void DlgResParser_GetScale(float& horizontal, float& vertical)
{
    horizontal = State().scaleX;
    vertical = State().scaleY;
}

// Reads the fields strictly in the order of the template, as each variable-length field decides
// where the next begins. On failure the row may be partly filled and should be discarded.
bool DlgRes_ParseBytes(std::span<const uint8_t> bytes, int32_t id, DlgResRow& row)
{
    const ParserState& state = State();
    CTemplateReader in(bytes);
    uint16_t version, signature, count;
    uint32_t helpId;
    int32_t x, y, cx, cy;
    // The signature 0xFFFF marks the extended format; an old-style template has other data here
    // and is refused.
    if (!in.U16(version) || !in.U16(signature) || signature != 0xFFFF) return false;
    if (!in.U32(helpId) || !in.U32(row.exStyle) || !in.U32(row.style) || !in.U16(count)) return false;
    if (!in.S16(x) || !in.S16(y) || !in.S16(cx) || !in.S16(cy)) return false;
    row.id = id;
    row.unitSize = CPointV(cx, cy);
    row.treeSize = CPointV(cx * 8 / 4, cy * 16 / 8);
    row.nativeSize = CPointV(Scaled(cx, state.scaleX), Scaled(cy, state.scaleY));
    CStr skipped;
    int32_t ordinal;
    // Menu and window class are read only to get past them; the third field is the caption.
    if (!in.StringOrOrdinal(skipped, ordinal) || !in.StringOrOrdinal(skipped, ordinal) || !in.String(row.caption))
        return false;
    row.hasFont = (row.style & kDsSetFont) ? 1 : 0;
    if (row.hasFont) {
        uint8_t italic, charset;
        if (!in.U16(row.pointSize) || !in.U16(row.weight) || !in.U8(italic) || !in.U8(charset) ||
            !in.String(row.fontFace))
            return false;
        row.italic = uint16_t(italic | (charset << 8));
    }
    // Each item takes at least 24 bytes: a count beyond what the resource holds is damage.
    if (size_t(count) * 24 > in.Left()) return false;
    // The caller may pass a row that was used before.
    row.items.clear();
    row.items.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        DlgResItem item;
        uint32_t itemHelpId, controlId;
        int32_t ix, iy, icx, icy;
        uint16_t extra;
        CStr className;
        // Items start on a four-byte boundary, while the strings before them can end off it.
        if (!in.AlignDword() || !in.U32(itemHelpId) || !in.U32(item.exStyle) || !in.U32(item.style)) return false;
        if (!in.S16(ix) || !in.S16(iy) || !in.S16(icx) || !in.S16(icy) || !in.U32(controlId)) return false;
        if (!in.StringOrOrdinal(className, ordinal)) return false;
        item.className = ordinal >= 0 ? CStr(OrdinalClass(ordinal)) : className;
        if (!in.StringOrOrdinal(item.text, ordinal)) return false;
        // An ordinal here names a resource, such as an icon, so there is no text to show.
        if (ordinal >= 0) item.text = u"Unknown";
        // Creation data has no use here, but its length must be skipped to reach the next item.
        if (!in.U16(extra) || !in.Skip(extra)) return false;
        item.controlId = int32_t(controlId);
        item.unitRect = CRectV(ix, iy, ix + icx, iy + icy);
        item.treeRect = TreeRect(item.unitRect);
        // The edges are scaled, not the width, so that neighbours sharing an edge still meet after
        // rounding: at scale 1.5, x 7 and width 50 give 11 to 86, and an item starting at 57
        // starts at 86 too.
        item.nativeRect = CRectV(Scaled(ix, state.scaleX), Scaled(iy, state.scaleY), Scaled(ix + icx, state.scaleX),
                                 Scaled(iy + icy, state.scaleY));
        row.items.push_back(std::move(item));
    }
    return true;
}

bool DlgRes_ParseTemplate(int32_t id)
{
    ParserState& state = State();
    std::span<const uint8_t> bytes = Res_Find(state.resources, kResDialog, uint32_t(id));
    if (bytes.empty()) return false;
    auto row = std::make_unique<DlgResRow>();
    // The row joins the table only after a complete parse. A failure is not remembered, so the
    // next lookup tries again.
    if (!DlgRes_ParseBytes(bytes, id, *row)) return false;
    state.rows.push_back(std::move(row));
    return true;
}

int32_t DlgRes_FindTemplate(int32_t id)
{
    ParserState& state = State();
    // Rows are only appended between Init and Kill, so an index found once remains good until the
    // table is emptied.
    for (size_t i = 0; i < state.rows.size(); ++i)
        if (state.rows[i]->id == id) return int32_t(i);
    // A missing template answers -1, never another dialog's row.
    if (!DlgRes_ParseTemplate(id)) return -1;
    return int32_t(state.rows.size()) - 1;
}

const DlgResRow* DlgRes_GetRow(int32_t index) { return Row(index); }

CStr DlgRes_GetCaption(int32_t index)
{
    const DlgResRow* row = Row(index);
    return row ? row->caption : CStr();
}

CPointV DlgRes_GetTreeSize(int32_t index)
{
    const DlgResRow* row = Row(index);
    return row ? row->treeSize : CPointV();
}

CPointV DlgRes_GetNativeSize(int32_t index)
{
    const DlgResRow* row = Row(index);
    return row ? row->nativeSize : CPointV();
}

uint32_t DlgRes_GetStyle(int32_t index)
{
    const DlgResRow* row = Row(index);
    return row ? row->style : 0;
}

uint32_t DlgRes_GetExStyle(int32_t index)
{
    const DlgResRow* row = Row(index);
    return row ? row->exStyle : 0;
}

int32_t DlgRes_GetItemCount(int32_t index)
{
    const DlgResRow* row = Row(index);
    return row ? int32_t(row->items.size()) : 0;
}

bool DlgRes_GetFont(int32_t index, CFontHolder& font)
{
    const DlgResRow* row = Row(index);
    // Also taken for index -1, so a caller gets a usable default font without a template.
    if (!row || !row->hasFont) return font.Create(0, u"MS Sans Serif", 10);
    int32_t flags = 0;
    // The weight is reduced to bold or not: 400 is regular, 700 is bold.
    if (row->weight > 500) flags |= kFontBold;
    if (row->italic & 0xFF) flags |= kFontItalic;
    // Points to pixels at 96 dpi, negated: 8 points give -11.
    int32_t height = -MulDiv(row->pointSize, kLogPixelsY, 72);
    if (std::u16string_view(row->fontFace.GetString()) == u"MS Shell Dlg") return font.Create(0, u"Tahoma", height);
    return font.Create(flags, row->fontFace.GetString(), height);
}

const DlgResItem* DlgRes_GetItem(int32_t index, int32_t controlId)
{
    const DlgResRow* row = Row(index);
    if (!row) return nullptr;
    // The first match wins. Static texts without an id share -1, so reach those by position
    // instead.
    for (const DlgResItem& item : row->items)
        if (item.controlId == controlId) return &item;
    return nullptr;
}

const DlgResItem* DlgRes_GetItemAt(int32_t index, int32_t position)
{
    const DlgResRow* row = Row(index);
    if (!row || position < 0 || size_t(position) >= row->items.size()) return nullptr;
    return &row->items[size_t(position)];
}

CRectV DlgRes_GetItemRect(int32_t index, int32_t controlId)
{
    const DlgResItem* item = DlgRes_GetItem(index, controlId);
    return item ? item->treeRect : CRectV();
}

CRectV DlgRes_GetItemRectAt(int32_t index, int32_t position)
{
    const DlgResItem* item = DlgRes_GetItemAt(index, position);
    return item ? item->treeRect : CRectV();
}

CStr DlgRes_GetItemText(int32_t index, int32_t controlId)
{
    const DlgResItem* item = DlgRes_GetItem(index, controlId);
    return item ? item->text : CStr();
}

CStr DlgRes_GetItemTextAt(int32_t index, int32_t position)
{
    const DlgResItem* item = DlgRes_GetItemAt(index, position);
    return item && item->controlId != 0 ? item->text : CStr();
}

int32_t DlgRes_GetItemIdAt(int32_t index, int32_t position)
{
    const DlgResItem* item = DlgRes_GetItemAt(index, position);
    // -1 is also the id of a static text without one, so the item count, not this result, should
    // bound a loop.
    return item ? item->controlId : -1;
}

bool DlgRes_IsStatic(int32_t index, int32_t position)
{
    const DlgResItem* item = DlgRes_GetItemAt(index, position);
    // A static text with an id of its own is left out; the window can place it by that id.
    return item && std::u16string_view(item->className.GetString()) == u"Static" && item->controlId == -1;
}

bool DlgRes_IsGroupBox(int32_t index, int32_t position)
{
    const DlgResItem* item = DlgRes_GetItemAt(index, position);
    // All three bits must be set, because other button kinds use some of them: a style ending in 2
    // is no group box, one ending in 7 is.
    return item && std::u16string_view(item->className.GetString()) == u"Button" &&
           (item->style & kGroupBoxBits) == kGroupBoxBits;
}

bool DlgRes_PlaceGrob(int32_t controlId, CGrob* parent, int32_t index, CGrob* object)
{
    const DlgResRow* row = Row(index);
    if (!row || !parent || !object) return false;
    // An id the template lacks gives an empty rect and, below, an empty text, but not a failure by
    // itself.
    if (!parent->AnchorChild(object, DlgRes_GetItemRect(index, controlId), row->treeSize, CPointV(), 0, 0, 0, 0, 0))
        return false;
    object->SetText(DlgRes_GetItemText(index, controlId));
    return true;
}

int32_t DlgRes_CreateStatics(CGrob* root, std::vector<std::unique_ptr<CGrob>>& owned, int32_t index,
                             const CPointV& offset, DrawColour textColour)
{
    const DlgResRow* row = Row(index);
    if (!row || !root) return 0;
    // The rects are shifted by the offset, so the design size grows with it: a tree size of 200 by
    // 100 with offset (0, 30) is anchored against 200 by 130.
    CPointV designSize(offset.x + row->treeSize.x, offset.y + row->treeSize.y);
    int32_t made = 0;
    for (int32_t i = 0; i < int32_t(row->items.size()); ++i) {
        std::unique_ptr<CGrob> object;
        if (DlgRes_IsStatic(index, i)) object = std::make_unique<CGrobLabel>(root);
        else if (DlgRes_IsGroupBox(index, i)) object = std::make_unique<CGrobGroupBox>(root);
        else continue;
        const DlgResItem& item = row->items[size_t(i)];
        object->SetControlId(item.controlId);
        object->SetTransparent(true);
        object->SetTextColour(textColour);
        object->SetText(item.text);
        CRectV rect = item.treeRect;
        rect.Offset(offset);
        // Anchored before the move below, which leaves the local pointer empty.
        root->AnchorChild(object.get(), rect, designSize, CPointV(), 0, 0, 0, 0, 0);
        owned.push_back(std::move(object));
        ++made;
    }
    return made;
}

int32_t Wnd_CreateTemplateControls(WindowId window, int32_t index, const CPointV& offset, const DrawFont* font)
{
    const DlgResRow* row = DlgRes_GetRow(index);
    if (!row) return 0;
    int32_t made = 0;
    for (const DlgResItem& item : row->items) {
        // The parameters keep only a pointer to these characters, so the string has to live until
        // the control is created.
        std::string className = item.className.ToUtf8();
        WinControlParams params;
        params.className = className.c_str();
        params.text = item.text;
        // Child and visible are forced on, whatever the template says.
        params.style = item.style | kWsChild | kWsVisible;
        params.exStyle = item.exStyle;
        // Native controls use the measured scales, unlike the graphic objects above with their
        // fixed two pixels a unit.
        params.rect = WinRect{item.nativeRect.left + offset.x, item.nativeRect.top + offset.y,
                              item.nativeRect.right + offset.x, item.nativeRect.bottom + offset.y};
        params.parent = window;
        params.controlId = item.controlId;
        WindowId control = Win_CreateControl(params);
        if (!control) continue;  // a class the layer does not make, as the system refuses it
        // The final 1 asks the control to redraw with the new font. With a null font the message
        // is not sent.
        if (font) Win_SendMessage(control, kMsgSetFont, reinterpret_cast<uintptr_t>(font), 1);
        ++made;
    }
    return made;
}

}  // namespace velmor
