// The settings dialogs of Standard Smpte Wipes (template 371) and Compositor 2 (template
// 389). A change stores the value and marks the transition's record dirty together, under
// its lock; the transform receives it when the next frame is composed.
#pragma once

#include <cstdint>

#include "effects/dialogs/VTransDialogs.h"
#include "toolkit/Win32ColorCtrl.h"

namespace velmor {

class CVTransSmpteWipes;
class CVTransCompositor2;

inline constexpr int32_t kSmpteWipesTemplate = 371;
inline constexpr int32_t kCompositor2Template = 389;

class CVTransSmpteWipesDlg final : public CVTransFamilyDlg {
public:
    static constexpr int32_t kWipeId = 3023;
    static constexpr int32_t kColourId = 3024;
    static constexpr int32_t kDefaultId = 101;

    CVTransSmpteWipesDlg(CWndCore* parent, CVTransSmpteWipes& transition);

protected:
    void OnCreate() override;
    void OnCommand(int32_t id) override;

private:
    CVTransSmpteWipes& m_transition;
    CWin32ColorCtrl m_colour;
};

class CVTransCompositor2Dlg final : public CVTransFamilyDlg {
public:
    CVTransCompositor2Dlg(CWndCore* parent, CVTransCompositor2& transition);
};

}  // namespace velmor
