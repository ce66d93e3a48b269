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

CProgressDlg::CProgressDlg(WindowId owner, const CStr& title, bool textOnly, bool cancelButton, bool)
    : m_owner(owner), m_title(title), m_textOnly(textOnly), m_cancelButton(cancelButton)
{
}

void CProgressDlg::Reset()
{
    m_text.Empty();
    m_pos = m_low;
}

void CProgressDlg::SetRange(int32_t low, int32_t high) { SetBarRange(low, high); }

void CProgressDlg::SetBarRange(int32_t low, int32_t high)
{
    m_low = low;
    m_high = std::max(low, high);
    m_pos = std::clamp(m_pos, m_low, m_high);
}

void CProgressDlg::SetBarPos(int32_t pos) { m_pos = std::clamp(pos, m_low, m_high); }

void CProgressDlg::SetPos(float pos)
{
    m_pos = int32_t(std::lround(std::clamp(double(pos), double(m_low), double(m_high))));
}

void CProgressDlg::SetPos64(int64_t pos) { SetBarPos(int32_t(std::clamp<int64_t>(pos, m_low, m_high))); }

int32_t CProgressDlg::GetPercent() const
{
    if (m_high <= m_low) return 0;
    return int32_t((int64_t(m_pos) - m_low) * 100 / (int64_t(m_high) - m_low));
}

void ProgressDlg_ConnectMergeProgress()
{
    MergeProgress_SetDlgMaker(&MakeMergeProgressDlg);
    StoreProgress_SetDlgMaker(&MakeStoreProgressDlg);
}

}  // namespace velmor
