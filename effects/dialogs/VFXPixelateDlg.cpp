/*
 * Edits the pixelate effect's record through three check boxes and a rectangle drawn over the
 * preview. The surface paints the picture and starts a new rectangle on a shift press;
 * OnAreaChanged then turns the selector's pixels into fractions of the picture and stores them.
 * Layout goes the other way and places the selector from the stored fractions. Both rely on
 * GetPictureRect, so a change to it moves what is shown and what is stored together.
 */
#include <algorithm>
#include <cmath>

#include "effects/dialogs/VFXFamilyDialogs.h"
#include "media/VideoBuffer.h"
#include "shell/framedraw/VideoFrameDraw.h"
#include "shell/picture/PicSize.h"
#include "toolkit/GrobIconButton.h"
#include "toolkit/draw/ClipRegion.h"
#include "toolkit/draw/DrawBasics.h"

namespace velmor {
namespace {

// Below every control, so that they take the mouse first.
constexpr int32_t kSurfaceZ = -1;

// A fraction of the picture's extent, which is not 0: held to 0..1, 0 for what is no number.
float Fraction(int32_t offset, int32_t extent) { return CVFXFamilyDlg::Shown(float(offset) / float(extent), 0.0f, 1.0f); }

}  // namespace

// The dialog's own surface under its controls: draws the preview into control 312 and
// takes the presses and moves no control took.
class CVFXPixelateDlg::CSurface final : public CGrob {
public:
    CSurface(CGrob* parent, CVFXPixelateDlg& owner) : CGrob(parent, false), m_owner(owner) { SetTransparent(true); }

