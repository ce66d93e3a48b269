// CMainFrame: the root of the main window's graphic objects: menu bar, toolbar, four
// docks holding the Snipdeck, Video Output, Prompt and Media Browser panes, and the
// Mixing Window in the centre. It stores its arrangement in the layout record.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "foundation/Str.h"
#include "shell/appstart/MenuBar.h"
#include "toolkit/Grob.h"

namespace velmor {

class CGrobHostWindow;
class CGrobTitleBar;
class CMainToolbar;
class CMediaBrowserWnd;
class CMixingWnd;
class CPaneDock;
class CPromptPane;
class CSnipdeckTabs;
class CVideoOutPane;

class CMainFrame : public CGrob, public CCommandStateQuery {
public:
    enum PaneKind : int32_t { kSnipdeck = 1, kMediaBrowser = 2, kPrompt = 3, kVideoOutput = 4 };

    CMainFrame();
    ~CMainFrame() override;

    void CreatePanes(CGrobHostWindow* window);
    void DestroyPanes();
    // Lays the bands, docks and centre out over the main window's client area.
    void PlaceOverClient();
    // The version of the chunk being loaded; rows added later are read only from newer ones.
    void SetLoadVersion(uint32_t version) { m_loadVersion = version; }
    int32_t OpenTutorial();
    int32_t OpenDefaultMix();
    bool CanClose(bool skipUpdateCheck);
    void ShowVideoOutput();
    // Shows or hides the pane (in full screen: shows it full screen instead); 1.
    int32_t TogglePane(CGrob* pane);
    // Gives the Mixing Window the focus; in full screen it takes the whole frame.
    void ShowMixingWindow();
    // The pane and full-screen notices of the title bars and the Mixing Window; any
    // other notice answers 1, or 0 in full screen.
    int32_t HandleChildNotify(CGrob* sender, int32_t code, int32_t param);
    // Mouse or key activity: the video controls hidden in full screen come back on a
    // forced event or a move of more than 30 pixels since the previous activity.
    void NoteActivity(const CPointV& cursor, bool force);
    // Moves the dock's inner side to the point, keeping the docks apart; 1 when it moved.
    int32_t ResizeDockEdge(const CPointV& point, CPaneDock* dock);
    // Keeps the resized dock at least 50 pixels thick and the dock beside it in step.
    void ClampDocks(CPaneDock* dock, CPaneDock* resized);
    // Toggles the toolbar band; the frame is placed again.
    void ShowToolbar(bool show);
    bool IsToolbarVisible() const { return m_toolbarVisible != 0; }
    bool IsAutoHideToolbar() const { return m_autoHide != 0; }
    // With auto-hide the toolbar shows over the content while the cursor rests on the
    // menu bar; the frame is placed again.
    void SetAutoHideToolbar(bool on);
    // Shows the element (a pane or the Mixing Window) over the whole frame, or switches
    // to it; null, or the shown element again, changes nothing.
    void ToggleFullScreen(CGrob* element);
    void LeaveFullScreen();
    int32_t GetFullScreenState() const { return m_fullScreen; }
    CGrob* GetFullScreenElement() const { return m_fsElement; }
    // The main shortcuts, before the objects see the key; every key is also activity.
    bool OnKeyHook(bool alt, bool control, bool shift, bool down, int32_t key);

    CRectV GetCentreRect() const;
    CPaneDock* GetDock(int32_t side) const { return side >= 0 && side < 4 ? m_docks[side].get() : nullptr; }
    // The pane (title bar) of the kind, or null.
    CGrobTitleBar* GetPane(int32_t kind) const;
    int32_t GetPaneKind(const CGrob* pane) const;
    CMenuBar* GetMenuBar() const { return m_menuBar.get(); }
    CMainToolbar* GetToolbar() const { return m_toolbar.get(); }
    CMixingWnd* GetMixingWnd() const { return m_mixing.get(); }
    CPromptPane* GetPromptPane() const { return m_prompt.get(); }
    CVideoOutPane* GetVideoOutPane() const { return m_videoOut.get(); }
    CMediaBrowserWnd* GetMediaBrowser() const { return m_browser.get(); }
    CSnipdeckTabs* GetSnipdeckTabs() const { return m_snipdeck.get(); }

