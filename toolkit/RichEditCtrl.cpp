/*
 * Drives a rich edit window by messages: queries, edits and formats all go through one send helper
 * that yields 0 while there is no window, so calls before Create or after Close do nothing and
 * queries report false or zero. Format setters fill a structure whose mask names the attributes to
 * change and leave the others alone. Sizes are pixels outside and twips inside. Archive streaming
 * is left to shared functions that get a lambda for sending messages, so the same code serves a
 * window and a windowless text host.
 */
#include "toolkit/RichEditCtrl.h"

#include <algorithm>
#include <cmath>

#include "platform/richtext/RichEditMessages.h"
#include "platform/window/WinControls.h"
#include "platform/window/WinStyle.h"
#include "toolkit/richtext/RichEditLib.h"
#include "toolkit/richtext/RichTextArchive.h"
#include "toolkit/richtext/TextHost.h"

namespace velmor {
namespace {

constexpr uint32_t kWsHScroll = 0x00100000u;
constexpr uint32_t kEsDisableNoScroll = 0x2000;
constexpr int32_t kDefaultFontPixels = 44;
constexpr char16_t kDefaultFace[] = u"Arial";

// At 96 pixels an inch a pixel is 15 twips, so 44 pixels become 660.
int32_t PixelsToTwips(int32_t pixels) { return pixels * kRichTwipsPerPixel; }
// Rounded to the nearest pixel, not cut: 100 twips are 6.67 pixels and give 7.
int32_t TwipsToPixels(int32_t twips) { return int32_t(std::lround(double(twips) / kRichTwipsPerPixel)); }

void CopyFace(const char16_t* face, RichCharFormat& format)
{
    // Stops one short of the array so the terminator always fits; a longer name is cut, and a null
    // one gives an empty name.
    int n = 0;
    for (; face && face[n] && n < kRichFaceSize - 1; ++n) format.face[n] = face[n];
    format.face[n] = 0;
}

}  // namespace

CRichEditCtrl::CRichEditCtrl() { RichEdit_LoadLibrary(); }

CRichEditCtrl::~CRichEditCtrl()
{
    // The window goes first, since it needs the library for as long as it exists.
    Close();
    RichEdit_FreeLibrary();
}

bool CRichEditCtrl::Create(WindowId parent)
{
    // A window that already exists is kept, and only the settings below are sent again.
    if (!GetWindow()) {
        WinControlParams params;
        params.className = "RichEdit20W";
        params.style = kWsChild | kWsVisible | kWsVScroll | kWsHScroll | kEsDisableNoScroll | kEsWantReturn |
                       kEsAutoHScroll | kEsAutoVScroll | kEsMultiLine;
        params.parent = parent;
        params.controlId = kRichEditCtrlId;
        if (!Win_CreateControl(params)) return false;
        if (!Attach(parent, kRichEditCtrlId)) return false;
    }
    // The largest possible value, in place of the control's own default limit on typed text.
    SendRich(kEmLimitText, uintptr_t(-1));
    // Adds the one option to those already set; it keeps the selection visible while the focus is
    // elsewhere.
    SendRich(kEmSetOptions, kEcoopOr, kEcoNoHideSel);
    // Rich edit accepts a new text mode only while it holds no text, so this has to come before
    // anything is loaded.
    SendRich(kEmSetTextMode, kTmRichText | kTmMultiLevelUndo | kTmMultiCodePage);
    SendRich(kEmSetUndoLimit, 100);
    // A rich edit control sends none of these notifications unless its event mask asks for them.
    SendRich(kEmSetEventMask, 0,
             kEnmChange | kEnmUpdate | kEnmScroll | kEnmDragDropDone | kEnmKeyEvents | kEnmMouseEvents);
    return true;
}

void CRichEditCtrl::Close()
{
    if (GetWindow()) Win_Destroy(GetWindow());
    Attach(0, 0);
}

intptr_t CRichEditCtrl::SendRich(uint32_t message, uintptr_t wParam, intptr_t lParam) const
{
    return GetWindow() ? Send(message, wParam, lParam) : 0;
}

int32_t CRichEditCtrl::GetTextLength() const
{
    // For "abc" this gives 6, where GetTextLengthChars gives 3.
    RichTextLength request{kGtlNumBytes, kCodePageUtf16};
    return int32_t(SendRich(kEmGetTextLengthEx, reinterpret_cast<uintptr_t>(&request)));
}

int32_t CRichEditCtrl::GetTextLengthChars() const
{
    RichTextLength request{kGtlDefault, kCodePageUtf16};
    return int32_t(SendRich(kEmGetTextLengthEx, reinterpret_cast<uintptr_t>(&request)));
}

void CRichEditCtrl::ClearText()
{
    // Setting text normally empties the undo list; the keep-undo flag lets the user take the
    // clearing back. Without the selection flag the whole text is replaced.
    RichSetText request{kStKeepUndo, kCodePageUtf16};
    SendRich(kEmSetTextEx, reinterpret_cast<uintptr_t>(&request), reinterpret_cast<intptr_t>(u""));
}

void CRichEditCtrl::ReplaceSelOrAll(const char16_t* text)
{
    // With only a caret, everything is selected first (0 to -1), so the one replace-selection
    // request below serves both cases.
    if (!HasSelection()) SendRich(kEmSetSel, 0, -1);
    RichSetText request{kStKeepUndo | kStSelection, kCodePageUtf16};
    SendRich(kEmSetTextEx, reinterpret_cast<uintptr_t>(&request), reinterpret_cast<intptr_t>(text ? text : u""));
}

// The 1 makes the deletion undoable.
void CRichEditCtrl::DeleteSelection() { SendRich(kEmReplaceSel, 1, reinterpret_cast<intptr_t>(u"")); }

bool CRichEditCtrl::GetSel(int32_t& start, int32_t& end) const
{
    RichRange range;
    SendRich(kEmExGetSel, 0, reinterpret_cast<intptr_t>(&range));
    start = range.min;
    end = range.max;
    // A bare caret has equal ends, such as 5 and 5, and so counts as no selection.
    return start != end;
}

bool CRichEditCtrl::HasSelection() const
{
    int32_t start = 0, end = 0;
    return GetSel(start, end);
}

// An end of -1 selects the whole text.
void CRichEditCtrl::SetSel(int32_t end) { SendRich(kEmSetSel, 0, end); }
bool CRichEditCtrl::CanPaste() const { return SendRich(kEmCanPaste) != 0; }
bool CRichEditCtrl::CanUndo() const { return SendRich(kEmCanUndo) != 0; }
void CRichEditCtrl::Undo() { SendRich(kEmUndo); }
bool CRichEditCtrl::CanRedo() const { return SendRich(kEmCanRedo) != 0; }
void CRichEditCtrl::Redo() { SendRich(kEmRedo); }
void CRichEditCtrl::StopGroupTyping() { SendRich(kEmStopGroupTyping); }
void CRichEditCtrl::Cut() { SendRich(kMsgCut); }
void CRichEditCtrl::Copy() { SendRich(kMsgCopy); }
void CRichEditCtrl::Paste() { SendRich(kMsgPaste); }
bool CRichEditCtrl::GetModify() const { return SendRich(kEmGetModify) != 0; }
void CRichEditCtrl::ClearModify() { SendRich(kEmSetModify, 0); }
// The 0 tells the control to use the given colour and not the system's window background.
void CRichEditCtrl::SetBkColor(uint32_t colour) { SendRich(kEmSetBkgndColor, 0, intptr_t(colour)); }
bool CRichEditCtrl::HasFocus() const { return GetWindow() && Win_GetFocus() == GetWindow(); }
void CRichEditCtrl::SetFocus() { CWin32Ctrl::SetFocus(); }

void CRichEditCtrl::SetAlignment(uint16_t alignment)
{
    RichParaFormat format;
    // Only the alignment is masked in, so indents, spacing and tabs of the selected paragraphs
    // stay as they are.
    format.mask = kPfmAlignment;
    format.alignment = alignment;
    SendRich(kEmSetParaFormat, 0, reinterpret_cast<intptr_t>(&format));
}

void CRichEditCtrl::AlignLeft() { SetAlignment(kPfaLeft); }
void CRichEditCtrl::AlignCenter() { SetAlignment(kPfaCenter); }
void CRichEditCtrl::AlignRight() { SetAlignment(kPfaRight); }

void CRichEditCtrl::SetSelEffect(uint32_t mask, bool on)
{
    RichCharFormat format;
    format.mask = mask;
    // This works because each effect bit has the same value as its mask bit: bold on sends the bit
    // in both fields, bold off sends it in the mask alone. With nothing selected the format
    // applies at the insertion point, to text typed next.
    format.effects = on ? mask : 0;
    SendRich(kEmSetCharFormat, kScfSelection, reinterpret_cast<intptr_t>(&format));
}

void CRichEditCtrl::SetSelBold(bool on) { SetSelEffect(kCfmBold, on); }
void CRichEditCtrl::SetSelItalic(bool on) { SetSelEffect(kCfmItalic, on); }
void CRichEditCtrl::SetSelUnderline(bool on) { SetSelEffect(kCfmUnderline, on); }

void CRichEditCtrl::SetSelColor(uint32_t colour)
{
    RichCharFormat format;
    format.mask = kCfmColor;
    format.effects = 0;  // the automatic colour off
    // The top byte is dropped: 0xFF112233 is sent as 0x112233.
    format.colour = colour & 0xFFFFFF;
    SendRich(kEmSetCharFormat, kScfSelection, reinterpret_cast<intptr_t>(&format));
}

void CRichEditCtrl::SetSelFontFace(const char16_t* face)
{
    RichCharFormat format;
    format.mask = kCfmFace;
    CopyFace(face, format);
    SendRich(kEmSetCharFormat, kScfSelection, reinterpret_cast<intptr_t>(&format));
}

void CRichEditCtrl::SetSelCharFormat(int32_t sizePixels)
{
    RichCharFormat format;
    format.mask = kCfmSize;
    format.height = PixelsToTwips(sizePixels);
    SendRich(kEmSetCharFormat, kScfSelection, reinterpret_cast<intptr_t>(&format));
}

void CRichEditCtrl::SetDefaultFont()
{
    RichCharFormat format;
    format.mask = kCfmFace | kCfmSize;
    CopyFace(kDefaultFace, format);
    format.height = PixelsToTwips(kDefaultFontPixels);
    // Changes the control's default format, not the selection's.
    SendRich(kEmSetCharFormat, kScfDefault, reinterpret_cast<intptr_t>(&format));
}

float CRichEditCtrl::GetZoom() const
{
    // No window, a refused message and a zero denominator, which is how the control reports that
    // no zoom is set, all end in a factor of 1.
    int32_t numerator = 0, denominator = 0;
    if (!SendRich(kEmGetZoom, reinterpret_cast<uintptr_t>(&numerator), reinterpret_cast<intptr_t>(&denominator)) ||
        denominator == 0)
        return 1.0f;
    return float(numerator) / float(denominator);
}

// The factor is sent as a fraction over 64 and cut to a whole numerator: 1.5 becomes 96/64
// exactly, while 1.3 becomes 83/64, so GetZoom then returns about 1.297.
void CRichEditCtrl::SetZoom(float factor) { SendRich(kEmSetZoom, uintptr_t(int32_t(factor * 64)), 64); }

void CRichEditCtrl::GetCaretInfo(CRichCaretInfo& info) const
{
    RichCharFormat format;
    SendRich(kEmGetCharFormat, kScfSelection, reinterpret_cast<intptr_t>(&format));
    info.bold = format.effects & kCfeBold;
    info.italic = format.effects & kCfeItalic;
    info.underline = format.effects & kCfeUnderline;
    info.face = CStr(format.face);
    info.sizePixels = TwipsToPixels(format.height);
    info.colour = format.colour;
    RichParaFormat para;
    SendRich(kEmGetParaFormat, 0, reinterpret_cast<intptr_t>(&para));
    info.alignLeft = para.alignment == kPfaLeft;
    info.centred = para.alignment == kPfaCenter;
    info.alignRight = para.alignment == kPfaRight;
    info.hasFocus = HasFocus();
    // The line is asked for only while the control has the focus; otherwise it stays at the
    // unknown value.
    info.caretLine = -1;
    if (!info.hasFocus) return;
    // The line the caret is on, as the window lays its text out.
    info.caretLine = int32_t(SendRich(kEmLineFromChar, uintptr_t(-1)));
}

bool CRichEditCtrl::StreamArchive(CBinArchive& archive, CTextHost& host)
{
    // The host has no window here, so its messages go straight to TxSendMessage; the lambda
    // borrows the host for the length of the call.
    return RichText_StreamArchive(archive, [&host](uint32_t m, uintptr_t w, intptr_t l) { return host.TxSendMessage(m, w, l); });
}

bool CRichEditCtrl::StreamArchiveWnd(CBinArchive& archive)
{
    return RichText_StreamArchive(archive, [this](uint32_t m, uintptr_t w, intptr_t l) { return SendRich(m, w, l); });
}

bool CRichEditCtrl::StoreRichText(CBinArchive& archive) { return StreamArchiveWnd(archive); }

bool CRichEditCtrl::LoadRichText(CBinArchive& archive, bool clearFirst)
{
    // Without clearing, loading is the same call as storing: the archive's mode sets the
    // direction.
    if (!clearFirst) return StreamArchiveWnd(archive);
    // The clearing is passed in as a callback, so RichText_LoadChecked, not this method, decides
    // when the present text goes.
    return RichText_LoadChecked(archive, [this](uint32_t m, uintptr_t w, intptr_t l) { return SendRich(m, w, l); },
                                [this] { ReplaceSelOrAll(u""); });
}

}  // namespace velmor
