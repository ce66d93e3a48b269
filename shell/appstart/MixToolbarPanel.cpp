/*
 * Builds the control panel of a mix and keeps controls and mix in step in both directions. Changes
 * in the mix arrive at OnSpecEvent; on the panel's own thread they go straight to OnMixEvent, from
 * others they are noted in m_pendingEvents and replayed by OnTick. Input runs the other way, from
 * the control callbacks into the mix's setters. The controls must exist before the panel
 * subscribes and must outlast the subscription, which fixes the order in constructor and
 * destructor.
 */
#include "shell/appstart/MixToolbarPanel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "analysis/LevelMeter.h"
#include "analysis/MediaLoadCheck.h"
#include "browser/mediadlg/MediaDlg.h"
#include "engine/playerctrl/PlayerCtrl.h"
#include "engine/Timeline.h"
#include "export/targets/TargetSize.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/CommonDialogs.h"
#include "foundation/RefObject.h"
#include "foundation/UniqueId.h"
#include "mixdoc/Clipboard.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecTimeline.h"
#include "toolkit/GrobDivider.h"
#include "shell/appopts/AppOpts.h"
#include "shell/appstart/AppFacade.h"
#include "shell/skin/GuiMgr.h"
#include "shell/skin/SkinGraphics.h"
#include "timeline/GrobTrackArea.h"
#include "timeline/meters/GrobPowerMeter.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobAngleDial.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobComboBox.h"
#include "toolkit/GrobEdit.h"
#include "toolkit/GrobHost.h"
#include "toolkit/GrobLabel.h"
#include "toolkit/PopupMenu.h"
#include "toolkit/draw/DrawHelpers.h"

