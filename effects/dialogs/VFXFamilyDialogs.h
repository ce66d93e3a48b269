// The settings dialogs of the twelve video effect families that have one, each over its
// template above the generic part. Every control change stores into the family's record
// and marks the dialog changed; the picture follows on the next composed frame.
#pragma once

#include <cstdint>

#include "effects/dialogs/VFXFamilyDlg.h"
#include "effects/video/VFXBorders.h"
#include "effects/video/VFXClone.h"
#include "effects/video/VFXInset.h"
#include "effects/video/VFXPixelate.h"
#include "effects/video/VFXRotate.h"
#include "effects/video/VFXSlideIn.h"
#include "effects/video/VFXSlideOut.h"
#include "effects/video/VFXSwirl.h"
#include "effects/video/VFXTinge.h"
#include "effects/video/VFXVibrate.h"
#include "effects/video/VFXWarp.h"
#include "effects/video/VFXZoom.h"
#include "shell/GrobAreaSelect.h"
#include "timeline/GrobPercentSlider.h"

namespace velmor {

class CGrobColorButton;

// Two sliders in whole percent and a centre picker. The picker is why this dialog overrides Layout
// as well as CreateControls.
class CVFXZoomDlg final : public CVFXRecordDlg<CVFXZoom> {
public:
    static constexpr int32_t kTemplate = 15022;
    // Ids are unique only within one template: 476 is the image's place here and in Borders but a
    // label in Vibrate.
    static constexpr int32_t kOutId = 104, kInId = 105, kOutLabelId = 106, kInLabelId = 107, kImageId = 476;
    CVFXZoomDlg(const VideoFxDialogParams& params, CVFXZoom& family) : CVFXRecordDlg(params, kTemplate, family) {}

protected:
    void CreateControls() override;
    void Layout() override;
    void OnCtrlChanged(CGrob* control) override;
};

// Two independent checkboxes, each stored as 1 or 0. There is no picker, so Layout is not
// overridden.
class CVFXWarpDlg final : public CVFXRecordDlg<CVFXWarp> {
public:
    static constexpr int32_t kTemplate = 15024;
    static constexpr int32_t kInId = 110, kTopId = 112;
    CVFXWarpDlg(const VideoFxDialogParams& params, CVFXWarp& family) : CVFXRecordDlg(params, kTemplate, family) {}

protected:
    void CreateControls() override;
    void OnCtrlChanged(CGrob* control) override;
};

// Two sliders from 0 to the family's kMostRange in steps of 0.01, stored as floats, each with a
// label that follows it.
class CVFXVibrateDlg final : public CVFXRecordDlg<CVFXVibrate> {
public:
    static constexpr int32_t kTemplate = 15320;
    static constexpr int32_t kHorizontalId = 475, kHorizontalLabelId = 474, kVerticalId = 477, kVerticalLabelId = 476;
    CVFXVibrateDlg(const VideoFxDialogParams& params, CVFXVibrate& family) : CVFXRecordDlg(params, kTemplate, family) {}

protected:
    void CreateControls() override;
    void OnCtrlChanged(CGrob* control) override;
};

// A Tinge channel: its gains reach 199 %, so the value column is wider; and its menu's
// "Center" tells the dialog, which would otherwise show a value the record lacks.
class CVFXTingeSlider final : public CGrobPercentSlider {
public:
    CVFXTingeSlider(CGrob* parent, const CStr& caption, CGrobPercentSliderListener* owner);
    void SetPlacement(const CRectV& rect) override;
    // A command of the slider's menu, the dialog told of a change.
    void RunMenu(int32_t command);

private:
    // Stands in for the base's kValueWidth; SetPlacement moves the slider to the right by the
    // difference.
    static constexpr int32_t kWideValue = 52;
    void OnCtrlRButtonUp(CGrob* control, CGrobMouseEvent& event) override;
    // The listener that was also given to the base, kept here so that RunMenu can report to it. It
    // is not owned, and RunMenu accepts null.
    CGrobPercentSliderListener* m_owner;
};

// Three channel sliders and a preset list that follow each other: choosing a preset sets the
// sliders at once, while a slider edit updates the preset only after dragging ends. The dialog is
// its sliders' listener, hence the second base.
class CVFXTingeDlg final : public CVFXRecordDlg<CVFXTinge>, public CGrobPercentSliderListener {
public:
    static constexpr int32_t kTemplate = 15025;
    static constexpr int32_t kRedId = 490, kGreenId = 491, kBlueId = 492, kPresetsId = 493, kPresetsLabelId = 479;
    CVFXTingeDlg(const VideoFxDialogParams& params, CVFXTinge& family) : CVFXRecordDlg(params, kTemplate, family) {}

protected:
    void CreateControls() override;
    void OnLayoutTick() override;
    void OnPercentChanged(CGrobPercentSlider* slider) override;
    void OnComboChange(CGrobComboBox* combo) override;

private:
    // Red, green and blue, in that order. Null until CreateControls fills them; they serve to
    // recognise the sender and to set the values.
    CGrobPercentSlider* m_sliders[3] = {};
    // Its rows run parallel to CVFXTinge::kPresets. Null until CreateControls.
    CGrobComboBox* m_presets = nullptr;
    // Set by each slider edit, cleared by the layout tick that makes the match or by choosing a
    // preset.
    bool m_matchPending = false;
};

// A direction checkbox, three sliders from 1 to 100 with percent labels, and a centre picker that
// takes the whole free area.
class CVFXSwirlDlg final : public CVFXRecordDlg<CVFXSwirl> {
public:
    static constexpr int32_t kTemplate = 15292;
    static constexpr int32_t kClockwiseId = 108, kDepthId = 411, kDepthLabelId = 410, kSkewId = 485,
                             kSkewLabelId = 412, kSizeId = 413, kSizeLabelId = 2065;
    CVFXSwirlDlg(const VideoFxDialogParams& params, CVFXSwirl& family) : CVFXRecordDlg(params, kTemplate, family) {}

protected:
    void CreateControls() override;
    void Layout() override;
    void OnCtrlChanged(CGrob* control) override;

private:
    // Rewrites all three labels from the record, so it has to be called after Store and after the
    // labels are made.
    void ShowLabels();
};

// Slide In and Slide Out: the eight directions of the family's table by their codes.
template <class Family, int32_t TemplateId, int32_t ComboId>
class CVFXSlideDlg final : public CVFXRecordDlg<Family> {
public:
    static constexpr int32_t kTemplate = TemplateId;
    // Differs between the two instances, so the handler compares against the template argument and
    // not a fixed number.
    static constexpr int32_t kDirectionId = ComboId;
    // The base is named with its argument because it depends on Family, and its short name is not
    // found inside a template.
    CVFXSlideDlg(const VideoFxDialogParams& params, Family& family) : CVFXRecordDlg<Family>(params, TemplateId, family) {}

protected:
    void CreateControls() override;
    void OnComboChange(CGrobComboBox* combo) override;
};
using CVFXSlideInDlg = CVFXSlideDlg<CVFXSlideIn, 15291, 408>;
using CVFXSlideOutDlg = CVFXSlideDlg<CVFXSlideOut, 15293, 409>;

// The smallest of these dialogs: one checkbox, with neither picker nor label to keep up to date.
class CVFXRotateDlg final : public CVFXRecordDlg<CVFXRotate> {
public:
    static constexpr int32_t kTemplate = 15023;
    static constexpr int32_t kClockwiseId = 108;
    CVFXRotateDlg(const VideoFxDialogParams& params, CVFXRotate& family) : CVFXRecordDlg(params, kTemplate, family) {}

protected:
    void CreateControls() override;
    void OnCtrlChanged(CGrob* control) override;
};

// Besides its controls this dialog has an area selector over the preview and is that selector's
// listener: the selector asks it for the allowed area and tells it of a new one.
class CVFXPixelateDlg final : public CVFXRecordDlg<CVFXPixelate>, public CGrobAreaSelectListener {
public:
    static constexpr int32_t kTemplate = 15288;
    static constexpr int32_t kHorizontalId = 403, kVerticalId = 404, kSquareId = 405, kPreviewId = 312;
    static constexpr const char16_t* kTooltip =
        u"To select a new area hold down the [Shift Key] and move the mouse with the left button pressed";
    CVFXPixelateDlg(const VideoFxDialogParams& params, CVFXPixelate& family);
    // CSurface is only declared in this header, and unique_ptr needs the full type to delete it,
    // so the destructor has to be defined where the class is complete.
    ~CVFXPixelateDlg() override;

