// CVFXFamilyDlg: what the settings dialogs of the video effect families share over the
// generic dialog: the family's controls made at their template items and owned by the
// dialog, the centre picker over the preview, a layout step run whenever the window is
// sized, and the area left free beside the controls. CVFXRecordDlg edits the family's
// record: a copy changed and set back whole, never a field stored into the instance,
// since the compositor draws with it meanwhile.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "effects/dialogs/VFXDlg.h"
#include "timeline/GrobCenterPicker.h"
#include "toolkit/draw/RectV.h"

namespace velmor {

class CFrameSource;
class CGrobComboBox;
class CGrobIconButton;
class CGrobLabel;
class CGrobRangeSlider;

// The dialog of the instance's family (VFXFamilyDialogs.h), not yet created; null for a
// family without one.
CWndCore* VFXFamilyDlg_Create(CVFXBase* effect, const VideoFxDialogParams& params);

class CVFXFamilyDlg : public CVFXDlg, public CGrobCenterPickerOwner {
public:
    ~CVFXFamilyDlg() override;

    // The family's control of the template id, or null.
    CGrob* FindControl(int32_t id) const;
    CGrobCenterPicker* GetPicker() const { return m_picker.get(); }
    // The part of the window above the generic part.
    CRectV GetFamilyArea();
    // Between the right edge of the family's controls and the window's, in the family's
    // part, inset by 6 pixels.
    CRectV GetFreeArea();

    // What a control shows of a stored value: held to the control's range, its low end for
    // a value that is no number. The record keeps the value until the user moves the control.
    static float Shown(float value, float low, float high)
    {
        return std::isfinite(value) ? std::clamp(value, low, high) : low;
    }

protected:
    CVFXFamilyDlg(const VideoFxDialogParams& params, int32_t templateId);

    // The base's creation step, then the family's controls, then a first layout.
    void OnCreate() override;
    virtual void CreateControls() = 0;
    // Each sizing of the window, after the anchored controls were placed.
    virtual void Layout() {}
    // Each tick of the window's graphic objects.
    virtual void OnLayoutTick() {}

    // Made at the template item of the id and owned by the dialog.
    template <class T, class... Args>
    T& Add(int32_t id, Args&&... args)
    {
        auto control = std::make_unique<T>(&GetRoot(), std::forward<Args>(args)...);
        T& made = *control;
        Place(id, made);
        m_controls.push_back(std::move(control));
        return made;
    }
    CGrobRangeSlider& AddSlider(int32_t id, float minimum, float maximum, float step, float value);
    CGrobLabel& AddLabel(int32_t id);
    CGrobIconButton& AddCheck(int32_t id, bool checked);
    // Lists the texts; row -1 selects nothing.
    CGrobComboBox& AddCombo(int32_t id, const std::vector<CStr>& texts, int32_t row);
    // The centre picker over the preview, placed by the layout step.
    CGrobCenterPicker& AddPicker(float x, float y);
    // The item's rectangle in the window: the family's items keep their template place.
    CRectV ItemRect(int32_t id) const;
    int32_t GetFamilyTemplate() const { return m_template; }
    void SetTitle(const CStr& title);

private:
    class CLayoutGrob;
    void Place(int32_t id, CGrob& control);

    int32_t m_template = -1;
    std::shared_ptr<CFrameSource> m_source;
    std::vector<std::unique_ptr<CGrob>> m_controls;
    std::unique_ptr<CGrobCenterPicker> m_picker;
    std::unique_ptr<CLayoutGrob> m_layout;
};

template <class Family>
class CVFXRecordDlg : public CVFXFamilyDlg {
public:
    using Params = std::remove_cvref_t<decltype(std::declval<const Family&>().GetParamsRecord())>;

    Family& GetFamily() const { return m_family; }

protected:
    CVFXRecordDlg(const VideoFxDialogParams& params, int32_t templateId, Family& family)
        : CVFXFamilyDlg(params, templateId), m_family(family)
    {
    }

    Params Record() const { return m_family.GetParamsRecord(); }
    template <class Edit>
    void Store(Edit edit)
    {
        Params record = m_family.GetParamsRecord();
        edit(record);
        m_family.SetParamsRecord(record);
        MarkChanged();
    }

    void OnPointChanged(CGrobCenterPicker* picker) override
    {
        if constexpr (requires(Params p) { p.centreX = 0.0f; }) {
            float x = 0.5f, y = 0.5f;
            picker->GetPoint(x, y);
            Store([&](Params& p) {
                p.centreX = x;
                p.centreY = y;
            });
        }
    }

private:
    Family& m_family;
};

}  // namespace velmor