namespace velmor {
namespace {

// With the panel 200 wider than its design, {50, 50} shifts a control by 100 at the same width,
// while {75, 100} moves the left edge by 150 and the right by 200, making it 50 wider.
struct Anchor {
    int32_t left, right;  // percentages of the growth; top and bottom stay
};

// The first field picks the slot in m_buttons, and item names the rectangle in the template. A row
// with text also gets the button font.
struct ButtonRow {
    CMixToolbarPanel::Button which;
    int32_t item;
    int32_t prompt;
    int32_t icon;
    int32_t iconWidth, iconHeight;
    bool toggle;
    Anchor anchor;
    const char16_t* text;
};

constexpr ButtonRow kButtonRows[] = {
    {CMixToolbarPanel::kStop, 1901, 88, 73, 24, 24, false, {0, 0}, nullptr},
    {CMixToolbarPanel::kPlay, 1902, 89, 72, 32, 32, false, {0, 0}, nullptr},
    {CMixToolbarPanel::kLoop, 1908, 90, 74, 24, 24, true, {0, 0}, nullptr},
    {CMixToolbarPanel::kReverse, 1917, 95, 71, 24, 24, true, {0, 0}, nullptr},
    {CMixToolbarPanel::kSkipBack, 2009, 97, 76, 16, 16, false, {0, 0}, nullptr},
    {CMixToolbarPanel::kJumpStart, 1907, 96, 75, 16, 16, false, {0, 0}, nullptr},
    {CMixToolbarPanel::kCopy, 2058, 105, 21, 16, 16, false, {100, 100}, nullptr},
    {CMixToolbarPanel::kPaste, 2059, 106, 22, 16, 16, false, {100, 100}, nullptr},
    {CMixToolbarPanel::kLoad, 2000, 104, 105, 16, 16, false, {100, 100}, nullptr},
    {CMixToolbarPanel::kExport, 2001, 152, 174, 32, 32, false, {50, 50}, u"Export Mix"},
    {CMixToolbarPanel::kUpload, 2004, 153, 210, 54, 22, false, {50, 50}, u"Upload"},
};
// After the tempo edit, in creation order.
constexpr ButtonRow kToggleRows[] = {
    {CMixToolbarPanel::kMuteAudio, 1909, 150, 60, 16, 16, true, {20, 20}, nullptr},
    {CMixToolbarPanel::kMuteVideo, 1911, 151, 61, 16, 16, true, {50, 50}, nullptr},
    {CMixToolbarPanel::kSnap, 1923, 215, 189, 24, 24, true, {0, 0}, nullptr},
    {CMixToolbarPanel::kSticky, 1914, 91, 114, 24, 24, true, {0, 0}, nullptr},
    {CMixToolbarPanel::kAutoCrossfade, 1921, 92, 115, 24, 24, true, {0, 0}, nullptr},
    {CMixToolbarPanel::kAutoSelect, 1925, 94, 117, 24, 24, false, {0, 0}, nullptr},
    {CMixToolbarPanel::kSegmentSnap, 1926, 93, 116, 24, 24, true, {0, 0}, nullptr},
};

struct DividerRow {
    int32_t item;
    Anchor anchor;
};
constexpr DividerRow kDividerRows[] = {
    {332, {0, 100}}, {250, {20, 20}}, {251, {50, 50}}, {252, {75, 75}}, {394, {100, 100}},
    {255, {0, 0}},   {258, {50, 50}}, {395, {50, 50}}, {254, {50, 50}}, {257, {100, 100}},
};

// These are the same codes that OnMixEvent tests for. A control that follows a new code needs it
// in both places, and it must stay below 64 to fit the pending mask.
constexpr int32_t kSubscribed[] = {2, 3, 6, 19, 20, 21, 22, 7, 15, 13, 14, 9, 10, 11, 12, 5, 23, 4};

constexpr int32_t kFontButtonText = 21;
constexpr int32_t kFontLabels = 24;
constexpr int32_t kColourLabels = 46;
constexpr int32_t kFontTime = 13;
constexpr int32_t kColourTime = 158;
constexpr int32_t kColourPan = 226;
constexpr int32_t kColourTempo = 227;
constexpr int32_t kDividerFirst = 243;
constexpr int32_t kDividerSecond = 244;
constexpr int32_t kGradientTop = 92;
constexpr int32_t kGradientBottom = 93;
// Links the mix's rate factor to the tempo shown: a factor of 0.75 reads as 90, and entering 150
// sets 1.25.
constexpr float kBpmAtRate1 = 120.0f;
constexpr int32_t kTempoChars = 6;

// The text as a decimal number; text that is no number reads as 0.
float ParseNumber(const CStr& text)
{
    const std::string ascii = text.ToUtf8();
    char* end = nullptr;
    const double value = std::strtod(ascii.c_str(), &end);
    // strtod stops at the first character that does not fit, so "12.5.3" reads as 12.5. Empty text
    // leaves end at the start and gives 0, as does a value too large to be finite.
    return end == ascii.c_str() || !std::isfinite(value) ? 0.0f : float(value);
}

}  // namespace

// Must run on the thread that later ticks the panel, because m_uiThread is taken here and decides
// which events may touch the controls directly.
CMixToolbarPanel::CMixToolbarPanel(CGrob* parent, CTimeline* mix, CGrobTrackArea* trackArea)
    : CGrob(parent, false),
      CSpecListener(SpecAffinity::Ui),
      m_mix(mix),
      m_trackArea(trackArea),
      m_uiThread(std::this_thread::get_id())
{
    // OnMixEvent uses the controls without null tests, so they are built before the first
    // subscription. Code 2 then refreshes all of them from the mix.
    Build();
    for (int32_t code : kSubscribed) m_mix->Subscribe(code, this);
    OnMixEvent(2);
}

CMixToolbarPanel::~CMixToolbarPanel()
{
    {
        // Threads notify under the document's sections: holding them waits out a delivery
        // in progress, and none reaches the palette afterwards.
        CSpecLock lock(kSpecLockBoth, m_mix);
        m_mix->Unsubscribe(this);
    }
    // The controls go in the reverse order of their creation in Build.
    m_targetSizes.reset();
    m_time.reset();
    m_brightness.reset();
    m_volume.reset();
    m_tempo.reset();
    m_pan.reset();
    m_zoom.reset();
    m_sizeCaption.reset();
    while (!m_dividers.empty()) m_dividers.pop_back();
    // The two button groups are released separately because the tempo edit was created between
    // them. Both loops rely on the enumerators of a group following one another.
    for (int32_t i = kSegmentSnap; i >= kMuteAudio; --i) m_buttons[i].reset();
    m_tempoEdit.reset();
    for (int32_t i = kUpload; i >= kStop; --i) m_buttons[i].reset();
}

void CMixToolbarPanel::Place(CGrob* control, int32_t item, int32_t left, int32_t right)
{
    const int32_t row = DlgRes_FindTemplate(kTemplate);
    // Without the template the control exists but gets no anchor.
    if (row < 0) return;
    AnchorChild(control, DlgRes_GetItemRect(row, item), DlgRes_GetTreeSize(row), CPointV(), left, 0, right, 0, 0);
}

void CMixToolbarPanel::Build()
{
    // Serves both button tables. The slot comes from the row and not from its position, so the
    // tables can follow creation order.
    auto makeButton = [this](const ButtonRow& r) {
        auto button = std::make_unique<CGrobButton>(this, this);
        if (r.toggle) button->SetToggle();
        button->SetIcon(CPointV(r.iconWidth, r.iconHeight), r.icon);
        if (r.text) {
            button->SetText(CStr(r.text));
            button->SetFontIndex(kFontButtonText);
        }
        button->SetPromptId(r.prompt);
        Place(button.get(), r.item, r.anchor.left, r.anchor.right);
        m_buttons[r.which] = std::move(button);
    };
    for (const ButtonRow& r : kButtonRows) makeButton(r);

    m_tempoEdit = std::make_unique<CGrobEdit>(this, this);
    m_tempoEdit->SetFilter(CStr(u"1234567890."));
    // Six characters are just enough for the top of the tempo dial, "300.00".
    m_tempoEdit->SetMaxLength(kTempoChars);
    m_tempoEdit->SetPromptId(100);
    Place(m_tempoEdit.get(), 2119, 0, 0);

    for (const ButtonRow& r : kToggleRows) makeButton(r);

    for (const DividerRow& r : kDividerRows) {
        auto divider = std::make_unique<CGrobDivider>(this, r.item == 332 ? kDividerHorizontal : 1,
                                                      GIDX_GetColour(kDividerFirst), GIDX_GetColour(kDividerSecond));
        Place(divider.get(), r.item, r.anchor.left, r.anchor.right);
        // Paint splits the background at this divider. The pointer only borrows; m_dividers owns
        // the object.
        if (r.item == 332) m_rowDivider = divider.get();
        m_dividers.push_back(std::move(divider));
    }

    m_sizeCaption = std::make_unique<CGrobLabel>(this);
    Place(m_sizeCaption.get(), 277, 75, 100);
    m_sizeCaption->RemoveFrame();
    m_sizeCaption->SetTransparent(true);
    m_sizeCaption->SetText(CStr(u"Target Frame Size"));
    m_sizeCaption->SetFontIndex(kFontLabels);
    m_sizeCaption->SetTextColour(GIDX_GetColour(kColourLabels));

    m_zoom = std::make_unique<CGrobLabel>(this);
    Place(m_zoom.get(), 278, 100, 100);
    m_zoom->RemoveFrame();
    m_zoom->SetTransparent(true);
    m_zoom->SetTooltipText(CStr(u"Zoom Level"));
    m_zoom->SetFontIndex(kFontLabels);
    m_zoom->SetTextColour(GIDX_GetColour(kColourLabels));

    m_pan = std::make_unique<CGrobAngleDial>(this, 270.0f, -100.0f, 100.0f, this);
    m_pan->SetTextColour(GIDX_GetColour(kColourPan));
    m_pan->SetPromptId(101);
    Place(m_pan.get(), 2020, 20, 20);

    // The range is in beats per minute, the same unit as the tempo edit; SetTempoFromBpm converts
    // values from both.
    m_tempo = std::make_unique<CGrobAngleDial>(this, 270.0f, 30.0f, 300.0f, this);
    m_tempo->SetTextColour(GIDX_GetColour(kColourTempo));
    m_tempo->SetPromptId(99);
    Place(m_tempo.get(), 2036, 0, 0);

    // Anchored at 20 to 50 and 50 to 80, the two faders each take 30 percent of the growth and
    // keep their distance from each other.
    m_volume = std::make_unique<CGrobPowerMeter>(this, this);
    m_volume->SetPromptId(102);
    Place(m_volume.get(), 166, 20, 50);
    m_brightness = std::make_unique<CGrobPowerMeter>(this, this);
    m_brightness->SetBrightnessMode();
    m_brightness->SetPromptId(103);
    Place(m_brightness.get(), 167, 50, 80);

    m_time = std::make_unique<CGrobTimeDisplay>(this, 1, this);
    m_time->SetFontIndex(kFontTime);
    m_time->SetTextColour(GIDX_GetColour(kColourTime));
    m_time->SetPromptId(109);
    Place(m_time.get(), 1919, 0, 0);

    m_targetSizes = std::make_unique<CGrobComboBox>(this, this);
    m_targetSizes->SetPromptId(110);
    Place(m_targetSizes.get(), 268, 75, 100);
    for (const CTargetSizeRow& row : TargetSize_GetRows()) {
        const bool separator = TargetSize_IsSeparator(row.id);
        // The row's id is stored as item data, so selection works by id and does not depend on the
        // position in the list.
        m_targetSizes->AddString(TargetSize_GetDisplayText(row.id, row.layout == 1), separator, separator, 0, row.id);
    }
}

// ---- the mix's events ----

void CMixToolbarPanel::OnSpecEvent(const CSpecEvent* event)
{
    // The range test protects the shift below, as a 64-bit mask has no bit for a code of 64 or
    // more.
    if (!event || event->source != m_mix || event->code < 0 || event->code >= 64) return;
    // Another thread only sets a bit: code 5 becomes 1 << 5, or 32. Repeated events before the
    // next tick merge into one, which loses nothing because OnMixEvent reads the current values
    // from the mix.
    if (std::this_thread::get_id() == m_uiThread) OnMixEvent(event->code);
    else m_pendingEvents.fetch_or(uint64_t(1) << event->code);
}

void CMixToolbarPanel::OnMixEvent(int32_t code)
{
    // Codes 2 and 3 refresh every control; the others touch just the one they belong to.
    const bool all = code == 2 || code == 3;
    if (all || code == 4) m_zoom->SetTextInt(m_mix->GetZoomLevel());
    if (all || code == 5) {
        const float bpm = m_mix->GetRateFactor() * kBpmAtRate1;
        m_tempo->SetValue(bpm);
        CStr text;
        text.Format(u"%3.2f", double(bpm));
        // Cut to what the edit accepts: a factor of 10 formats as "1200.00" and is shown as
        // "1200.0".
        m_tempoEdit->SetText(text.Left(kTempoChars));
    }
    if (all || code == 6) m_buttons[kLoop]->SetChecked(m_mix->GetClipLoadFlag() != 0);
    if (all || code == 7) m_buttons[kReverse]->SetChecked(m_mix->GetClipReversed() != 0);
    if (all || code == 9 || code == 10) {
        // The bound is set ahead of the value, so that the value meets the range it belongs to.
        m_volume->SetMax(m_mix->GetOutputLevelBound());
        m_volume->SetValue(m_mix->GetOutputLevel());
    }
    if (all || code == 11 || code == 12) {
        m_brightness->SetMax(m_mix->GetSecondLevelBound());
        m_brightness->SetValue(m_mix->GetSecondLevel());
    }
    if (all || code == 13) m_buttons[kMuteAudio]->SetChecked(m_mix->GetAudioMuted() != 0);
    if (all || code == 14) m_buttons[kMuteVideo]->SetChecked(m_mix->GetPictureMuted() != 0);
    if (all || code == 15) m_pan->SetValue(m_mix->GetMasterPan());
    if (all || code == 19) m_buttons[kSnap]->SetChecked(m_mix->GetSnapToGridFlag() != 0);
    if (all || code == 20) m_buttons[kSticky]->SetChecked(m_mix->GetEnvelopesFollowItems() != 0);
    if (all || code == 21) m_buttons[kAutoCrossfade]->SetChecked(m_mix->GetItemFadeDefault() != 0);
    if (all || code == 22) m_buttons[kSegmentSnap]->SetChecked(m_mix->GetSwitch22() != 0);
    // The mix keeps the id of the size, which has to be turned back into a list position.
    if (all || code == 23) m_targetSizes->SetCurSel(m_targetSizes->FindItemData(m_mix->GetTargetFrameSize()));
}

CPlayerCtrl* CMixToolbarPanel::GetDisplayTransport()
{
    // The caller takes over the reference and has to release it, as OnTick does with the level
    // meter.
    return m_mix->GetPlayerCtrl();  // with its reference
}

// ---- input ----

void CMixToolbarPanel::OnButtonClick(CGrobButton* button)
{
    int32_t which = -1;
    // A button that is not in the array leaves which at -1, and the switch then does nothing.
    for (int32_t i = 0; i < kButtonCount; ++i)
        if (m_buttons[i].get() == button) which = i;
    // For the toggles the button already holds the new state, which is copied to the mix instead
    // of being inverted there.
    const bool on = button && button->IsChecked();
    CGrobHostWindow* host = GetWindow();
    const uintptr_t owner = host ? uintptr_t(host->GetWindowId()) : 0;
    switch (which) {
    case kStop: m_mix->Stop(); break;
    case kPlay:
        // Only a press during playback sets the resume flag, and it is set before Play is called.
        // OnTick reads the flag back to decide whether the button blinks.
        if (m_mix->IsPlaying() && m_trackArea) m_trackArea->SetResume(true);
        m_mix->Play();
        break;
    case kLoop: m_mix->SetClipLoadFlag(on ? 1 : 0); break;
    case kReverse: m_mix->SetClipReversed(on ? 1 : 0); break;
    // The option is in milliseconds and the position in seconds, so 2000 moves it back by 2.0.
    case kSkipBack: m_mix->SetPlayPosition(m_mix->GetPlayPosition() - AppOpts_GetSkipBackMs() * 0.001); break;
    case kJumpStart: m_mix->GoToStart(); break;
    case kCopy:
        // Copying and pasting are left to the parent; the panel only passes on which of them was
        // asked for.
        if (GetParent()) GetParent()->OnChildNotify(this, kPaletteCmdCopy, 0);
        break;
    case kPaste:
        if (GetParent()) GetParent()->OnChildNotify(this, kPaletteCmdPaste, 0);
        break;
    case kLoad: LoadFile(); break;
    case kExport: m_mix->ShowRenderDialog(owner, -1.0); break;
    case kUpload: m_mix->CheckUploadLength(owner); break;
    case kMuteAudio: m_mix->SetAudioMuted(on ? 1 : 0); break;
    case kMuteVideo: m_mix->SetPictureMuted(on ? 1 : 0); break;
    case kSnap: m_mix->SetSnapToGrid(on ? 1 : 0); break;
    case kSticky: m_mix->SetEnvelopesFollowItems(on ? 1 : 0); break;
    case kAutoCrossfade: m_mix->SetItemFadeDefault(on ? 1 : 0); break;
    case kSegmentSnap: m_mix->SetSwitch22(on ? 1 : 0); break;
    case kAutoSelect:
        if (m_trackArea) {
            const CRectV& area = m_trackArea->GetRect();
            m_trackArea->BeginLasso(CPointV(area.left, area.top), 0);
        }
        break;
    default: break;
    }
}

void CMixToolbarPanel::LoadFile()
{
    // Loads the chosen file into a temporary timeline, copies that to the clipboard and asks the
    // parent to paste, so the file comes in by the same path as the Paste button. What was on the
    // clipboard before is replaced.
    CGrobHostWindow* host = GetWindow();
    CStr path;
    const WindowId owner = host ? host->GetWindowId() : WindowId(0);
    // Cancelling the dialog ends here without a message.
    if (!MediaDlg_OpenFile(owner, path) || path.IsEmpty()) return;
    MediaLoadFault fault = MediaLoad_Check(path);
    if (fault == MediaLoadFault::None) {
        CSpecTimeline* root = CSpecTimeline::New(kSpecDocClip);
        if (!root) return;
        CUniqueId source;
        source.Generate();
        // A load that succeeds but leaves the timeline empty counts as failed and is reported as
        // damaged.
        const bool loaded = root->LoadSingleMedia(path, false, false) && !root->IsEmpty();
        const bool copied = loaded && Clipboard_CopyObject(root, source, false);
        // Released before the results are looked at, so that each way out below has already given
        // up the temporary timeline.
        root->Release();
        if (!loaded) fault = MediaLoadFault::Damaged;
        else if (!copied) return;  // the clipboard's failure has been shown
    }
    if (fault != MediaLoadFault::None) {
        AppMessageBox(owner, MediaLoad_FaultText(path, fault), kMbOk | kMbIconWarning);
        return;
    }
    // Reached only when the clipboard holds the new media; a file that failed to load is not added
    // to the recent files either.
    if (GetParent()) GetParent()->OnChildNotify(this, kPaletteCmdPaste, 0);
    App_AddRecentFile(path);
}

void CMixToolbarPanel::SetTempoFromBpm(float bpm) { m_mix->SetTempoScale(bpm / kBpmAtRate1); }

void CMixToolbarPanel::OnTempoEdited() { SetTempoFromBpm(ParseNumber(m_tempoEdit->GetText())); }

void CMixToolbarPanel::OnPanChanged()
{
    const float pan = std::clamp(m_pan->GetValue(), -100.0f, 100.0f);
    // Differences up to 0.01 are not written, so a callback that brings no real change does not
    // set the mix again.
    if (std::fabs(pan - m_mix->GetMasterPan()) > 0.01f) m_mix->SetMasterPan(pan);
}

void CMixToolbarPanel::OnVolumeChanged()
{
    // Value and maximum go to the mix in one call. Both are then read back, so the fader shows
    // what the mix actually kept.
    m_mix->SetOutputLevels(m_volume->GetValue(), m_volume->GetMaximum());
    m_volume->SetMax(m_mix->GetOutputLevelBound());
    m_volume->SetValue(m_mix->GetOutputLevel());
}

void CMixToolbarPanel::OnBrightnessChanged()
{
    // Both read first: the limit's event puts the mix's values back into the fader.
    const float limit = std::max(0.0f, m_brightness->GetMaximum());
    const float wanted = m_brightness->GetValue();
    // The limit is written before the value, which is then clamped to the bound the mix now
    // reports. With the fader at 80 and the limit pulled down to 50, and 50 accepted by the mix,
    // the value written is 50.
    if (std::fabs(limit - m_mix->GetSecondLevelBound()) > 0.01f) m_mix->SetSecondLevelBound(limit);
    const float value = std::clamp(wanted, 0.0f, m_mix->GetSecondLevelBound());
    if (std::fabs(value - m_mix->GetSecondLevel()) > 0.01f) m_mix->SetSecondLevel(value);
    m_brightness->SetMax(m_mix->GetSecondLevelBound());
    m_brightness->SetValue(m_mix->GetSecondLevel());
}

void CMixToolbarPanel::OnCtrlChanged(CGrob* control)
{
    // The dial and the edit for the tempo end in the same setter. Controls not named here are
    // ignored.
    if (control == m_pan.get()) OnPanChanged();
    else if (control == m_tempo.get()) SetTempoFromBpm(m_tempo->GetValue());
    else if (control == m_tempoEdit.get()) OnTempoEdited();
}

void CMixToolbarPanel::OnValueChanged(CGrobPowerMeter* meter)
{
    if (meter == m_volume.get()) OnVolumeChanged();
    else if (meter == m_brightness.get()) OnBrightnessChanged();
}

CStr CMixToolbarPanel::PanTooltip(float value)
{
    // Cutting off the fraction makes -12.7 read "Pan: 12% Left", and anything between -1 and 1
    // reads as balanced.
    const int32_t whole = int32_t(value);  // toward zero
    CStr text;
    if (whole < 0) text.Format(u"Pan: %d%% Left", -whole);
    else if (whole > 0) text.Format(u"Pan: %d%% Right", whole);
    else text = CStr(u"Pan: Balanced");
    return text;
}

int32_t CMixToolbarPanel::OnCtrlTooltip(CGrob* control, CStr& tooltip)
{
    // For controls other than the two dials the text passed in stays as it was.
    if (control == m_pan.get()) tooltip = PanTooltip(m_pan->GetValue());
    else if (control == m_tempo.get()) tooltip = m_tempo->GetTooltipText();
    return 0;
}

void CMixToolbarPanel::OnCtrlRButtonUp(CGrob* control, CGrobMouseEvent& event)
{
    if (control != m_pan.get() && control != m_tempo.get()) return;
    CPopupMenu menu;
    menu.AppendItem(kPaletteCmdRestoreDefault, u"Restore to default");
    CGrobHostWindow* host = GetWindow();
    // Track returns the chosen command, so closing the menu without a choice changes nothing.
    if (menu.Track(event.screenPoint, host ? host->GetWindowId() : WindowId(0)) == kPaletteCmdRestoreDefault)
        RestoreDefault(control);
}

void CMixToolbarPanel::RestoreDefault(CGrob* dial)
{
    // Only the mix is written here; the dials take their values from it in OnMixEvent.
    if (dial == m_tempo.get()) m_mix->SetTempoScale(1.0f);
    else if (dial == m_pan.get() && m_mix->GetMasterPan() != 0.0f) m_mix->SetMasterPan(0.0f);
}

void CMixToolbarPanel::OnComboChange(CGrobComboBox* combo)
{
    if (combo != m_targetSizes.get()) return;
    const int32_t selected = combo->GetCurSel();
    if (selected < 0) return;
    const int32_t id = combo->GetItemData(selected);
    // Held across the comparison and the write, so the size cannot change in between under another
    // holder of the lock. Choosing the current size again writes nothing.
    CSpecLock lock(kSpecLockBoth, m_mix);
    if (id != m_mix->GetTargetFrameSize()) m_mix->SetTargetFrameSize(id);
}

// ---- ticks ----

void CMixToolbarPanel::UpdateEnabling()
{
    // The answers are copied out under the lock and the controls are changed after it is released,
    // which keeps the locked stretch short.
    bool empty, audio, pictures;
    int32_t target;
    {
        CSpecLock lock(kSpecLockBoth, m_mix);
        empty = m_mix->IsEmpty();
        audio = m_mix->GetFirstAudioItemInPlayRange(nullptr, nullptr);
        pictures = m_mix->GetPictureItemsInPlayRange(nullptr);
        target = m_mix->GetTargetFrameSize();
    }
    m_buttons[kCopy]->Enable(!empty);
    m_buttons[kPaste]->Enable(Clipboard_CanPasteToMix(nullptr));
    // Sound alone is enough to export, while the size list needs pictures and uploading also needs
    // a target size meant for it.
    m_buttons[kExport]->Enable(audio || pictures);
    m_targetSizes->Enable(pictures);
    m_buttons[kUpload]->Enable(pictures && TargetSize_IsUploadTarget(target));
}

void CMixToolbarPanel::OnTick(const CGrobTickInfo& tick)
{
    // The exchange takes all the bits and clears them in one step, so an event that arrives during
    // the replay is kept for the next tick. Codes are replayed in rising order, not in order of
    // arrival.
    if (const uint64_t pending = m_pendingEvents.exchange(0)) {
        for (int32_t code = 0; code < 64; ++code)
            if (pending & uint64_t(1) << code) OnMixEvent(code);
    }
    const bool playing = m_mix->IsPlaying() != 0;
    if (playing) {
        // The levels are fed on each tick during playback, ahead of the divider test, so the meter
        // moves faster than the enabling is refreshed. The reference must be released each time.
        CLevelMeter* meter = m_mix->GetLevelMeter();  // with its reference
        m_volume->SetLevelsFromAudio(meter);
        RefPtr_Release(meter);
    }
    if (!tick.HasFired(kTickDiv50)) return;
    UpdateEnabling();
    const bool resume = m_trackArea && m_trackArea->GetResume();
    // The icon blinks during playback unless the track area has its resume flag set. Without a
    // track area there is no flag to hold it back.
    m_buttons[kPlay]->SetAltIconBlink(playing && !resume);
}

// ---- placement, paint, state ----

void CMixToolbarPanel::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    ResolveChildOverlaps();
}

