// CScanTab: the media browser's "Scan" page. It searches a folder tree for media files
// whose names match the pattern box's patterns and lists them as they are found; the
// folder and pattern boxes keep histories of ten, and four presets fill the patterns
// with the audio, video, image or all media types. UI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "browser/DirView.h"
#include "browser/drivemon/DriveMon.h"
#include "foundation/StrArray.h"
#include "toolkit/Grob.h"
#include "toolkit/GrobButtonListener.h"
#include "toolkit/GrobCtrlListener.h"

namespace velmor {

class CBrowserPlayer;
class CGrobButton;
class CGrobDivider;
class CGrobEdit;
class CMediaSearch;
class CPreviewPane;

class CScanTab : public CGrob,
                 public CDirViewListener,
                 public CGrobButtonListener,
                 public CGrobCtrlListener,
                 public CDriveMonListener {
public:
    static constexpr int32_t kTemplate = 15102;
    enum Control : int32_t {
        kScan = 2002, kBrowse = 2045, kFolder = 117, kFolderArrow = 2049, kPattern = 143, kPatternArrow = 2051,
        kAudio = 2005, kVideo = 2006, kImage = 2008, kAll = 2013, kList = 153, kDivider1 = 245, kDivider2 = 246,
    };
    static constexpr int32_t kCmdOptions = 40165;
    static constexpr int32_t kHistorySize = 10;
    // Saved states of older versions hold no preview state, or no view state.
    static constexpr uint32_t kPreviewStateAfter = 0x03320035;
    static constexpr uint32_t kViewStateAfter = 0x03140007;

    CScanTab(CGrob* parent, CBrowserPlayer* player);
    ~CScanTab() override;
    CScanTab(const CScanTab&) = delete;
    CScanTab& operator=(const CScanTab&) = delete;

    // Starts from the boxes: their texts go into the histories; an empty pattern is "*".
    void StartFromBoxes();
    // Stops any search and searches the folder with the pattern box's patterns.
    void StartSearch(const CStr& folder);
    void StopSearch();
    bool IsSearching() const { return m_search != nullptr; }
    // Stops the search, puts the folder into the box and searches it.
    void SearchFolder(const CStr& folder);
    // A preset's patterns (kFileKind*) go into the pattern box, then the search starts.
    void SearchPreset(int32_t kind);
    void PickFolder();
    // Moves the found files into the view; a finished walk is stopped. Once a second.
    void CollectFound();

    CDirView& GetView() { return *m_view; }
    CGrobEdit& GetFolderBox() { return *m_folderBox; }
    CGrobEdit& GetPatternBox() { return *m_patternBox; }
    const CStrArray& GetFolderHistory() const { return m_folders; }
    const CStrArray& GetPatternHistory() const { return m_patterns; }
    CGrobButton& GetButton(int32_t id);

    // ---- listeners ----
    void OnButtonClick(CGrobButton* button) override;
    void OnCtrlChanged(CGrob* /*control*/) override {}
    int32_t OnCtrlTooltip(CGrob* /*control*/, CStr& /*tooltip*/) override { return 0; }
    void OnCtrlRButtonUp(CGrob* /*control*/, CGrobMouseEvent& /*event*/) override {}
    void OnFileActivated(CDirView* view, CListItem* row) override;
    // Files added, changed or removed directly in the folder of the folder box.
    void OnDriveMonEvent(const CDriveMonNotice& notice) override;
    void OnContextMenu(CDirView* view, CPopupMenu* menu, CListItem* row, int32_t command) override;

    void OnTick(const CGrobTickInfo& tick) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    // Enter in the folder box or the pattern box starts the search from the boxes.
    bool OnKeyDown(CGrobKeyEvent& event) override;
    // Inside a chunk: the preview's state, the two histories, the view's state. Loading
    // puts the newest folder and pattern into their boxes.
    int32_t Serialize(CBinArchive& archive) override;

private:
    // Trims the text, moves it to the front of the history, drops entries past the tenth
    // and puts it into the box; a text other than the box's empties the view.
    void PutInHistory(const CStr& text, CStrArray& history, CGrobEdit& box, bool exactCase);
    void ShowHistoryMenu(CStrArray& history, CGrobEdit& box, CGrobButton& button);
    void AnchorToTemplate();
    static void SerializeHistory(CBinArchive& archive, CStrArray& history);

    CBrowserPlayer* m_player;
    std::vector<std::unique_ptr<CGrobButton>> m_buttons;
    std::unique_ptr<CGrobEdit> m_folderBox;
    std::unique_ptr<CGrobEdit> m_patternBox;
    std::unique_ptr<CGrobDivider> m_divider1, m_divider2;
    std::unique_ptr<CDirView> m_view;
    std::unique_ptr<CPreviewPane> m_preview;
    std::unique_ptr<CMediaSearch> m_search;
    CStrArray m_folders;
    CStrArray m_patterns;
};

}  // namespace velmor
