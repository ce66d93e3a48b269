/*
 * Shows a player's video under a strip of controls and passes user input on to the view or the
 * front player. The player can change at any time, so it is fetched anew for each operation, held
 * for that scope and released at its end. Ticks poll it to decide which controls are visible and
 * what they display. Toggles and the output choice reach the view through one routine each, which
 * clicks, display changes and loaded settings share, so that buttons and view stay in step.
 * Placement depends on the mode: mode 2 hides the strip and gives the view the whole pane.
 */
#include "engine/videoout/VideoOutPane.h"

#include <algorithm>
#include <cmath>

#include "browser/drivemon/DriveMon.h"
#include "analysis/LevelMeter.h"
#include "engine/VideoView.h"
#include "engine/display/Display.h"
#include "engine/playerctrl/PlayerCtrl.h"
#include "engine/videoout/VideoQualityPopup.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/CommonDialogs.h"
#include "foundation/PathText.h"
#include "media/PictureFrames.h"
#include "media/VideoBuffer.h"
#include "platform/window/Window.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobComboBox.h"
#include "toolkit/GrobDivider.h"
#include "toolkit/GrobHost.h"
#include "toolkit/PopupMenu.h"
#include "toolkit/draw/DrawBasics.h"

namespace velmor {
namespace {

constexpr int32_t kStripColour = 81;
constexpr int32_t kDividerKind = 1;
constexpr int32_t kDividerFirst = 241;
constexpr int32_t kDividerSecond = 242;
constexpr int32_t kIconSize = 24;
constexpr int32_t kFileChanged = 3;
// Template item ids, one divider for each; LayOut looks up their rectangles by these numbers.
constexpr int32_t kDividers[] = {250, 251, 252, 394, 255, 258, 395};
const char16_t kNoOutput[] = u"No Output";
const char16_t kSnapshotTitle[] = u"Save snapshot to:";
// The order matters to SaveSnapshot: filter index 1 gives .jpg, and either of the other two gives
// .bmp.
const char16_t kSnapshotFilter[] =
    u"Compressed Jpeg (*.jpg)|*.jpg|Uncompressed Bitmap (*.bmp)|*.bmp|All Files (*.*)|*.*||";

// Versions of the stored record (major.minor.build).
constexpr uint32_t Version(uint32_t major, uint32_t minor, uint32_t build) { return major << 24 | minor << 16 | build; }
// Packed so that plain integer comparison orders versions: 3.20.30 becomes 0x0314001E, which is
// above 3.20.27 at 0x0314001B and below any 3.50 build.
constexpr uint32_t kV2_0_108 = Version(2, 0, 108);
constexpr uint32_t kV3_20_27 = Version(3, 20, 27);
constexpr uint32_t kV3_20_30 = Version(3, 20, 30);
constexpr uint32_t kV3_50_115 = Version(3, 50, 115);
constexpr uint32_t kV4_0_118 = Version(4, 0, 118);
constexpr uint32_t kV4_0_128 = Version(4, 0, 128);
constexpr uint32_t kV4_0_133 = Version(4, 0, 133);

// Gives back the player reference when the scope ends, on early returns too; null is allowed. It
// must not be copied, as each copy would release the same reference again.
struct PlayerRef {
    CPlayerCtrl* player;
    ~PlayerRef()
    {
        if (player) player->Release();
    }
};

}  // namespace

// Each control is created, then entered in m_elements under its template id, through which it is
// later placed and shown. That list holds plain pointers; the owners are the unique_ptr members.
CVideoOutPane::CVideoOutPane(CGrob* parent) : CGrob(parent, true)
{
    AddButton(kDouble, 121, 192, true);
    AddButton(kStretch, 120, 193, true);
    AddButton(kAspect, 122, 194, true);
    AddButton(kSnapshot, 152, 195, false);
    AddButton(kAccelerate, 153, 196, false);
    m_output = std::make_unique<CGrobComboBox>(this, this);
    m_output->SetPromptId(197);
    m_elements.push_back(Element{kOutput, m_output.get()});
    AddButton(kDropFrames, kLagIcons[0], 201, false);
    AddButton(kPlayPause, kIconPause, 202, false);
    m_time = std::make_unique<CGrobTimeDisplay>(this, 0, this);
    m_time->SetPromptId(198);
    m_elements.push_back(Element{kPosition, m_time.get()});
    m_volume = std::make_unique<CGrobPowerMeter>(this, this);
    m_volume->SetPromptId(15);
    m_elements.push_back(Element{kVolume, m_volume.get()});
    AddButton(kPrevious, 375, 200, false);
    AddButton(kNext, 374, 199, false);
    for (int32_t control : kDividers) {
        m_dividers.push_back(std::make_unique<CGrobDivider>(this, kDividerKind, GIDX_GetColour(kDividerFirst),
                                                            GIDX_GetColour(kDividerSecond)));
        m_elements.push_back(Element{control, m_dividers.back().get()});
    }

    // The view must exist before the steps below, as both the toggles and the display list end in
    // calls on it.
    m_view = std::make_unique<CVideoView>(this);
    m_view->SetPassUnhandledMouse();
    GetButton(kAspect)->SetChecked(true);
    // Setting a button's state does not by itself tell the view, so all three toggles are applied
    // once to give both the same start.
    for (int32_t control : {kDouble, kStretch, kAspect}) ApplyToggle(control);
    FillDisplayList();
    // The transport elements wait for a front player.
    ShowControls(true);
}

CVideoOutPane::~CVideoOutPane()
{
    // The popup's destructor hands its size back to this pane, so it must go while the pane's
    // members are still whole.
    m_popup.reset();
    m_view.reset();
}

CGrobButton* CVideoOutPane::AddButton(int32_t control, int32_t icon, int32_t prompt, bool toggle)
{
    auto button = std::make_unique<CGrobButton>(this, this);
    button->SetIcon(CPointV(kIconSize, kIconSize), icon);
    button->SetPromptId(prompt);
    if (toggle) button->SetToggle();
    // The plain pointer stays valid when m_buttons grows, since only the unique_ptr moves and not
    // the button.
    m_elements.push_back(Element{control, button.get()});
    m_buttons.push_back(std::move(button));
    return m_buttons.back().get();
}

// Goes from id to element and then to the owning list, which yields the button type without a
// cast. An id of another kind of control, such as kOutput, gives null; callers here use the result
// unchecked, so they must pass button ids.
CGrobButton* CVideoOutPane::GetButton(int32_t control) const
{
    for (const Element& element : m_elements)
        if (element.control == control)
            for (const auto& button : m_buttons)
                if (button.get() == element.grob) return button.get();
    return nullptr;
}

CStr CVideoOutPane::GetSourceName() const { return m_view ? m_view->GetFrontSourceName() : CStr(); }

// The caller takes over a reference and must release it, which the methods here do through
// PlayerRef.
CPlayerCtrl* CVideoOutPane::GetPlayer() const { return m_view ? m_view->GetFrontPlayer() : nullptr; }

// ---- mode and layout ----

void CVideoOutPane::SetActive(int32_t mode)
{
    m_active = mode;
    ShowControls(mode != 2);
    m_view->SetActive(mode);
    if (IsPlaced()) SetPlacement(GetRect());
}

void CVideoOutPane::ShowControls(bool show)
{
    // Everything is switched together first; when showing, the transport controls are then
    // corrected one by one.
    for (const Element& element : m_elements) element.grob->SetVisible(show);
    if (!show) return;
    // The transport waits for the next tick to show what the front player offers.
    PlayerRef ref{GetPlayer()};
    for (int32_t control : {kPrevious, kNext, kPosition, kVolume, kPlayPause, kDropFrames}) {
        for (const Element& element : m_elements)
            if (element.control == control) {
                const bool playlist = ref.player && ref.player->HasPlaylist();
                // Without a player all six stay hidden. With one but no playlist, the time,
                // volume, play/pause and lag controls show while previous and next stay hidden.
                element.grob->SetVisible(ref.player && (playlist || (control != kPrevious && control != kNext)));
            }
    }
}

// The strip takes its height first and the view gets the rest. In a pane lower than kStripHeight
// the strip fills it and the view has zero height; a negative height counts as zero for both.
void CVideoOutPane::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    const int32_t strip = m_active == 2 ? 0 : std::min(kStripHeight, std::max(0, rect.Height()));
    m_strip = CRectV(rect.left, rect.top, rect.right, rect.top + strip);
    m_view->SetPlacement(CRectV(rect.left, rect.top + strip, rect.right, std::max(rect.top + strip, rect.bottom)));
    LayOut();
}

