/*
 * Runs the strip that controls a shared preview player and mirrors its state. The constructor
 * builds the child elements around one player reference; clicks, keys and fader moves go from them
 * to the player, while ticks bring its volume range and audio levels back to the meter. The player
 * may be playing for another list, so the levels and the time display's transport depend on
 * whether it plays from this pane's playlist. Player, playlist and view are plain pointers, and
 * the player calls allow for null.
 */
#include "browser/PreviewPane.h"

#include <algorithm>

#include "analysis/LevelMeter.h"
#include "browser/BrowserPlayer.h"
#include "browser/DirView.h"
#include "browser/drivemon/DriveMon.h"
#include "engine/playerctrl/PlayerCtrl.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "platform/window/Window.h"
#include "shell/GrobBadgeButton.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobHost.h"
#include "toolkit/PopupMenu.h"
#include "toolkit/draw/DrawHelpers.h"

namespace velmor {
namespace {

constexpr int32_t kIconSize = 24;
constexpr int32_t kGradientTop = 92;
constexpr int32_t kGradientBottom = 93;
constexpr int32_t kPromptStop = 10;
constexpr int32_t kPromptOptions = 12;
constexpr int32_t kPromptPosition = 14;
constexpr int32_t kPromptMeter = 15;

}  // namespace

CPreviewPane::CPreviewPane(CGrob* parent, CBrowserPlayer* player, CBrowserPlaylist* playlist, CDirView* view,
                           bool monitoringOptions, int32_t templateId)
    : CGrob(parent, false), m_player(player), m_playlist(playlist), m_view(view),
      m_monitoringOptions(monitoringOptions ? 1 : 0), m_templateId(templateId)
{
    // This reference keeps the player alive as long as the pane; the destructor gives it back.
    if (m_player) m_player->AddRef();
    auto button = [this](int32_t icon, int32_t prompt, const char16_t* text) {
        auto made = std::make_unique<CGrobButton>(this, this);
        made->SetIcon(CPointV(kIconSize, kIconSize), icon);
        made->SetPromptId(prompt);
        made->SetText(CStr(text));
        return made;
    };
    m_stop = button(kIconStop, kPromptStop, u"Stop");
    m_options = button(kIconOptions, kPromptOptions, u"Opts");
    m_time = std::make_unique<CGrobTimeDisplay>(this, 0, this);
    m_time->SetPromptId(kPromptPosition);
    m_meter = std::make_unique<CGrobPowerMeter>(this, this);
    m_meter->SetPromptId(kPromptMeter);
    m_viewBar = std::make_unique<CDirViewBar>(this, nullptr, view);
    m_badge = std::make_unique<CGrobBadgeButton>(this, view);
    m_badge->SetPrompt(kBadgePrompt);
    AnchorToTemplate();
    UpdateMeter();
}

CPreviewPane::~CPreviewPane()
{
    // The time display and the meter call back into this pane, which then uses m_player, so they
    // are destroyed before the player's reference is released.
    m_badge.reset();
    m_viewBar.reset();
    m_meter.reset();
    m_time.reset();
    if (m_player) m_player->Release();
}

bool CPreviewPane::AnchorToTemplate()
{
    const int32_t row = DlgRes_FindTemplate(m_templateId);
    if (row < 0) return false;
    const CPointV design = DlgRes_GetTreeSize(row);
    auto place = [&](CGrob* object, int32_t id, int32_t left, int32_t right) {
        // The numbers are the percentages of extra width that the left and right edges follow. In
        // a strip 200 wider than its design, the meter's right edge and the view bar's left edge
        // both move by 100, and the badge moves by the full 200.
        AnchorChild(object, DlgRes_GetItemRect(row, id), design, CPointV(), left, 0, right, 0, 0);
    };
    place(m_stop.get(), kStop, 0, 0);
    place(m_options.get(), kOptions, 0, 0);
    place(m_time.get(), kPosition, 0, 0);
    place(m_meter.get(), kMeter, 0, 50);
    place(m_viewBar.get(), kViewBar, 50, 100);
    place(m_badge.get(), kFileCount, 100, 100);
    return true;
}

void CPreviewPane::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    InvalidateAll();
}

void CPreviewPane::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV meet;
    if (!meet.IntersectionOf(GetRect(), clip)) return;
    Draw_GradientRect(GetRect(), dc, meet, GIDX_GetColour(kGradientTop), GIDX_GetColour(kGradientBottom),
                      kGradientVertical);
}

// ---- the player ----

CBrowserPlayer* CPreviewPane::QueryPlayer()
{
    // Null tells the caller that the player is absent or busy with another list; otherwise the
    // caller owns the added reference and must release it.
    if (!m_player || !m_playlist || !m_player->IsSource(m_playlist)) return nullptr;
    m_player->AddRef();
    return m_player;
}

CPlayerCtrl* CPreviewPane::GetDisplayTransport() { return QueryPlayer(); }

void CPreviewPane::OnButtonClick(CGrobButton* button)
{
    if (button == m_stop.get()) {
        // Stop does not ask for the source: it closes the player even when another list started
        // it.
        if (m_player) m_player->Close();
    } else if (button == m_options.get()) {
        ShowOptionsMenu();
    }
}

