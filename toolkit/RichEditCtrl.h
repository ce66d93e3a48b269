// CRichEditCtrl: the rich edit window of the text and credits editor ("RichEdit20W",
// control id 100): formatted text with undo, clipboard, character and paragraph formats
// of the selection, zoom, and its text stored in and loaded from archives as RTF.
// Embedded objects are not offered. UI thread.
#pragma once

#include <cstdint>

#include "foundation/Str.h"
#include "mixdoc/richtext/SpecRichText.h"
#include "toolkit/Win32Ctrl.h"

namespace velmor {

class CTextHost;

// What the editor shows of the format at the caret.
struct CRichCaretInfo {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool alignLeft = false;
    bool centred = false;
    bool alignRight = false;
    CStr face;
    int32_t sizePixels = 0;
    bool hasFocus = false;
    uint32_t colour = 0;
    int32_t caretLine = -1;  // -1 when unknown
};

inline constexpr int32_t kRichEditCtrlId = 100;

class CRichEditCtrl final : public CWin32Ctrl, public CSpecRichTextIo {
public:
    CRichEditCtrl();
    ~CRichEditCtrl() override;

    // The window in the parent, empty and of no size, set up for rich text with undo and
    // the notifications the editor handles; false when no window could be made.
    bool Create(WindowId parent);
    void Close();

    int32_t GetTextLength() const;       // bytes as UTF-16
    int32_t GetTextLengthChars() const;  // characters, a paragraph end one
    bool IsEmpty() const { return GetTextLengthChars() == 0; }
    void ClearText();
    // Replaces the selection, or everything when nothing is selected, undoably.
    void ReplaceSelOrAll(const char16_t* text);
    void DeleteSelection();
    // Whether start and end differ.
    bool GetSel(int32_t& start, int32_t& end) const;
    bool HasSelection() const;
    // Selects from 0 to end.
    void SetSel(int32_t end);
    bool CanPaste() const;
    bool CanUndo() const;
    void Undo();
    bool CanRedo() const;
    void Redo();
    void StopGroupTyping();
    void Cut();
    void Copy();
    void Paste();
    bool GetModify() const;
    void ClearModify();
    void SetBkColor(uint32_t colour);
    bool HasFocus() const;
    void SetFocus();

    void AlignLeft();
    void AlignCenter();
    void AlignRight();
    void SetSelBold(bool on);
    void SetSelItalic(bool on);
    void SetSelUnderline(bool on);
    void SetSelColor(uint32_t colour);
    // At most 32 characters of the face count.
    void SetSelFontFace(const char16_t* face);
    // The size in pixels of the drawing layer (96 an inch).
    void SetSelCharFormat(int32_t sizePixels);
    // "Arial" at 44 pixels for text without a format of its own.
    void SetDefaultFont();

    // The view's zoom factor; 1 when none is set. Stored sizes never change with it.
    float GetZoom() const;
    void SetZoom(float factor);
    void GetCaretInfo(CRichCaretInfo& info) const;

    // The host's or this window's rich text in or out of the archive by its mode (one
    // chunk: int32 length, RTF); false when streaming failed.
    static bool StreamArchive(CBinArchive& archive, CTextHost& host);
    bool StreamArchiveWnd(CBinArchive& archive);

    bool StoreRichText(CBinArchive& archive) override;
    bool LoadRichText(CBinArchive& archive, bool clearFirst) override;

private:
    intptr_t SendRich(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0) const;
    void SetAlignment(uint16_t alignment);
    void SetSelEffect(uint32_t mask, bool on);
};

}  // namespace velmor
