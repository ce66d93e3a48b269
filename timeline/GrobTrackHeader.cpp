/*
 * Builds and runs the control strip beside one lane: title, buttons, volume fader, pan dial and
 * lane menu. Edits go from a control's callback to the lane, and the lane's notifications come
 * back through OnLaneEvent, which sets the controls from the lane's values, so the lane holds the
 * state and the controls mirror it. Height changes, insertions and reordering are only announced
 * through the lane for listeners to carry out, while removal is asked of the document directly.
 * m_lane is the shared gate: Detach clears it, and the handlers that reach for the lane test it
 * first.
 */
#include "timeline/GrobTrackHeader.h"

#include <algorithm>
#include <cmath>

#include "browser/propdlg/MediaPropDlg.h"
#include "engine/Timeline.h"
#include "foundation/PathText.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecTrack.h"
#include "shell/skin/SkinGraphics.h"
#include "timeline/TrackSkin.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobAngleDial.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobDivider.h"
#include "toolkit/GrobHost.h"
#include "toolkit/GrobLabel.h"
#include "toolkit/PopupMenu.h"
#include "toolkit/draw/DrawHelpers.h"
#include "platform/window/Window.h"
#include "analysis/LevelMeter.h"

namespace velmor {
namespace {

// Help prompts.
constexpr int32_t kPromptHeader = 126;
constexpr int32_t kPromptMinimise = 127;
constexpr int32_t kPromptMaximise = 128;
constexpr int32_t kPromptType = 129;
constexpr int32_t kPromptBeatSync = 131;
constexpr int32_t kPromptCollage = 132;
constexpr int32_t kPromptOnTop = 133;
constexpr int32_t kPromptMute = 134;
constexpr int32_t kPromptSolo = 135;
constexpr int32_t kPromptRemove = 136;
constexpr int32_t kPromptPanEnvelope = 137;
constexpr int32_t kPromptVolumeEnvelope = 138;
constexpr int32_t kPromptVideoEnvelope = 139;
constexpr int32_t kPromptBpm = 140;
constexpr int32_t kPromptPan = 141;
constexpr int32_t kPromptMeter = 149;
// Skin icons.
constexpr int32_t kIconAudioLane = 98;
constexpr int32_t kIconPictureLane = 99;
constexpr int32_t kIconMinimise = 40;
constexpr int32_t kIconMaximise = 5;
constexpr int32_t kIconMuteAudio = 60;
constexpr int32_t kIconMutePicture = 61;
constexpr int32_t kIconSolo = 97;
constexpr int32_t kIconBeatSync = 167;
constexpr int32_t kIconBeatSyncChecked = 166;
constexpr int32_t kIconRemove = 41;
constexpr int32_t kIconBpm = 130;
constexpr int32_t kIconPanEnvelope = 159;
constexpr int32_t kIconVolumeEnvelope = 158;
constexpr int32_t kIconVideoEnvelope = 161;
constexpr int32_t kIconOnTop = 169;
constexpr int32_t kIconCollage = 168;
constexpr int32_t kTitleFont = 11;
constexpr int32_t kFaderMaxWidth = 130;
// Differences up to this size count as equal when a control and the lane are compared. Without the
// tolerance, rounding in either could make them keep correcting each other.
constexpr float kNear = 0.01f;
constexpr int32_t kLaneHeightDefault = 65;

// The lane's codes a header mirrors, and what a refresh delivers to itself.
constexpr int32_t kLaneCodes[] = {31, 37, 38, 40, 32, 39, 33, 80, 34, 35, 36, 53, 77};
// OnLaneEvent replays these one by one through itself, so the codes that trigger a refresh must
// stay out of this list or the replay would recurse without end.
constexpr int32_t kRefreshCodes[] = {37, 40, 32, 39, 34, 35, 36, 42, 53, 77};

// The template the controls are placed from.
constexpr int32_t kHeaderTemplate = 15200;

}  // namespace

// The controls must all exist before the last three calls, which show, hide, anchor and fill them.
// The lane and document are kept as plain pointers, so Detach or the destructor must unsubscribe
// while both still exist.
CGrobTrackHeader::CGrobTrackHeader(CGrob* parent, CTimeline* document, CSpecLane* lane)
    : CGrob(parent, true), CSpecListener(SpecAffinity::Ui), m_document(document), m_lane(lane)
{
    SetPromptId(kPromptHeader);
    m_title = std::make_unique<CGrobLabel>(this);
    m_title->SetFontIndex(kTitleFont);
    m_title->SetTextColour(GIDX_GetColour(kSkinRulerText));
    m_title->RemoveFrame();
    // The header's gradient shows behind the text (a label fills its box white by default).
    m_title->SetTransparent(true);
    m_title->SetEndEllipsis(true);
    m_type = MakeButton(kPromptType, kIconAudioLane, 16, false);
    m_minimise = MakeButton(kPromptMinimise, kIconMinimise, 8, false);
    m_maximise = MakeButton(kPromptMaximise, kIconMaximise, 8, false);
    m_mute = MakeButton(kPromptMute, kIconMuteAudio, 16, true);
    m_solo = MakeButton(kPromptSolo, kIconSolo, 16, true);
    m_beatSync = MakeButton(kPromptBeatSync, kIconBeatSync, 16, true);
    m_beatSync->SetCheckedIcon(kIconBeatSyncChecked);
    m_remove = MakeButton(kPromptRemove, kIconRemove, 16, false);
    m_bpm = MakeButton(kPromptBpm, kIconBpm, 16, false);
    m_panEnvelope = MakeButton(kPromptPanEnvelope, kIconPanEnvelope, 16, true);
    m_envelope = MakeButton(kPromptVolumeEnvelope, kIconVolumeEnvelope, 16, true);
    m_onTop = MakeButton(kPromptOnTop, kIconOnTop, 16, true);
    m_onTop->SetCheckedIcon(kIconOnTop);
    m_collage = MakeButton(kPromptCollage, kIconCollage, 16, true);
    m_collage->SetCheckedIcon(kIconCollage);
    // The fader and the dial report through separate interfaces: level changes arrive in
    // OnLevelChanged, pan changes in OnCtrlChanged.
    m_fader = std::make_unique<CGrobPowerMeter>(this, static_cast<CGrobPowerMeterOwner*>(this), true);
    m_fader->SetPromptId(kPromptMeter);
    m_pan = std::make_unique<CGrobAngleDial>(this, 270.0f, -100.0f, 100.0f, static_cast<CGrobCtrlListener*>(this));
    m_pan->SetPromptId(kPromptPan);
    m_divider = std::make_unique<CGrobDivider>(this, 1, GIDX_GetColour(kSkinDivider[0]),
                                               GIDX_GetColour(kSkinDivider[1]));

    // Beat sync, collage and on-top have no anchor here because their places depend on the lane
    // type; ArrangeForLaneType gives them one.
    Anchor(m_type.get(), 122, 0, 0, 0, 0);
    Anchor(m_minimise.get(), 123, 0, 0, 0, 0);
    Anchor(m_maximise.get(), 125, 0, 0, 0, 0);
    Anchor(m_remove.get(), 2145, 0, 100, 0, 100);
    Anchor(m_panEnvelope.get(), 2147, 100, 100, 100, 100);
    Anchor(m_envelope.get(), 2148, 100, 100, 100, 100);
    Anchor(m_bpm.get(), 2122, 100, 100, 100, 100);
    Anchor(m_fader.get(), 166, 0, 0, 100, 0);
    Anchor(m_title.get(), 2108, 0, 0, 100, 0);
    Anchor(m_solo.get(), 130, 100, 0, 100, 0);
    Anchor(m_mute.get(), 132, 100, 0, 100, 0);
    Anchor(m_pan.get(), 2020, 0, 0, 0, 0);
    Anchor(m_divider.get(), 244, 100, 0, 100, 100);

    ArrangeForLaneType();
    // Attach subscribes, then the loaded event replays the lane's current state through the same
    // path as a live notification, so the controls start in step with the lane.
    OnLaneEvent(kSpecEvtAttach, m_lane);
    OnLaneEvent(kSpecEvtLaneBodyLoaded, m_lane);
}

// Cuts the header off from its lane while the object itself lives on, hidden. Unsubscribing has to
// come before m_lane is cleared, since the pointer is needed for it; afterwards the handlers
// return early and the destructor skips its own unsubscribing. A press under way is ended so that
// the capture does not stay with a hidden header.
void CGrobTrackHeader::Detach()
{
    if (!m_lane) return;
    m_lane->Unsubscribe(this);
    m_document->Unsubscribe(this);
    m_lane = nullptr;
    EndPress();
    SetVisible(false);
}

// Unsubscribes under the lock if Detach has not done so already, and releases the lock before the
// controls go.
CGrobTrackHeader::~CGrobTrackHeader()
{
    if (m_lane) {
        // The sections wait out a delivery in progress on another thread.
        CSpecLock lock(kSpecLockBoth, m_lane);
        m_lane->Unsubscribe(this);
        m_document->Unsubscribe(this);
    }
    // The controls are destroyed in the reverse of the order in which the constructor made them,
    // while the header they know as parent and listener is still whole.
    m_divider.reset();
    m_pan.reset();
    m_fader.reset();
    m_collage.reset();
    m_onTop.reset();
    m_envelope.reset();
    m_panEnvelope.reset();
    m_bpm.reset();
    m_remove.reset();
    m_beatSync.reset();
    m_solo.reset();
    m_mute.reset();
    m_maximise.reset();
    m_minimise.reset();
    m_type.reset();
    m_title.reset();
}

// Makes a button that reports to OnButtonClick and hands its ownership to the caller. Toggle is
// for buttons whose checked state mirrors a lane setting; the others only trigger an action.
std::unique_ptr<CGrobButton> CGrobTrackHeader::MakeButton(int32_t prompt, int32_t icon, int32_t iconSize, bool toggle)
{
    auto button = std::make_unique<CGrobButton>(this, static_cast<CGrobButtonListener*>(this));
    button->SetPromptId(prompt);
    button->SetIcon(CPointV(16, iconSize), icon);
    if (toggle) button->SetToggle();
    return button;
}

// Places a child from the rectangle its item has in the header template, with the last four
// numbers passed on as the anchors of its edges. If the template is not found the child is left
// unanchored. Only the fader, item 166, gets a maximum width.
void CGrobTrackHeader::Anchor(CGrob* child, int32_t controlId, int32_t left, int32_t top, int32_t right,
                              int32_t bottom)
{
    const int32_t row = DlgRes_FindTemplate(kHeaderTemplate);
    if (row < 0) return;
    const CPointV maxSize(controlId == 166 ? kFaderMaxWidth : 0, 0);
    AnchorChild(child, DlgRes_GetItemRect(row, controlId), DlgRes_GetTreeSize(row), maxSize, left, top, right, bottom,
                0);
}

// Runs at construction and again on each refresh, so it sets both sides of every choice instead of
// relying on what an earlier run left.
void CGrobTrackHeader::ArrangeForLaneType()
{
    const bool picture = m_lane->IsPictureLane();
    m_beatSync->SetVisible(!picture);
    m_bpm->SetVisible(!picture);
    m_pan->SetVisible(!picture);
    m_panEnvelope->SetVisible(!picture);
    m_onTop->SetVisible(picture);
    m_collage->SetVisible(picture);
    if (picture) {
        // Collage takes the template place of the BPM button and on-top that of the pan envelope
        // button. They can share because the visibility set above shows only one of each pair.
        Anchor(m_collage.get(), 2122, 100, 100, 100, 100);
        Anchor(m_onTop.get(), 2147, 100, 100, 100, 100);
        UnanchorChild(m_beatSync.get());
    } else {
        Anchor(m_beatSync.get(), 133, 100, 0, 100, 0);
        UnanchorChild(m_collage.get());
        UnanchorChild(m_onTop.get());
    }
    m_mute->SetIcon(CPointV(16, 16), picture ? kIconMutePicture : kIconMuteAudio);
    m_envelope->SetPromptId(picture ? kPromptVideoEnvelope : kPromptVolumeEnvelope);
    m_envelope->SetIcon(CPointV(16, 16), picture ? kIconVideoEnvelope : kIconVolumeEnvelope);
    m_type->SetIcon(CPointV(16, 16), picture ? kIconPictureLane : kIconAudioLane);
    // New anchors take effect only when the children are laid out again. Before the first
    // placement there is no rectangle to lay out from, so the step is skipped.
    if (IsPlaced()) SetPlacement(GetRect());
    UpdateTitle();
}

// Joins the lane number and the file name, without extension, of the item nearest the play
// position; a lane without items falls back on its remembered path. Lane 3 with "intro.wav"
// nearest gives "3. intro", and with no path at all just "3. ".
CStr CGrobTrackHeader::MakeTitle() const
{
    if (!m_lane) return CStr();
    CStr path;
    if (m_lane->GetItemCount() > 0) {
        if (CSpecTrack* item = m_lane->FindNearestItem(m_document->GetPlayPosition())) path = item->GetPath();
    } else {
        path = m_lane->GetRememberedPath();
    }
    CStr name = Path_GetFileName(path);
    Path_RemoveExtension(name);
    CStr title;
    title.Format(u"%d. ", int(m_lane->GetLaneNumber()));
    return title + name;
}

// Called regularly from OnTick, so the text is set only when it differs, which spares the label
// needless updates.
void CGrobTrackHeader::UpdateTitle()
{
    if (!m_lane) return;
    const CStr title = MakeTitle();
    if (title != m_title->GetText()) m_title->SetText(title);
}

// The value is cut toward zero, so anything between -1 and 1 reads as balanced: -37.8 gives "Pan:
// 37% Left" and 0.9 gives "Pan: Balanced".
CStr CGrobTrackHeader::GetPanText(float value)
{
    const int a = int(std::trunc(value));
    CStr text;
    if (a < 0)
        text.Format(u"Pan: %d%% Left", -a);
    else if (a > 0)
        text.Format(u"Pan: %d%% Right", a);
    else
        text = u"Pan: Balanced";
    return text;
}

// ---- lane notifications ----

void CGrobTrackHeader::OnSpecEvent(const CSpecEvent* event) { OnLaneEvent(event->code, event->source); }

// Brings the controls in line with the lane for one code. It serves real notifications and also
// the constructor's and the refresh's own calls, so each case reads the current value from the
// lane and does not depend on what came with the event.
void CGrobTrackHeader::OnLaneEvent(int32_t code, CSpecObject* source)
{
    if (!m_lane) return;
    switch (code) {
    case kSpecEvtAttach:
        for (int32_t c : kLaneCodes) m_lane->Subscribe(c, this);
        m_document->Subscribe(kSpecEvtDocRestored, this);
        break;
    case kSpecEvtDocRestored:
    case kSpecEvtLaneBodyLoaded:
        // The lane is passed as source whatever object sent the event, because a restore is
        // announced by the document and not by the lane.
        for (int32_t c : kRefreshCodes) OnLaneEvent(c, m_lane);
        ArrangeForLaneType();
        break;
    case kSpecEvtLaneSolo: m_solo->SetChecked(m_lane->GetSolo() != 0); break;
    case kSpecEvtLaneOutsideSel: InvalidateAll(); break;
    case kSpecEvtLaneBeatSync: m_beatSync->SetChecked(m_lane->GetStretchMode() != 0); break;
    case kSpecEvtLaneCollage:
        m_collage->SetChecked(m_lane->GetCollage() != 0);
        // On-top can only be operated while collage is on, so its enabled state follows the
        // collage setting.
        m_onTop->Enable(m_lane->GetCollage() != 0);
        break;
    case kSpecEvtLaneOnTop: m_onTop->SetChecked(m_lane->GetAlwaysOnTop() != 0); break;
    case kSpecEvtLaneVolume:
    case kSpecEvtLaneVolumeBound:
        // Both codes set both values, maximum first, so that the level is set against the range it
        // belongs to.
        m_fader->SetMax(m_lane->GetVolumeBound());
        m_fader->SetValue(m_lane->GetVolume());
        break;
    case kSpecEvtLaneMute:
        m_mute->SetChecked(m_lane->GetMute() != 0);
        // Muting also changes the background, which Paint draws dimmed, so the whole header is
        // repainted and not just the button.
        InvalidateAll();
        break;
    case kSpecEvtLanePan: m_pan->SetValue(m_lane->GetPan()); break;
    case kSpecEvtLaneNumber:
    case kSpecEvtItemAdded: UpdateTitle(); break;
    case kSpecEvtEnvEnabled: {
        CSpecEnvelope* envelope = m_lane->IsPictureLane() ? m_lane->GetVideoEnvelope() : m_lane->GetVolumeEnvelope();
        // A lane may have no envelope, in which case the button shows unchecked.
        m_envelope->SetChecked(envelope && envelope->IsEnabled());
        CSpecEnvelope* pan = m_lane->GetPanEnvelope();
        m_panEnvelope->SetChecked(pan && pan->IsEnabled());
        break;
    }
    case kSpecEvtSelected:
        // The event can carry another source than this lane; only the lane's own selection changes
        // the header's background.
        if (source == m_lane) InvalidateAll();
        break;
    default: break;
    }
}

// ---- controls ----

void CGrobTrackHeader::OnButtonClick(CGrobButton* button)
{
    if (!m_lane) return;
    // For the toggles this is taken as the wanted state and written to the lane as it is. The
    // plain buttons ignore it.
    const bool checked = button->IsChecked();
    if (button == m_type.get()) {
        m_lane->Notify(kSpecEvtLaneDefaultHeight);
    } else if (button == m_minimise.get()) {
        m_lane->Notify(kSpecEvtLaneMinHeight);
    } else if (button == m_maximise.get()) {
        m_lane->Notify(kSpecEvtLaneMaxHeight);
    } else if (button == m_remove.get()) {
        // The clicked button belongs to this header and can be destroyed with it here, so nothing
        // after this chain may use either.
        RemoveLanes(false);
    } else if (button == m_mute.get()) {
        m_lane->SetMute(checked ? 1 : 0);
    } else if (button == m_solo.get()) {
        m_lane->SetSolo(checked ? 1 : 0);
    } else if (button == m_collage.get()) {
        m_lane->SetCollage(checked ? 1 : 0);
    } else if (button == m_onTop.get()) {
        m_lane->SetAlwaysOnTop(checked ? 1 : 0);
    } else if (button == m_beatSync.get()) {
        m_lane->SetStretchMode(checked ? 1 : 0);
    } else if (button == m_panEnvelope.get()) {
        if (CSpecEnvelope* envelope = m_lane->GetPanEnvelope()) envelope->SetEnabled(checked);
    } else if (button == m_envelope.get()) {
        CSpecEnvelope* envelope = m_lane->IsPictureLane() ? m_lane->GetVideoEnvelope() : m_lane->GetVolumeEnvelope();
        if (envelope) envelope->SetEnabled(checked);
    } else if (button == m_bpm.get()) {
        if (m_lane->IsPictureLane()) return;
        // The dialog opens for the item nearest the play position, the one the title names; with
        // no such item or an empty path the click does nothing.
        CSpecTrack* item = m_lane->FindNearestItem(m_document->GetPlayPosition());
        if (item && !item->GetPath().IsEmpty()) MediaPropDlg_Show(nullptr, CFilePathPtr(item->GetPath()), 0, 0);
    }
}

// Settles the fader and the lane in two passes: fader values go to the lane, then the lane's
// answer goes back to the fader. Say the maximum is lowered to 0.8 with both levels at 0.9: the
// lane takes 0.8 and cuts its level to match, the clamped level 0.8 then needs no write, and the
// last comparison moves the fader from 0.9 to 0.8.
void CGrobTrackHeader::OnLevelChanged()
{
    if (!m_lane) return;
    const float maximum = std::max(0.0f, m_fader->GetMaximum());
    // The lane cuts its level to a lowered maximum and tells only code 38.
    if (std::fabs(maximum - m_lane->GetVolumeBound()) > kNear) m_lane->SetVolumeBound(maximum);
    const float level = std::clamp(m_fader->GetValue(), 0.0f, m_lane->GetVolumeBound());
    if (std::fabs(level - m_lane->GetVolume()) > kNear) m_lane->SetVolume(level);
    // The lane is read afresh because it may have settled on other values than it was given.
    if (std::fabs(m_lane->GetVolumeBound() - m_fader->GetMaximum()) > kNear)
        m_fader->SetMax(std::clamp(m_lane->GetVolumeBound(), CGrobPowerMeter::kMaxLow, CGrobPowerMeter::kMaxHigh));
    if (std::fabs(m_lane->GetVolume() - m_fader->GetValue()) > kNear)
        m_fader->SetValue(std::clamp(m_lane->GetVolume(), 0.0f, m_fader->GetMaximum()));
    m_fader->InvalidateAll();
}

void CGrobTrackHeader::OnCtrlChanged(CGrob* control)
{
    if (!m_lane) return;
    if (control != m_pan.get()) return;
    const float v = std::clamp(m_pan->GetValue(), -100.0f, 100.0f);
    if (std::fabs(v - m_lane->GetPan()) > kNear) m_lane->SetPan(v);
}

// Returns 1 when it has supplied the text and 0 for controls it has none for.
int32_t CGrobTrackHeader::OnCtrlTooltip(CGrob* control, CStr& tooltip)
{
    if (control != m_pan.get()) return 0;
    tooltip = GetPanText(m_pan->GetValue());
    return 1;
}

void CGrobTrackHeader::OnCtrlRButtonUp(CGrob* control, CGrobMouseEvent& event)
{
    if (control != m_pan.get()) return;
    CPopupMenu menu;
    menu.AppendItem(kCmdPanDefault, u"Restore to default");
    // A result of 0 means nothing was chosen or the menu could not be shown.
    if (const int32_t command = TrackMenu(menu, event.clientPoint)) RunPanMenuCommand(command);
}

void CGrobTrackHeader::RunPanMenuCommand(int32_t command)
{
    if (!m_lane) return;
    // A pan already within the tolerance of the centre is left alone, so the command causes no
    // needless change on the lane.
    if (command == kCmdPanDefault && std::fabs(m_lane->GetPan()) >= kNear) m_lane->SetPan(0.0f);
}

// ---- the lane menu ----

void CGrobTrackHeader::BuildMenu(CPopupMenu& menu) const
{
    menu.AppendItem(kCmdInsertAudio, u"Insert Audio Track");
    menu.AppendItem(kCmdInsertVideo, u"Insert Video Track");
    menu.AppendSeparator();
    menu.AppendItem(kCmdCopyInsert, u"Copy and Insert");
    menu.AppendSeparator();
    menu.AppendItem(kCmdDelete, u"Delete Track");
    menu.AppendItem(kCmdDeleteAll, u"Delete All Tracks");
    menu.AppendSeparator();
    menu.AppendItem(kCmdMaximize, u"Maximize Track Height");
}

void CGrobTrackHeader::RunMenuCommand(int32_t command)
{
    if (!m_lane) return;
    switch (command) {
    case kCmdInsertAudio: m_lane->Notify(kViewEvtLaneInsertAudio); break;
    case kCmdInsertVideo: m_lane->Notify(kViewEvtLaneInsertVideo); break;
    case kCmdCopyInsert: m_lane->Notify(kViewEvtLaneInsertCopy); break;
    // Either delete command can destroy this header, so nothing may follow the switch.
    case kCmdDelete: RemoveLanes(false); break;
    case kCmdDeleteAll: RemoveLanes(true); break;
    case kCmdMaximize: m_lane->Notify(kSpecEvtLaneMaxHeight); break;
    default: break;
    }
}

void CGrobTrackHeader::RemoveLanes(bool all)
{
    // Removing this lane deletes this header (the panel serves code 29): touch no member after.
    CTimeline* document = m_document;
    CSpecLane* lane = m_lane;
    // The lock is taken on the document and not on the lane, because it is released only after the
    // removal, when the lane may no longer exist.
    CSpecLock lock(kSpecLockBoth, document);
    if (all)
        document->RemoveAllLanes();
    else
        document->RemoveLane(lane);
}

// Converts the client point to screen coordinates for the menu. Returns 0 without a window or when
// the conversion fails, which callers treat as no choice.
int32_t CGrobTrackHeader::TrackMenu(CPopupMenu& menu, const CPointV& point)
{
    CGrobHostWindow* window = GetWindow();
    if (!window) return 0;
    WinPoint screen{point.x, point.y};
    if (!Win_ClientToScreen(window->GetWindowId(), screen)) return 0;
    return menu.TrackFor(this, CPointV(screen.x, screen.y));
}

// ---- mouse, tick, placement, paint ----

void CGrobTrackHeader::OnLButtonDown(CGrobMouseEvent& event)
{
    if (!m_lane) return;
    m_pressPoint = event.clientPoint;
    m_pressed = 1;
    // The moves that may start a reorder reach the header over its controls too.
    SetCapture();
    // A lane that is already selected is left as it is, so pressing one of several selected lanes
    // keeps them all selected for a reorder.
    if (!m_lane->IsSelected()) m_document->SelectOnly(m_lane);
}

// Safe to call with no press active; the capture is released only when this header holds it, so
// another grob's capture is not disturbed.
void CGrobTrackHeader::EndPress()
{
    m_pressed = 0;
    if (GetCapture() == this) ReleaseCapture();
}

void CGrobTrackHeader::OnLButtonUp(CGrobMouseEvent& /*event*/) { EndPress(); }

void CGrobTrackHeader::OnMouseMove(CGrobMouseEvent& event)
{
    if (!m_lane) return;
    if (!m_pressed || !event.left) return;
    const int32_t dx = std::abs(event.clientPoint.x - m_pressPoint.x);
    const int32_t dy = std::abs(event.clientPoint.y - m_pressPoint.y);
    // Small movements during a click do not start a reorder. Sideways the distance has to exceed
    // its limit, while vertically reaching the limit is enough.
    if (dx > kReorderX || dy >= kReorderY) {
        // The press ends before the notification, so one press starts at most one reorder and the
        // capture is free for whoever answers it.
        EndPress();
        m_lane->Notify(kViewEvtLaneReorder);
    }
}

void CGrobTrackHeader::OnRButtonUp(CGrobMouseEvent& event)
{
    if (!m_lane) return;
    CPopupMenu menu;
    BuildMenu(menu);
    if (const int32_t command = TrackMenu(menu, event.clientPoint)) RunMenuCommand(command);
}

void CGrobTrackHeader::OnTick(const CGrobTickInfo& tick)
{
    if (!m_lane) return;
    // The fader is fed levels only while the lane can be heard: the mix plays, and the lane is
    // neither muted nor outside the selection.
    if (m_document->IsPlaying() && !m_lane->GetMute() && !m_lane->GetOutsideSelection()) {
        // Picture lanes have no audio meter here, so the fader gets null for them.
        CLevelMeter* meter = m_lane->IsPictureLane() ? nullptr : m_document->GetLaneLevelMeter(m_lane);
        m_fader->SetLevelsFromAudio(meter);
        // The call above hands over a reference, which has to be given back on each tick or the
        // meter would never be freed.
        if (meter) meter->Release();
    }
    // The nearest item changes as the play position moves and no lane event tells of that, so the
    // title is checked here, at a slower pace than the tick itself.
    if (tick.HasFired(kTickDiv100)) UpdateTitle();
}

// Overlaps are resolved after the base class has placed the header, since they depend on the
// children's new rectangles.
void CGrobTrackHeader::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    ResolveChildOverlaps();
}

