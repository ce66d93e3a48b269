/*
 * Edits the placement record (offset, zoom, angle, mirroring) of the document's picture item
 * through sliders, buttons, menus, mouse and keys. Each edit copies the item's record, changes
 * some fields and hands the copy to ApplyRecord, which snaps the offsets and writes it back;
 * ShowRecord goes the other way and sets the controls from the item. UpdateGeometry has to run
 * before edits make sense, because the slider ranges it sets are also the limits ApplyRecord snaps
 * within. Document events replace, refresh or drop the item, and without one the editing handlers
 * do nothing.
 */
#include "editors/PanCropPane.h"

#include <algorithm>
#include <cmath>

#include "analysis/MediaFile.h"
#include "editors/PanCropMath.h"
#include "engine/VideoView.h"
#include "export/targets/TargetSize.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "media/FrameGeometry.h"
#include "mixdoc/ClipParts.h"
#include "mixdoc/SpecTimeline.h"
#include "platform/window/Window.h"
#include "platform/window/WinKeys.h"
#include "shell/appopts/AppOpts.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobAngleDial.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobEvents.h"
#include "toolkit/GrobHost.h"
#include "toolkit/GrobRangeSlider.h"
#include "toolkit/PopupMenu.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/DrawHelpers.h"

namespace velmor {
namespace {

constexpr int32_t kBackColour = 84;
constexpr int32_t kGradientTop = 92;
constexpr int32_t kGradientBottom = 93;
constexpr int32_t kCursorArrow = 1;
constexpr int32_t kCursorGrab = 4;
constexpr int32_t kCursorZoomIn = 5;
constexpr int32_t kCursorZoomOut = 6;
// Slider values this close to neutral get the "No ..." tooltips, so float noise does not show as
// an offset of 0.000.
constexpr double kTolerance = 1e-4;
constexpr double kZoomDelay = 0.5;
// The time OnTick counts for each tick; the delay of 0.5 s is thus ten ticks.
constexpr double kTickSeconds = 0.05;
// The zoom slider's menu: commands 2..8 set these sizes.
constexpr float kMenuZooms[] = {0.25f, 0.5f, 0.75f, 1.25f, 1.5f, 1.75f, 2.0f};
// Added to an index of kMenuZooms to make a command: command 5 is index 3, size 1.25.
constexpr int32_t kCmdFirstZoom = 2;

// A control with the four anchor numbers passed on to AnchorChild and the prompt it shows.
struct Anchored {
    int32_t id;
    int32_t left, top, right, bottom;
    int32_t prompt;
};

}  // namespace

CPanCropPane::CPanCropPane(CGrob* parent)
    : CGrob(parent, false), CSpecListener(SpecAffinity::Ui)
{
    m_dial = std::make_unique<CGrobAngleDial>(this, 360.0f, 0.0f, 359.0f, this);
    m_dial->SetValue(0.0f);
    m_offsetX = std::make_unique<CGrobRangeSlider>(this, true, false, this);
    m_offsetY = std::make_unique<CGrobRangeSlider>(this, false, false, this);
    m_zoom = std::make_unique<CGrobRangeSlider>(this, true, false, this);
    // A provisional range: UpdateGeometry replaces it once an item and its fitted sizes are known.
    for (CGrobRangeSlider* slider : {m_offsetX.get(), m_offsetY.get()}) {
        slider->SetRange(-1.0f, 1.0f);
        slider->SetValue(0.0f);
    }
    // The slider holds positions, not zooms: 1 is the unzoomed middle, and PanCrop_ZoomFromSlider
    // converts.
    m_zoom->SetRange(0.0f, 2.0f);
    m_zoom->SetStep(0.01f);
    m_zoom->SetValue(1.0f);

    struct ButtonSpec {
        std::unique_ptr<CGrobButton>* button;
        int32_t id, icon, prompt, size, toggle, anchorRight;
    };
    const ButtonSpec buttons[] = {
        {&m_restore, kPanCropRestore, 206, 78, 24, 0, 0},  {&m_flipH, kPanCropFlipH, 202, 76, 16, 1, 0},
        {&m_flipV, kPanCropFlipV, 203, 77, 16, 1, 0},      {&m_rotateCw, kPanCropRotateCw, 204, 74, 16, 0, 0},
        {&m_rotateAcw, kPanCropRotateAcw, 205, 75, 16, 0, 0}, {&m_zoomOut, kPanCropZoomOut, 149, 80, 16, 0, 0},
        {&m_zoomIn, kPanCropZoomIn, 148, 79, 16, 0, 100},
    };
    for (const ButtonSpec& b : buttons) {
        *b.button = std::make_unique<CGrobButton>(this, this);
        (*b.button)->SetIcon(CPointV(b.size, b.size), b.icon);
        // Only the two flips are toggles, since OnButtonClick stores their checked state in the
        // record.
        if (b.toggle) (*b.button)->SetToggle();
    }

    m_view = std::make_unique<CVideoView>(this);
    m_view->SetStretch(false);
    m_view->SetKeepAspect(true);
    m_view->EnableOutline();
    m_view->SetPromptId(68);
    // The picture takes the keys, and its unhandled mouse reaches the pane.
    m_view->SetFocusable(true);
    m_view->SetPassUnhandledMouse();

    const Anchored anchored[] = {
        {kPanCropDial, 0, 0, 0, 0, 73},         {kPanCropRestore, 0, 0, 0, 0, 78},
        {kPanCropOffsetX, 0, 0, 100, 0, 82},    {kPanCropOffsetY, 100, 0, 100, 100, 83},
        {kPanCropFlipH, 0, 0, 0, 0, 76},        {kPanCropFlipV, 0, 0, 0, 0, 77},
        {kPanCropRotateCw, 0, 0, 0, 0, 74},     {kPanCropRotateAcw, 0, 0, 0, 0, 75},
        {kPanCropZoomOut, 0, 0, 0, 0, 80},      {kPanCropZoomSlider, 0, 0, 100, 0, 81},
        {kPanCropZoomIn, 100, 0, 100, 0, 79},
    };
    // Without the template the row is negative: the controls still get ids and prompts but no
    // anchors, and SetPlacement allows for sliders that were never placed.
    const int32_t row = DlgRes_FindTemplate(kPanCropTemplate);
    for (const Anchored& a : anchored) {
        // GetControl has a case for each id of the table, and the controls were all created above,
        // so the pointer is not null here.
        CGrob* control = GetControl(a.id);
        control->SetControlId(a.id);
        control->SetPromptId(a.prompt);
        if (row >= 0)
            AnchorChild(control, DlgRes_GetItemRect(row, a.id), DlgRes_GetTreeSize(row), CPointV(), a.left, a.top,
                        a.right, a.bottom, 0);
    }
}

CPanCropPane::~CPanCropPane()
{
    // Ends the subscription while the pane is still whole, so the document keeps no listener that
    // is being destroyed.
    SetDocument(nullptr);
    m_view.reset();
}

CGrob* CPanCropPane::GetControl(int32_t id) const
{
    switch (id) {
    case kPanCropDial: return m_dial.get();
    case kPanCropRestore: return m_restore.get();
    case kPanCropOffsetX: return m_offsetX.get();
    case kPanCropOffsetY: return m_offsetY.get();
    case kPanCropFlipH: return m_flipH.get();
    case kPanCropFlipV: return m_flipV.get();
    case kPanCropRotateCw: return m_rotateCw.get();
    case kPanCropRotateAcw: return m_rotateAcw.get();
    case kPanCropZoomOut: return m_zoomOut.get();
    case kPanCropZoomSlider: return m_zoom.get();
    case kPanCropZoomIn: return m_zoomIn.get();
    default: return nullptr;
    }
}

// Moves the pane to another document, or to none with null. The item, the grab and the held zoom
// belong to the old document and are cleared before the new one is asked, so no later tick or
// mouse move can write to an item of the old one.
void CPanCropPane::SetDocument(CSpecTimeline* doc)
{
    if (m_doc) m_doc->Unsubscribe(this);
    m_doc = doc;
    m_item = nullptr;
    m_grabbing = 0;
    m_zoomHeld = m_zoomRepeating = 0;
    if (!m_doc) return;
    for (int32_t code : {kSpecEvtDocRebuilt, kSpecEvtItemAdded, kSpecEvtItemPlacement, kSpecEvtFrameSize,
                         kSpecEvtItemRemoved})
        m_doc->Subscribe(code, this);
    TakeItem();
}

void CPanCropPane::TakeItem()
{
    // Cleared first, so that a document without a picture leaves the pane idle instead of on its
    // previous item.
    m_item = nullptr;
    if (!m_doc) return;
    ClipParts parts;
    m_doc->GetClipParts(parts);
    m_item = parts.pictureItem;
    if (!m_item) return;
    ShowRecord();
    UpdateGeometry();
}

// Falls back from the document's frame size to the default one and finally to 2 x 2, so that
// callers get a size even when neither id has a row.
CPointV CPanCropPane::GetTargetSize() const
{
    const CTargetSizeRow* row = m_doc ? TargetSize_Get(m_doc->GetTargetFrameSize()) : nullptr;
    if (!row) row = TargetSize_Get(TargetSize_GetDefaultId());
    return row ? CPointV(row->width, row->height) : CPointV(2, 2);
}

// Recomputes the fitted sizes and from them the offset sliders' ranges and steps. A mixer frame of
// 640 x 360 with a 1920 x 1080 output gives a fitted target of 640 x 360; an 800 x 600 picture
// fits into it as 480 x 360. The horizontal range is then 640 / 480, about 1.333 either way, in
// steps of 1/480, and the vertical range is 1.
void CPanCropPane::UpdateGeometry()
{
    if (!m_item) return;
    const CPointV target = GetTargetSize();
    if (m_item->IsText()) {
        // A text item fills the output frame, so both sizes are equal and both ranges become
        // -1..1.
        m_fittedTarget = m_fittedPicture = target;
    } else {
        CMediaFile* media = CMediaFile::Lookup(m_item->GetPath());
        // Without the media's facts the sizes stay as they are.
        if (media) {
            CPointV mixer;
            AppOpts_GetMixerFrameSize(mixer.x, mixer.y);
            m_fittedTarget = PanCrop_FitTarget(mixer, target);
            m_fittedPicture = PanCrop_FitPicture(m_fittedTarget, media->GetDisplaySize(true));
            // The lookup handed out a reference, which ends here once the display size has been
            // read.
            media->Release();
        }
    }
    const float rx = float(m_fittedTarget.x) / float(m_fittedPicture.x);
    const float ry = float(m_fittedTarget.y) / float(m_fittedPicture.y);
    m_offsetX->SetRange(-rx, rx);
    m_offsetX->SetStep(1.0f / float(m_fittedPicture.x));
    m_offsetY->SetRange(-ry, ry);
    m_offsetY->SetStep(1.0f / float(m_fittedPicture.y));
    // The stored offsets were snapped for the old sizes, so they are clamped and snapped again for
    // the new ones. ShowRecord follows whatever the outcome: if the record was refused, the
    // sliders still have to show the item's own values on the new scale.
    ApplyRecord(m_item->GetPictureProperties());
    ShowRecord();
}

// Takes a copy and writes it to the item only if both offsets snap; if either is refused, nothing
// of the record is stored, not even a changed zoom or angle. The limits are read from the sliders,
// so their ranges must match the current fitted sizes. The controls are not updated here: callers
// that need them to follow the item call ShowRecord.
bool CPanCropPane::ApplyRecord(SpecPicturePlacement record)
{
    if (!m_item) return false;
    // A damaged record counts as centred and unzoomed rather than reaching the pixel maths.
    if (!std::isfinite(record.offsetX)) record.offsetX = 0.0f;
    if (!std::isfinite(record.offsetY)) record.offsetY = 0.0f;
    if (!std::isfinite(record.zoom)) record.zoom = 1.0f;
    const CPointV target = GetTargetSize();
    double x = 0.0, y = 0.0;
    if (!PanCrop_SnapOffset(record.offsetX, target.x, m_fittedPicture.x, m_offsetX->GetMinimum(),
                            m_offsetX->GetMaximum(), x) ||
        !PanCrop_SnapOffset(record.offsetY, target.y, m_fittedPicture.y, m_offsetY->GetMinimum(),
                            m_offsetY->GetMaximum(), y))
        return false;
    record.offsetX = float(x);
    record.offsetY = float(y);
    m_item->SetPictureProperties(record);
    return true;
}

// Reads the item and never writes it, so it also serves to put controls back after a refused edit.
// The zoom passes through the slider's scale: a zoom of 5.5 shows at position 1.5.
void CPanCropPane::ShowRecord()
{
    if (!m_item) return;
    const SpecPicturePlacement& r = m_item->GetPictureProperties();
    m_dial->SetValue(r.angle);
    m_zoom->SetValue(float(PanCrop_SliderFromZoom(r.zoom)));
    m_offsetX->SetValue(r.offsetX);
    m_offsetY->SetValue(r.offsetY);
    m_flipH->SetChecked(r.mirror != 0);
    m_flipV->SetChecked(r.upsideDown != 0);
    InvalidateAll();
}

void CPanCropPane::OnSpecEvent(const CSpecEvent* event)
{
    switch (event->code) {
    // A rebuilt document may hold a different picture item, so the pointer is fetched anew.
    case kSpecEvtDocRebuilt: TakeItem(); break;
    case kSpecEvtFrameSize:
        if (m_item) UpdateGeometry();
        break;
    case kSpecEvtItemRemoved:
        // The pointer is only compared, then dropped together with the grab and the held zoom,
        // which would otherwise go on editing a removed item.
        if (event->source == m_item) {
            m_item = nullptr;
            m_grabbing = 0;
            m_zoomHeld = m_zoomRepeating = 0;
        }
        break;
    case kSpecEvtItemAdded:
    case kSpecEvtItemPlacement:
        // Only shows the record: writing the item in answer to its own placement event could raise
        // the next one.
        if (m_item && event->source == m_item) ShowRecord();
        break;
    default: break;
    }
}

// One zoom step, called by OnTick while a button is held. At a limit it writes the same zoom
// again: 9.8 x 1.06 is cut to 10, and further steps stay there.
void CPanCropPane::ZoomStep(bool in)
{
    if (!m_item) return;
    SpecPicturePlacement r = m_item->GetPictureProperties();
    r.zoom = float(PanCrop_ZoomStep(r.zoom, in));
    ApplyRecord(r);
}

void CPanCropPane::OnCtrlChanged(CGrob* control)
{
    if (!m_item) return;
    // Starting from the item's record keeps the fields that the moved control does not govern.
    SpecPicturePlacement r = m_item->GetPictureProperties();
    if (control == m_dial.get()) r.angle = m_dial->GetValue();
    else if (control == m_offsetX.get()) r.offsetX = m_offsetX->GetValue();
    else if (control == m_offsetY.get()) r.offsetY = m_offsetY->GetValue();
    else if (control == m_zoom.get()) r.zoom = float(PanCrop_ZoomFromSlider(m_zoom->GetValue()));
    else return;
    // A refused offset puts the slider back on the item's value.
    if (!ApplyRecord(r)) ShowRecord();
}

void CPanCropPane::OnButtonClick(CGrobButton* button)
{
    if (!m_item) return;
    SpecPicturePlacement r = m_item->GetPictureProperties();
    // Replaces the whole record by the default one, the zoom centre included.
    if (button == m_restore.get()) r = SpecPicturePlacement();
    else if (button == m_flipH.get()) r.mirror = m_flipH->IsChecked() ? 1 : 0;
    else if (button == m_flipV.get()) r.upsideDown = m_flipV->IsChecked() ? 1 : 0;
    else if (button == m_rotateCw.get()) r.angle = PanCrop_RotateClockwise(r.angle);
    else if (button == m_rotateAcw.get()) r.angle = PanCrop_RotateAnticlockwise(r.angle);
    else if (button == m_zoomIn.get()) r.zoom = float(PanCrop_ZoomStep(r.zoom, true));
    else if (button == m_zoomOut.get()) r.zoom = float(PanCrop_ZoomStep(r.zoom, false));
    else return;
    ApplyRecord(r);
    // Runs even after a refusal, so that a flip button whose change was dropped returns to the
    // item's state.
    ShowRecord();
}

// Describes the control's own value rather than the item's record. The sign becomes a word, so
// -0.25 on the horizontal slider reads "Offset left by 0.250". The zoom slider's position is
// converted first: 1.5 reads "Zoom in by 5.500" and 0.25 "Zoom out to 0.250 of original". Controls
// without a text of their own give an empty string.
CStr CPanCropPane::GetTooltip(CGrob* control) const
{
    CStr text;
    if (control == m_offsetX.get() || control == m_offsetY.get()) {
        const bool horizontal = control == m_offsetX.get();
        const double x = static_cast<CGrobRangeSlider*>(control)->GetValue();
        if (std::fabs(x) < kTolerance) text = CStr(horizontal ? u"No horizontal offset" : u"No vertical offset");
        else if (x < 0) text.Format(horizontal ? u"Offset left by %0.03f" : u"Offset up by %0.03f", -x);
        else text.Format(horizontal ? u"Offset right by %0.03f" : u"Offset down by %0.03f", x);
    } else if (control == m_zoom.get()) {
        const double s = m_zoom->GetValue();
        const double z = PanCrop_ZoomFromSlider(s);
        if (std::fabs(s - 1.0) < kTolerance) text = CStr(u"No Zoom");
        else if (z >= 1.0) text.Format(u"Zoom in by %0.03f", z);
        else text.Format(u"Zoom out to %0.03f of original", z);
    } else if (control == m_dial.get()) {
        text.Format(u"Rotate by %0.02f degrees", double(m_dial->GetValue()));
    }
    return text;
}

int32_t CPanCropPane::OnCtrlTooltip(CGrob* control, CStr& tooltip)
{
    tooltip = GetTooltip(control);
    return 0;
}

int32_t CPanCropPane::TrackMenu(CPopupMenu& menu, const CPointV& screenPoint)
{
    CGrobHostWindow* window = GetWindow();
    // Without a window no menu can be shown; 0 then counts like a dismissed menu.
    if (!window) return 0;
    return menu.Track(screenPoint, window->GetWindowId());
}

// Carries out a menu choice apart from the menu itself. A null control stands for the picture's
// own menu, which sets the mouse mode and so needs no item; the sliders and the dial edit the
// item's record. False means that the command does not belong to the control and nothing was
// changed.
bool CPanCropPane::RunMenuCommand(CGrob* control, int32_t command)
{
    if (!control) {
        switch (command) {
        case kCmdGrab: SetMouseMode(kPanCropModeGrab); return true;
        case kCmdZoomIn: SetMouseMode(kPanCropModeZoomIn); return true;
        case kCmdZoomOut: SetMouseMode(kPanCropModeZoomOut); return true;
        default: return false;
        }
    }
    if (!m_item) return false;
    SpecPicturePlacement r = m_item->GetPictureProperties();
    if (control == m_zoom.get()) {
        if (command == kCmdRestore) r.zoom = 1.0f;
        else if (command >= kCmdFirstZoom && command < kCmdFirstZoom + int32_t(std::size(kMenuZooms)))
            r.zoom = kMenuZooms[command - kCmdFirstZoom];
        else if (command != 0) return false;
        // A dismissed menu applies the record unchanged, which puts the slider back.
    } else if (command != kCmdRestore) {
        return false;
    } else if (control == m_offsetX.get()) {
        r.offsetX = 0.0f;
    } else if (control == m_offsetY.get()) {
        r.offsetY = 0.0f;
    } else if (control == m_dial.get()) {
        r.angle = 0.0f;
    } else {
        return false;
    }
    ApplyRecord(r);
    ShowRecord();
    return true;
}

void CPanCropPane::OnCtrlRButtonUp(CGrob* control, CGrobMouseEvent& event)
{
    CPopupMenu menu;
    menu.AppendItem(kCmdRestore, u"Restore to default");
    if (control == m_zoom.get()) {
        // In the order of kMenuZooms, since the position in this list decides the command; a text
        // moved here without its zoom would set the wrong size. Separators stand before the
        // reductions and before the enlargements.
        static const char16_t* const texts[] = {u"Set to 1/4 size",  u"Set to 1/2 size",  u"Set to 3/4 size",
                                                u"Set to 1.25 size", u"Set to 1.50 size", u"Set to 1.75 size",
                                                u"Set to 2.00  size"};
        for (int32_t i = 0; i < int32_t(std::size(texts)); ++i) {
            if (i == 0 || i == 3) menu.AppendSeparator();
            menu.AppendItem(kCmdFirstZoom + i, texts[i]);
        }
    } else if (control != m_offsetX.get() && control != m_offsetY.get() && control != m_dial.get()) {
        // Other controls have no menu, so this leaves before anything is tracked.
        return;
    }
    RunMenuCommand(control, TrackMenu(menu, event.screenPoint));
}

void CPanCropPane::SetMouseMode(int32_t mode)
{
    // Anything but the two zoom modes grabs.
    m_mouseMode = mode == kPanCropModeZoomIn || mode == kPanCropModeZoomOut ? mode : kPanCropModeGrab;
}

// Tests the picture's rectangle within the view, which is narrower than the whole view that
// OnRButtonUp accepts.
bool CPanCropPane::InPicture(const CPointV& point) const
{
    return m_view->GetPictureRect().Contains(point.x, point.y);
}

void CPanCropPane::UpdateCursor(const CPointV& point)
{
    int32_t cursor = kCursorArrow;
    // A grab keeps its cursor even outside the picture, because the captured mouse may be dragged
    // beyond it.
    if (m_grabbing) cursor = kCursorGrab;
    else if (InPicture(point))
        cursor = m_mouseMode == kPanCropModeZoomIn    ? kCursorZoomIn
                 : m_mouseMode == kPanCropModeZoomOut ? kCursorZoomOut
                                                      : kCursorGrab;
    if (CGrobHostWindow* window = GetWindow()) Win_SetCursor(window->GetWindowId(), GIDX_GetCursor(cursor));
}

// Makes the clicked spot the zoom centre, takes one zoom step and starts the held zoom. The item
// must not be null; OnLButtonDown checks that. The click is followed back through offset, rotation
// and zoom, in that order, to a fraction of the zoomed picture's width and height.
void CPanCropPane::ZoomAt(const CPointV& clicked)
{
    SpecPicturePlacement r = m_item->GetPictureProperties();
    CRectV rect = m_view->GetPictureRect();
    const double w = rect.Width(), h = rect.Height();
    double sx = r.offsetX * w, sy = r.offsetY * h;
    // When zoomed in, the shift is halfway between the full offset and the offset divided by the
    // zoom: 40 pixels at zoom 2 become 40 - (40 - 20) / 2 = 30.
    if (r.zoom > 1.0f) {
        sx -= (sx - sx / r.zoom) / 2.0;
        sy -= (sy - sy / r.zoom) / 2.0;
    }
    rect.Offset(int32_t(std::lround(sx)), int32_t(std::lround(sy)));
    CPointV point = clicked;
    // Turns the click back, by 270 degrees for an angle of 90, so that it can be measured against
    // the upright rectangle.
    if (r.angle > 0.0f) ComputeRotatedRect(rect, 360.0 - r.angle, point);

    double left, top, zw, zh;
    if (r.zoom >= 1.0f) {
        CPointV centre(rect.left + int32_t(r.zoomCentreX * w), rect.top + int32_t(r.zoomCentreY * h));
        double cx = 0.0, cy = 0.0;
        // Yields the centre of the enlarged picture, from which half its size is taken to get its
        // left and top edges.
        ComputeZoomRect(rect, centre, r.zoom, cx, cy);
        zw = w * r.zoom;
        zh = h * r.zoom;
        left = cx - zw / 2.0;
        top = cy - zh / 2.0;
    } else {
        zw = w * r.zoom;
        zh = h * r.zoom;
        // A reduced picture sits in the middle of its rectangle: 400 pixels at zoom 0.5 leave 100
        // on each side, so a click 150 from the left is (150 - 100) / 200 = 0.25.
        left = rect.left + (w - zw) / 2.0;
        top = rect.top + (h - zh) / 2.0;
    }
    // The test avoids a division by zero for an empty rectangle; the clamp moves a click beside a
    // reduced picture to its edge.
    if (zw > 0.0) r.zoomCentreX = float(std::clamp((point.x - left) / zw, 0.0, 1.0));
    if (zh > 0.0) r.zoomCentreY = float(std::clamp((point.y - top) / zh, 0.0, 1.0));
    const bool in = m_mouseMode == kPanCropModeZoomIn;
    r.zoom = float(PanCrop_ZoomStep(r.zoom, in));
    m_zoomDirection = in ? 1 : 0;
    // The step above answers the click at once; OnTick repeats it after the delay while the button
    // stays down.
    m_zoomHeld = 1;
    m_zoomRepeating = 0;
    m_zoomDelay = kZoomDelay;
    ApplyRecord(r);
}

void CPanCropPane::OnLButtonDown(CGrobMouseEvent& event)
{
    const CPointV& p = event.clientPoint;
    if (m_item && InPicture(p)) {
        // The arrow keys work only while the view has the focus, so a click in the picture gives
        // it to the view.
        m_view->SetFocus();
        if (m_mouseMode == kPanCropModeGrab) {
            m_grabbing = 1;
            m_grabStart = p;
            // The record as it was at the press: OnMouseMove measures each move from it.
            m_grabRecord = m_item->GetPictureProperties();
            // Keeps moves and the release coming to the pane when the mouse leaves it during the
            // drag.
            SetCapture();
        } else {
            ZoomAt(p);
        }
    }
    UpdateCursor(p);
}

void CPanCropPane::OnLButtonUp(CGrobMouseEvent& event)
{
    if (m_grabbing) {
        m_grabbing = 0;
        ReleaseCapture();
    }
    m_zoomHeld = m_zoomRepeating = 0;
    UpdateCursor(event.clientPoint);
}

void CPanCropPane::OnMButtonDown(CGrobMouseEvent& event)
{
    // The middle button, pressed or released over the picture, stops a running zoom.
    if (InPicture(event.clientPoint)) m_zoomHeld = m_zoomRepeating = 0;
    UpdateCursor(event.clientPoint);
}

void CPanCropPane::OnMButtonUp(CGrobMouseEvent& event) { OnMButtonDown(event); }

void CPanCropPane::OnRButtonUp(CGrobMouseEvent& event)
{
    if (!m_view->ContainsPoint(event.clientPoint)) {
        // Outside the view the click is passed on as unhandled instead of opening the mouse mode
        // menu.
        event.unhandled = 1;
        return;
    }
    CPopupMenu menu;
    menu.AppendItem(kCmdGrab, u"Grab");
    menu.AppendSeparator();
    menu.AppendItem(kCmdZoomIn, u"Zoom In");
    menu.AppendItem(kCmdZoomOut, u"Zoom Out");
    menu.CheckItem(m_mouseMode == kPanCropModeGrab     ? kCmdGrab
                   : m_mouseMode == kPanCropModeZoomIn ? kCmdZoomIn
                                                       : kCmdZoomOut,
                   true);
    RunMenuCommand(nullptr, TrackMenu(menu, event.screenPoint));
    UpdateCursor(event.clientPoint);
}

void CPanCropPane::OnMouseMove(CGrobMouseEvent& event)
{
    if (m_grabbing && m_item) {
        // Starts from the record at the press, not from the current one. Snapping would otherwise
        // swallow small moves one by one, and a refused position would shift the rest of the drag.
        // A move of 48 pixels with a fitted picture 480 wide adds 0.1 to the starting offset.
        SpecPicturePlacement r = m_grabRecord;
        r.offsetX = float(r.offsetX + double(event.clientPoint.x - m_grabStart.x) / m_fittedPicture.x);
        r.offsetY = float(r.offsetY + double(event.clientPoint.y - m_grabStart.y) / m_fittedPicture.y);
        ApplyRecord(r);
    }
    UpdateCursor(event.clientPoint);
}

void CPanCropPane::OnTick(const CGrobTickInfo& /*tick*/)
{
    if (m_item && m_zoomHeld) {
        if (!m_zoomRepeating) {
            m_zoomDelay -= kTickSeconds;
            // The small tolerance absorbs the rounding of ten subtractions of 0.05, so the tenth
            // tick ends the delay and the eleventh makes the first repeated step.
            if (m_zoomDelay <= 1e-9) m_zoomRepeating = 1;
        } else {
            ZoomStep(m_zoomDirection != 0);
        }
    }
    // The buttons repeat on each tick for which they report being held, apart from the mouse's
    // delay.
    if (m_zoomIn->IsHeld()) ZoomStep(true);
    if (m_zoomOut->IsHeld()) ZoomStep(false);
}

// Moves the picture by one fitted pixel with the arrows or by ten with Home, End and the page
// keys; Backspace acts as Left. Keys not listed, or pressed while the view lacks the focus, return
// false. A listed key returns true even if the snapping refuses the move.
bool CPanCropPane::OnKeyDown(CGrobKeyEvent& event)
{
    if (!m_item || !m_view->IsFocus()) return false;
    int32_t dx = 0, dy = 0;
    switch (uint32_t(event.key)) {
    case kVkLeft:
    case kVkBack: dx = -1; break;
    case kVkRight: dx = 1; break;
    case kVkUp: dy = -1; break;
    case kVkDown: dy = 1; break;
    case kVkHome: dx = -10; break;
    case kVkEnd: dx = 10; break;
    case kVkPrior: dy = -10; break;
    case kVkNext: dy = 10; break;
    default: return false;
    }
    SpecPicturePlacement r = m_item->GetPictureProperties();
    r.offsetX = float(r.offsetX + double(dx) / m_fittedPicture.x);
    r.offsetY = float(r.offsetY + double(dy) / m_fittedPicture.y);
    ApplyRecord(r);
    return true;
}

// Stores the mouse mode alone, in a chunk of its own; the placement stays with the item. Reading
// goes through SetMouseMode, so an unknown number becomes the grab mode.
int32_t CPanCropPane::Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        archive.WriteInt(m_mouseMode);
    } else {
        SetMouseMode(archive.ReadInt());
    }
    chunk.End();
    return 1;
}

