// CRecentFilesPane: the media browser's "Recent Files" page. It lists the media files the
// program opened or dropped last, each with the time of its last use, under the preview
// strip, and keeps the list in "RecentFiles.rfu" in the history folder. Every use the
// program notes (RecentUses_Note) reaches the live pane; the list is re-sorted by time a
// second after the last use and holds at most kMaxFiles, the oldest giving way. UI thread.
#pragma once

#include <cstdint>
#include <memory>

#include "browser/DirView.h"
#include "browser/drivemon/RecentUses.h"
#include "toolkit/Grob.h"

namespace velmor {

class CBinArchive;
class CBrowserPlayer;
class CGrobDivider;
class CPreviewPane;

class CRecentFilesPane : public CGrob, public CDirViewListener {
public:
    static constexpr int32_t kTemplate = 15278;
    enum Control : int32_t { kList = 153, kDivider = 245 };
    static constexpr int32_t kCmdOptions = 40165;
    static constexpr int32_t kPromptId = 29;
    static constexpr int32_t kMaxFiles = 1200;
    static constexpr int32_t kSortDelayMs = 1000;
    static constexpr int32_t kPreviewHeight = 32;
    // The pane's state holds the preview strip's only after this version and the list's
    // layout from this one on.
    static constexpr uint32_t kPreviewStateAfter = 0x03320035;
    static constexpr uint32_t kViewStateFrom = 0x03140008;

    // player: the browser's shared preview player (not owned; may be null).
    CRecentFilesPane(CGrob* parent, CBrowserPlayer* player);
    ~CRecentFilesPane() override;
    CRecentFilesPane(const CRecentFilesPane&) = delete;
    CRecentFilesPane& operator=(const CRecentFilesPane&) = delete;

    // Records a use of the file now. Always 1.
    int32_t AddFile(const CStr& path);
    // Records a use made at time (seconds since 1970, UTC).
    void AddFileAt(const CStr& path, int64_t time);
    // "RecentFiles.rfu" in the history folder.
    static CStr GetHistoryPath();

    CDirView& GetView() { return *m_view; }
    CPreviewPane& GetPreview() { return *m_preview; }
    int32_t GetCountdown() const { return m_countdown; }

    // ---- CDirViewListener ----
    void OnFileActivated(CDirView* view, CListItem* row) override;
    void OnContextMenu(CDirView* view, CPopupMenu* menu, CListItem* row, int32_t command) override;
    void GetCustomText(CStr& text, CDirView* view, CListItem* row) override;
    int32_t CompareCustom(CDirView* view, CListItem* a, CListItem* b) override;

    // Item activated: the file opens in the clip editor and is used again.
    void OnItemOpen(CListItem* row);
    // Command 0 appends the "Options" submenu; other commands go to the preview strip.
    int32_t BuildMenu(CPopupMenu* menu, int32_t command);

    // ---- CGrob ----
    // Also reads or writes the history file.
    int32_t Serialize(CBinArchive& archive) override;
    void OnTick(const CGrobTickInfo& tick) override;

private:
    static void TakeUse(void* context, const RecentUse& use);
    void AnchorToTemplate();
    // The countdown ran out: sort by time, then drop the oldest beyond the cap.
    void SortAndCap();

    CCritSection m_lock;
    std::unique_ptr<CDirView> m_view;
    std::unique_ptr<CPreviewPane> m_preview;
    std::unique_ptr<CGrobDivider> m_divider;
    int32_t m_countdown = 0;
};

// Writes (load 0) or reads (load 1) the pane's list in "RecentFiles.rfu": 1, or 0 on a file
// error. A store goes to a new file that replaces the old one only when complete; a load
// checks the trailer before reading any entry and skips files that no longer exist.
int32_t RecentFiles_Serialize(CRecentFilesPane* pane, int32_t load);
// The same on a given file.
int32_t RecentFiles_SerializeFile(CRecentFilesPane* pane, int32_t load, const CStr& path);

}  // namespace velmor
