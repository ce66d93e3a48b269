// CMixingWnd: the pane holding the user's open documents, one tab each (mixes and web
// pages). It creates, opens, saves and closes them with their prompts, keeps the list
// of recently closed mix locations, reopens the tabs of the last run and routes the
// document area's keys and menu commands. Other code reaches the open mixes through
// its queries only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Str.h"
#include "foundation/StrArray.h"
#include "shell/idstrarray/IdStrArray.h"
#include "toolkit/Grob.h"
#include "toolkit/GrobButtonListener.h"
#include "toolkit/GrobTabs.h"

namespace velmor {

class CGrobButton;
class CSpecTimeline;
class CTimelineWnd;
class CWebAlerts;

// Menu commands of the document area.
inline constexpr int32_t kMixCmdUndo = 40000;
inline constexpr int32_t kMixCmdRedo = 40001;
inline constexpr int32_t kMixCmdOpen = 40005;
inline constexpr int32_t kMixCmdSave = 40006;
inline constexpr int32_t kMixCmdSaveAs = 40007;
inline constexpr int32_t kMixCmdCloseAllMixes = 40008;
inline constexpr int32_t kMixCmdOpenMix = 40011;
inline constexpr int32_t kMixCmdRender = 40066;
inline constexpr int32_t kMixCmdNewMix = 40083;
inline constexpr int32_t kMixCmdArchive = 40091;
inline constexpr int32_t kMixCmdOpenArchive = 40092;
inline constexpr int32_t kMixCmdCloseActive = 40196;
// Sent to the parent: toggle the pane between its place and the whole frame.
inline constexpr int32_t kMixNotifyMaximise = 40182;

// The versioned chunk of the saved tab state; chunks up to this version hold the
// recent list in its older form.
inline constexpr uint32_t kMixingWndOldRecentVersion = 0x03320048;

class CMixingWnd : public CGrob, public CGrobButtonListener {
public:
    static constexpr int32_t kRecentCapacity = 10;
    static constexpr int32_t kTitleHeight = 20;

    explicit CMixingWnd(CGrob* parent);
    ~CMixingWnd() override;

    // ---- documents ----
    int32_t NewMix(bool resetUndo);
    int32_t OpenWebPage(const CStr& address);
    bool OpenMixFile(const CStr& path, int32_t kind);
    bool ShowOpenMixDialog(int32_t row);
    bool OpenFile(const CStr& path);
    // A file named on the command line or by a later start: a mix or a mix archive opens
    // through OpenFile; any other file, or none at the path, is refused with a message
    // that says what opens there and where media go instead.
    bool OpenRequested(const CStr& path);
    bool SaveDocument(int32_t tab, bool save, bool ask, bool forceDialog);
    bool SaveActive();
    bool SaveActiveAs();
    int32_t CloseAll(bool ask);
    bool CloseAllMixes();
    int32_t EnsureMixOpen();
    bool ReadMixFile(CTimelineWnd& window, const CStr& path);
    bool SaveArchive();
    bool OpenArchive(const CStr& path, const CStr& mediaFolder);

    // ---- queries ("active" is the selected tab) ----
    CSpecTimeline* GetActiveMix();  // with a reference added
    bool IsMixActive() const;
    int32_t GetActiveDocType() const;
    bool IsActiveMixNonEmpty() const;
    bool CanUndoActive() const;
    bool CanRedoActive() const;
    void GetOpenMixes(std::vector<CSpecTimeline*>& list);  // references added
    void CollectMediaPaths(CStrArray& list) const;
    bool FindMixUsingFile(const CStr& path, CStr& caption) const;
    CStr GetMixTitle(const CSpecTimeline* root) const;
    bool ActivateMix(const CSpecTimeline* root);
    bool AnyMixPlaying() const;
    void StopAllMixes();
    void SelectAdjacentTab(bool forward);

    // ---- parts the main frame and tests look at ----
    CGrobTabs& GetTabs() { return m_tabs; }
    CTimelineWnd* GetMixWindow(int32_t tab) const;
    CIdStrArray& GetRecentList() { return m_recent; }
    CWebAlerts& GetWebAlerts() { return *m_alerts; }
    int32_t GetPendingCount() const { return int32_t(m_pending.size()); }
    int32_t GetNewMixCount() const { return m_newMixCount; }
    int64_t GetNextUpdateCheck() const;
    void SetNextUpdateCheck(int64_t seconds);
    bool HasUpdateDialog() const;
    CGrobButton* GetIconButton() const { return m_iconButton.get(); }
    CGrobButton* GetMaximiseButton() const { return m_maxButton.get(); }
    CGrobButton* GetRecentButton() const { return m_recentButton.get(); }
    // Opens the recent menu below its button and the mix chosen.
    void ShowRecentMenu();

    // ---- graphic object ----
    void SetPlacement(const CRectV& rect) override;
    void OnChildNotify(CGrob* sender, int32_t code, int32_t param) override;
    int32_t Serialize(CBinArchive& archive) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnLButtonDblClk(CGrobMouseEvent& event) override;
    CGrob* OnDragOver(CGrobDragEvent& event) override;
    void OnTick(const CGrobTickInfo& tick) override;
    bool OnKeyDown(CGrobKeyEvent& event) override;
    bool OnCommand(int32_t commandId) override;
    void OnFocusWithin(bool within) override;
    void OnButtonClick(CGrobButton* button) override;

private:
    struct Pending {
        CStr path;
        int32_t kind;
        int32_t select;
    };

    int32_t Kind(int32_t tab) const { return int32_t(m_tabs.GetTabExtra(tab)); }
    int32_t Active() const { return m_tabs.GetSelected(); }
    WindowId HostWindow() const;
    bool IsOpenElsewhere(const CStr& path, int32_t except) const;
    void CloseTab(int32_t tab);
    // Each tab's prompt in order, its title then put on the recent list; false on Cancel.
    bool AskAll(int32_t except);
    void TickPending();
    void TickSecond();
    void TickUpdateCheck();
    void LoadTabs(CBinArchive& archive, uint32_t version);

    CGrobTabs m_tabs;
    std::unique_ptr<CGrobButton> m_iconButton;
    std::unique_ptr<CGrobButton> m_maxButton;
    std::unique_ptr<CGrobButton> m_recentButton;
    int32_t m_newMixCount = 0;
    int32_t m_focusWithin = 0;
    CStr m_title{u"Mixing Window"};
    CRectV m_titleRow;
    CRectV m_titleText;
    CIdStrArray m_recent{kRecentCapacity};
    std::vector<Pending> m_pending;
    std::unique_ptr<CWebAlerts> m_alerts;
    int32_t m_selectAfterPending = -1;
    // The pages the tabs show; the strip may reorder its tabs, so they are owned here.
    std::vector<std::unique_ptr<CGrob>> m_pages;
};

}  // namespace velmor