void CGrobTrackHeader::Paint(CDrawDC& dc, const CRectV& clip)
{
    if (!m_lane) return;
    const CRectV& r = GetRect();
    // Muted lanes and lanes outside the selection look the same.
    const bool dimmed = m_lane->GetMute() || m_lane->GetOutsideSelection();
    const bool selected = m_lane->IsSelected();
    const int32_t* normal = dimmed ? kSkinHeaderDimmed : kSkinHeaderNormal;
    // The gradient spans the whole part while only its clipped piece is painted, so a partial
    // repaint joins the rest without a visible step.
    auto fill = [&](const CRectV& part, const int32_t* set) {
        CRectV paint = part;
        if (paint.IntersectWith(clip))
            Draw_GradientRect(part, dc, paint, GIDX_GetColour(set[0]), GIDX_GetColour(set[1]), kGradientVertical);
    };
    if (!dimmed && !selected) {
        fill(r, normal);
    } else {
        // The selection colour covers only the part left of the divider. Without a placed divider
        // the split falls on the right edge, so the first fill takes the full width and the second
        // has none.
        const int32_t split = m_divider->IsPlaced() ? m_divider->GetRect().left : r.right;
        fill(CRectV(r.left, r.top, split, r.bottom), selected ? kSkinHeaderSelected : normal);
        fill(CRectV(split, r.top, r.right, r.bottom), normal);
    }
    // The lane's colour tag down the lane-type button's column.
    if (m_type->IsPlaced()) {
        const CRectV& t = m_type->GetRect();
        ControlColours colours{};
        // Eight tag colours repeat by lane number, with indices from 1: lane 7 gets 8, lane 8 gets
        // 1 and lane 9 gets 2. Negative numbers count as 0, which keeps the remainder from going
        // negative.
        GIDX_GetControlColours(colours, std::max(m_lane->GetLaneNumber(), 0) % 8 + 1, false);
        // The tag stops two pixels above the header's bottom edge; the maximum keeps its rectangle
        // from turning upside down in a very low header.
        CRectV tag(t.left, t.top, t.right, std::max(t.top, r.bottom - 2));
        CRectV paint = tag;
        if (paint.IntersectWith(clip))
            Draw_GradientRect(tag, dc, paint, colours.colours[0], colours.colours[1], kGradientVertical);
    }
}

}  // namespace velmor
