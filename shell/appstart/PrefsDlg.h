// CPrefsDlg: the modal "Preferences" dialog: web site monitoring and the delay after
// which the video output goes full screen.
#pragma once

#include <cstdint>

#include "toolkit/WndCore.h"

namespace velmor {

class CPrefsDlg : public CWndCore {
public:
    static constexpr int32_t kTemplateId = 15245;
    static constexpr int32_t kIconResource = 266;
    static constexpr int32_t kMonitorCheckId = 215;
    static constexpr int32_t kIconId = 265;
    static constexpr int32_t kDelayComboId = 316;
    static constexpr int32_t kMonitorPromptId = 276;

    CPrefsDlg(WindowId owner, int32_t monitorWebSite, int32_t delaySeconds);

    int32_t GetMonitorWebSite() const { return m_monitorWebSite; }
    int32_t GetDelaySeconds() const { return m_delaySeconds; }

    void OnCreate() override;
    void OnEndOk() override;
    void OnEndCancel() override {}
    void OnDestroy() override;

private:
    WindowId m_check = 0;
    WindowId m_icon = 0;
    WindowId m_combo = 0;
    bool m_promptRegistered = false;
    int32_t m_monitorWebSite;
    int32_t m_delaySeconds;
};

// Runs the dialog over the current options; true, and both options stored, on OK.
bool Prefs_ShowDlg();

}  // namespace velmor
