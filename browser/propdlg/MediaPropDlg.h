// The media properties dialog: the one modeless "Media Properties" window of the process,
// showing what the program knows of one media file (Tab bar, panes, navigation bar).
// File lists feed it through CMediaPropSource; views that follow the mouse ask it, while
// the auto-popup flag is set, to show the file under the cursor (never creating it).
#pragma once

#include <cstdint>
#include <memory>

#include "browser/propdlg/MediaInfoTabBar.h"
#include "foundation/FilePath.h"
#include "shell/settings/SerializeCallback.h"
#include "toolkit/GrobButtonListener.h"
#include "toolkit/WndBase.h"

namespace velmor {

class CGrobButton;
class CGrobDivider;
class CMediaPropPaneMgr;

inline constexpr int32_t kMediaPropDlgTemplate = 401;
inline constexpr int32_t kMediaPropNavTemplate = 15316;
inline constexpr const char16_t* kMediaPropDlgRecord = u"Media properties dialog";

// What a file list gives the dialog: its neighbours of a file and its player.
class CMediaPropSource {
public:
    // Detaches from the dialog when it holds this source: previous, next and play off.
    virtual ~CMediaPropSource();
    // Previous available, next available, play available; the dialog clears all three.
    virtual void GetNavState(int32_t& previous, int32_t& next, int32_t& play) = 0;
    // The file before / after current in the list; empty when none.
    virtual void GetPrevFile(CFilePathPtr& out, const CFilePathPtr& current) = 0;
    virtual void GetNextFile(CFilePathPtr& out, const CFilePathPtr& current) = 0;
    virtual void PlayFile(const CFilePathPtr& current) = 0;
};

// What the navigation bar reports: previous 1, next 0, auto popup 2 (with the new
// pressed state), play 3, close 4.
class CMediaPropNavListener {
public:
    virtual void OnNavButton(int32_t action, int32_t pressed) = 0;

protected:
    ~CMediaPropNavListener() = default;
};

class CMediaPropNavBar : public CGrob, public CGrobButtonListener {
public:
    enum Action { kNext = 0, kPrev = 1, kAutoPopup = 2, kPlay = 3, kClose = 4 };
    static constexpr int32_t kPrevId = 2100;
    static constexpr int32_t kNextId = 2101;
    static constexpr int32_t kPlayId = 1902;
    static constexpr int32_t kAutoPopupId = 1903;
    static constexpr int32_t kCloseId = 2061;
    static constexpr int32_t kDivider1Id = 250;
    static constexpr int32_t kDivider2Id = 251;

    CMediaPropNavBar(CGrob* parent, CMediaPropNavListener* listener);
    ~CMediaPropNavBar() override;

    // Anchors the buttons and dividers to their items of template 15316.
    void AnchorToTemplate();
    CGrobButton& GetPrev() { return *m_prev; }
    CGrobButton& GetNext() { return *m_next; }
    CGrobButton& GetPlay() { return *m_play; }
    CGrobButton& GetAutoPopup() { return *m_autoPopup; }
    CGrobButton& GetClose() { return *m_close; }

    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnButtonClick(CGrobButton* button) override;

private:
    CMediaPropNavListener* m_listener;
    std::unique_ptr<CGrobButton> m_prev, m_next, m_play, m_autoPopup, m_close;
    std::unique_ptr<CGrobDivider> m_divider1, m_divider2;
};

class CMediaPropDlg : public CWndBase,
                      public CSerializeCallback,
                      public CMediaInfoTabListener,
                      public CMediaPropNavListener {
public:
    static constexpr int32_t kToolbar1Id = 509;
    static constexpr int32_t kToolbar2Id = 511;
    static constexpr int32_t kPanesId = 475;
    static constexpr int32_t kTopDividerId = 332;
    static constexpr int32_t kBottomDividerId = 345;

    CMediaPropDlg(WindowId owner, CMediaPropSource* source);
    ~CMediaPropDlg() override;

    // Shows another file: 1. The same path again (or empty again) changes nothing.
    int32_t SetFile(const CFilePathPtr& path);
    // Enables previous, next and play; a button is repainted only when it changes.
    void SetNavButtons(int32_t previous, int32_t next, int32_t play);
    void SetSource(CMediaPropSource* source) { m_source = source; }
    CMediaPropSource* GetSource() const { return m_source; }
    const CFilePathPtr& GetShownPath() const { return m_path; }
    const CStr& GetTitle() const { return m_title; }
    // Asks the source for its navigation states and sets the buttons (all off without one).
    void UpdateNavButtons();

    CMediaInfoTabBar& GetTabBar() { return *m_tabBar; }
    CMediaPropNavBar& GetNavBar() { return *m_navBar; }
    CMediaPropPaneMgr& GetPaneMgr() { return *m_paneMgr; }
    int32_t GetTab() const;
    // Sets the pane manager's tab (laying out) and presses its tab button alone.
    void SelectTab(int32_t tab);

    void OnTabSelected(int32_t tab) override;
    void OnNavButton(int32_t action, int32_t pressed) override;
    // The settings record: rectangle, tab, auto popup, in a chunk of the program version.
    int Serialize(CBinArchive& archive);
    int Invoke(CBinArchive& archive) override { return Serialize(archive); }

protected:
    void OnCreate() override;
    void OnDestroy() override;

private:
    CMediaPropSource* m_source;
    CFilePathPtr m_path;
    CStr m_title;
    std::unique_ptr<CMediaInfoTabBar> m_tabBar;
    std::unique_ptr<CMediaPropNavBar> m_navBar;
    std::unique_ptr<CMediaPropPaneMgr> m_paneMgr;
    std::unique_ptr<CGrobDivider> m_topDivider;
    std::unique_ptr<CGrobDivider> m_bottomDivider;
};

// Opens the dialog for a file. A non-zero create makes the dialog when there is none;
// zero only moves an existing one to the file. kind: 0 audio only, 1 or 2 a picture
// without audio (the tab follows between "Audio" and "Video"), anything else leaves the
// tab. Always 1.
int32_t MediaPropDlg_Show(CMediaPropSource* source, const CFilePathPtr& path, int32_t create, int32_t kind);
// The dialog, null while none exists.
CMediaPropDlg* MediaPropDlg_Get();
// The auto-popup flag the views' hover code reads.
int32_t MediaPropDlg_GetAutoPopup();
void MediaPropDlg_SetAutoPopup(int32_t on);
// Closes the dialog when it exists, and frees one whose window has gone.
void MediaPropDlg_Close();
void MediaPropDlg_FreeClosed();

}  // namespace velmor
