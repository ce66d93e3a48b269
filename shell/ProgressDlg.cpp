#include "shell/ProgressDlg.h"

#include <algorithm>
#include <cmath>

namespace velmor {
namespace {

CMergeProgressDlg* MakeMergeProgressDlg(const CStr& title)
{
    return new CProgressDlg(Post_GetMainWindow(), title, false, true, false);
}

// The store's work at start and exit cannot be cancelled.
CStoreProgressDlg* MakeStoreProgressDlg(const CStr& title)
{
    return new CProgressDlg(Post_GetMainWindow(), title, false, false, false);
}

}  // namespace

CProgressDlg::CProgressDlg(WindowId owner, const CStr& title, bool textOnly, bool cancelButton, bool delayedShow)
    : m_owner(owner), m_title(title), m_textOnly(textOnly), m_cancelButton(cancelButton)
{
    Reset();
    if (!m_textOnly) {
        m_percentText = CStr(u"0.0%");
        ++m_percentSets;
    }
    if (delayedShow) {
        m_shown = false;
        m_showCountdown = kShowDelayTicks;
    }
}

void CProgressDlg::Reset()
{
    m_text.Empty();
    m_percentText.Empty();
    if (!m_textOnly) SetBarRange(0, 0);
    m_cancelled = false;
    m_low = m_high = 0;
    m_pos = 0;
}

void CProgressDlg::OnTimer()
{
    if (m_showCountdown > 0 && --m_showCountdown == 0) m_shown = true;
}

void CProgressDlg::SetRange(int32_t low, int32_t high)
{
    if (m_textOnly) return;
    SetBarRange(low, high);
    SetBarPos(low);
    m_low = low;
    m_high = high;
}

void CProgressDlg::SetBarRange(int32_t low, int32_t high)
{
    m_barLow = low;
    m_barHigh = std::max(low, high);
    m_barPos = std::clamp(m_barPos, m_barLow, m_barHigh);
}

void CProgressDlg::SetBarPos(int32_t pos) { m_barPos = std::clamp(pos, m_barLow, m_barHigh); }

void CProgressDlg::SetPos(float pos)
{
    if (m_textOnly || std::isnan(pos)) return;
    // A reversed range clamps to its low end, as an empty one.
    m_pos = std::max(float(m_low), std::min(pos, float(std::max(m_low, m_high))));
    SetBarPos(int32_t(std::trunc(m_pos)));
    const double percent = m_high > m_low ? (double(m_pos) - m_low) / (double(m_high) - m_low) * 100.0 : 100.0;
    CStr text;
    text.Format(u"%0.1f%%", percent);
    if (text != m_percentText) {
        m_percentText = text;
        ++m_percentSets;
    }
}

int32_t CProgressDlg::GetPercent() const
{
    if (m_high <= m_low) return 100;
    return int32_t((double(m_pos) - m_low) * 100.0 / (double(m_high) - m_low));
}

void ProgressDlg_ConnectMergeProgress()
{
    MergeProgress_SetDlgMaker(&MakeMergeProgressDlg);
    StoreProgress_SetDlgMaker(&MakeStoreProgressDlg);
}

}  // namespace velmor
