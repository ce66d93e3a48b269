// CMixerConfigDlg: the modal "Mixer Configuration" dialog: the sound card, the video
// mixer's performance level, the skip-back size and the default still length.
#pragma once

#include <cstdint>

#include "toolkit/WndCore.h"

namespace velmor {

class CMixerConfigDlg : public CWndCore {
public:
    static constexpr int32_t kTemplateId = 370;
    static constexpr int32_t kLevelComboId = 2246;
    static constexpr int32_t kSkipBackComboId = 2247;
    static constexpr int32_t kSoundCardComboId = 2248;
    static constexpr int32_t kImageLengthComboId = 319;
    static constexpr int32_t kSkipBackTextId = 149;
    // Timer ticks (50 ms) between the last device notice and the list's rebuild.
    static constexpr int32_t kDeviceRefreshTicks = 40;

    CMixerConfigDlg(WindowId owner, int32_t performanceLevel, int32_t skipBackMs);

    int32_t GetPerformanceLevel() const { return m_performanceLevel; }
    int32_t GetSkipBackMs() const { return m_skipBackMs; }
    int32_t GetRefreshCountdown() const { return m_refreshCountdown; }

    void OnCreate() override;
    void OnEndOk() override;
    void OnEndCancel() override {}
    void OnTimer() override;
    void OnCommand(int32_t /*id*/) override {}
    void OnCtlSelChange(int32_t id) override;
    void OnDeviceChange(uintptr_t wParam, intptr_t lParam) override;

private:
    void FillSoundCards();
    void ApplySoundCard();

    WindowId m_level = 0;
    WindowId m_skipBack = 0;
    WindowId m_soundCard = 0;
    WindowId m_imageLength = 0;
    WindowId m_text = 0;
    int32_t m_performanceLevel;
    int32_t m_skipBackMs;
    int32_t m_refreshCountdown = 0;
};

// Runs the dialog over the current options; on OK stores the level and the skip back
// and warns when the level differs from the one the program started with. True on OK.
bool MixerConfig_ShowDlg();

}  // namespace velmor