    CGrobAreaSelect* GetSelector() const { return m_selector.get(); }
    // Control 312's rectangle, and the preview fitted into it with its aspect kept (the
    // whole rectangle without a preview; empty for a preview of no size).
    CRectV GetPreviewRect();
    CRectV GetPictureRect();

protected:
    void CreateControls() override;
    void Layout() override;
    void OnLayoutTick() override;
    void OnCtrlChanged(CGrob* control) override;
    void GetAllowedArea(CGrobAreaSelect* select, CRectV& area) override;
    void OnAreaChanged(CGrobAreaSelect* select) override;

private:
    class CSurface;
    // A new area is being drawn: once it ends the selector shows what was stored.
    bool m_newArea = false;
    std::unique_ptr<CSurface> m_surface;
    // Declared after m_surface, and members are destroyed in reverse order, so the selector goes
    // before the surface.
    std::unique_ptr<CGrobAreaSelect> m_selector;
};

// One checkbox and a centre picker that fills the free area.
class CVFXInsetDlg final : public CVFXRecordDlg<CVFXInset> {
public:
    static constexpr int32_t kTemplate = 15290;
    static constexpr int32_t kRevealId = 406;
    CVFXInsetDlg(const VideoFxDialogParams& params, CVFXInset& family) : CVFXRecordDlg(params, kTemplate, family) {}

protected:
    void CreateControls() override;
    void Layout() override;
    void OnCtrlChanged(CGrob* control) override;
};

// Two sliders from 1 to the family's kMostCells, stored as the maximum rows and columns in whole
// numbers.
class CVFXCloneDlg final : public CVFXRecordDlg<CVFXClone> {
public:
    static constexpr int32_t kTemplate = 15248;
    static constexpr int32_t kRowsId = 3049, kRowsLabelId = 3048, kColumnsId = 3051, kColumnsLabelId = 3050;
    CVFXCloneDlg(const VideoFxDialogParams& params, CVFXClone& family) : CVFXRecordDlg(params, kTemplate, family) {}

protected:
    void CreateControls() override;
    void OnCtrlChanged(CGrob* control) override;
};

// Two combos, a colour button, two sliders and a centre picker. The combos store their row as the
// value, and the fill decides whether the colour button is enabled.
class CVFXBordersDlg final : public CVFXRecordDlg<CVFXBorders> {
public:
    static constexpr int32_t kTemplate = 15285;
    static constexpr int32_t kTypeId = 498, kFillId = 428, kColourId = 3098, kWidthId = 413, kWidthLabelId = 2065,
                             kSoftnessId = 338, kSoftnessLabelId = 340, kImageId = 476;
    CVFXBordersDlg(const VideoFxDialogParams& params, CVFXBorders& family) : CVFXRecordDlg(params, kTemplate, family) {}

    // Null until CreateControls has run.
    CGrobColorButton* GetColourButton() const { return m_colour; }

protected:
    void CreateControls() override;
    void Layout() override;
    void OnCtrlChanged(CGrob* control) override;
    void OnComboChange(CGrobComboBox* combo) override;
    // Takes only the colour button's clicks and passes the others to the base, which handles OK
    // and Cancel.
    void OnButtonClick(CGrobButton* button) override;

private:
    void ShowLabels();
    // Made by CreateControls. OnComboChange uses it without a null test, so it has to exist before
    // a combo reports a choice.
    CGrobColorButton* m_colour = nullptr;
};

}  // namespace velmor