// Template rectangles are relative to the strip, hence the offset by its corner. If the template
// is not found, the controls keep their places.
void CVideoOutPane::LayOut()
{
    const int32_t row = DlgRes_FindTemplate(kTemplate);
    if (row < 0) return;
    for (const Element& element : m_elements) {
        CRectV r = DlgRes_GetItemRect(row, element.control);
        r.Offset(m_strip.left, m_strip.top);
        element.grob->SetPlacement(r);
    }
}

void CVideoOutPane::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV meet;
    // Fills just the part of the strip inside the clip; in mode 2 the strip is empty and nothing
    // is drawn.
    if (!m_strip.IsEmpty() && meet.IntersectionOf(m_strip, clip)) Draw_FillRect(GIDX_GetColour(kStripColour), dc, meet);
}

// ---- the toggles ----

void CVideoOutPane::ApplyToggle(int32_t control)
{
    CGrobButton* button = GetButton(control);
    const bool down = button->IsChecked();
    switch (control) {
    case kDouble:
        if (down && GetButton(kStretch)->IsChecked()) {
            GetButton(kStretch)->SetChecked(false);
            m_view->SetStretch(false);
        }
        m_view->SetDoubleSize(down);
        break;
    case kStretch:
        if (down && GetButton(kDouble)->IsChecked()) {
            GetButton(kDouble)->SetChecked(false);
            m_view->SetDoubleSize(false);
        }
        m_view->SetStretch(down);
        break;
    case kAspect: m_view->SetKeepAspect(down); break;
    default: break;
    }
}

