// The main frame's commands, the command states the menu bar shows, and the main
// keyboard shortcuts.
#include <unistd.h>

#include <string>
#include <vector>

#include "analysis/ui/Maintenance.h"
#include "analysis/ui/ParseStatusDlg.h"
#include "engine/recorddlg/RecordDlg.h"
#include "foundation/CommonDialogs.h"
#include "mixdoc/files/MixingWnd.h"
#include "platform/dialogs/DialogHost.h"
#include "shell/appstart/AboutDlg.h"
#include "shell/appstart/CdExtractDlg.h"
#include "shell/appstart/MixerConfigDlg.h"
#include "shell/appstart/PrefsDlg.h"
#include "platform/post/WindowPost.h"
#include "platform/process/Launch.h"
#include "platform/window/WinKeys.h"
#include "platform/window/WinMessages.h"
#include "shell/appstart/MainFrame.h"
#include "shell/appstart/MainToolbar.h"
#include "shell/appstart/PaneDock.h"
#include "toolkit/GrobHost.h"
#include "toolkit/GrobTabs.h"
#include "toolkit/GrobTitleBar.h"
#include "web/update/AppUpdate.h"
#include "web/WebSettings.h"

namespace velmor {
namespace {

// Carries out the frame's commands, reports their states and turns shortcuts into the same
// operations. An incoming id is tried first as a web page, then as one of the cases here, and what
// is left goes to the Mixing Window, whose answer becomes the result. The state query reads the
// live panes and flags that the commands change, so a check mark has no copy of its own to keep in
// step. The key hook calls the frame's operations directly instead of passing through the command
// ids.
enum Command : int32_t {
    kCmdUndo = 40000,
    kCmdRedo = 40001,
    kCmdSoundSettings = 40031,
    kCmdMixerConfig = 40042,
    kCmdMediaBrowser = 40056,
    kCmdContentPacks = 40058,
    kCmdSupport = 40059,
    kCmdSnipdeck = 40060,
    kCmdRecord = 40062,
    kCmdExtractCd = 40063,
    kCmdExport = 40066,
    kCmdProductPage = 40067,
    kCmdVideoOutput = 40069,
    kCmdMaintenance = 40090,
    kCmdPromptPane = 40167,
    kCmdAbout = 40185,
    kCmdExit = 40186,
    kCmdPreferences = 40198,
    kCmdMixingWindow = 40200,
    kCmdForum = 40218,
    kCmdTutorials = 40219,
    kCmdParsingStatus = 40256,
    kCmdToolbar = 40265,
    kCmdAutoHide = 40266,
    kCmdCheckUpdates = 40267,
};


// The page's path on the maker's web server.
const char16_t* PagePath(int32_t command)
{
    // Null doubles as the test for "not a web page": OnCommand asks here before its own switch, so
    // an id listed here never reaches that switch or the Mixing Window.
    switch (command) {
    case kCmdProductPage: return u"software/pc";
    case kCmdSupport: return u"support";
    case kCmdForum: return u"software/forum";
    case kCmdTutorials: return u"support/?page_id=145";
    case kCmdContentPacks: return u"software/Velmorpacks";
    default: return nullptr;
    }
}

}  // namespace

// A fixed list by absolute path: never a shell or a search of PATH.
std::span<const SoundSettingsProgram> MainFrame_SoundSettingsPrograms()
{
    // Static because the returned span only points at the array; a plain local would be gone by
    // the time the caller reads it.
    static const SoundSettingsProgram kPrograms[] = {
        {"/usr/bin/pavucontrol", {}},
        {"/usr/bin/gnome-control-center", {"sound"}},
        {"/usr/bin/systemsettings", {"kcm_pulseaudio"}},
        {"/usr/bin/pavucontrol-qt", {}},
    };
    return kPrograms;
}

// Walks the list in order and stops at the first path this process may execute. If only the second
// and fourth entries are present, the second is started with its "sound" argument and the fourth
// is never looked at.
bool MainFrame_StartSoundSettings(std::span<const SoundSettingsProgram> programs)
{
    // Gathers the paths that were passed over, one to a line, for the message shown when the list
    // runs out.
    CStr looked;
    for (const SoundSettingsProgram& entry : programs) {
        // X_OK asks for execute permission, so a file that exists but may not be run counts as not
        // installed.
        if (access(entry.path, X_OK) == 0) {
            if (Process_Launch(entry.path, entry.args, false, 0) == LaunchStatus::Started) return true;
            CStr text;
            text.Format(u"The sound settings program \"%s\" could not be started.", CStr(entry.path).GetString());
            AppMessageBox(Post_GetMainWindow(), text, kMbIconWarning);
            // A failed start ends the search: later programs are not tried, and the user sees this
            // one message instead of the "not installed" one as well.
            return false;
        }
        looked += CStr(u"\r\n    ") + CStr(entry.path);
    }
    AppMessageBox(Post_GetMainWindow(),
                  CStr(u"No sound settings program is installed. VelmorPC looked for:") + looked +
                      u"\r\n\r\nInstall one of them to change the sound devices and their volumes.",
                  kMbIconInformation);
    return false;
}

CStr MainFrame_PageAddress(int32_t command)
{
    const char16_t* path = PagePath(command);
    if (!path) return CStr();
    // The server setting names the host; pages are always opened over https.
    CStr host = WebSettings_Get().configServer;
    // Find gives the index of the separator, or a negative value when the setting is a bare host.
    // For a scheme of "http" it is 4, so the host begins at 4 + 3 = 7.
    const int32_t scheme = host.Find(u"://");
    if (scheme >= 0) host = host.Mid(scheme + 3);
    while (!host.IsEmpty() && host.GetAt(host.GetLength() - 1) == u'/') host = host.Left(host.GetLength() - 1);
    // The trailing slashes are gone by now, so exactly one slash stands between host and path
    // however the setting was written.
    return CStr(u"https://") + host + u"/" + path;
}

void CMainFrame::QueryCommandState(int32_t command, bool& present, bool& enabled, bool& checked)
{
    // The defaults answer for every id without a case of its own: present, enabled and unchecked.
    // The cases below change only what differs, and none of them clears present.
    present = true;
    enabled = true;
    checked = false;
    // A pane that does not exist reads as not shown, so the query also works before the panes are
    // there.
    const auto paneShown = [this](int32_t kind) {
        const CGrobTitleBar* pane = GetPane(kind);
        return pane && pane->IsVisible();
    };
    switch (command) {
    // Undo, redo and export depend on the active mix; without a Mixing Window they come out
    // disabled.
    case kCmdUndo: enabled = m_mixing && m_mixing->CanUndoActive(); break;
    case kCmdRedo: enabled = m_mixing && m_mixing->CanRedoActive(); break;
    case kCmdExport: enabled = m_mixing && m_mixing->IsActiveMixNonEmpty(); break;
    case kCmdMediaBrowser: checked = paneShown(kMediaBrowser); break;
    case kCmdSnipdeck: checked = paneShown(kSnipdeck); break;
    case kCmdVideoOutput: checked = paneShown(kVideoOutput); break;
    case kCmdPromptPane: checked = paneShown(kPrompt); break;
    case kCmdMixingWindow: checked = true; break;
    case kCmdToolbar: checked = m_toolbarVisible != 0; break;
    case kCmdAutoHide: checked = m_autoHide != 0; break;
    default: break;
    }
}

// True means the command was taken, not that it succeeded: the sound settings case answers true
// even when no program started.
bool CMainFrame::OnCommand(int32_t command)
{
    if (PagePath(command)) {
        // Without a Mixing Window nothing opens, yet the id still counts as handled.
        if (m_mixing) m_mixing->OpenWebPage(MainFrame_PageAddress(command));
        return true;
    }
    switch (command) {
    case kCmdSoundSettings: MainFrame_StartSoundSettings(MainFrame_SoundSettingsPrograms()); return true;
    case kCmdPreferences: Prefs_ShowDlg(); return true;
    case kCmdParsingStatus: ParseStatusDlg_Show(m_window ? m_window->GetWindowId() : 0); return true;
    case kCmdMaintenance: CacheMaint_ShowDlg(m_window ? m_window->GetWindowId() : 0); return true;
    case kCmdMixerConfig: MixerConfig_ShowDlg(); return true;
    case kCmdCheckUpdates: AppUpdate_CheckForUpdates(Post_GetMainWindow(), 1); return true;
    case kCmdAbout: {
        CAboutDlg about(m_window ? m_window->GetWindowId() : 0);
        about.DoModal();
        return true;
    }
    case kCmdRecord: RecordDlg_Show(m_window ? m_window->GetWindowId() : 0); return true;
    case kCmdExtractCd: {
        CCdExtractDlg extract(m_window ? m_window->GetWindowId() : 0);
        extract.DoModal();
        return true;
    }
    case kCmdMediaBrowser: TogglePane(GetPane(kMediaBrowser)); return true;
    case kCmdSnipdeck: TogglePane(GetPane(kSnipdeck)); return true;
    case kCmdVideoOutput: TogglePane(GetPane(kVideoOutput)); return true;
    case kCmdPromptPane: TogglePane(GetPane(kPrompt)); return true;
    case kCmdMixingWindow: ShowMixingWindow(); return true;
    // Passes the opposite of the current flag, which makes one command both show and hide; the
    // auto-hide case below works the same way.
    case kCmdToolbar: ShowToolbar(m_toolbarVisible == 0); return true;
    case kCmdAutoHide: SetAutoHideToolbar(m_autoHide == 0); return true;
    case kCmdExit:
        if (m_window) Post_Message(m_window->GetWindowId(), kMsgClose, 0, 0);
        return true;
    default: return m_mixing && m_mixing->OnCommand(command);
    }
}

// Returns whether the key was used up as a shortcut. TogglePane answers 1 even for a missing pane,
// so the four pane letters count as handled whenever their modifiers match.
bool CMainFrame::OnKeyHook(bool alt, bool control, bool shift, bool down, int32_t key)
{
    bool handled = false;
    const uint32_t vk = uint32_t(key);
    // Control and Alt held together match no shortcut. Many keyboard layouts report AltGr that
    // way, so characters typed with it pass through.
    if (down && !(control && alt)) {
        if (control && !alt && vk == kVkTab) {
            // The Mixing Window is brought forward first, so the tab change happens where the user
            // can see it. Shift turns the direction round.
            ShowMixingWindow();
            if (m_mixing) m_mixing->GetTabs().SelectAdjacent(!shift);
            handled = true;
        } else if (control && shift && !alt) {
            switch (vk) {
            case 'B': handled = TogglePane(GetPane(kMediaBrowser)) != 0; break;
            case 'K': handled = TogglePane(GetPane(kSnipdeck)) != 0; break;
            case 'P': handled = TogglePane(GetPane(kPrompt)) != 0; break;
            case 'V': handled = TogglePane(GetPane(kVideoOutput)) != 0; break;
            case 'M':
                ShowMixingWindow();
                handled = true;
                break;
            default: break;
            }
        } else if (alt && !control && !shift && vk == kVkReturn) {
            handled = true;
            if (m_fullScreen) {
                LeaveFullScreen();
            } else {
                // The first element holding the focus goes full screen. With the focus in none of
                // them nothing changes, though the key is still handled.
                CGrob* const order[] = {GetPane(kVideoOutput), GetPane(kPrompt), GetPane(kMediaBrowser),
                                        GetPane(kSnipdeck), m_mixing.get()};
                for (CGrob* element : order)
                    if (element && element->IsFocusWithin()) {
                        ToggleFullScreen(element);
                        break;
                    }
            }
        } else if (!alt && !control && !shift) {
            if (vk == kVkF1) {
                CGrobTitleBar* prompt = GetPane(kPrompt);
                // F1 only ever shows the Prompt pane: a visible one stays as it is, and full
                // screen is left alone.
                if (prompt && !prompt->IsVisible() && !m_fullScreen) TogglePane(prompt);
                handled = true;
            } else if (vk == kVkF1 + 9) {
                // Function keys have consecutive codes, so F1 + 9 is F10.
                if (m_menuBar) m_menuBar->ToggleKeyboardMode();
                handled = true;
            } else if (vk == kVkF11) {
                handled = OpenTutorial() != 0;
            }
        }
    } else if (!down && !control && !shift && vk == kVkMenu) {
        if (m_menuBar) m_menuBar->ToggleKeyboardMode();
        handled = true;
    }
    // Every key, handled or not, is activity for the full-screen countdown.
    NoteActivity(m_tickCursor, true);
    return handled;
}

}  // namespace velmor
