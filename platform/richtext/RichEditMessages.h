// The messages of the rich edit window and of the windowless text services, with the
// system's numbers, and the records they carry. The records are this process's own
// (they never leave it); their fields mean what the system's do.
#pragma once

#include <cstdint>

namespace velmor {

// ---- messages ----
inline constexpr uint32_t kEmGetSelRich = 0x00B0;      // as the edit control's
inline constexpr uint32_t kEmGetModify = 0x00B8;
inline constexpr uint32_t kEmSetModify = 0x00B9;       // wParam: the flag
inline constexpr uint32_t kEmCanUndo = 0x00C6;
inline constexpr uint32_t kEmUndo = 0x00C7;
inline constexpr uint32_t kEmLineFromChar = 0x00C9;    // wParam: position (-1: the caret's); returns the line
inline constexpr uint32_t kEmPosFromChar = 0x00D6;     // wParam: RichPoint* out; lParam: position
inline constexpr uint32_t kEmCharFromPos = 0x00D7;     // lParam: const RichPoint* (client); returns the position
inline constexpr uint32_t kMsgCut = 0x0300;
inline constexpr uint32_t kMsgCopy = 0x0301;
inline constexpr uint32_t kMsgPaste = 0x0302;
inline constexpr uint32_t kEmCanPaste = 0x0432;        // wParam: clipboard format, 0 for any
inline constexpr uint32_t kEmExGetSel = 0x0434;        // lParam: RichRange* out
inline constexpr uint32_t kEmExLimitText = 0x0435;     // lParam: the most characters; 0 for the default
inline constexpr uint32_t kEmExSetSel = 0x0437;        // lParam: const RichRange*; returns the end
inline constexpr uint32_t kEmGetCharFormat = 0x043A;   // wParam: kScf*; lParam: RichCharFormat* (mask out)
inline constexpr uint32_t kEmGetEventMask = 0x043B;
inline constexpr uint32_t kEmGetOleInterface = 0x043C;  // not offered: returns 0
inline constexpr uint32_t kEmGetParaFormat = 0x043D;   // lParam: RichParaFormat*
inline constexpr uint32_t kEmSetBkgndColor = 0x0443;   // wParam: use the system colour; lParam: colour
inline constexpr uint32_t kEmSetCharFormat = 0x0444;   // wParam: kScf*; lParam: const RichCharFormat*
inline constexpr uint32_t kEmSetEventMask = 0x0445;    // lParam: kEnm* bits; returns the previous mask
inline constexpr uint32_t kEmSetOleCallback = 0x0446;  // not offered: returns 0
inline constexpr uint32_t kEmSetParaFormat = 0x0447;   // lParam: const RichParaFormat*
inline constexpr uint32_t kEmStreamIn = 0x0449;        // wParam: kSf*; lParam: RichEditStream*
inline constexpr uint32_t kEmStreamOut = 0x044A;       // wParam: kSf*; lParam: RichEditStream*
inline constexpr uint32_t kEmSetOptions = 0x044D;      // wParam: kEcoop*; lParam: kEco*
inline constexpr uint32_t kEmSetUndoLimit = 0x0452;    // wParam: steps
inline constexpr uint32_t kEmRedo = 0x0454;
inline constexpr uint32_t kEmCanRedo = 0x0455;
inline constexpr uint32_t kEmStopGroupTyping = 0x0458;
inline constexpr uint32_t kEmSetTextMode = 0x0459;     // wParam: kTm* bits
inline constexpr uint32_t kEmGetTextLengthEx = 0x045F;  // wParam: const RichTextLength*
inline constexpr uint32_t kEmSetTextEx = 0x0461;       // wParam: const RichSetText*; lParam: const char16_t*
inline constexpr uint32_t kEmGetScrollPos = 0x04DD;    // lParam: RichPoint* out
inline constexpr uint32_t kEmSetScrollPos = 0x04DE;    // lParam: const RichPoint*; held within 0 .. the document's size
inline constexpr uint32_t kEmGetZoom = 0x04E0;         // wParam, lParam: int32_t* numerator, denominator
inline constexpr uint32_t kEmSetZoom = 0x04E1;         // wParam numerator, lParam denominator (0, 0: off)

// ---- records ----
struct RichRange {
    int32_t min = 0;
    int32_t max = 0;  // -1 with min 0: everything
};

struct RichPoint {
    int32_t x = 0;
    int32_t y = 0;
};

inline constexpr uint32_t kCfmBold = 0x00000001;
inline constexpr uint32_t kCfmItalic = 0x00000002;
inline constexpr uint32_t kCfmUnderline = 0x00000004;
inline constexpr uint32_t kCfmFace = 0x20000000;
inline constexpr uint32_t kCfmColor = 0x40000000;
inline constexpr uint32_t kCfmSize = 0x80000000;
inline constexpr uint32_t kCfeBold = 0x00000001;
inline constexpr uint32_t kCfeItalic = 0x00000002;
inline constexpr uint32_t kCfeUnderline = 0x00000004;
inline constexpr uint32_t kCfeAutoColor = 0x40000000;
inline constexpr int kRichFaceSize = 32;  // units of a face name, its terminator included

struct RichCharFormat {
    uint32_t mask = 0;     // kCfm*: the fields that are set (on reading: equal over the selection)
    uint32_t effects = 0;  // kCfe*
    int32_t height = 0;    // twips
    uint32_t colour = 0;   // 0x00BBGGRR
    char16_t face[kRichFaceSize] = {};
};

inline constexpr uintptr_t kScfDefault = 0x0000;
inline constexpr uintptr_t kScfSelection = 0x0001;
inline constexpr uintptr_t kScfAll = 0x0004;

inline constexpr uint32_t kPfmAlignment = 0x00000008;
inline constexpr uint16_t kPfaLeft = 1;
inline constexpr uint16_t kPfaRight = 2;
inline constexpr uint16_t kPfaCenter = 3;

struct RichParaFormat {
    uint32_t mask = 0;  // kPfm*: on reading, equal over the selection's paragraphs
    uint16_t alignment = kPfaLeft;
};

// The stream callback: fills (stream in) or takes (stream out) up to size bytes and says
// how many in transferred; nonzero ends the streaming as a failure.
using RichStreamCallback = uint32_t (*)(uintptr_t cookie, uint8_t* buffer, int32_t size, int32_t* transferred);
inline constexpr uintptr_t kSfText = 0x0001;
inline constexpr uintptr_t kSfRtf = 0x0002;

struct RichEditStream {
    uintptr_t cookie = 0;
    uint32_t error = 0;  // the callback's failure, or kRichStreamBadData for text that is not RTF
    RichStreamCallback callback = nullptr;
};
inline constexpr uint32_t kRichStreamBadData = 0x8000FFFFu;

inline constexpr uint32_t kGtlDefault = 0;
inline constexpr uint32_t kGtlUseCrLf = 1;
inline constexpr uint32_t kGtlNumChars = 8;
inline constexpr uint32_t kGtlNumBytes = 16;
inline constexpr uint32_t kCodePageUtf16 = 1200;

struct RichTextLength {
    uint32_t flags = kGtlDefault;
    uint32_t codePage = kCodePageUtf16;
};

inline constexpr uint32_t kStDefault = 0;
inline constexpr uint32_t kStKeepUndo = 1;
inline constexpr uint32_t kStSelection = 2;

struct RichSetText {
    uint32_t flags = kStDefault;
    uint32_t codePage = kCodePageUtf16;
};

// EM_SETOPTIONS
inline constexpr uintptr_t kEcoopSet = 1;
inline constexpr uintptr_t kEcoopOr = 2;
inline constexpr intptr_t kEcoNoHideSel = 0x00000100;
// EM_SETTEXTMODE
inline constexpr uintptr_t kTmRichText = 2;
inline constexpr uintptr_t kTmMultiLevelUndo = 8;
inline constexpr uintptr_t kTmMultiCodePage = 32;

// Event mask bits and the notifications they ask for.
inline constexpr intptr_t kEnmChange = 0x00000001;
inline constexpr intptr_t kEnmUpdate = 0x00000002;
inline constexpr intptr_t kEnmScroll = 0x00000004;
inline constexpr intptr_t kEnmDragDropDone = 0x00000010;
inline constexpr intptr_t kEnmKeyEvents = 0x00010000;
inline constexpr intptr_t kEnmMouseEvents = 0x00020000;
inline constexpr uint32_t kEnHScroll = 0x0601;        // kMsgCommand codes
inline constexpr uint32_t kEnVScroll = 0x0602;
inline constexpr uint32_t kEnMsgFilter = 0x0700;      // kMsgNotify codes
inline constexpr uint32_t kEnDragDropDone = 0x070C;

// The header of every kMsgNotify record (lParam).
struct RichNotifyHeader {
    uintptr_t from = 0;  // the control's window
    uintptr_t id = 0;    // its control id
    uint32_t code = 0;
};

// kEnMsgFilter: a key or mouse message on its way to the control; the parent returns
// nonzero to keep it from the control.
struct RichMsgFilter {
    RichNotifyHeader header;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

// Property bits of the windowless text services.
inline constexpr uint32_t kTxtBitRichText = 0x1;
inline constexpr uint32_t kTxtBitMultiLine = 0x2;
inline constexpr uint32_t kTxtBitReadOnly = 0x4;
inline constexpr uint32_t kTxtBitAllowBeep = 0x800;
inline constexpr uint32_t kTxtBitWordWrap = 0x1000;

// Twips of one pixel at the drawing layer's 96 pixels an inch.
inline constexpr int32_t kRichLogPixelsY = 96;
inline constexpr int32_t kRichTwipsPerPixel = 1440 / kRichLogPixelsY;

}  // namespace velmor