    void SetPlacement(const CRectV& rect) override;
    void OnChildNotify(CGrob* sender, int32_t code, int32_t param) override;
    void OnLButtonDown(CGrobMouseEvent& event) override;
    void OnLButtonUp(CGrobMouseEvent& event) override;
    void OnMouseMove(CGrobMouseEvent& event) override;
    bool OnMouseHook(int32_t kind, CGrobMouseEvent& event) override;
    int32_t Serialize(CBinArchive& archive) override;
    CGrob* OnDragOver(CGrobDragEvent& event) override;
    void OnTick(const CGrobTickInfo& tick) override;
    bool OnKeyDown(CGrobKeyEvent& event) override;
    // Shell commands here, every other one to the Mixing Window.
    bool OnCommand(int32_t commandId) override;
    void QueryCommandState(int32_t commandId, bool& present, bool& enabled, bool& checked) override;

    static constexpr float kDefaultDockFractions[4] = {0.3f, 0.15f, 0.3f, 0.2f};

private:
    struct SavedPlace {
        CGrob* grob;
        CRectV rect;
        bool visible;
    };
    struct Pane {
        std::unique_ptr<CGrobTitleBar> bar;
        int32_t kind;
    };
    void ArrangeDefault();
    void StoreLayout(CBinArchive& archive);
    void LoadLayout(CBinArchive& archive);
    void SerializeContents(CBinArchive& archive);
    // Pane manager helpers (MainFramePanes.cpp).
    void TickPanes(const CGrobTickInfo& tick);
    void TickAutoHide(double now, const CPointV& cursor);
    void ShowCursor(int32_t index);
    int32_t ContentTop() const;  // where the docks start below the bands
    CRectV DockRect(int32_t side) const;  // its rectangle, or the empty one at its side
    CPaneDock* DockWithEdgeAt(const CPointV& point) const;
    CGrobTitleBar* PaneWithTitleAt(const CPointV& point) const;
    void MovePane(CGrobTitleBar* pane, const CPointV& point);

    CGrobHostWindow* m_window = nullptr;
    std::unique_ptr<CMenuBar> m_menuBar;
    std::unique_ptr<CMainToolbar> m_toolbar;
    std::unique_ptr<CVideoOutPane> m_videoOut;
    std::unique_ptr<CPromptPane> m_prompt;
    std::unique_ptr<CMediaBrowserWnd> m_browser;
    std::unique_ptr<CSnipdeckTabs> m_snipdeck;
    std::unique_ptr<CMixingWnd> m_mixing;
    int32_t m_fullScreen = 0;
    CGrob* m_fsElement = nullptr;
    CGrob* m_fsParent = nullptr;
    uint32_t m_fsStyle = 0;
    std::vector<SavedPlace> m_saved;
    int32_t m_toolbarVisible = 1;
    int32_t m_autoHide = 0;
    std::unique_ptr<CPaneDock> m_docks[4];
    std::vector<Pane> m_panes;  // Snipdeck, Video Output, Prompt, Media Browser
    int32_t m_browserWasPlaying = 0;
    int32_t m_mixWasPlaying = 0;
    uint32_t m_loadVersion = 0;
    // Pane manager state.
    uint32_t m_fsExStyle = 0;
    bool m_fsWasMaximized = false;
    int32_t m_hideCountdown = 0;   // milliseconds of clock time before the video controls hide
    double m_countdownTime = 0.0;  // clock seconds of the previous countdown step
    CPointV m_hiddenCursor;        // where the cursor was at the last activity in state 2
    CPointV m_tickCursor;          // the cursor at the last tick
    double m_inBandTime = 0.0;     // auto-hide: cursor last in the toolbar band
    double m_offMenuTime = 0.0;    // auto-hide: cursor last off the menu bar
    CGrobTitleBar* m_dragPane = nullptr;
    CPaneDock* m_resizeDock = nullptr;
};

// The program's frame while it exists, else null.
CMainFrame* MainFrame_Get();
// The https address of a web-page command on the maker's server; empty for other ids.
CStr MainFrame_PageAddress(int32_t commandId);

// A program the sound settings command may start (an absolute path) and its arguments.
struct SoundSettingsProgram {
    const char* path;
    std::vector<std::string> args;
};
// The desktop's sound settings programs, in the order they are tried.
std::span<const SoundSettingsProgram> MainFrame_SoundSettingsPrograms();
// Starts the first program of the list that is installed; when none is, or it cannot
// start, a message box names the programs looked for. True when one started.
bool MainFrame_StartSoundSettings(std::span<const SoundSettingsProgram> programs);

}  // namespace velmor
