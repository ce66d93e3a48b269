/*
 * Shows the progress of work that itself occupies the UI thread. The caller sets a range and then
 * reports positions; each SetPos clamps the position, dispatches the window's waiting messages,
 * then updates bar, percentage and times. A cancel only sets a flag, so the caller has to ask
 * IsCancelled between its steps. Range, position and texts live in members, which lets calls go on
 * after the window has closed. The makers below hand the dialog to other modules as their own
 * interface types.
 */
#include "shell/ProgressDlg.h"

#include <algorithm>
#include <cmath>

#include "foundation/TransferRate.h"
#include "platform/window/WinControls.h"
#include "platform/window/WinKeys.h"
#include "platform/window/WinMessages.h"

namespace velmor {
namespace {

CMergeProgressDlg* MakeMergeProgressDlg(const CStr& title)
{
    return new CProgressDlg(Post_GetMainWindow(), title, false, true, false);
}

// The store's work at start and exit cannot be cancelled; deleting cache files can.
CStoreProgressDlg* MakeStoreProgressDlg(const CStr& title, bool cancelButton)
{
    return new CProgressDlg(Post_GetMainWindow(), title, false, cancelButton, false);
}

CPackProgressDlg* MakePackProgressDlg(WindowId owner)
{
    return new CProgressDlg(owner, CStr(), false, true, false);
}

}  // namespace

CProgressDlg::CProgressDlg(WindowId owner, const CStr& title, bool textOnly, bool cancelButton, bool delayedShow)
    : CWndCore(owner, 0, textOnly ? kProgressTextTemplate : kProgressTemplate, CPointV(0, 0), 0, 0),
      m_title(title), m_textOnly(textOnly), m_cancelButton(cancelButton && !textOnly)
{
    if (!m_textOnly) m_rate = std::make_unique<CTransferRate>();
    // No window exists yet, so this only sets the members; OnCreate fills the controls.
    Reset();
    if (delayedShow) {
        // Must precede Create, which would otherwise show the window at once. The countdown of 15
        // ticks at 50 ms gives about 750 ms.
        SetCreateHidden(true);
        m_showCountdown = kShowDelayTicks;
    }
    if (Create(false)) {
        SetTitle(title);
        PumpOwnMessages();
    }
}

CProgressDlg::~CProgressDlg()
{
    // Ended here, while this object's handlers can still run.
    m_closing = true;
    EndWindow(0);
}

void CProgressDlg::OnCreate()
{
    SetControlText(kProgressTextId, CStr());
    if (m_textOnly) return;
    m_percentText = CStr(u"0.0%");
    ++m_percentSets;
    SetControlText(kProgressPercentId, m_percentText);
    SetBarRange(0, 0);
    SetBarPos(0);
    m_elapsedText = m_remainingText = CStr(u"00:00:00");
    SetControlText(kProgressElapsedId, m_elapsedText);
    SetControlText(kProgressRemainingId, m_remainingText);
    if (!m_cancelButton) Win_Show(Win_GetDlgItem(GetWindow(), int32_t(kIdCmdCancel)), false);
}

void CProgressDlg::OnEndCancel()
{
    m_cancelled = true;
    // OnCancel and WindowProc set m_byUser before the window ends, so an end without it is taken
    // as the program's. m_cancelled is set in both cases.
    if (!m_byUser) m_closing = true;
}

void CProgressDlg::OnDestroy() { m_showCountdown = 0; }

void CProgressDlg::OnTimer()
{
    // The countdown reaches zero once and then stays there, so the window is shown a single time.
    if (m_showCountdown > 0 && --m_showCountdown == 0) ShowNoMove(false);
}

bool CProgressDlg::OnCancel()
{
    if (!m_cancelButton) return false;  // nothing to cancel: Esc does nothing
    m_byUser = true;
    return true;
}

intptr_t CProgressDlg::WindowProc(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    const bool cancel = message == kMsgCommand && Msg_HighWord(wParam) == 0 && Msg_LowWord(wParam) == kIdCmdCancel;
    if (cancel || message == kMsgClose) {
        // Swallowing the message keeps a window without Cancel open.
        if (!m_cancelButton) return 0;
        m_byUser = true;
    }
    return CWndCore::WindowProc(window, message, wParam, lParam);
}

void CProgressDlg::PumpOwnMessages()
{
    PostedMessage message;
    // The loop stops when a handler has ended the window, and after 10000 messages, so that a
    // steady flow of them cannot hold up the caller's work for good.
    for (int guard = 0; guard < 10000 && GetWindow() && WinMsg_PeekFor(GetWindow(), message, true); ++guard) {
        // Esc is caught before dispatch, whichever control it was meant for, and is dropped even
        // when there is no Cancel button.
        if (message.message == kMsgKeyDown && message.wParam == kVkEscape) {
            if (OnCancel()) Close(0);
            continue;
        }
        WinMsg_Dispatch(message);
    }
}

void CProgressDlg::SetControlText(int32_t id, const CStr& text)
{
    if (!GetWindow()) return;
    Win_SendMessage(Win_GetDlgItem(GetWindow(), id), kMsgSetText, 0, reinterpret_cast<intptr_t>(text.GetString()));
}

void CProgressDlg::SetIfChanged(int32_t id, CStr& last, const CStr& text)
{
    if (text == last) return;
    last = text;
    SetControlText(id, text);
}

void CProgressDlg::SetTitle(const CStr& title)
{
    m_title = title;
    if (GetWindow()) SetCaption(title.ToUtf8().c_str());
}

void CProgressDlg::SetText(const CStr& text)
{
    m_text = text;
    SetControlText(kProgressTextId, text);
}

void CProgressDlg::Reset()
{
    m_text.Empty();
    SetControlText(kProgressTextId, m_text);
    m_percentText.Empty();
    SetControlText(kProgressPercentId, m_percentText);
    if (!m_textOnly) {
        SetBarRange(0, 0);
        SetBarPos(0);
        m_elapsedText.Empty();
        m_remainingText.Empty();
        SetControlText(kProgressElapsedId, m_elapsedText);
        SetControlText(kProgressRemainingId, m_remainingText);
    }
    m_cancelled = false;
    m_low = m_high = 0;
    m_pos = 0;
    m_range64 = 0;
    if (m_rate) m_rate->Reset();
}

void CProgressDlg::SetRange(int32_t low, int32_t high)
{
    if (m_textOnly) return;
    SetBarRange(low, high);
    SetBarPos(low);
    m_low = low;
    m_high = high;
    m_range64 = 0;
}

void CProgressDlg::SetRange64(int64_t high)
{
    // The position is kept as a float: at most 2^24 steps stay exact.
    constexpr int64_t kMaxSteps = int64_t(1) << 24;
    high = std::max<int64_t>(high, 0);
    const int32_t steps = int32_t(std::min(high, kMaxSteps));
    SetRange(0, steps);
    // Set after SetRange, which resets m_range64 to 0.
    m_range64 = high;
    m_steps64 = steps;
}

void CProgressDlg::SetPos64(int64_t pos)
{
    // Without a 64-bit range the value already counts bar steps.
    if (m_range64 <= 0) {
        SetPos(float(pos));
        return;
    }
    // Computed in double, so the product cannot overflow an integer. For a range of 2^26 bytes
    // there are 2^24 steps, and position 2^25 lands on step 2^23, the middle.
    SetPos(float(double(pos) * m_steps64 / double(m_range64)));
}

void CProgressDlg::SetBarRange(int32_t low, int32_t high)
{
    m_barLow = low;
    // A reversed range collapses onto its low end: 10 to 5 becomes 10 to 10. std::clamp on the
    // next line needs its bounds in order.
    m_barHigh = std::max(low, high);
    m_barPos = std::clamp(m_barPos, m_barLow, m_barHigh);
    if (GetWindow())
        Win_SendMessage(Win_GetDlgItem(GetWindow(), kProgressBarId), kPbmSetRange32, uintptr_t(uint32_t(low)), high);
}

void CProgressDlg::SetBarPos(int32_t pos)
{
    m_barPos = std::clamp(pos, m_barLow, m_barHigh);
    if (GetWindow())
        Win_SendMessage(Win_GetDlgItem(GetWindow(), kProgressBarId), kPbmSetPos, uintptr_t(uint32_t(m_barPos)), 0);
}

void CProgressDlg::SetPos(float pos)
{
    // The text-only variant has no m_rate, which is used further down without a check.
    if (m_textOnly || std::isnan(pos)) return;
    // A reversed range clamps to its low end, as an empty one.
    m_pos = std::max(float(m_low), std::min(pos, float(std::max(m_low, m_high))));
    // A press on Cancel may end the window here; the calls below check for a window before sending
    // to its controls.
    PumpOwnMessages();
    SetBarPos(int32_t(std::trunc(m_pos)));
    // Position 50 in a range of 0 to 200 gives 25.0; an empty range counts as done and avoids
    // dividing by zero.
    const double percent = m_high > m_low ? (double(m_pos) - m_low) / (double(m_high) - m_low) * 100.0 : 100.0;
    CStr text;
    text.Format(u"%0.1f%%", percent);
    if (text != m_percentText) {
        m_percentText = text;
        ++m_percentSets;
        SetControlText(kProgressPercentId, text);
    }
    m_rate->Update(float(percent), 0);
    SetIfChanged(kProgressElapsedId, m_elapsedText, m_rate->GetElapsedText());
    SetIfChanged(kProgressRemainingId, m_remainingText, m_rate->GetRemainingText());
}

int32_t CProgressDlg::GetPercent() const
{
    if (m_high <= m_low) return 100;
    // Position 2 in a range of 0 to 3 gives 66, where the percentage text rounds to 66.7%.
    return int32_t((double(m_pos) - m_low) * 100.0 / (double(m_high) - m_low));
}

void ProgressDlg_ConnectMergeProgress()
{
    MergeProgress_SetDlgMaker(&MakeMergeProgressDlg);
    StoreProgress_SetDlgMaker(&MakeStoreProgressDlg);
    MediaPacker_SetDlgMaker(&MakePackProgressDlg);
}

}  // namespace velmor
