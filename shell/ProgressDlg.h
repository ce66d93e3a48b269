// CProgressDlg: the modeless progress window of long operations on the UI thread: a text
// line, a bar with percentage, elapsed and remaining time and an optional Cancel button
// (template 367), or the text line alone (template 15265). Each position update pumps the
// window's own messages, which is where a press on Cancel is seen.
#pragma once

#include <cstdint>
#include <memory>

#include "analysis/StoreProgress.h"
#include "foundation/Str.h"
#include "mixdoc/MediaPacker.h"
#include "mixdoc/MergeProgress.h"
#include "toolkit/WndCore.h"

namespace velmor {

class CTransferRate;

inline constexpr int32_t kProgressTemplate = 367;
inline constexpr int32_t kProgressTextTemplate = 15265;
inline constexpr int32_t kProgressBarId = 2226;
inline constexpr int32_t kProgressTextId = 2227;
inline constexpr int32_t kProgressPercentId = 2228;
inline constexpr int32_t kProgressElapsedId = 2229;
inline constexpr int32_t kProgressRemainingId = 2232;

class CProgressDlg : public CWndCore, public CMergeProgressDlg, public CStoreProgressDlg, public CPackProgressDlg {
public:
    // textOnly: the text line alone; cancelButton: offers Cancel; delayedShow: created
    // hidden and shown, without activation, after kShowDelayTicks of its 50 ms timer.
    CProgressDlg(WindowId owner, const CStr& title, bool textOnly, bool cancelButton, bool delayedShow);
    ~CProgressDlg() override;

    static constexpr int32_t kShowDelayTicks = 15;

    void SetTitle(const CStr& title) override;
    void SetText(const CStr& text) override;
    // Empties the texts, puts the bar at 0 of 0 to 0, clears Cancel, restarts the estimate.
    void Reset() override;

    // The full variant only: the bar moves to low.
    void SetRange(int32_t low, int32_t high) override;
    // A range of 0 to high in 64-bit units (bytes), scaled down to fit the bar;
    // SetPos64 then takes positions in the same units.
    void SetRange64(int64_t high) override;
    // The full variant only: clamped to the range, pumps the window's messages, the bar
    // takes the position truncated toward zero, the percentage one decimal ("100.0%" for
    // an empty range), the times as the estimate gives them; unchanged texts are not set.
    void SetPos(float pos) override;
    void SetPos64(int64_t pos) override;
    void SetPosInt(uint32_t pos) { SetPos(float(pos)); }
    void Step() { SetPos(float(GetBarPos() + 1)); }
    // Stays true once Cancel ended the window; never in the text-only variant.
    bool IsCancelled() override { return m_cancelled && !m_textOnly; }
    // The program ended the window (closing its dialogs), not the user.
    bool IsClosing() override { return m_closing; }

    // The bar window alone; its state outlives the window, which only mirrors it.
    void SetBarRange(int32_t low, int32_t high) override;
    void SetBarPos(int32_t pos) override;
    int32_t GetBarPos() override { return m_barPos; }

    // Only this window's messages (and its controls'): others stay queued.
    void PumpOwnMessages();

    // Esc acts as the Cancel button, where there is one.
    bool OnCancel() override;
    intptr_t WindowProc(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    const CStr& GetTitle() const { return m_title; }
    const CStr& GetText() const { return m_text; }
    const CStr& GetPercentText() const { return m_percentText; }
    // How often the percentage control was set.
    int32_t GetPercentSets() const { return m_percentSets; }
    bool IsTextOnly() const { return m_textOnly; }
    bool HasCancelButton() const { return m_cancelButton; }
    bool IsShown() const { return GetWindow() && Win_IsVisible(GetWindow()); }
    int32_t GetLow() const { return m_low; }
    int32_t GetHigh() const { return m_high; }
    float GetPos() const { return m_pos; }
    // 0..100 of the position in the range, truncated; 100 for an empty range.
    int32_t GetPercent() const;

protected:
    void OnCreate() override;
    void OnEndCancel() override;
    void OnTimer() override;
    void OnDestroy() override;

private:
    void SetControlText(int32_t id, const CStr& text);
    void SetIfChanged(int32_t id, CStr& last, const CStr& text);

    CStr m_title;
    CStr m_text;
    bool m_textOnly;
    bool m_cancelButton;
    bool m_cancelled = false;
    bool m_closing = false;
    bool m_byUser = false;  // the end under way is the user's
    int32_t m_low = 0;
    int32_t m_high = 0;
    float m_pos = 0;
    int64_t m_range64 = 0;   // the 64-bit range of SetRange64; 0: positions are bar steps
    int32_t m_steps64 = 0;   // bar steps it maps onto
    int32_t m_barLow = 0;
    int32_t m_barHigh = 0;
    int32_t m_barPos = 0;
    CStr m_percentText;
    CStr m_elapsedText;
    CStr m_remainingText;
    int32_t m_percentSets = 0;
    std::unique_ptr<CTransferRate> m_rate;
    int32_t m_showCountdown = 0;
};

// Connects the dialog to the progress records of the document model (saving, loading
// and merging a mix) and of the per-media store (compacting, taking over old files),
// and of the media packer of mix archives, which then show it over the main window or
// the packer's owner (at application start).
void ProgressDlg_ConnectMergeProgress();

}  // namespace velmor
