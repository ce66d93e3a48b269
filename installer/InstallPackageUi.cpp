/*
 * Turns progress calls into status window text, showing the window at the first call and answering
 * false once its abort flag is set.
 */
#include "installer/InstallPackageUi.h"

#include "foundation/Str.h"
#include "installer/InstallProgressWnd.h"

namespace velmor {

bool CInstallPackageUi::OnProgress(int64_t done, int64_t total)
{
    if (!m_status) return true;
    if (!m_shown) {
        m_status->Show(true);
        m_status->SetButtonText(CStr(u"Cancel"));
        m_shown = true;
    }
    // 3 of 8 gives 37; a total of 0 gives 100.
    const int32_t percent = total > 0 ? int32_t(done * 100 / total) : 100;
    if (percent != m_percent) {
        m_percent = percent;
        CStr text;
        text.Format(u"Installing Velmor... %d%%", percent);
        m_status->SetStatusText(text);
    }
    return m_status->IsAborted() == 0;
}

void CInstallPackageUi::Close()
{
    if (m_shown && m_status) m_status->Show(false);
    m_shown = false;
    // No percent equals -1, so the next first call writes its text.
    m_percent = -1;
}

}  // namespace velmor
