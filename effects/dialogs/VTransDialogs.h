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
// take it whole; a trackbar over a real field (step > 0) shows the field held to
// shownMin..shownMax over step, rounded, and stores position × step.
struct VTransDlgControl {
    enum class Kind { Trackbar, Combo, Check };
    Kind kind = Kind::Trackbar;
    int32_t id = 0;
    int32_t label = 0;  // the trackbar's value label
    int32_t min = 0, max = 0;
    bool clampShown = true;  // trackbar position and combo selection held to the range
    double step = 0;         // 0: an integer field, its label "%d"; else its label "%0.2f"
    double shownMin = 0, shownMax = 1;
    std::span<const char16_t* const> items;  // combo texts in index order
    std::function<double()> get;
    std::function<int(double)> set;  // stores and pushes (or marks dirty); 1 when taken
};

// A control over an integer or real field of the family's record; the family's SetParam
// stores it.
template <class Family, class Params, class T>
VTransDlgControl VTransDlg_Bind(VTransDlgControl::Kind kind, Family& family, T Params::*field, int32_t id,
                                int32_t label = 0, int32_t min = 0, int32_t max = 0)
{
    VTransDlgControl c;
    c.kind = kind;
    c.id = id;
    c.label = label;
    c.min = min;
    c.max = max;
    c.get = [&family, field] { return double(family.GetParamsRecord().*field); };
    c.set = [&family, field](double value) { return family.SetParam(field, T(value)); };
    return c;
}

class CVTransFamilyDlg : public CVTransDlg {
public:
    ~CVTransFamilyDlg() override;

protected:
    CVTransFamilyDlg(CWndCore* parent, int32_t templateId, std::vector<VTransDlgControl> controls);
    // Binds the controls, fills the combo boxes and shows the record.
    void OnCreate() override;
    // Shows the record in every control and label.
    void Refresh();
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
