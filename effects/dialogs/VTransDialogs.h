// The settings dialogs of the transition families over their templates. Each binds its
// controls to fields of the family's record: OnCreate shows the record (clamping only
// what is shown), and every change of a control stores the field, pushes the record into
// the transform at once and marks the dialog changed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "effects/dialogs/VTransDlg.h"
#include "foundation/Guid.h"

namespace velmor {

class CVTransBase;
class CWin32Ctrl;

// A control of a family dialog and the field it edits, as a real number: integer fields
// take it whole, a hundredths trackbar shows field × 100 and stores position × 0.01.
struct VTransDlgControl {
    enum class Kind { Trackbar, Combo, Check };
    Kind kind = Kind::Trackbar;
    int32_t id = 0;
    int32_t label = 0;  // the trackbar's value label
    int32_t min = 0, max = 0;
    bool clampShown = true;  // trackbar position and combo selection held to the range
    bool hundredths = false;
    std::span<const char16_t* const> items;  // combo texts in index order
    std::function<double()> get;
    std::function<int(double)> set;  // stores and pushes; PushParams's result
};

class CVTransFamilyDlg : public CVTransDlg {
public:
    ~CVTransFamilyDlg() override;

protected:
    CVTransFamilyDlg(CWndCore* parent, int32_t templateId, std::vector<VTransDlgControl> controls);
    void OnCreate() override;
    void OnHScroll(int32_t id) override;
    void OnCtlSelChange(int32_t id) override;
    void OnCommand(int32_t id) override;

private:
    const VTransDlgControl* Find(int32_t id, VTransDlgControl::Kind kind) const;
    void ShowLabel(const VTransDlgControl& control, double value);
    CWin32Ctrl* Wrapper(int32_t id) const;

    std::vector<VTransDlgControl> m_controls;
    std::vector<std::unique_ptr<CWin32Ctrl>> m_wrappers;
};

// The dialog of the transition family of the class id over the parent, not yet
// created; null for a family without one.
CWndCore* VTransDlg_Create(const Guid& clsid, CVTransBase* transition, CWndCore* parent);

}  // namespace velmor
