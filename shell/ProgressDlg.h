// CProgressDlg: the modeless progress dialog of long operations: title, a text line, a
// bar with its range and position, and a Cancel button. This form keeps the dialog's
// state without a window: what its controls would show, the Cancel flag and the delayed
// show of its 50 ms timer.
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
    // Cancel; delayedShow: shown only after kShowDelayTicks of its timer.
    CProgressDlg(WindowId owner, const CStr& title, bool textOnly, bool cancelButton, bool delayedShow);
    ~CProgressDlg() override = default;

    void SetTitle(const CStr& title) { m_title = title; }
    void SetText(const CStr& text) override { m_text = text; }
    static constexpr int32_t kShowDelayTicks = 15;

    // Clears the texts, the bar (range 0 to 0) and the Cancel flag.
    void Reset();

    // The full variant only: the bar moves to low.
    void SetRange(int32_t low, int32_t high) override;
    // The full variant only: clamped to the range; the bar takes the position truncated
    // toward zero, the percentage one decimal ("100.0%" for an empty range).
    void SetPos(float pos) override;
    void SetPos64(int64_t pos) { SetPos(float(pos)); }
    void SetPosInt(uint32_t pos) { SetPos(float(pos)); }
    void Step() { SetPos(float(m_barPos + 1)); }
    // Stays true once Cancel ended the window; never in the text-only variant.
    bool IsCancelled() override { return m_cancelled && !m_textOnly; }

    // Cancel (button or Esc) ends the window; without the button there is nothing to press.
    void OnCancel() { m_cancelled = m_cancelButton; }
    // The program closes the dialog (at exit), not the user.
    void OnClose() { m_closing = true; }
    bool IsClosing() override { return m_closing; }
    // The window's 50 ms timer: counts the delayed show down.
    void OnTimer();
    bool IsShown() const { return m_shown; }
    const CStr& GetPercentText() const { return m_percentText; }
    // How often the percentage control was set: an unchanged text is not set again.
    int32_t GetPercentSets() const { return m_percentSets; }

    // The bar window alone: range and position as its messages set them (the position
    // kept within the range, as the bar keeps it).
    void SetBarRange(int32_t low, int32_t high) override;
    void SetBarPos(int32_t pos) override;
    int32_t GetBarPos() override { return m_barPos; }

    WindowId GetOwner() const { return m_owner; }
    const CStr& GetTitle() const { return m_title; }
    const CStr& GetText() const { return m_text; }
    bool IsTextOnly() const { return m_textOnly; }
    bool HasCancelButton() const { return m_cancelButton; }
    int32_t GetLow() const { return m_low; }
    int32_t GetHigh() const { return m_high; }
    // 0..100 of the position in the range, truncated; 100 for an empty range.
    int32_t GetPercent() const;
    float GetPos() const { return m_pos; }

private:
    WindowId m_owner;
    CStr m_title;
    CStr m_text;
    bool m_textOnly;
    bool m_cancelButton;
    int32_t m_low = 0;
    int32_t m_high = 0;
    float m_pos = 0;
    int32_t m_barLow = 0;
    int32_t m_barHigh = 0;
    int32_t m_barPos = 0;
    CStr m_percentText;
    int32_t m_percentSets = 0;
    int32_t m_showCountdown = 0;
    bool m_shown = true;
    bool m_cancelled = false;
    bool m_closing = false;
};

// Connects the dialog to the progress records of the document model (saving, loading
// and merging a mix) and of the per-media store (compacting, taking over old files),
// which then show it over the main window (at application start).
void ProgressDlg_ConnectMergeProgress();

}  // namespace velmor
