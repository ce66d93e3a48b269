// CDirView: the file list of the media browser. It shows one folder or a list of media
// files as a details list or an icon grid zoomed from 16 to 300 pixels, sorts by any
// column with folders first, marks the previewed file and drives the shared preview
// player and the properties dialog. Its worker creates the rows and loads each visible
// row's record and thumbnail in the background.
//
// Threads: rows are inserted on the worker thread and items loaded on pool threads while
// the UI thread paints, scrolls and sorts. The view lock guards the rows; it is taken by
// every public and sink operation, every worker callback and the list's own paint, tick
// and input handling. Lock order: view, then item; no worker lock is held while the view
// lock is asked for. Repaints asked for off the UI thread wait in the repaint queue. The
// worker sorts a snapshot of the rows without the view lock and installs the order under it
// only when no row changed meanwhile.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "browser/BrowserPlaylist.h"
#include "browser/DirViewWorker.h"
#include "browser/dirview/DirViewCount.h"
#include "browser/propdlg/MediaPropDlg.h"
#include "foundation/CritSection.h"
#include "foundation/FilePath.h"
#include "foundation/StrArray.h"
#include "foundation/UniqueId.h"
#include "toolkit/GrobListView.h"
#include "toolkit/GrobListViewSink.h"

namespace velmor {

class CBrowserPlayer;
class CDirView;
class ClipOffer;
class CGrobButton;
class CGrobRangeSlider;
class CPopupMenu;

// Column types.
enum : int32_t {
    kDirColName = 1,
    kDirColType = 2,
    kDirColDate = 3,
    kDirColDimension = 4,
    kDirColLength = 5,
    kDirColSize = 6,
    kDirColBpm = 7,
    kDirColLocation = 8,
    kDirColCustom = 9,
};

struct CDirViewOptions {
    int32_t audioOnly = 0;     // accept audio-only files
    int32_t audioOrVideo = 0;  // accept files with audio or video
    int32_t images = 0;        // accept image files
    int32_t folders = 0;       // accept folders
    int32_t folderView = 0;    // items keyed by file name; commands act on the files
    int32_t duplicates = 0;    // several items for one path
    int32_t keepSort = 0;      // 0: a sort applies once, then the order is the user's
    int32_t run = 0;           // start the worker thread
};

// What the owner of a view hears and answers. Rows are the view's list rows.
class CDirViewListener {
public:
    virtual ~CDirViewListener() = default;
    virtual void OnItemClick(CDirView* /*view*/, CListItem* /*row*/) {}
    virtual void OnFileActivated(CDirView* /*view*/, CListItem* /*row*/) {}
    virtual void OnFolderActivated(CDirView* /*view*/, const CFilePathPtr& /*folder*/) {}
    virtual void OnGoUp(CDirView* /*view*/) {}
    // Command 0 before the context menu is built, else a command the view leaves.
    virtual void OnContextMenu(CDirView* /*view*/, CPopupMenu* /*menu*/, CListItem* /*row*/, int32_t /*command*/) {}
    virtual void OnRowAdded(CDirView* /*view*/, CListItem* /*row*/) {}
    // Before the row and its item are released.
    virtual void OnRowRemoved(CDirView* /*view*/, CListItem* /*row*/) {}
    virtual void OnOrderChanged(CDirView* /*view*/) {}
    virtual int32_t OnIsRowMarked(CDirView* /*view*/, CListItem* /*row*/) { return 0; }
    virtual void GetCustomText(CStr& text, CDirView* /*view*/, CListItem* /*row*/) { text.Empty(); }
    virtual int32_t CompareCustom(CDirView* /*view*/, CListItem* /*a*/, CListItem* /*b*/) { return 0; }
    virtual int32_t CanResetCache(CDirView* /*view*/) { return 1; }
};

class CDirView : public CGrobListView,
                 public CGrobListViewSink,
                 public CBrowserPlaylist,
                 public CMediaPropSource,
                 public CDirViewWorkerListener,
                 public CDirViewCount {
public:
    // Skin resources.
    static constexpr int32_t kIconFolder = 33;
    static constexpr int32_t kIconAudio = 34;
    static constexpr int32_t kIconOther = 35;
    static constexpr int32_t kIconStill = 36;
    static constexpr uint32_t kShadowDark = 0x424242;   // as Windows colour values
    static constexpr uint32_t kShadowLight = 0x616161;

    CDirView(CGrob* parent, CDirViewListener* owner, const CDirViewOptions& options, CBrowserPlayer* player);
    ~CDirView() override;
    CDirView(const CDirView&) = delete;
    CDirView& operator=(const CDirView&) = delete;

    CCritSection& GetViewLock() { return m_lock; }
    const CDirViewOptions& GetOptions() const { return m_options; }

    // Adds the type's column (title only for type 9); whether one was added.
    int32_t AddColumn(int32_t type, const CStr& title = CStr());
    int32_t GetColumnId(int32_t type) const;
    // Type 0 drops the sort column; with request the rows are re-sorted on the next check.
    void SetSortColumn(int32_t type, bool request);
    // 1 and nothing more for the folder already shown.
    int32_t SetFolder(const CFilePathPtr& path, const CGrowArray<CFilePathPtr>& paths);
    CFilePathPtr GetFolder();
    void AddPaths(const CGrowArray<CFilePathPtr>& paths);
    void AddPath(const CFilePathPtr& path, int64_t timeValue);
    void TouchPath(const CFilePathPtr& path);
    void RemoveRow(CListItem* row);
    void RemovePath(const CFilePathPtr& path);
    void RemoveAllItems();
    CListItem* FindRow(const CFilePathPtr& path);
    int32_t SelectPath(const CFilePathPtr& path);
    CFilePathPtr GetItemPath(CListItem* row);
    bool IsItemFolder(CListItem* row);
    int64_t GetItemTime(CListItem* row);
    bool SetItemTime(CListItem* row, int64_t value);
    void GetAllPaths(CStrArray& paths);
    void GetSelectedPaths(CStrArray& paths, bool inOrder);
    // The row's item (no reference added); null for no row.
    CDirViewItem* GetRowItem(const CListItem* row) const;

    void SetZoom(int32_t zoom, bool force);
    int32_t GetZoom();
    void SetViewMode(int32_t mode);
    bool IsViewMode(int32_t mode);
    int32_t GetIconSize();
    int32_t GetModeIcon();
    bool HasItemsOfKind(int32_t kind);
    void SelectKind(int32_t kind);
    bool IsBusy();
    void TickWorker(ThreadTickCtx& ctx);
    int32_t GoUp();
    void StopPreview();
    CBrowserPlayer* GetPlayer() const { return m_player; }
    CDirViewWorker& GetWorker() { return *m_worker; }
    CListItem* GetPlayingRow();
    // The text of a cell, by column type.
    CStr GetCellText(CListItem* row, int32_t type);
    // Order of two rows by column type, ascending.
    int32_t CompareRows(int32_t type, CListItem* a, CListItem* b);

    // ---- commands (DirViewCommands.cpp) ----
    // Marks this view's clipboard data and drags.
    const CUniqueId& GetUniqueId() const { return m_uniqueId; }
    // Command 0 appends the view-mode items; a view-mode id applies it: 1. Else 0.
    int32_t ViewMenu(CPopupMenu* menu, int32_t command);
    // The context menu of a right-click on the row (null: none), after the owner's items.
    void BuildContextMenu(CPopupMenu& menu, CListItem* row);
    // A command of the context menu; permanent when Shift was held at the click. The
    // owner hears the ids the view leaves. 1 when the view or the owner took it.
    int32_t RunContextCommand(CPopupMenu* menu, int32_t command, CListItem* row, const CPointV& point,
                              bool permanent);
    bool CanPaste(const ClipOffer* data);
    int32_t CopyToClipboard(bool selectedOnly);
    int32_t CopyItemToClipboard(const CFilePathPtr& path);
    // Data null: the clipboard's; point null: no target row. 1 when paths were taken.
    int32_t PasteOrDrop(const ClipOffer* data, const CPointV* point, bool move);
    void DeleteRow(CListItem* row, bool permanent);
    void DeleteSelected(bool permanent);
    void DeleteAll(bool permanent);
    // The row's file or folder renamed to text in its folder; 0 with a message for a
    // name that would leave the folder, or when the shell refused.
    int32_t RenameRow(CListItem* row, const CStr& text);
    int32_t NewFolder();
    CFilePathPtr GetNewFolderPath();
    CGrob* OnDragOver(CGrobDragEvent& event) override;

    // ---- CDirViewCount ----
    int32_t GetRowCount() const override;

    // ---- CGrob, under the view lock ----
    void SetPlacement(const CRectV& rect) override;
    int32_t Serialize(CBinArchive& archive) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnLButtonDown(CGrobMouseEvent& event) override;
    void OnLButtonUp(CGrobMouseEvent& event) override;
    void OnLButtonDblClk(CGrobMouseEvent& event) override;
    void OnRButtonUp(CGrobMouseEvent& event) override;
    void OnMouseMove(CGrobMouseEvent& event) override;
    void OnMouseWheel(CGrobMouseEvent& event) override;
    void OnMouseLeave() override;
    void OnTick(const CGrobTickInfo& tick) override;
    bool OnKeyDown(CGrobKeyEvent& event) override;

    // ---- CGrobListViewSink ----
    int32_t OnBeginDrag(const CPointV& pressPoint, const CPointV& point) override;
    void OnContextMenu(CGrobListView* list, CGrobMouseEvent& event) override;
    void OnItemClick(CGrobListView* list, CGrobMouseEvent& event) override;
    void OnItemDblClk(CGrobListView* list, CGrobMouseEvent& event) override;
    void OnSelChange(CGrobListView* list) override;
    void OnHotItemChange(CGrobListView* list, CListItem** hot, CListItem** newHot) override;
    void GetItemText(CGrobListView* list, CListItem* item, int32_t columnId, CStr& text) override;
    void DrawItemIcon(CGrobListView* list, CListItem* item, CDrawDC& dc, const CRectV& rect) override;
    int32_t CompareItems(CGrobListView* list, int32_t columnId, int32_t data1, int32_t data2) override;
    void OnScroll(CGrobListView* list) override;
    int32_t QueryEditNameOnly(CGrobListView* list, CListItem** item) override;
    void OnLabelEdited(CGrobListView* list, CListItem* item, const CStr& text) override;
    int32_t IsItemMarked(CGrobListView* list, CListItem** item) override;

    // ---- CBrowserPlaylist ----
    void GetItemPath(CStr& path, void* item) override;
    void GetPrevItem(void*& item) override;
    void GetNextItem(void*& item) override;
    void SetItemPlaying(void* item, int32_t flag) override;
    void SetPlayingItem(CListItem* row, int32_t flag);

    // ---- CMediaPropSource ----
    void GetNavState(int32_t& previous, int32_t& next, int32_t& play) override;
    void GetPrevFile(CFilePathPtr& out, const CFilePathPtr& current) override;
    void GetNextFile(CFilePathPtr& out, const CFilePathPtr& current) override;
    void PlayFile(const CFilePathPtr& current) override;

    // ---- CDirViewWorkerListener ----
    void OnItemAdded(CDirViewItem* item, uint32_t listing) override;
    void CollectPendingItems(CGrowArray<CDirViewItem*>& items) override;
    void OnItemLoaded(CDirViewItem* item) override;
    bool HasPendingWork() override;
    void OnPlaceAt(int32_t position, uint32_t listing) override;

private:
    // The list's own input handling runs under the view lock, as the worker inserts rows.
    template <typename F>
    void UnderLock(F&& run)
    {
        CCritLock lock(m_lock);
        run();
    }
    int32_t TypeOfColumn(int32_t columnId) const;
    // Order of two items by column type; needs the view lock only for the owner's column.
    int32_t CompareItemsOf(int32_t type, CDirViewItem* a, CDirViewItem* b, CListItem* rowA, CListItem* rowB);
    // Installs a sorted snapshot under the lock; whether it was installed.
    bool InstallSort(const CListSortSnapshot& snapshot);
    CListItem* RowOfData(int32_t data) const;
    CListItem* StepFile(CListItem* row, bool forward);
    void PaintIcon(CListItem* row, CDrawDC& dc, const CRectV& cell);
    // The thumbnail resized over the list's colour, kept while it is drawn again at the
    // same size (resizing every visible thumbnail on every paint cost milliseconds).
    CVideoBuffer* ShownThumbnail(CDirViewItem* item, CVideoBuffer* thumb, const CPointV& size, uint32_t colour);
    void ForgetShown(const CDirViewItem* item);
    void ForgetAllShown();
    void QueueRepaint(CListItem* row);
    void ReleaseRow(CListItem* row);
    void CountKind(CDirViewItem* item, int32_t delta);
    void SelectAndShow(CListItem* row);
    // The menu and the drag the list's handlers asked for run once the view lock is left:
    // both run nested message loops while the worker goes on adding rows.
    void RunDeferredCommands();
    // The files of the selected or all rows through the shell (folder view), else the rows.
    void DeleteRows(bool selectedOnly, bool permanent);
    WindowId GetHostWindowId() const;

    struct PendingMenu {
        int32_t armed = 0;
        CFilePathPtr path;
        CPointV client, screen;
        int32_t permanent = 0;
    };

    CCritSection m_lock;
    CUniqueId m_uniqueId;
    PendingMenu m_pendingMenu;
    CStrArray m_dragPaths;
    CDirViewOptions m_options;
    CDirViewListener* m_owner;
    CBrowserPlayer* m_player;
    CFilePathPtr m_folder;
    CFilePathPtr m_previousFolder;
    int32_t m_columnIds[10] = {};
    int32_t m_zoom = -1;
    int32_t m_iconSize = 0;
    int32_t m_modeIcon = 0;
    std::unique_ptr<CDirViewWorker> m_worker;
    std::vector<CListItem*> m_repaint;
    CListItem* m_playing = nullptr;
    CFilePathPtr m_newFolder;
    // Where the worker's next added row goes (-1: at the end): set for the rows of a
    // drop only, through the worker's queue.
    int32_t m_dropPosition = -1;
    int32_t m_resorted = 0;
    int32_t m_kindCounts[3] = {};
    // Row data are slot numbers (from 1) of the rows' items: the list keeps an int32.
    std::vector<CDirViewItem*> m_slots;
    std::vector<int32_t> m_freeSlots;
    struct Shown {
        CVideoBuffer* source = nullptr;  // a reference: the thumbnail it was made from
        CVideoBuffer* resized = nullptr;
        CPointV size;
        uint32_t colour = 0;
        uint64_t used = 0;  // the paint that last drew it
    };
    std::unordered_map<const CDirViewItem*, Shown> m_shown;
    uint64_t m_paintSerial = 0;
};

// The zoom bar owners place beside a view: a mode icon and a zoom slider.
class CDirViewBar : public CGrob {
public:
    static constexpr int32_t kPromptId = 288;
    static constexpr int32_t kButtonImage = 345;
    // The zoom slider's thumb pictures: plain, hovered, active.
    static constexpr int32_t kThumbImages[3] = {89, 90, 91};

    CDirViewBar(CGrob* parent, CDirViewListener* owner, CDirView* view);
    ~CDirViewBar() override;

    CGrobButton& GetButton() { return *m_button; }
    CGrobRangeSlider& GetSlider() { return *m_slider; }
    CStr GetSliderTooltip() const;
    // The slider moved to a new value.
    void OnSliderChanged(double value);
    // The view-mode menu at the point, then the slider follows the view's zoom.
    void ShowViewMenu(const CPointV& screenPoint);

    void SetPlacement(const CRectV& rect) override;
    void OnTick(const CGrobTickInfo& tick) override;

private:
    struct SliderListener;

    CDirViewListener* m_owner;
    CDirView* m_view;
    std::unique_ptr<SliderListener> m_listener;
    std::unique_ptr<CGrobButton> m_button;
    std::unique_ptr<CGrobRangeSlider> m_slider;
};

}  // namespace velmor