// The first group works without a player or, for the snapshot, fetches its own. The transport
// buttons below need one and do nothing without it.
void CVideoOutPane::OnButtonClick(CGrobButton* button)
{
    int32_t control = 0;
    for (const Element& element : m_elements)
        if (element.grob == button) control = element.control;
    switch (control) {
    case kDouble:
    case kStretch:
    case kAspect: ApplyToggle(control); return;
    case kSnapshot: SaveSnapshot(); return;
    case kAccelerate: ShowOutputMenu(); return;
    case kDropFrames: ShowQualityPopup(); return;
    default: break;
    }
    PlayerRef ref{GetPlayer()};
    if (!ref.player) return;
    switch (control) {
    case kPlayPause:
        if (ref.player->IsPlaying()) ref.player->Pause();
        else ref.player->Play();
        break;
    case kPrevious: ref.player->PlayPrevious(); break;
    case kNext: ref.player->PlayNext(); break;
    default: break;
    }
}

void CVideoOutPane::OnVolumeChanged(CGrobPowerMeter* meter)
{
    PlayerRef ref{GetPlayer()};
    // The maximum goes along with the value, so the player can scale it without knowing the
    // meter's range.
    if (ref.player) ref.player->SetVolume(meter->GetValue(), meter->GetMaximum());
}

// ---- output display ----

void CVideoOutPane::FillDisplayList()
{
    // The choice is remembered by name, since row numbers shift when displays come and go. It must
    // be read before the list is emptied.
    const CStr selected = m_output->GetSelectedText();
    m_output->ResetContent();
    // Row 0 is the off choice, and the code below relies on it: a selected row above 0 means a
    // real display. The primary display is left out of the list.
    m_output->AddString(CStr(kNoOutput), false, false, 0, -1);
    {
        CCritLock lock(DisplayLock());
        for (int32_t i = 0; i < Display_GetCount(); ++i)
            if (!Display_IsPrimary(i)) m_output->AddString(Display_GetName(i), false, false, 0, i);
    }
    SelectOutput(selected);
}

