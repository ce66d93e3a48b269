// CVTransDlg: the base of the transition settings dialogs: a window of native controls
// over a template that edits a transition instance while the mix plays, reports changes
// at most every 50 ms on its timer, and its outcome when it ends.
#pragma once

#include <cstdint>

#include "toolkit/WndCore.h"

namespace velmor {

class CVTransDlg : public CWndCore {
public:
    CVTransDlg(CWndCore* parent, int32_t templateId);

    // Every parameter change; the next timer step tells the listener.
    void MarkChanged() { m_changed = 1; }
    bool IsChanged() const { return m_changed != 0; }

protected:
    void OnCreate() override;
    void OnEndOk() override;
    void OnEndCancel() override;
    void OnTimer() override;
    void OnDestroy() override;
    bool OnOK() override { return true; }
    bool OnCancel() override { return true; }
    void OnCommand(int32_t) override {}

private:
    int32_t m_changed = 0;
};

// A modeless dialog gets the minimize box, a modal one loses it.
void EffectDlg_SetMinimizeBox(CWndCore& dialog);

}  // namespace velmor
