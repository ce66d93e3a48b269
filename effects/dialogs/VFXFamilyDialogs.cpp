/*
 * Picks the settings dialog that fits an effect's concrete type and moves values between that
 * dialog's controls and the effect's parameter record. CreateControls reads the record and fills
 * the controls from it, and Layout places the centre picker in the dialogs that have one. After
 * that a handler checks the control's id, takes its value, writes it with Store and refreshes the
 * label. Tinge adds a delayed step: after a slider edit its preset list is matched again on a
 * layout tick, when no slider is being dragged.
 */
#include "effects/dialogs/VFXFamilyDialogs.h"

#include <algorithm>
#include <vector>

#include "toolkit/GrobColorButton.h"
#include "toolkit/GrobComboBox.h"
#include "toolkit/GrobHost.h"
#include "toolkit/GrobIconButton.h"
#include "toolkit/GrobLabel.h"
#include "toolkit/GrobRangeSlider.h"
#include "toolkit/PopupMenu.h"

namespace velmor {
namespace {

// The cast is not checked at run time: T has to be the type the control was made with under its
// id, and the pointer must not be null. This is why handlers test the id to choose the type.
template <class T>
T& As(CGrob* control)
{
    return *static_cast<T*>(control);
}

CStr Formatted(const char16_t* format, double value)
{
    CStr text;
    text.Format(format, value);
    return text;
}

// Makes the dialog when the instance is of the family.
template <class Dialog, class Family>
CWndCore* MakeIf(CVFXBase* effect, const VideoFxDialogParams& params)
{
    // A null effect also gives null here, so no dialog is made for it.
    auto* family = dynamic_cast<Family*>(effect);
    return family ? new Dialog(params, *family) : nullptr;
}

}  // namespace

// Asks each maker in turn and returns the first dialog made, or null when the effect belongs to
// none of these families. The dialog comes from a plain new and is handed over as a raw pointer.
CWndCore* VFXFamilyDlg_Create(CVFXBase* effect, const VideoFxDialogParams& params)
{
    using Maker = CWndCore* (*)(CVFXBase*, const VideoFxDialogParams&);
    // A family gets its dialog only through an entry here. The order would matter only if one
    // family class derived from another, since dynamic_cast accepts derived instances too and the
    // first match wins.
    static const Maker makers[] = {
        &MakeIf<CVFXZoomDlg, CVFXZoom>,         &MakeIf<CVFXWarpDlg, CVFXWarp>,
        &MakeIf<CVFXVibrateDlg, CVFXVibrate>,   &MakeIf<CVFXTingeDlg, CVFXTinge>,
        &MakeIf<CVFXSwirlDlg, CVFXSwirl>,       &MakeIf<CVFXSlideOutDlg, CVFXSlideOut>,
        &MakeIf<CVFXSlideInDlg, CVFXSlideIn>,   &MakeIf<CVFXRotateDlg, CVFXRotate>,
        &MakeIf<CVFXPixelateDlg, CVFXPixelate>, &MakeIf<CVFXInsetDlg, CVFXInset>,
        &MakeIf<CVFXCloneDlg, CVFXClone>,       &MakeIf<CVFXBordersDlg, CVFXBorders>,
    };
    for (Maker make : makers)
        if (CWndCore* dialog = make(effect, params)) return dialog;
    return nullptr;
}

// ---- Zoom ----

void CVFXZoomDlg::CreateControls()
{
    const Params p = Record();
    // The label below is filled from the slider's own value and not from the record, so text and
    // slider agree even when the record's value lies outside the slider's range. Nothing is stored
    // here; the record keeps its value until the user moves this slider.
    const float out = AddSlider(kOutId, 0.0f, 100.0f, 1.0f, Shown(float(p.zoomOut), 0.0f, 100.0f)).GetValue();
    const float in = AddSlider(kInId, 100.0f, 1000.0f, 1.0f, Shown(float(p.zoomIn), 100.0f, 1000.0f)).GetValue();
    AddLabel(kOutLabelId).SetTextPercent(int32_t(out));
    AddLabel(kInLabelId).SetTextPercent(int32_t(in));
    AddPicker(p.centreX, p.centreY);
}

// Needs the picker, so CreateControls has to run first. The image item is cut to the family area,
// which keeps the picker off the generic part below.
void CVFXZoomDlg::Layout()
{
    CRectV image;
    image.IntersectionOf(ItemRect(kImageId), GetFamilyArea());
    GetPicker()->SetPlacement(image);
}

void CVFXZoomDlg::OnCtrlChanged(CGrob* control)
{
    const int32_t id = control->GetControlId();
    if (id != kOutId && id != kInId) return;
    // The cast drops any fraction, and the same whole number goes to the record and the label, so
    // the two cannot differ by rounding.
    const int32_t value = int32_t(As<CGrobRangeSlider>(control).GetValue());
    // The conditional yields a reference to the chosen field, so one assignment serves both
    // sliders. This works only while both fields have the same type.
    Store([&](Params& p) { (id == kOutId ? p.zoomOut : p.zoomIn) = value; });
    As<CGrobLabel>(FindControl(id == kOutId ? kOutLabelId : kInLabelId)).SetTextPercent(value);
}

// ---- Warp ----

void CVFXWarpDlg::CreateControls()
{
    const Params p = Record();
    // Any non-zero flag shows as checked, but a click writes back exactly 1 or 0.
    AddCheck(kInId, p.into != 0);
    AddCheck(kTopId, p.top != 0);
}

void CVFXWarpDlg::OnCtrlChanged(CGrob* control)
{
    const int32_t id = control->GetControlId();
    const int32_t checked = As<CGrobIconButton>(control).IsChecked() ? 1 : 0;
    if (id == kInId) Store([&](Params& p) { p.into = checked; });
    else if (id == kTopId) Store([&](Params& p) { p.top = checked; });
}

// ---- Vibrate ----

void CVFXVibrateDlg::CreateControls()
{
    const Params p = Record();
    const float most = CVFXVibrate::kMostRange;
    const float h = AddSlider(kHorizontalId, 0.0f, most, 0.01f, Shown(p.horizontal, 0.0f, most)).GetValue();
    const float v = AddSlider(kVerticalId, 0.0f, most, 0.01f, Shown(p.vertical, 0.0f, most)).GetValue();
    AddLabel(kHorizontalLabelId).SetTextPercent2(h);
    AddLabel(kVerticalLabelId).SetTextPercent2(v);
}

void CVFXVibrateDlg::OnCtrlChanged(CGrob* control)
{
    const int32_t id = control->GetControlId();
    if (id != kHorizontalId && id != kVerticalId) return;
    // Kept as a float, unlike Zoom's whole percents: the sliders move in steps of 0.01, which a
    // cast to int would lose.
    const float value = As<CGrobRangeSlider>(control).GetValue();
    Store([&](Params& p) { (id == kHorizontalId ? p.horizontal : p.vertical) = value; });
    As<CGrobLabel>(FindControl(id == kHorizontalId ? kHorizontalLabelId : kVerticalLabelId)).SetTextPercent2(value);
}

// ---- Tinge ----

CVFXTingeSlider::CVFXTingeSlider(CGrob* parent, const CStr& caption, CGrobPercentSliderListener* owner)
    : CGrobPercentSlider(parent, caption, owner), m_owner(owner)
{
}

// Places the children again with a value column of kWideValue. The base call goes first so that
// the placements below are the ones that stand. The minimums keep the edges inside a small
// rectangle: from left 10 to right 200 the value column ends at 62, but with right at 40 it ends
// at 40 and the caption gets no width.
void CVFXTingeSlider::SetPlacement(const CRectV& rect)
{
    CGrobPercentSlider::SetPlacement(rect);
    const int32_t split = std::min(rect.top + kCaptionHeight, rect.bottom);
    const int32_t value = std::min(rect.left + kWideValue, rect.right);
    GetCaption().SetPlacement(CRectV(value, rect.top, rect.right, split));
    GetValueLabel().SetPlacement(CRectV(rect.left, split, value, rect.bottom));
    // Keeps the base's gap between value and slider: the slider starts as far right of the wider
    // column as kSliderLeft lies beyond kValueWidth.
    GetSlider().SetPlacement(CRectV(std::min(value + kSliderLeft - kValueWidth, rect.right), split, rect.right, rect.bottom));
}

void CVFXTingeSlider::RunMenu(int32_t command)
{
    const float before = GetValue();
    RunMenuCommand(command);
    // Comparing the value before and after means that a command which leaves it alone sends no
    // report. Without this call the record would keep the old value while the slider shows the new
    // one.
    if (GetValue() != before && m_owner) m_owner->OnPercentChanged(this);
}

void CVFXTingeSlider::OnCtrlRButtonUp(CGrob* control, CGrobMouseEvent& event)
{
    CGrobHostWindow* window = GetWindow();
    // Only the slider itself has the menu, and Track needs the id of a window to belong to.
    if (control != &GetSlider() || !window) return;
    CPopupMenu menu;
    BuildSliderMenu(menu);
    RunMenu(menu.Track(event.screenPoint, window->GetWindowId()));
}

void CVFXTingeDlg::CreateControls()
{
    SetTitle(CStr(u"Tinge Parameters"));
    const Params p = Record();
    const struct {
        int32_t id;
        const char16_t* caption;
        float value;
    } channels[3] = {{kRedId, u"Red", p.red}, {kGreenId, u"Green", p.green}, {kBlueId, u"Blue", p.blue}};
    for (int i = 0; i < 3; ++i) {
        CGrobPercentSlider& slider = Add<CVFXTingeSlider>(channels[i].id, CStr(channels[i].caption), this);
        // The range goes in before the value, so that the value is set against the channel's full
        // range.
        slider.GetSlider().SetRange(0.0f, CVFXTinge::kMostPercent);
        slider.SetValue(Shown(channels[i].value, 0.0f, CVFXTinge::kMostPercent));
        // The index order red, green, blue is relied on by OnPercentChanged and OnComboChange.
        m_sliders[i] = &slider;
    }
    std::vector<CStr> names;
    // The names are added in table order, so a combo row is also an index into kPresets.
    for (const VFXTingePreset& preset : CVFXTinge::kPresets) names.emplace_back(preset.name);
    m_presets = &AddCombo(kPresetsId, names, CVFXTinge::MatchPreset(p));
    AddLabel(kPresetsLabelId).SetText(CStr(u"Presets"));
}

// Stores the moved channel, then passes all three through the same range as the sliders. A channel
// that was out of range in the record is thus brought in line with its slider on the first edit of
// any channel.
void CVFXTingeDlg::OnPercentChanged(CGrobPercentSlider* slider)
{
    const float value = slider->GetValue();
    const float most = CVFXTinge::kMostPercent;
    Store([&](Params& p) {
        if (slider == m_sliders[0]) p.red = value;
        else if (slider == m_sliders[1]) p.green = value;
        else if (slider == m_sliders[2]) p.blue = value;
        p.red = Shown(p.red, 0.0f, most);
        p.green = Shown(p.green, 0.0f, most);
        p.blue = Shown(p.blue, 0.0f, most);
    });
    // Only noted here: matching on every step of a drag would make the preset list jump while the
    // slider moves.
    m_matchPending = true;
}

void CVFXTingeDlg::OnLayoutTick()
{
    // A finished edit: the preset follows once no slider is being dragged.
    if (!m_matchPending) return;
    for (CGrobPercentSlider* slider : m_sliders)
        if (slider->GetSlider().GetThumb1().dragging) return;
    // Reached only when no slider is being dragged, so a drag that stored many values ends in a
    // single match against the last one.
    m_matchPending = false;
    m_presets->SetCurSel(CVFXTinge::MatchPreset(Record()));
}

void CVFXTingeDlg::OnComboChange(CGrobComboBox* combo)
{
    const int32_t row = combo->GetCurSel();
    // Row 0 and an empty selection change no channel; rows from 1 up to the end of the table are
    // applied.
    if (combo != m_presets || row < 1 || row >= CVFXTinge::kPresetCount) return;
    const VFXTingePreset& preset = CVFXTinge::kPresets[row];
    const float most = CVFXTinge::kMostPercent;
    const float values[3] = {Shown(preset.red, 0.0f, most), Shown(preset.green, 0.0f, most),
                             Shown(preset.blue, 0.0f, most)};
    Store([&](Params& p) {
        p.red = values[0];
        p.green = values[1];
        p.blue = values[2];
    });
    for (int i = 0; i < 3; ++i) m_sliders[i]->SetValue(values[i]);
    // The user has just picked the row. A match still pending from an earlier slider edit would
    // let the next tick choose the row again from the record.
    m_matchPending = false;
}

// ---- Swirl ----

void CVFXSwirlDlg::CreateControls()
{
    SetTitle(CStr(u"Swirl Parameters"));
    const Params p = Record();
    AddCheck(kClockwiseId, p.clockwise != 0);
    AddSlider(kDepthId, 1.0f, 100.0f, 1.0f, Shown(float(p.depth), 1.0f, 100.0f));
    AddSlider(kSkewId, 1.0f, 100.0f, 1.0f, Shown(float(p.skew), 1.0f, 100.0f));
    AddSlider(kSizeId, 1.0f, 100.0f, 1.0f, Shown(float(p.size), 1.0f, 100.0f));
    // All three labels have to exist before ShowLabels runs, since it looks them up by id and
    // writes to them without a null test.
    for (int32_t id : {kDepthLabelId, kSkewLabelId, kSizeLabelId}) AddLabel(id);
    ShowLabels();
    AddPicker(p.centreX, p.centreY);
}

void CVFXSwirlDlg::ShowLabels()
{
    const Params p = Record();
    As<CGrobLabel>(FindControl(kDepthLabelId)).SetTextPercent(p.depth);
    As<CGrobLabel>(FindControl(kSkewLabelId)).SetTextPercent(p.skew);
    As<CGrobLabel>(FindControl(kSizeLabelId)).SetTextPercent(p.size);
}

void CVFXSwirlDlg::Layout() { GetPicker()->SetPlacement(GetFreeArea()); }

void CVFXSwirlDlg::OnCtrlChanged(CGrob* control)
{
    const int32_t id = control->GetControlId();
    // The checkbox is handled first because it is an icon button; the code after the next test
    // casts to a slider.
    if (id == kClockwiseId) {
        const int32_t checked = As<CGrobIconButton>(control).IsChecked() ? 1 : 0;
        Store([&](Params& p) { p.clockwise = checked; });
        return;
    }
    if (id != kDepthId && id != kSkewId && id != kSizeId) return;
    const int32_t value = int32_t(As<CGrobRangeSlider>(control).GetValue());
    // The test above leaves three possible ids, so whatever is neither depth nor skew is size.
    Store([&](Params& p) { (id == kDepthId ? p.depth : id == kSkewId ? p.skew : p.size) = value; });
    ShowLabels();
}

// ---- Slide In and Slide Out ----

template <class Family, int32_t TemplateId, int32_t ComboId>
void CVFXSlideDlg<Family, TemplateId, ComboId>::CreateControls()
{
    CStr title = Family::GetDisplayName();
    title += u" Parameters";
    this->SetTitle(title);
    const int32_t code = this->Record().direction;
    std::vector<CStr> names;
    // The record holds a direction code, not a row, so the table is searched for it and the first
    // match wins. A code that is not in the table leaves -1, and the combo starts with no row
    // chosen.
    int32_t row = -1;
    for (int32_t i = 0; i < kVFXSlideDirectionCount; ++i) {
        names.emplace_back(Family::kDirections[i].name);
        if (row < 0 && Family::kDirections[i].code == code) row = i;
    }
    this->AddCombo(ComboId, names, row);
}

template <class Family, int32_t TemplateId, int32_t ComboId>
void CVFXSlideDlg<Family, TemplateId, ComboId>::OnComboChange(CGrobComboBox* combo)
{
    const int32_t row = combo->GetCurSel();
    if (combo->GetControlId() != ComboId || row < 0 || row >= kVFXSlideDirectionCount) return;
    // The way back from row to code. The range test above has to come first, because the row
    // indexes the table.
    const int32_t code = Family::kDirections[row].code;
    this->Store([&](typename CVFXRecordDlg<Family>::Params& p) { p.direction = code; });
}

// The member definitions are in this source file, so other sources that include the header link
// against these two instances. Their arguments have to equal those of the aliases in the header.
template class CVFXSlideDlg<CVFXSlideIn, 15291, 408>;
template class CVFXSlideDlg<CVFXSlideOut, 15293, 409>;

// ---- Rotate ----

void CVFXRotateDlg::CreateControls() { AddCheck(kClockwiseId, Record().clockwise != 0); }

void CVFXRotateDlg::OnCtrlChanged(CGrob* control)
{
    if (control->GetControlId() != kClockwiseId) return;
    const int32_t checked = As<CGrobIconButton>(control).IsChecked() ? 1 : 0;
    Store([&](Params& p) { p.clockwise = checked; });
}

// ---- Inset ----

void CVFXInsetDlg::CreateControls()
{
    SetTitle(CStr(u"Inset Parameters"));
    const Params p = Record();
    AddCheck(kRevealId, p.reveal != 0);
    AddPicker(p.centreX, p.centreY);
}

void CVFXInsetDlg::Layout() { GetPicker()->SetPlacement(GetFreeArea()); }

void CVFXInsetDlg::OnCtrlChanged(CGrob* control)
{
    if (control->GetControlId() != kRevealId) return;
    const int32_t checked = As<CGrobIconButton>(control).IsChecked() ? 1 : 0;
    Store([&](Params& p) { p.reveal = checked; });
}

// ---- Clone ----

void CVFXCloneDlg::CreateControls()
{
    const Params p = Record();
    const float most = float(CVFXClone::kMostCells);
    // The lower end is 1, so the dialog offers no count of zero. As in Zoom, the labels take the
    // sliders' values and the record is left as it is until an edit.
    const float rows = AddSlider(kRowsId, 1.0f, most, 1.0f, Shown(float(p.maxRows), 1.0f, most)).GetValue();
    const float columns = AddSlider(kColumnsId, 1.0f, most, 1.0f, Shown(float(p.maxColumns), 1.0f, most)).GetValue();
    AddLabel(kRowsLabelId).SetTextInt(int32_t(rows));
    AddLabel(kColumnsLabelId).SetTextInt(int32_t(columns));
}

void CVFXCloneDlg::OnCtrlChanged(CGrob* control)
{
    const int32_t id = control->GetControlId();
    if (id != kRowsId && id != kColumnsId) return;
    const int32_t value = int32_t(As<CGrobRangeSlider>(control).GetValue());
    Store([&](Params& p) { (id == kRowsId ? p.maxRows : p.maxColumns) = value; });
    As<CGrobLabel>(FindControl(id == kRowsId ? kRowsLabelId : kColumnsLabelId)).SetTextInt(value);
}

// ---- Borders ----

void CVFXBordersDlg::CreateControls()
{
    SetTitle(CStr(u"Border Parameters"));
    const Params p = Record();
    std::vector<CStr> shapes;
    for (const VFXBordersShape& shape : CVFXBorders::kShapes) shapes.emplace_back(shape.name);
    // The record's shape is itself the row, so the names must stay in the order of kShapes.
    AddCombo(kTypeId, shapes, p.shape);
    AddCombo(kFillId, {CStr(u"Default")}, p.fill);
    m_colour = &Add<CGrobColorButton>(kColourId, this);
    m_colour->SetColor(DrawColour(p.colour));
    // The colour can be edited only with fill 0. OnComboChange applies the same rule after each
    // choice.
    m_colour->Enable(p.fill == 0);
    AddSlider(kWidthId, 0.0f, 2.0f, 0.001f, Shown(p.width, 0.0f, 2.0f));
    AddSlider(kSoftnessId, 0.0f, 1.0f, 0.01f, Shown(p.softness, 0.0f, 1.0f));
    AddLabel(kWidthLabelId);
    AddLabel(kSoftnessLabelId);
    ShowLabels();
    AddPicker(p.centreX, p.centreY);
}

// Shows the record's values with as many decimals as the slider steps have, three for 0.001 and
// two for 0.01, so each step is visible: a width of 0.125 reads 0.125 and a softness of 0.25 reads
// 0.25.
void CVFXBordersDlg::ShowLabels()
{
    const Params p = Record();
    As<CGrobLabel>(FindControl(kWidthLabelId)).SetText(Formatted(u"%0.03f", double(p.width)));
    As<CGrobLabel>(FindControl(kSoftnessLabelId)).SetText(Formatted(u"%0.02f", double(p.softness)));
}

void CVFXBordersDlg::Layout()
{
    CRectV image;
    image.IntersectionOf(ItemRect(kImageId), GetFamilyArea());
    GetPicker()->SetPlacement(image);
}

void CVFXBordersDlg::OnCtrlChanged(CGrob* control)
{
    const int32_t id = control->GetControlId();
    if (id != kWidthId && id != kSoftnessId) return;
    const float value = As<CGrobRangeSlider>(control).GetValue();
    Store([&](Params& p) { (id == kWidthId ? p.width : p.softness) = value; });
    ShowLabels();
}

void CVFXBordersDlg::OnComboChange(CGrobComboBox* combo)
{
    const int32_t row = combo->GetCurSel();
    // No row is chosen, and a negative row must not get into the record.
    if (row < 0) return;
    const int32_t id = combo->GetControlId();
    if (id == kTypeId) Store([&](Params& p) { p.shape = row; });
    else if (id == kFillId) Store([&](Params& p) { p.fill = row; });
    // Read back from the record, so the button follows what was stored, whichever of the two
    // combos changed.
    m_colour->Enable(Record().fill == 0);
}

void CVFXBordersDlg::OnButtonClick(CGrobButton* button)
{
    if (button != m_colour) {
        // OK and Cancel report to this handler as well; without the call to the base they would do
        // nothing.
        CVFXRecordDlg::OnButtonClick(button);
        return;
    }
    DrawColour colour = m_colour->GetColor();
    // A cancelled picker changes nothing.
    if (!m_colour->PickColor(colour)) return;
    Store([&](Params& p) { p.colour = int32_t(colour); });
}

}  // namespace velmor