// An empty name, a name no longer listed and row 0 itself all end at "No Output". The view is told
// even when the row has not changed, because the list may have been rebuilt.
void CVideoOutPane::SelectOutput(const CStr& name)
{
    const int32_t index = name.IsEmpty() ? -1 : m_output->FindString(name);
    m_output->SetCurSel(index > 0 ? index : 0);
    OnOutputChanged();
}

void CVideoOutPane::OnComboChange(CGrobComboBox* combo)
{
    if (combo == m_output.get()) OnOutputChanged();
}

void CVideoOutPane::OnOutputChanged()
{
    const int32_t selected = m_output->GetCurSel();
    // The view gets the display's name, or an empty string for row 0.
    m_view->SetOutputDisplay(selected > 0 ? m_output->GetItemText(selected) : CStr());
}

void CVideoOutPane::OnDisplayChange(int32_t /*bitsPerPixel*/, const CPointV& /*screenSize*/) { FillDisplayList(); }

// The second entry appears only with more than one display. Just the count is read under the
// display lock.
std::vector<CVideoOutPane::MenuEntry> CVideoOutPane::GetOutputMenuEntries() const
{
    std::vector<MenuEntry> entries{{kCmdAccelerateLocal, m_view->GetAcceleration(0)}};
    int32_t displays;
    {
        CCritLock lock(DisplayLock());
        displays = Display_GetCount();
    }
    if (displays > 1) entries.push_back({kCmdAccelerateSecond, m_view->GetAcceleration(1)});
    return entries;
}

int32_t CVideoOutPane::ShowOutputMenu()
{
    CGrobHostWindow* host = GetWindow();
    if (!host) return 0;
    CPopupMenu menu;
    for (const MenuEntry& entry : GetOutputMenuEntries()) {
        menu.AppendItem(entry.command, entry.command == kCmdAccelerateLocal ? u"Accelerate output to local monitor"
                                                                            : u"Accelerate output to second monitor");
        menu.CheckItem(entry.command, entry.checked);
    }
    const CRectV& button = GetButton(kAccelerate)->GetRect();
    // The menu opens at the button's lower left corner, converted from client to screen
    // coordinates.
    WinPoint point{button.left, button.bottom};
    Win_ClientToScreen(host->GetWindowId(), point);
    const int32_t command = menu.Track(CPointV(point.x, point.y), host->GetWindowId());
    RunOutputCommand(command);
    return command;
}

// The view takes both flags together, so one is flipped and the other passed on as it is: with
// local on and second off, the local command sets both off. Any other command changes nothing and
// returns false.
bool CVideoOutPane::RunOutputCommand(int32_t command)
{
    const bool local = m_view->GetAcceleration(0), second = m_view->GetAcceleration(1);
    if (command == kCmdAccelerateLocal) m_view->SetAcceleration(!local, second);
    else if (command == kCmdAccelerateSecond) m_view->SetAcceleration(local, !second);
    else return false;
    return true;
}

// ---- snapshot and quality ----

bool CVideoOutPane::SaveSnapshot()
{
    PlayerRef ref{GetPlayer()};
    if (!ref.player) return false;
    // Remembers whether playback was running, so that a player already paused by the user is not
    // started at the end.
    const bool paused = ref.player->IsPlaying() != 0;
    if (paused) ref.player->Pause();
    bool done = ref.player->SaveSnapshot() != 0;
    if (!done) {
        // The frame is shared with the presenting thread: it is only read here.
        CVideoBuffer* frame = m_view->GetFrontFrame();
        if (frame) {
            CStr path;
            int filter = 1;
            const WindowId owner = GetWindow() ? GetWindow()->GetWindowId() : WindowId(0);
            if (ShowSaveFileDialog(CStr(kSnapshotTitle), CStr(kSnapshotFilter), owner, path, filter) == 1 &&
                !path.IsEmpty()) {
                // The chosen type decides the extension, not the typed one: "shot.png" becomes
                // "shot.jpg" with filter 1 and "shot.bmp" with filter 2 or 3.
                Path_RemoveExtension(path);
                path += filter == 1 ? u".jpg" : u".bmp";
                if (GIDX_SaveImageFile(path, *frame) == 1) {
                    DriveMon_QueueFileEvent(path, kFileChanged);
                    done = true;
                }
            }
            frame->Release();
        }
    }
    if (paused) ref.player->Play();
    return done;
}

