/*
 * Compiles the text of one DIALOGEX resource into the binary extended dialog template.
 * DlgScript_Compile reads the id, the rectangle and the optional statements, then has
 * CompileControl append each control to a separate writer, because the header stores the control
 * count and that is known only after the last one. The header is written afterwards and the
 * control bytes are joined to it. Both functions pull tokens from the same CScript in order, and
 * an error thrown as a std::string ends the compilation.
 */
#include "platform/resources/script/DialogScript.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>

#include "platform/resources/script/ScriptLexer.h"
#include "platform/text/WideText.h"

namespace velmor {
namespace {

using script::CScript;
using script::CWriter;
using script::Token;

constexpr uint32_t kWsChild = 0x40000000, kWsVisible = 0x10000000, kWsCaption = 0x00C00000;
constexpr uint32_t kDsSetFont = 0x40;
constexpr uint32_t kDefaultDialogStyle = 0x80880000;  // WS_POPUP | WS_BORDER | WS_SYSMENU

// One table serves window, dialog and control styles, so a number can have several names: WS_GROUP
// and WS_MINIMIZEBOX are both 0x00020000. It is static because the script reader is given its
// address.
const std::map<std::string, uint32_t>& StyleNames()
{
    static const std::map<std::string, uint32_t> names = {
        {"WS_OVERLAPPED", 0x00000000}, {"WS_POPUP", 0x80000000}, {"WS_CHILD", 0x40000000},
        {"WS_MINIMIZE", 0x20000000}, {"WS_VISIBLE", 0x10000000}, {"WS_DISABLED", 0x08000000},
        {"WS_CLIPSIBLINGS", 0x04000000}, {"WS_CLIPCHILDREN", 0x02000000}, {"WS_MAXIMIZE", 0x01000000},
        {"WS_CAPTION", 0x00C00000}, {"WS_BORDER", 0x00800000}, {"WS_DLGFRAME", 0x00400000},
        {"WS_VSCROLL", 0x00200000}, {"WS_HSCROLL", 0x00100000}, {"WS_SYSMENU", 0x00080000},
        {"WS_THICKFRAME", 0x00040000}, {"WS_GROUP", 0x00020000}, {"WS_TABSTOP", 0x00010000},
        {"WS_MINIMIZEBOX", 0x00020000}, {"WS_MAXIMIZEBOX", 0x00010000},
        {"WS_EX_DLGMODALFRAME", 0x1}, {"WS_EX_TOPMOST", 0x8}, {"WS_EX_ACCEPTFILES", 0x10},
        {"WS_EX_TRANSPARENT", 0x20}, {"WS_EX_TOOLWINDOW", 0x80}, {"WS_EX_WINDOWEDGE", 0x100},
        {"WS_EX_CLIENTEDGE", 0x200}, {"WS_EX_CONTEXTHELP", 0x400}, {"WS_EX_STATICEDGE", 0x20000},
        {"WS_EX_APPWINDOW", 0x40000}, {"WS_EX_CONTROLPARENT", 0x10000},
        {"DS_ABSALIGN", 0x1}, {"DS_SYSMODAL", 0x2}, {"DS_LOCALEDIT", 0x20}, {"DS_SETFONT", 0x40},
        {"DS_MODALFRAME", 0x80}, {"DS_NOIDLEMSG", 0x100}, {"DS_SETFOREGROUND", 0x200}, {"DS_3DLOOK", 0x4},
        {"DS_FIXEDSYS", 0x8}, {"DS_NOFAILCREATE", 0x10}, {"DS_CONTROL", 0x400}, {"DS_CENTER", 0x800},
        {"DS_CENTERMOUSE", 0x1000}, {"DS_CONTEXTHELP", 0x2000}, {"DS_SHELLFONT", 0x48},
        {"SS_LEFT", 0x0}, {"SS_CENTER", 0x1}, {"SS_RIGHT", 0x2}, {"SS_ICON", 0x3}, {"SS_BLACKRECT", 0x4},
        {"SS_ETCHEDHORZ", 0x10}, {"SS_ETCHEDVERT", 0x11}, {"SS_ETCHEDFRAME", 0x12}, {"SS_NOPREFIX", 0x80},
        {"SS_NOTIFY", 0x100}, {"SS_CENTERIMAGE", 0x200}, {"SS_SUNKEN", 0x1000}, {"SS_ENDELLIPSIS", 0x4000},
        {"SS_PATHELLIPSIS", 0x8000}, {"SS_LEFTNOWORDWRAP", 0xC},
        {"BS_PUSHBUTTON", 0x0}, {"BS_DEFPUSHBUTTON", 0x1}, {"BS_CHECKBOX", 0x2}, {"BS_AUTOCHECKBOX", 0x3},
        {"BS_RADIOBUTTON", 0x4}, {"BS_3STATE", 0x5}, {"BS_AUTO3STATE", 0x6}, {"BS_GROUPBOX", 0x7},
        {"BS_AUTORADIOBUTTON", 0x9}, {"BS_OWNERDRAW", 0xB}, {"BS_LEFTTEXT", 0x20}, {"BS_MULTILINE", 0x2000},
        {"ES_LEFT", 0x0}, {"ES_CENTER", 0x1}, {"ES_RIGHT", 0x2}, {"ES_MULTILINE", 0x4}, {"ES_PASSWORD", 0x20},
        {"ES_AUTOVSCROLL", 0x40}, {"ES_AUTOHSCROLL", 0x80}, {"ES_READONLY", 0x800}, {"ES_WANTRETURN", 0x1000},
        {"ES_NUMBER", 0x2000},
        {"CBS_DROPDOWN", 0x2}, {"CBS_DROPDOWNLIST", 0x3}, {"CBS_SORT", 0x100}, {"CBS_HASSTRINGS", 0x200},
        {"LBS_NOTIFY", 0x1}, {"LBS_SORT", 0x2}, {"SBS_HORZ", 0x0}, {"SBS_VERT", 0x1},
    };
    return names;
}

// Matches without case, and the position in kNames gives the ordinal, so the order must stay:
// "Edit" is index 1 and becomes 0x81. Characters outside ASCII turn into '?' and can't match;
// other classes yield nullopt and keep their name.
std::optional<uint16_t> ClassOrdinal(const std::u16string& name)
{
    static const char* const kNames[] = {"BUTTON", "EDIT", "STATIC", "LISTBOX", "SCROLLBAR", "COMBOBOX"};
    std::string upper;
    for (char16_t c : name) upper += c < 128 ? char(std::toupper(int(c))) : '?';
    for (uint16_t i = 0; i < 6; ++i)
        if (upper == kNames[i]) return uint16_t(0x80 + i);
    return std::nullopt;
}

// Reads one control after its CONTROL keyword and appends it to out. minimum16 is the lowest
// coordinate accepted; the upper limit is fixed at 32767.
void CompileControl(CScript& in, CWriter& out, int64_t minimum16)
{
    // Text: a string or an ordinal.
    std::optional<std::u16string> text;
    uint32_t textOrdinal = 0;
    // The optional, not the string's length, records which form was used, so an empty string is
    // still written as a string and not as ordinal 0.
    if (in.Peek().kind == Token::String) text = in.String();
    else textOrdinal = uint32_t(in.Number());
    in.Expect(',');
    uint32_t id = uint32_t(in.Number());
    in.Expect(',');
    std::optional<std::u16string> className;
    uint32_t classOrdinal = 0;
    if (in.Peek().kind == Token::String) {
        className = in.String();
        if (auto ordinal = ClassOrdinal(*className)) {
            classOrdinal = *ordinal;
            className.reset();
        }
    } else {
        classOrdinal = uint32_t(in.Number());
    }
    in.Expect(',');
    // Child and visible are added whether or not the script names them.
    uint32_t style = in.Expression() | kWsChild | kWsVisible;
    int64_t rect[4];
    for (int64_t& v : rect) {
        in.Expect(',');
        v = in.Number();
        if (v < minimum16 || v > 32767) in.Fail("coordinate out of range");
    }
    uint32_t exStyle = 0, helpId = 0;
    // Both trailing fields are optional, but a help id can be given only after an extended style.
    if (in.IsPunct(',')) {
        in.Take();
        exStyle = in.Expression();
        if (in.IsPunct(',')) {
            in.Take();
            helpId = uint32_t(in.Number());
        }
    }
    std::vector<uint8_t> data;
    if (in.IsName("BEGIN")) {
        in.Take();
        while (!in.IsName("END")) {
            if (in.Peek().kind == Token::String) {
                std::string raw = in.Take().text;
                // The bytes go in as the token holds them; no terminator is added here.
                data.insert(data.end(), raw.begin(), raw.end());
            } else {
                // The width must be read before Number() takes the token. 0x1234 is stored as 34
                // 12, or as 34 12 00 00 when the token is marked dword.
                bool dword = in.Peek().dword;
                uint32_t v = uint32_t(in.Number());
                for (int i = 0; i < (dword ? 4 : 2); ++i) data.push_back(uint8_t(v >> (8 * i)));
            }
            // A comma directly before END is accepted.
            if (in.IsPunct(',')) in.Take();
            else if (!in.IsName("END")) in.Fail("expected ',' or END");
        }
        in.Take();
        // The length is stored in 16 bits below, so a longer block could not be described.
        if (data.size() > 0xFFFF) in.Fail("creation data too long");
    }
    // Padding goes before a control and not after it, so the last one has no trailing padding.
    out.Align();
    out.U32(helpId);
    out.U32(exStyle);
    out.U32(style);
    // The range check above makes 16 bits enough for two's complement: -5 is written as 0xFFFB.
    for (int64_t v : rect) out.U16(uint32_t(v) & 0xFFFF);
    out.U32(id);
    if (className) out.Sz(*className);
    else out.Ordinal(classOrdinal);
    if (text) out.Sz(*text);
    else out.Ordinal(textOrdinal);
    out.U16(uint32_t(data.size()));
    out.bytes.insert(out.bytes.end(), data.begin(), data.end());
}

}  // namespace

// Returns false with the message in error when the script is rejected. out is replaced only on
// success, but id may already be set by then.
bool DlgScript_Compile(std::string_view text, uint32_t& id, std::vector<uint8_t>& out, std::string& error)
{
    try {
        CScript in(text, &StyleNames());
        id = uint32_t(in.Number());
        in.ExpectName("DIALOGEX");
        int64_t rect[4];
        for (int i = 0; i < 4; ++i) {
            if (i) in.Expect(',');
            rect[i] = in.Number();
            if (rect[i] < -32768 || rect[i] > 32767) in.Fail("coordinate out of range");
        }
        uint32_t style = kDefaultDialogStyle, exStyle = 0;
        std::u16string caption, face;
        bool hasCaption = false, hasFont = false;
        uint32_t points = 0, weight = 0, italic = 0, charset = 0;
        // The statements may come in any order, and a repeated one overrides the earlier. STYLE
        // replaces the default style as a whole instead of adding to it.
        while (!in.IsName("BEGIN")) {
            if (in.IsName("STYLE")) {
                in.Take();
                style = in.Expression();
            } else if (in.IsName("EXSTYLE")) {
                in.Take();
                exStyle = in.Expression();
            } else if (in.IsName("CAPTION")) {
                in.Take();
                caption = in.String();
                hasCaption = true;
            } else if (in.IsName("FONT")) {
                in.Take();
                points = uint32_t(in.Number());
                in.Expect(',');
                face = in.String();
                in.Expect(',');
                weight = uint32_t(in.Number());
                in.Expect(',');
                italic = uint32_t(in.Number());
                in.Expect(',');
                charset = uint32_t(in.Number());
                hasFont = true;
            } else {
                in.Fail("expected STYLE, EXSTYLE, CAPTION, FONT or BEGIN");
            }
        }
        in.Take();
        // These bits are added after the loop so that a later STYLE can't drop them. The default
        // style with a caption and a font becomes 0x80C80040.
        if (hasCaption) style |= kWsCaption;
        if (hasFont) style |= kDsSetFont;

        CWriter items;
        uint32_t count = 0;
        while (!in.IsName("END")) {
            in.ExpectName("CONTROL");
            CompileControl(in, items, -32768);
            // The header's count field has 16 bits.
            if (++count > 0xFFFF) in.Fail("too many controls");
        }
        in.Take();
        if (in.Peek().kind != Token::End) in.Fail("text after the dialog's END");

        CWriter head;
        // The version 1 and the signature 0xFFFF mark the extended template; the zero after them
        // is the dialog's help id.
        head.U16(1);
        head.U16(0xFFFF);
        head.U32(0);
        head.U32(exStyle);
        head.U32(style);
        head.U16(count);
        for (int64_t v : rect) head.U16(uint32_t(v) & 0xFFFF);
        head.U16(0);  // no menu
        head.U16(0);  // the default window class
        head.Sz(caption);
        // The style bit decides, not hasFont, because a template's reader expects font fields
        // whenever the bit is set. A STYLE with DS_SETFONT but no FONT statement therefore writes
        // zeros and an empty face name.
        if (style & kDsSetFont) {
            head.U16(points);
            head.U16(weight);
            head.bytes.push_back(uint8_t(italic));
            head.bytes.push_back(uint8_t(charset));
            head.Sz(face);
        }
        // Items were written as if from offset 0: the header is padded to a DWORD first.
        if (count) head.Align();
        out = std::move(head.bytes);
        out.insert(out.end(), items.bytes.begin(), items.bytes.end());
        return true;
    } catch (const std::string& message) {
        error = message;
        return false;
    }
}

}  // namespace velmor
