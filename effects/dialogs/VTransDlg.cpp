/*
 * Turns a settings dialog's window callbacks into reports to the dialog list: edits only raise a
 * flag, and the timer step turns it into one Changed report however many edits came before.
 */
#include "effects/dialogs/VTransDlg.h"

#include "effects/dialogs/EffectDlgList.h"

namespace velmor {

CVTransDlg::CVTransDlg(CWndCore* parent, int32_t templateId)
    : CWndCore(parent ? parent->GetWindow() : 0, 0, templateId, CPointV(), 0, 0)
{
}

void EffectDlg_SetMinimizeBox(CWndCore& dialog) { dialog.SetMinimizeBox(dialog.IsModeless()); }

void CVTransDlg::OnCreate() { EffectDlg_SetMinimizeBox(*this); }

void CVTransDlg::OnEndOk() { EffectDlgList_Report(true, this, EffectDlgOutcome::Ok); }

void CVTransDlg::OnEndCancel() { EffectDlgList_Report(true, this, EffectDlgOutcome::Cancel); }

void CVTransDlg::OnTimer()
{
    if (!m_changed) return;
    // Cleared before the report, so a change marked while the report runs is kept for the next
    // step.
    m_changed = 0;
    EffectDlgList_Report(true, this, EffectDlgOutcome::Changed);
}

void CVTransDlg::OnDestroy() { EffectDlgList_Remove(true, this); }

}  // namespace velmor