void CMixToolbarPanel::Paint(CDrawDC& dc, const CRectV& clip)
{
    const CRectV& r = GetRect();
    const DrawColour top = GIDX_GetColour(kGradientTop), bottom = GIDX_GetColour(kGradientBottom);
    // While the row divider has no place, the split falls on the bottom edge: the first band then
    // covers the whole panel, and the second is empty and skipped.
    const int32_t split = m_rowDivider && m_rowDivider->IsPlaced() ? m_rowDivider->GetRect().top : r.bottom;
    const CRectV bands[2] = {CRectV(r.left, r.top, r.right, split), CRectV(r.left, split, r.right, r.bottom)};
    for (const CRectV& band : bands) {
        CRectV meet;
        // Each band runs through the full gradient by itself, and clipping does not change its
        // colours, since the whole band is passed along with the part to paint.
        if (!band.IsEmpty() && meet.IntersectionOf(band, clip)) Draw_GradientRect(band, dc, meet, top, bottom, kGradientVertical);
    }
}

int32_t CMixToolbarPanel::Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    // Saving writes the time display unconditionally. Loading reads it only from chunks with a
    // version above kTimeDisplayVersion; for others the display keeps its present state, and the
    // chunk is closed all the same.
    if (archive.IsStoring()) m_time->Serialize(archive);
    else if (chunk.GetVersion() > kTimeDisplayVersion) m_time->Serialize(archive);
    chunk.End();
    return 1;
}

}  // namespace velmor
