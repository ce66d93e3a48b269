// CMainFrame: the root of the main window's graphic objects: menu bar, toolbar, four
// docks holding the Snipdeck, Video Output, Prompt and Media Browser panes, and the
// Mixing Window in the centre. It stores its arrangement in the layout record.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Str.h"
#include "shell/MenuBar.h"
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
    // Toggles the toolbar band; the frame is placed again.
    void ShowToolbar(bool show);
    bool IsToolbarVisible() const { return m_toolbarVisible != 0; }
    bool IsAutoHideToolbar() const { return m_autoHide != 0; }
    // Shows the element (a pane or the Mixing Window) over the whole frame, or switches
    // to it; null, or the shown element again, changes nothing.
    void ToggleFullScreen(CGrob* element);
    void LeaveFullScreen();
    int32_t GetFullScreenState() const { return m_fullScreen; }
    CGrob* GetFullScreenElement() const { return m_fsElement; }
    // Keys the frame takes before the objects see them; none until the main commands.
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
    int32_t Serialize(CBinArchive& archive) override;
    CGrob* OnDragOver(CGrobDragEvent& event) override;
    void OnTick(const CGrobTickInfo& tick) override;
    bool OnKeyDown(CGrobKeyEvent& event) override;
    int32_t QueryCommandState(int32_t commandId) override;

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
};

// The program's frame while it exists, else null.
CMainFrame* MainFrame_Get();

}  // namespace velmor
