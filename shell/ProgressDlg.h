// CProgressDlg: the modeless progress dialog of long operations: title, a text line, a
// bar with its range and position, and a Cancel button. This form keeps the dialog's
// state without a window; the window comes with the main frame.
#pragma once

#include <cstdint>

#include "analysis/StoreProgress.h"
#include "foundation/Str.h"
#include "mixdoc/MergeProgress.h"
#include "platform/post/WindowPost.h"

namespace velmor {

class CProgressDlg : public CMergeProgressDlg, public CStoreProgressDlg {
public:
    // textOnly: a caption and a status line instead of the bar; cancelButton: offers
    // Cancel. The last flag concerns only the window.
    CProgressDlg(WindowId owner, const CStr& title, bool textOnly, bool cancelButton, bool flag);
    ~CProgressDlg() override = default;

    void SetTitle(const CStr& title) { m_title = title; }
    void SetText(const CStr& text) override { m_text = text; }
    // Clears the texts and the bar.
    void Reset();

    void SetRange(int32_t low, int32_t high) override;
    // Clamped to the range; the bar and its percentage follow.
    void SetPos(float pos) override;
    void SetPos64(int64_t pos);
    bool IsCancelled() override { return m_cancelled && !m_closing; }

    // What the Cancel button and the window's close box do; without the button there
    // is nothing to press.
    void OnCancel() { m_cancelled = m_cancelButton; }
    void OnClose() { m_closing = true; }
    bool IsClosing() override { return m_closing; }

    // The bar window alone: range and position as its messages set them (the position
    // kept within the range, as the bar keeps it).
    void SetBarRange(int32_t low, int32_t high) override;
    void SetBarPos(int32_t pos) override;
    int32_t GetBarPos() override { return m_pos; }

    WindowId GetOwner() const { return m_owner; }
    const CStr& GetTitle() const { return m_title; }
    const CStr& GetText() const { return m_text; }
    bool IsTextOnly() const { return m_textOnly; }
    bool HasCancelButton() const { return m_cancelButton; }
    int32_t GetLow() const { return m_low; }
    int32_t GetHigh() const { return m_high; }
    // 0..100 of the bar's range; 0 for an empty range.
    int32_t GetPercent() const;

private:
    WindowId m_owner;
    CStr m_title;
    CStr m_text;
    bool m_textOnly;
    bool m_cancelButton;
    int32_t m_low = 0;
    int32_t m_high = 100;
    int32_t m_pos = 0;
    bool m_cancelled = false;
    bool m_closing = false;
};

// Connects the dialog to the progress records of the document model (saving, loading
// and merging a mix) and of the per-media store (compacting, taking over old files),
// which then show it over the main window (at application start).
void ProgressDlg_ConnectMergeProgress();

}  // namespace velmor