// Sizes loaded from the settings record pass through here too, so an out-of-range value is pulled
// to the nearest limit.
void CVideoOutPane::SetPopupSize(int32_t width, int32_t height)
{
    m_popupWidth = std::clamp(width, kPopupMinWidth, kPopupMaxSide);
    m_popupHeight = std::clamp(height, kPopupMinHeight, kPopupMaxSide);
}

void CVideoOutPane::ShowQualityPopup()
{
    // Closing first keeps it to one popup and brings back the old one's size, which the new one is
    // given below.
    CloseQualityPopup();
    CGrobHostWindow* host = GetWindow();
    if (!host) return;
    const CRectV& button = GetButton(kDropFrames)->GetRect();
    auto popup = std::make_unique<CVideoQualityPopup>(host->GetWindowId(), this, CPointV(button.left, button.bottom));
    if (!popup->Create(false)) return;
    m_popup = std::move(popup);
    m_popup->ApplySize(m_popupWidth, m_popupHeight);
}

void CVideoOutPane::CloseQualityPopup()
{
    if (!m_popup) return;
    // A popup whose window is already gone needs no EndWindow, just its object freed.
    if (m_popup->GetWindow()) m_popup->EndWindow(0);
    m_popup.reset();  // its destructor hands the size back
}

// ---- ticks, wheel and keys ----

void CVideoOutPane::OnTick(const CGrobTickInfo& tick)
{
    // A false result from the popup asks the pane to drop it; this is done outside the popup's own
    // call.
    if (m_popup && !m_popup->OnPaneTick()) CloseQualityPopup();
    PlayerRef ref{GetPlayer()};
    // Mode 2 counts as having no strip, otherwise this tick would show again the controls that
    // ShowControls has hidden.
    const bool strip = ref.player && m_active != 2;
    CGrobButton* lag = GetButton(kDropFrames);
    CGrobButton* playPause = GetButton(kPlayPause);
    if (strip) {
        if (tick.HasFired(kTickDiv50)) {
            m_volume->SetMax(ref.player->GetMaxVolume());
            m_volume->SetValue(ref.player->GetVolume());
        }
        const bool playlist = ref.player->HasPlaylist() != 0;
        GetButton(kPrevious)->SetVisible(playlist);
        GetButton(kNext)->SetVisible(playlist);
        m_time->SetVisible(true);
        m_volume->SetVisible(true);
        playPause->SetVisible(true);
        lag->SetVisible(true);
        if (ref.player->IsPlaying()) {
            // The meter comes with a reference that is released here; a null meter is still passed
            // on to the volume control.
            CLevelMeter* meter = ref.player->GetLevelMeter();
            m_volume->SetLevelsFromAudio(meter);
            if (meter) meter->Release();
        }
    } else {
        for (int32_t control : {kPrevious, kNext, kPlayPause, kDropFrames}) GetButton(control)->SetVisible(false);
        m_time->SetVisible(false);
        m_volume->SetVisible(false);
    }
    if (ref.player && tick.HasFired(kTickDiv100)) {
        lag->Enable(ref.player->CanShowLag() != 0);
        const double value = std::clamp(ref.player->GetVideoLag(), 0.0, 1.0);
        // Maps the lag to five icons: 0.5 gives 2.5 and so level 2, while 1.0 gives 5 and is
        // capped at 4, the last level.
        const int32_t level = std::min(int32_t(value * 5.0), 4);
        if (lag->GetIcon() != kLagIcons[level]) lag->SetIcon(CPointV(kIconSize, kIconSize), kLagIcons[level]);
    }
    // When the view reports the output on its own monitor, the choice falls back to "No Output".
    // Selecting the row is followed by OnOutputChanged so that the view hears of it.
    if (tick.HasFired(kTickDiv300) && m_view->IsOutputOnOwnMonitor()) {
        m_output->SetCurSel(0);
        OnOutputChanged();
    }
    if (ref.player) {
        // Polled rather than set on click, so the icon also follows pauses that did not come from
        // this button.
        const int32_t icon = ref.player->IsPaused() ? kIconPlay : kIconPause;
        if (playPause->GetIcon() != icon) playPause->SetIcon(CPointV(kIconSize, kIconSize), icon);
    }
}

