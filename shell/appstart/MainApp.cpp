/*
 * Hosts the main frame in the main window and routes that window's messages, device events and
 * keys to it. CreateMainFrame builds the frame and then loads the stored layout over it. Loading
 * and storing both come back through Invoke into SerializeLayout, which handles the frame's part
 * first and the custom colours after it. The frame must therefore exist before SaveLayout is
 * called.
 */
#include "shell/appstart/MainApp.h"

#include "browser/drivemon/DriveMon.h"
#include "engine/AudioIO.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/CommonDialogs.h"
#include "platform/post/WindowPost.h"
#include "platform/window/DeviceNotice.h"
#include "platform/window/WinKeys.h"
#include "platform/window/WinMessages.h"
#include "shell/appstart/MainFrame.h"
#include "shell/settings/Registry.h"
#include "toolkit/Tooltip.h"

namespace velmor {
namespace {

CMainApp* g_app = nullptr;

// A record of this version or older holds no colours; loading one leaves the current colours as
// they are.
constexpr uint32_t kCustomColoursVersion = 0x0200006C;
const char16_t kLayoutRecord[] = u"VelmorPC";

}  // namespace

CMainApp* App_Get() { return g_app; }
void App_Set(CMainApp* app) { g_app = app; }

CPromptPane* App_GetPromptPane()
{
    return g_app && g_app->GetFrame() ? g_app->GetFrame()->GetPromptPane() : nullptr;
}

CMainApp::CMainApp(WindowId mainWindow) : CGrobDispatcher(mainWindow), m_tooltip(std::make_unique<CTooltip>(mainWindow))
{
    // Done in the body because the base class is constructed before m_tooltip exists.
    SetTooltip(m_tooltip.get());
}

CMainApp::~CMainApp()
{
    Revoke();
    m_frame.reset();
    Revoke();
    // The base outlives the members, so it must let go of the tooltip before m_tooltip is
    // destroyed.
    SetTooltip(nullptr);
}

void CMainApp::BuildFrame()
{
    RegisterDropTarget(m_frame.get());
    m_frame->CreatePanes(this);
    m_frame->PlaceOverClient();
}

int32_t CMainApp::CreateMainFrame()
{
    m_frame = std::make_unique<CMainFrame>();
    BuildFrame();
    // A result of 0 or less counts as a failed load. The frame object stays; only its panes are
    // torn down and built again.
    if (Registry_LoadObject(CStr(kLayoutRecord), *this) <= 0) {
        // Whatever a failed load placed is dropped: the default arrangement anew.
        m_frame->DestroyPanes();
        Revoke();
        BuildFrame();
    }
    if (Registry_IsDefaultState() || Registry_IsFirstLaunchOfVersion(0, 0) != 0) m_frame->OpenDefaultMix();
    return 1;
}

int32_t CMainApp::SaveLayout() { return Registry_SaveObject(*this, CStr(kLayoutRecord)); }

int32_t CMainApp::SerializeLayout(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    CustomColours& colours = CommonDialogs_CustomColours();
    if (archive.IsStoring()) {
        // The normal arrangement is the one kept, not a pane shown full screen.
        m_frame->LeaveFullScreen();
        m_frame->Serialize(archive);
        for (uint32_t colour : colours) archive.WriteUInt(colour);
    } else {
        // LoadLayout chooses the fields to read by this version, so it has to be set before
        // Serialize.
        m_frame->SetLoadVersion(chunk.GetVersion());
        m_frame->Serialize(archive);
        if (chunk.GetVersion() > kCustomColoursVersion)
            for (uint32_t& colour : colours) colour = archive.ReadUInt();
    }
    chunk.End();
    return 1;
}

bool CMainApp::OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (message == kMsgOpenTutorial) return m_frame ? m_frame->OpenTutorial() != 0 : false;
    // Commands go from the focus object up to the frame; with no focus object, straight there.
    if (message == kMsgCommand && m_frame && !m_frame->GetFocus()) return m_frame->OnCommand(int32_t(Msg_LowWord(wParam)));
    if (message == kMsgDeviceChange) {
        OnDeviceChange(wParam, lParam);
        return true;
    }
    return CGrobDispatcher::OnMessage(message, wParam, lParam);
}

void CMainApp::OnDeviceChange(uintptr_t event, intptr_t data)
{
    if (!m_frame) return;
    // Handled before data is looked at; only arrival and removal read it as a volume record.
    if (event == kDevEventNodesChanged) {
        AudioIO_OnDeviceChange();
        return;
    }
    if (event != kDevEventArrival && event != kDevEventRemoved) return;
    const auto* record = reinterpret_cast<const DevVolumeRecord*>(data);
    if (!record || record->deviceType != kDevTypeVolume || !record->mountPoint) return;
    DriveMon_UpdateDrives(CStr(record->mountPoint), event == kDevEventArrival);
}

bool CMainApp::KeyFilter(bool alt, bool control, bool shift, bool down, int32_t key)
{
    // Alt+F4, whatever the state of Control and Shift. The close is posted, so it is not carried
    // out inside the key filter.
    if (alt && down && key == int32_t(kVkF1 + 3)) {
        Post_Message(GetWindowId(), kMsgClose, 0, 0);
        return true;
    }
    return m_frame && m_frame->OnKeyHook(alt, control, shift, down, key);
}

}  // namespace velmor
