/*
 * Runs a modal dialog over two options. Prefs_ShowDlg seeds the dialog with the current values,
 * OnCreate copies them into the controls, and OnEndOk reads the controls back into the members.
 * The options themselves are written only after DoModal has returned 1, so cancelling leaves them
 * alone.
 */
#include "shell/appstart/PrefsDlg.h"

#include "foundation/Str.h"
#include "platform/post/WindowPost.h"
#include "platform/window/WinControls.h"
#include "platform/window/Window.h"
#include "shell/PromptPane.h"
#include "shell/appopts/AppOpts.h"
#include "shell/skin/SkinGraphics.h"

namespace velmor {

CPrefsDlg::CPrefsDlg(WindowId owner, int32_t monitorWebSite, int32_t delaySeconds)
    : CWndCore(owner, 0, kTemplateId, CPointV(0, 0), 0, 0), m_monitorWebSite(monitorWebSite), m_delaySeconds(delaySeconds)
{
}

void CPrefsDlg::OnCreate()
{
    const WindowId window = GetWindow();
    m_check = Win_GetDlgItem(window, kMonitorCheckId);
    m_icon = Win_GetDlgItem(window, kIconId);
    m_combo = Win_GetDlgItem(window, kDelayComboId);
    if (DrawIcon* icon = GIDX_LoadIcon(kIconResource, CPointV(32, 32)))
        Win_SendMessage(m_icon, kStmSetIcon, reinterpret_cast<uintptr_t>(icon), 0);
    Win_SendMessage(m_check, kBmSetCheck, m_monitorWebSite ? kBstChecked : kBstUnchecked, 0);
    // Entry n is a delay of n seconds.
    Win_SendMessage(m_combo, kCbAddString, 0, reinterpret_cast<intptr_t>(u"Never"));
    for (int32_t n = 1; n <= 30; ++n) {
        CStr entry;
        entry.Format(u"%d %s", n, n == 1 ? u"Second" : u"Seconds");
        Win_SendMessage(m_combo, kCbAddString, 0, reinterpret_cast<intptr_t>(entry.GetString()));
    }
    // The delay itself is the selection index, which works only because "Never" was added first: 0
    // selects "Never" and 5 selects "5 Seconds".
    Win_SendMessage(m_combo, kCbSetCurSel, uintptr_t(intptr_t(m_delaySeconds)), 0);
    if (CPromptPane* pane = CPromptPane::Get()) {
        pane->SetWndPrompt(m_check, kMonitorPromptId);
        m_promptRegistered = true;
    }
}

void CPrefsDlg::OnEndOk()
{
    m_monitorWebSite = Win_SendMessage(m_check, kBmGetCheck, 0, 0) == intptr_t(kBstChecked) ? 1 : 0;
    m_delaySeconds = int32_t(Win_SendMessage(m_combo, kCbGetCurSel, 0, 0));
}

void CPrefsDlg::OnDestroy()
{
    if (!m_promptRegistered) return;
    // The flag pairs the removal with the registration in OnCreate; clearing it makes a second
    // call do nothing. The pane is fetched anew because it may no longer exist.
    m_promptRegistered = false;
    if (CPromptPane* pane = CPromptPane::Get()) pane->RemoveWnd(m_check);
}

bool Prefs_ShowDlg()
{
    // The option is read in milliseconds but edited and stored back in seconds: 5000 becomes 5.
    CPrefsDlg dialog(Post_GetMainWindow(), AppOpts_GetMonitorWebSite(), AppOpts_GetFullScreenDelayMs() / 1000);
    if (dialog.DoModal() != 1) return false;
    AppOpts_SetMonitorWebSite(dialog.GetMonitorWebSite());
    AppOpts_SetFullScreenDelay(dialog.GetDelaySeconds());
    return true;
}

}  // namespace velmor