    void Paint(CDrawDC& dc, const CRectV& clip) override
    {
        const CRectV box = m_owner.GetPreviewRect();
        CRectV meet;
        if (!meet.IntersectionOf(box, clip)) return;
        CClipRegion clipped(&dc, meet);
        // Black goes down first, so whatever the frame leaves uncovered, or the whole box when
        // there is no preview, is still painted.
        Draw_FillRect(0x000000, dc, box);
        if (CVideoBuffer* frame = m_owner.GetPreview()) {
            VideoFrameDraw draw;
            draw.dc = &dc;
            draw.box = box;
            draw.frame = frame;
            draw.stretch = true;
            GIDX_DrawVideoFrame(draw);
        }
    }
    void OnLButtonDown(CGrobMouseEvent& event) override
    {
        // Only shift without control starts a new area; any other press is marked as not handled
        // here.
        if (!event.shift || event.control) {
            event.unhandled = 1;
            return;
        }
        // Remembers that a new area was begun, so that OnLayoutTick can put the selector back in
        // its stored place once the drag is over.
        m_owner.m_newArea = m_owner.m_selector->StartNew(event.clientPoint) != 0;
    }
    void OnMouseMove(CGrobMouseEvent& event) override
    {
        const CPointV& p = event.clientPoint;
        const CGrobAreaSelect& selector = *m_owner.m_selector;
        const bool overSelection = selector.IsVisible() && selector.ContainsPoint(p);
        // The hint is offered only over the preview and outside a visible selection.
        if (m_owner.GetPreviewRect().Contains(p.x, p.y) && !overSelection)
            event.tooltipText = CStr(CVFXPixelateDlg::kTooltip);
    }

private:
    CVFXPixelateDlg& m_owner;
};

CVFXPixelateDlg::CVFXPixelateDlg(const VideoFxDialogParams& params, CVFXPixelate& family)
    : CVFXRecordDlg(params, kTemplate, family)
{
}

CVFXPixelateDlg::~CVFXPixelateDlg()
{
    // The selector is a child of the surface, so it has to go before its parent.
    m_selector.reset();
    m_surface.reset();
}

void CVFXPixelateDlg::CreateControls()
{
    const Params p = Record();
    AddCheck(kHorizontalId, p.horizontal != 0);
    AddCheck(kVerticalId, p.vertical != 0);
    AddCheck(kSquareId, p.squarePixels != 0);
    CGrob& root = GetRoot();
    m_surface = std::make_unique<CSurface>(&root, *this);
    const CRectV all = root.GetRect();
    root.AnchorChild(m_surface.get(), all, CPointV(all.Width(), all.Height()), CPointV(), 0, 0, 100, 100, 0);
    m_surface->SetZOrder(kSurfaceZ);
    // Drawn over the picture; what it leaves of the mouse goes to the surface.
    m_selector = std::make_unique<CGrobAreaSelect>(m_surface.get(), this);
    // The selector lies over the surface, so presses it does not use must pass through it, or the
    // shift press that starts a new area would not arrive there.
    m_selector->SetTransparent(true);
    m_selector->SetPassUnhandledMouse();
}

CRectV CVFXPixelateDlg::GetPreviewRect()
{
    CRectV box;
    // In a low window the preview is cut off at the end of the family's part, so it does not run
    // into the generic controls.
    box.IntersectionOf(ItemRect(kPreviewId), GetFamilyArea());
    return box;
}

CRectV CVFXPixelateDlg::GetPictureRect()
{
    const CRectV box = GetPreviewRect();
    const CVideoBuffer* frame = GetPreview();
    // Without a preview the whole box stands for the picture, so an area can still be drawn and
    // stored.
    if (!frame) return box;
    if (frame->GetWidth() <= 0 || frame->GetHeight() <= 0 || box.IsEmpty()) return CRectV();
    CRectV picture;
    GIDX_FitRect(box, picture, frame->GetWidth(), frame->GetHeight(), true, true);
    return picture;
}

void CVFXPixelateDlg::Layout()
{
    // During a drag the record still has the old area, and placing the selector from it would pull
    // the rectangle away from the mouse.
    if (!m_selector || m_selector->IsDragging()) return;
    const CRectV picture = GetPictureRect();
    const Params p = Record();
    const float w = float(picture.Width()), h = float(picture.Height());
    auto at = [](int32_t origin, float fraction, float extent) {
        // With the picture's left edge at 20 and a width of 200, a fraction of 0.25 gives 70; 1.3
        // is held to 1 and gives 220.
        return origin + int32_t(std::lround(Shown(fraction, 0.0f, 1.0f) * extent));
    };
    const CRectV area(at(picture.left, p.left, w), at(picture.top, p.top, h), at(picture.left, p.right, w),
                      at(picture.top, p.bottom, h));
    // A stored area without extent, such as four zeros, hides the selector; the record is not
    // touched.
    if (picture.IsEmpty() || area.IsEmpty()) {
        m_selector->Hide();
        return;
    }
    m_selector->SetPlacement(area);
    m_selector->SetVisible(true);
}

void CVFXPixelateDlg::OnLayoutTick()
{
    // A press let go before it drew anything leaves the selector at its start point.
    if (!m_newArea || m_selector->IsDragging()) return;
    // Cleared before the layout, so each new area causes this only once.
    m_newArea = false;
    Layout();
}

void CVFXPixelateDlg::OnCtrlChanged(CGrob* control)
{
    const int32_t id = control->GetControlId();
    const int32_t checked = static_cast<CGrobIconButton*>(control)->IsChecked() ? 1 : 0;
    if (id == kHorizontalId) Store([&](Params& p) { p.horizontal = checked; });
    else if (id == kVerticalId) Store([&](Params& p) { p.vertical = checked; });
    else if (id == kSquareId) Store([&](Params& p) { p.squarePixels = checked; });
}

// The selector may cover the whole box, including any margin around the picture; OnAreaChanged
// cuts the result down to the picture.
void CVFXPixelateDlg::GetAllowedArea(CGrobAreaSelect*, CRectV& area) { area = GetPreviewRect(); }

void CVFXPixelateDlg::OnAreaChanged(CGrobAreaSelect* select)
{
    const CRectV picture = GetPictureRect();
    CRectV r;
    // A hidden selector has no area; a picture of no size gives none either.
    if (!select->IsVisible() || picture.IsEmpty() || !r.IntersectionOf(select->GetRect(), picture)) r = CRectV();
    // Neither is 0 when Fraction divides by it, because an empty picture has already made r empty.
    const int32_t w = picture.Width(), h = picture.Height();
    Store([&](Params& p) {
        if (r.IsEmpty()) {
            // Four zeros are the stored form of no area, which Layout shows as a hidden selector.
            p.left = p.top = p.right = p.bottom = 0.0f;
            return;
        }
        // Edges are measured from the picture's corner, not the window's: a selection from 70 to
        // 120 over a picture at 20 with a width of 200 stores 0.25 and 0.5.
        p.left = Fraction(r.left - picture.left, w);
        p.top = Fraction(r.top - picture.top, h);
        p.right = Fraction(r.right - picture.left, w);
        p.bottom = Fraction(r.bottom - picture.top, h);
    });
}

}  // namespace velmor