void CPanCropPane::SetPlacement(const CRectV& rect)
{
    // Comes first because the slider rectangles read below must belong to the new placement.
    CGrob::SetPlacement(rect);
    const CRectV& r = GetRect();
    const CRectV& h = m_offsetX->GetRect();
    const CRectV& v = m_offsetY->GetRect();
    m_band = CRectV(r.left, r.top, r.right, std::clamp(h.top, r.top, r.bottom));
    // The view takes the space left of the vertical slider and below the horizontal one, or runs
    // to the pane's edge where a slider was not placed. The clamps keep it inside a pane too small
    // for its sliders.
    const int32_t right = m_offsetY->IsPlaced() ? std::clamp(v.left, r.left, r.right) : r.right;
    const int32_t top = m_offsetX->IsPlaced() ? std::clamp(h.bottom, r.top, r.bottom) : r.top;
    m_view->SetPlacement(CRectV(r.left, top, right, r.bottom));
}

void CPanCropPane::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV meet;
    // The background goes first, since the band is drawn over its upper part.
    if (meet.IntersectionOf(GetRect(), clip)) Draw_FillRect(GIDX_GetColour(kBackColour), dc, meet);
    // The whole band is passed along with the part to draw, so a partial repaint can continue the
    // same gradient.
    if (meet.IntersectionOf(m_band, clip))
        Draw_GradientRect(m_band, dc, meet, GIDX_GetColour(kGradientTop), GIDX_GetColour(kGradientBottom),
                          kGradientVertical);
}

}  // namespace velmor
