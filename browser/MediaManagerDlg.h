// The Media Manager: free-floating windows that each show one folder live, with the
// preview player's bar on top and a folder bar (up, path, recent folders, picker) under it.
// Any number may be open; the list of open ones and their folders is part of the media
// browser's saved state. The folder is kept live by a folder watch and the drive
// monitor's notices: a vanished folder or drive closes its window. UI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "browser/DirView.h"
#include "browser/PreviewPane.h"
#include "browser/drivemon/DriveMon.h"
#include "shell/idstrarray/IdStrArray.h"
#include "shell/settings/SerializeCallback.h"
#include "toolkit/GrobButtonListener.h"
#include "toolkit/WndBase.h"

namespace velmor {

class CBinArchive;
class CGrobButton;
class CGrobDivider;
class CGrobLabel;
class CMediaManagerDlg;

inline constexpr const char16_t* kMediaManagerRecord = u"Media Manager dialog properties";

// The player bar: the preview strip's elements with refresh ("R") and slide show ("S").
class CMediaManagerBar : public CPreviewPane {
public:
    static constexpr int32_t kTemplate = 15314;
    enum Control : int32_t { kRefresh = 425, kSlideShow = 429 };
    static constexpr int32_t kIconRefresh = 338;
    static constexpr int32_t kIconSlideShow = 175;
    static constexpr int32_t kPromptId = 289;

    CMediaManagerBar(CGrob* parent, CMediaManagerDlg* dialog, CBrowserPlayer* player, CDirView* view);
    ~CMediaManagerBar() override;

    CGrobButton& GetRefresh() { return *m_refresh; }
    CGrobButton& GetSlideShow() { return *m_slideShow; }

    void OnButtonClick(CGrobButton* button) override;
    void SetPlacement(const CRectV& rect) override;
    void OnTick(const CGrobTickInfo& tick) override;

private:
    CMediaManagerDlg* m_dialog;
    CDirView* m_view;
    std::unique_ptr<CGrobButton> m_refresh;
    std::unique_ptr<CGrobButton> m_slideShow;
    std::vector<std::unique_ptr<CGrobDivider>> m_dividers;
};

// The folder bar: the shown folder with its watch, the way up and the recent folders.
class CMediaManagerFolderBar : public CGrob, public CGrobButtonListener {
public:
    static constexpr int32_t kTemplate = 15315;
    enum Control : int32_t { kBack = 208, kPath = 422, kRecent = 213, kPick = 2045 };
    static constexpr int32_t kIconBack = 15;
    static constexpr int32_t kIconRecent = 154;
    static constexpr int32_t kIconPick = 32;
    static constexpr int32_t kHistorySize = 20;
    // Folder changes closer together than this add only the first to the history.
    static constexpr double kHistoryGapSeconds = 5.0;

    CMediaManagerFolderBar(CGrob* parent, CDirView* view);
    ~CMediaManagerFolderBar() override;

    // Shows the folder in the view: 0 for an empty or missing folder (the one shown
    // stays). Unforced, the folder shown already changes nothing.
    int32_t ShowFolder(const CFilePathPtr& folder, bool force);
    const CFilePathPtr& GetFolder() const { return m_folder; }
    // Up one folder; the folder left is selected once the view lists it. 0 at the top.
    int32_t GoUp();
    void Refresh();
    // The path is selected in the view on a later tick once the view holds it.
    void SelectAfterListing(const CFilePathPtr& path) { m_select = path; }
    // The folder picker, starting at the shown folder.
    void PickFolder();
    void ShowHistoryMenu();
    CIdStrArray& GetHistory() { return m_history; }
    CGrobButton& GetBack() { return *m_back; }
    CGrobLabel& GetPathLabel() { return *m_path; }

    void OnButtonClick(CGrobButton* button) override;
    void OnTick(const CGrobTickInfo& tick) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    int32_t Serialize(CBinArchive& archive) override;

private:
    void AnchorToTemplate();

    CDirView* m_view;
    CFilePathPtr m_folder;
    CFilePathPtr m_select;
    CFilePathPtr m_watch;
    CIdStrArray m_history{kHistorySize};
    double m_lastChange = -1.0e9;
    std::unique_ptr<CGrobButton> m_back, m_recent, m_pick;
    std::unique_ptr<CGrobLabel> m_path;
};

class CMediaManagerDlg : public CWndBase,
                         public CSerializeCallback,
                         public CDriveMonListener,
                         public CDirViewListener {
public:
    static constexpr int32_t kTemplate = 15296;
    enum Control : int32_t { kToolbar1 = 509, kToolbar2 = 511, kList = 471 };
    enum Command : int32_t { kCmdViewInManager = 40255, kCmdDuplicate = 40246, kCmdSlideShow = 40254 };
    static constexpr int32_t kPromptId = 300;

    // Opens a window on the folder: null when it could not be made.
    static CMediaManagerDlg* Open(const CFilePathPtr& folder, WindowId parent, CBrowserPlayer* player);
    // The open windows in order of creation.
    static const std::vector<CMediaManagerDlg*>& GetOpen();
    // Closes every window (the application ends).
    static void CloseAll();
    // Frees windows that were closed; never from their own handlers.
    static void FreeClosed();
    // The open windows with their folders and states; loading opens them.
    static int32_t SerializeOpen(CBinArchive& archive, WindowId parent, CBrowserPlayer* player);

    CMediaManagerDlg(const CFilePathPtr& folder, WindowId parent, CBrowserPlayer* player);
    ~CMediaManagerDlg() override;

    CDirView& GetView() { return *m_view; }
    CMediaManagerBar& GetBar() { return *m_bar; }
    CMediaManagerFolderBar& GetFolderBar() { return *m_folderBar; }
    const CFilePathPtr& GetPendingFolder() const { return m_pending; }
    void SelectAfterListing(const CFilePathPtr& path) { m_folderBar->SelectAfterListing(path); }
    // Refresh while the view's worker is idle.
    void Refresh() { m_folderBar->Refresh(); }
    // The dialog's keys that no element used: Alt+Left, Alt+Right, Enter, F5. Whether used.
    bool OnKey(uint32_t key, bool alt);
    // A tick of the player bar: the pending folder opens its window.
    void OnBarTick();

    // ---- CDirViewListener ----
    void OnFileActivated(CDirView* view, CListItem* row) override;
    void OnFolderActivated(CDirView* view, const CFilePathPtr& folder) override;
    void OnGoUp(CDirView* view) override;
    void OnContextMenu(CDirView* view, CPopupMenu* menu, CListItem* row, int32_t command) override;

    // ---- CDriveMonListener ----
    void OnDriveMonEvent(const CDriveMonNotice& notice) override;

    // The record "Media Manager dialog properties": placement, bar, folder bar, view.
    int Serialize(CBinArchive& archive);
    int Invoke(CBinArchive& archive) override { return Serialize(archive); }

protected:
    void OnCreate() override;
    void OnDestroy() override;
    bool OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

private:
    CFilePathPtr m_initial;
    CBrowserPlayer* m_player;
    std::unique_ptr<CDirView> m_view;
    std::unique_ptr<CMediaManagerBar> m_bar;
    std::unique_ptr<CMediaManagerFolderBar> m_folderBar;
    CFilePathPtr m_pending;
    CFilePathPtr m_menuRow;
};

// Whether child is directly inside folder: its parent is the folder, exactly.
bool MediaManager_IsDirectChild(const CStr& folder, const CStr& child);
// Whether folder is ancestor or the same path.
bool MediaManager_IsWithin(const CStr& ancestor, const CStr& path);

}  // namespace velmor
