/*
 * Builds what the settings windows of the video effect families have in common, on top of the
 * generic dialog. OnCreate lets the base make the window, finds the family's template, has the
 * subclass make its controls through the Add helpers, and puts an invisible child over the whole
 * window last. From then on a new placement of that child runs Layout and its tick runs
 * OnLayoutTick. The area methods work out what room the generic part and the family's own controls
 * leave free.
 */
#include "effects/dialogs/VFXFamilyDlg.h"

#include <algorithm>

#include "media/FrameSource.h"
#include "media/VideoBuffer.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobComboBox.h"
#include "toolkit/GrobIconButton.h"
#include "toolkit/GrobLabel.h"
#include "toolkit/GrobRangeSlider.h"

namespace velmor {
namespace {

constexpr int32_t kFreeAreaInset = 6;
// Above every control: placed after them, so that the layout step sees them placed.
constexpr int32_t kLayoutZ = 1000;

// The dialog's preview for the centre picker: a copy for each paint, since a source
// never hands out a frame it keeps.
class CPreviewSource final : public CFrameSource {
public:
    explicit CPreviewSource(CVideoBuffer* frame) : m_frame(frame)
    {
        // The source holds a reference of its own, given back in the destructor, so the picture
        // stays alive while the dialog or a picker shares the source.
        if (m_frame) m_frame->AddRef();
    }
    ~CPreviewSource() override { RefPtr_Release(m_frame); }
    CVideoBuffer* GetFrame(double, int32_t, int32_t, double) override { return m_frame ? m_frame->Clone() : nullptr; }
    void GetSize(CPointV& size) const override
    {
        size = m_frame ? CPointV(m_frame->GetWidth(), m_frame->GetHeight()) : CPointV();
    }

private:
    CVideoBuffer* m_frame;
};

}  // namespace

// Spans the window, takes no mouse and paints nothing: it runs the layout step when the
// window is sized and the family's tick.
class CVFXFamilyDlg::CLayoutGrob final : public CGrob {
public:
    CLayoutGrob(CGrob* parent, CVFXFamilyDlg& owner) : CGrob(parent, false), m_owner(owner) { SetTransparent(true); }
    void SetPlacement(const CRectV& rect) override
    {
        CGrob::SetPlacement(rect);
        m_owner.Layout();
    }
    void OnTick(const CGrobTickInfo&) override { m_owner.OnLayoutTick(); }
    // Refuses every point: the grob lies above all the controls and would otherwise take their
    // mouse input.
    bool AcceptsHit(const CPointV&) override { return false; }

private:
    CVFXFamilyDlg& m_owner;
};

CVFXFamilyDlg::CVFXFamilyDlg(const VideoFxDialogParams& params, int32_t templateId)
    : CVFXDlg(params, templateId), m_source(std::make_shared<CPreviewSource>(params.preview))
{
}

CVFXFamilyDlg::~CVFXFamilyDlg()
{
    // The layout grob goes first, because it calls back into the dialog and a layout may reach the
    // picker and controls released after it.
    m_layout.reset();
    m_picker.reset();
    m_controls.clear();
}

void CVFXFamilyDlg::OnCreate()
{
    CVFXDlg::OnCreate();
    // Must be known before CreateControls, since Place and ItemRect look up their items in it.
    m_template = DlgRes_FindTemplate(GetTemplateId());
    CreateControls();
    CGrob& root = GetRoot();
    m_layout = std::make_unique<CLayoutGrob>(&root, *this);
    const CRectV all = root.GetRect();
    m_layout->SetZOrder(kLayoutZ);
    root.SortChildren();
    root.AnchorChild(m_layout.get(), all, CPointV(all.Width(), all.Height()), CPointV(), 0, 0, 100, 100, 0);
    Layout();
}

void CVFXFamilyDlg::Place(int32_t id, CGrob& control)
{
    control.SetControlId(id);
    DlgRes_PlaceGrob(id, &GetRoot(), m_template, &control);
}

CGrob* CVFXFamilyDlg::FindControl(int32_t id) const
{
    // The picker is kept apart from this list, so it is not found here; GetPicker returns it.
    for (const auto& control : m_controls)
        if (control->GetControlId() == id) return control.get();
    return nullptr;
}

CRectV CVFXFamilyDlg::ItemRect(int32_t id) const { return DlgRes_GetItemRect(m_template, id); }

CRectV CVFXFamilyDlg::GetFamilyArea()
{
    // The generic part begins where its OK button's template place says, moved with the
    // button; without a document effect only its button strip is there.
    const int32_t generic = DlgRes_FindTemplate(kVFXGenericTemplate);
    // With the OK button at 200 in the generic template and now at 520 in the window, the generic
    // part starts at 320, which is the family's bottom edge. Without a document effect the bottom
    // is 520.
    const int32_t okTop = DlgRes_GetItemRect(generic, 1).top;
    const int32_t bottom = GetOkButton()->GetRect().top - (GetDocumentEffect() ? okTop : 0);
    return CRectV(0, 0, GetRoot().GetRect().right, std::max(0, bottom));
}

CRectV CVFXFamilyDlg::GetFreeArea()
{
    // Measured from the template's items, not from where the controls are now. Items reaching to
    // 180 in a family part of 500 by 300 leave 180..500 across, and 186..494 by 6..294 after the
    // inset.
    int32_t controlsRight = 0;
    if (const DlgResRow* row = DlgRes_GetRow(m_template))
        for (const DlgResItem& item : row->items) controlsRight = std::max(controlsRight, item.treeRect.right);
    const CRectV family = GetFamilyArea();
    CRectV area(controlsRight, family.top, std::max(controlsRight, family.right), family.bottom);
    area.Deflate(kFreeAreaInset, kFreeAreaInset);
    // Too little room gives a rectangle of zero size, never one with a negative width or height.
    if (area.IsEmpty()) area = CRectV(area.left, area.top, area.left, area.top);
    return area;
}

CGrobRangeSlider& CVFXFamilyDlg::AddSlider(int32_t id, float minimum, float maximum, float step, float value)
{
    CGrobRangeSlider& slider = Add<CGrobRangeSlider>(id, true, false, this);
    slider.SetTransparent(true);
    slider.SetRange(minimum, maximum);
    slider.SetStep(step);
    slider.SetValue(value);
    return slider;
}

CGrobLabel& CVFXFamilyDlg::AddLabel(int32_t id)
{
    CGrobLabel& label = Add<CGrobLabel>(id);
    label.SetTransparent(true);
    label.RemoveFrame();
    return label;
}

CGrobIconButton& CVFXFamilyDlg::AddCheck(int32_t id, bool checked)
{
    CGrobIconButton& check = Add<CGrobIconButton>(id, this);
    check.SetChecked(checked);
    return check;
}

CGrobComboBox& CVFXFamilyDlg::AddCombo(int32_t id, const std::vector<CStr>& texts, int32_t row)
{
    CGrobComboBox& combo = Add<CGrobComboBox>(id, this);
    for (size_t i = 0; i < texts.size(); ++i) combo.AddString(texts[i], false, false, 0, int32_t(i));
    // A row outside the list selects nothing: with three texts, 0 to 2 are selected as they are,
    // while 3 or -5 becomes -1.
    combo.SetCurSel(row >= 0 && row < combo.GetCount() ? row : -1);
    return combo;
}

CGrobCenterPicker& CVFXFamilyDlg::AddPicker(float x, float y)
{
    // The picker gets no template place here, so the subclass's Layout has to position it. A
    // second call replaces the first picker and leaves earlier references to it dangling.
    m_picker = std::make_unique<CGrobCenterPicker>(x, y, &GetRoot(), m_source, this);
    return *m_picker;
}

void CVFXFamilyDlg::SetTitle(const CStr& title) { SetCaption(title.ToUtf8().c_str()); }

}  // namespace velmor
