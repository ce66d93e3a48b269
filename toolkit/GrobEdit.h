// CGrobEdit: the windowless single-line text field. It draws its own caret and selection,
// filters typed characters, and tells its owner about a change once the user pauses.
#pragma once

#include <cstdint>

#include "foundation/GrowArray.h"
#include "foundation/Str.h"
#include "toolkit/Grob.h"
#include "toolkit/GrobCtrlListener.h"

namespace velmor {

class CPopupMenu;

class CGrobEdit : public CGrob {
public:
    CGrobEdit(CGrob* parent, CGrobCtrlListener* listener);

    CStr GetText() const;
    // Replaces the text, dropping characters the filter refuses; never notifies.
    void SetText(const CStr& text) override;
    // Empty allows every printable character.
    void SetFilter(const CStr& allowed) { m_allowed = allowed; }
    bool IsCharAllowed(char16_t c) const;
    // Applies at the next change of the text.
    void SetMaxLength(int32_t length) { m_maxLength = length; }
    // Inclusive character indices; a negative first is 0, a negative last the last character.
    void SetSel(int32_t last, int32_t first);
    void MarkChanged() { m_changeCountdown = m_changeDelay; }
    // True when a change notice was pending; it will not come.
    bool TakePendingChange();

    // The context menu with each entry's state, and its commands.
    void BuildContextMenu(CPopupMenu& menu) const;
    void RunCommand(int32_t command);

    bool HasSelection() const { return m_selActive != 0; }
    int32_t GetSelStart() const { return m_selStart; }
    int32_t GetSelEnd() const { return m_selEnd; }
    int32_t GetCaret() const { return m_caret; }
    int32_t GetFirstVisible() const { return m_firstVisible; }
    int32_t GetLastVisible() const { return m_lastVisible; }
    const CPointV& GetCaretPoint() const { return m_caretPoint; }
    const CRectV& GetTextRect() const { return m_textRect; }
    bool IsCaretShown() const { return m_caretShown != 0; }
    bool IsChangePending() const { return m_changeCountdown > 0; }

    void SetPlacement(const CRectV& rect) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnLButtonDown(CGrobMouseEvent& event) override;
    void OnLButtonUp(CGrobMouseEvent& event) override;
    void OnLButtonDblClk(CGrobMouseEvent& event) override;
    void OnRButtonUp(CGrobMouseEvent& event) override;
    void OnMouseMove(CGrobMouseEvent& event) override;
    void OnMouseLeave() override {}
    void OnTick(const CGrobTickInfo& tick) override;
    bool OnKeyDown(CGrobKeyEvent& event) override;
    bool OnKeyUp(CGrobKeyEvent& /*event*/) override { return true; }
    void OnSetFocus() override;
    void OnKillFocus() override;

    static constexpr int32_t kTextCursor = 11;
    static constexpr int32_t kTickMs = 50;
    static constexpr int32_t kBlinkMs = 600;
    static constexpr int32_t kKeyFloorMs = 1000;

private:
    struct EditChar {
        char16_t ch;
        int32_t start;  // pixels from the start of the text
        int32_t end;
    };

    // Drops what lies beyond the maximum length and measures every character; a change
    // by the user starts the change countdown.
    void Measure(bool userChange);
    void UpdateCaret(bool shift);
    void InsertChar(int32_t index, char16_t c);
    void DeleteRange(int32_t first, int32_t last);
    void DeleteSelection();
    void EndSelection();
    // The visible character under the client x, or -1.
    int32_t CharAtX(int32_t x) const;
    int32_t CharLeft(int32_t index) const;
    bool CharEventConsumed(char16_t c);

    CGrobCtrlListener* m_listener;
    CRectV m_textRect;
    int32_t m_caret = 0;
    int32_t m_firstVisible = 0;
    int32_t m_lastVisible = 0;
    CPointV m_caretPoint;
    CGrowArray<EditChar> m_chars{nullptr, 1};
    int32_t m_selActive = 0;
    int32_t m_mouseSelecting = 0;
    int32_t m_selStart = 0;
    int32_t m_selEnd = 0;
    int32_t m_selAnchor = 0;
    int32_t m_changeCountdown = 0;
    int32_t m_blinkCountdown = 0;
    int32_t m_caretShown = 0;
    int32_t m_changeDelay = 1500;
    int32_t m_caretActive = 0;
    CStr m_allowed;
    int32_t m_maxLength = 0x7FFFFFFF;
};

}  // namespace velmor