int32_t CPreviewPane::PlayerOptionsMenu(CBrowserPlayer* player, bool monitoringOptions, CPopupMenu* menu,
                                        int32_t command)
{
    // Command 0 fills the menu and returns 0; other values are handled as a choice from it.
    // Without a player both play items show unchecked and Repeat is disabled, yet their commands
    // still count as handled.
    if (command == 0) {
        if (!menu) return 0;
        const bool autoPlay = player && player->GetAutoPlay();
        menu->AppendItem(kCmdAutoPlay, u"Play file when selected");
        menu->CheckItem(kCmdAutoPlay, autoPlay);
        menu->AppendItem(kCmdRepeat, u"Play Repeatedly");
        menu->CheckItem(kCmdRepeat, player && player->GetRepeat());
        // Repeating only means something while files play as they are selected.
        menu->EnableItem(kCmdRepeat, autoPlay);
        if (monitoringOptions) {
            menu->AppendSeparator();
            menu->AppendItem(kCmdMonitorLocal, u"Monitor local drives for new media files");
            menu->CheckItem(kCmdMonitorLocal, DriveMon_GetMonitorLocal());
            menu->AppendItem(kCmdMonitorNetwork, u"Monitor network drives for new media files");
            menu->CheckItem(kCmdMonitorNetwork, DriveMon_GetMonitorNetwork());
        }
        return 0;
    }
    switch (command) {
    case kCmdAutoPlay:
        if (player) player->SetAutoPlay(!player->GetAutoPlay());
        return 1;
    case kCmdRepeat:
        if (player) player->SetRepeat(!player->GetRepeat());
        return 1;
    case kCmdMonitorLocal:
        if (!monitoringOptions) return 0;
        // One call sets both switches, so the one not chosen is passed back with its present
        // value.
        DriveMon_SetMonitoring(!DriveMon_GetMonitorLocal(), DriveMon_GetMonitorNetwork());
        return 1;
    case kCmdMonitorNetwork:
        // Where these items were not offered, the command is reported as not handled.
        if (!monitoringOptions) return 0;
        DriveMon_SetMonitoring(DriveMon_GetMonitorLocal(), !DriveMon_GetMonitorNetwork());
        return 1;
    default: return 0;
    }
}

int32_t CPreviewPane::OptionsMenu(CPopupMenu* menu, int32_t command)
{
    return PlayerOptionsMenu(m_player, m_monitoringOptions != 0, menu, command);
}

void CPreviewPane::ShowOptionsMenu()
{
    CGrobHostWindow* host = GetWindow();
    if (!host) return;
    CPopupMenu menu;
    OptionsMenu(&menu, 0);
    const CRectV& button = m_options->GetRect();
    WinPoint point{button.left, button.bottom};
    Win_ClientToScreen(host->GetWindowId(), point);
    // The same function that filled the menu applies the choice, so the item ids stay in one
    // place. The button's corner was converted because Track is given screen coordinates.
    OptionsMenu(&menu, menu.Track(CPointV(point.x, point.y), host->GetWindowId()));
}

// ---- meter ----

void CPreviewPane::UpdateMeter()
{
    if (!m_player) return;
    // The fader has two ends: the player's volume is its value and the player's maximum volume its
    // upper limit.
    m_meter->SetMax(m_player->GetMaxVolume());
    m_meter->SetValue(m_player->GetVolume());
}

void CPreviewPane::OnValueChanged(CGrobPowerMeter* meter)
{
    if (!m_player) return;
    // The player keeps the start within 0..end and the end at 0 or more.
    m_player->SetVolume(meter->GetValue(), meter->GetMaximum());
    // Reading back puts the player's corrected range on the fader, which may differ from where it
    // was dragged.
    UpdateMeter();
}

void CPreviewPane::OnTick(const CGrobTickInfo& tick)
{
    if (!m_player) return;
    // Polling picks up volume changes made outside this pane, since nothing here is notified of
    // them.
    if (tick.HasFired(kTickDiv100)) UpdateMeter();
    CLevelMeter* levels = nullptr;
    if (m_playlist && m_player->IsSource(m_playlist) && m_player->IsPlaying()) levels = m_player->GetLevelMeter();
    // After playback ends, the null source is still passed on while either channel shows a level,
    // so the meter can fall back to zero; once both are zero the calls cease.
    if (levels || m_meter->GetLevel(0) || m_meter->GetLevel(1)) m_meter->SetLevelsFromAudio(levels);
    if (levels) levels->Release();
}

bool CPreviewPane::OnKeyDown(CGrobKeyEvent& event)
{
    if (!m_player) return false;
    PlayerKey key;
    key.key = uint32_t(event.key);
    key.modifiers = (event.shift ? kPlayerKeyShift : 0) | (event.control ? kPlayerKeyControl : 0) |
                    (event.alt ? kPlayerKeyAlt : 0);
    return m_player->OnKey(key) != 0;
}

// ---- state ----

int32_t CPreviewPane::Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    // Storing writes the time display's state regardless of version. On loading, a record of
    // version 0x04000075 has none and is skipped, while 0x04000076 is read.
    if (archive.IsStoring() || chunk.GetVersion() > kFirstStateVersion) m_time->Serialize(archive);
    chunk.End();
    return 1;
}

}  // namespace velmor