void CVideoOutPane::OnMouseWheel(CGrobMouseEvent& event)
{
    PlayerRef ref{GetPlayer()};
    // Zooms at the pointer only for a player with a playlist; otherwise the event is marked
    // unhandled for others to use.
    if (ref.player && ref.player->HasPlaylist()) m_view->Zoom(event.clientPoint, event.wheelDelta > 0);
    else event.unhandled = 1;
}

// Returns whether the player used the key; without a player the key is left to others.
bool CVideoOutPane::OnKeyDown(CGrobKeyEvent& event)
{
    PlayerRef ref{GetPlayer()};
    if (!ref.player) return false;
    PlayerKey key;
    key.key = uint32_t(event.key);
    key.modifiers = (event.shift ? kPlayerKeyShift : 0) | (event.control ? kPlayerKeyControl : 0) |
                    (event.alt ? kPlayerKeyAlt : 0);
    return ref.player->OnKey(key) != 0;
}

// ---- the settings record ----

int32_t CVideoOutPane::Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        archive.WriteInt(GetButton(kDouble)->IsChecked() ? 1 : 0);
        archive.WriteInt(GetButton(kStretch)->IsChecked() ? 1 : 0);
        archive.WriteInt(GetButton(kAspect)->IsChecked() ? 1 : 0);
        archive.WriteInt(m_popupWidth);
        archive.WriteInt(m_popupHeight);
        const int32_t selected = m_output->GetCurSel();
        // Saved by name, as a row number would mean another display once the set of attached
        // displays changes; empty stands for "No Output".
        archive.WriteString(selected > 0 ? m_output->GetItemText(selected) : CStr());
        archive.WriteInt(m_view->GetAcceleration(0) ? 1 : 0);
        archive.WriteInt(m_view->GetAcceleration(1) ? 1 : 0);
        m_time->Serialize(archive);
        chunk.End();
        return 1;
    }
    const uint32_t version = chunk.GetVersion();
    // A braced list is evaluated left to right, so the three reads happen in the order double,
    // stretch, aspect.
    const int32_t toggles[] = {archive.ReadInt(), archive.ReadInt(), archive.ReadInt()};
    // Records from 3.20.30 to 4.0.133 carry one more integer here. It is read and dropped to keep
    // the later fields aligned; the storing branch writes none, so its layout fits versions after
    // 4.0.133.
    if (version >= kV3_20_30 && version <= kV4_0_133) archive.ReadInt();
    // Older records hold no popup size, and the current one is kept.
    if (version >= kV4_0_128) {
        const int32_t width = archive.ReadInt();
        const int32_t height = archive.ReadInt();
        SetPopupSize(width, height);
    }
    // Another dropped integer, in records after 2.0.108 and before 3.20.27. A 3.20.28 record has
    // neither of the two and goes straight from the toggles to the display name.
    if (version > kV2_0_108 && version < kV3_20_27) archive.ReadInt();
    CStr display;
    if (version > kV2_0_108) archive.ReadString(display);
    // The value -1 marks acceleration as absent from the record, in which case the view keeps its
    // settings.
    int32_t local = -1, second = -1;
    if (version >= kV3_50_115) {
        local = archive.ReadInt();
        second = archive.ReadInt();
    }
    if (version >= kV4_0_118) m_time->Serialize(archive);
    chunk.End();

    const int32_t controls[] = {kDouble, kStretch, kAspect};
    // All three buttons are set before any is applied. If a record has both double and stretch on,
    // applying double first unchecks stretch, so double wins.
    for (int32_t i = 0; i < 3; ++i) GetButton(controls[i])->SetChecked(toggles[i] != 0);
    for (int32_t control : controls) ApplyToggle(control);
    // A stored display that is not attached now selects "No Output", and the next save then stores
    // an empty name.
    if (version > kV2_0_108) SelectOutput(display);
    if (local >= 0) m_view->SetAcceleration(local != 0, second != 0);
    return 1;
}

}  // namespace velmor
