/*
 * Shows files and folders as list rows whose data field is a 1-based number into m_slots, where
 * each slot holds a counted reference to an item made by the worker. Paths go to the worker, which
 * calls back to add rows, to ask which items to load first, to report a loaded item and to run a
 * pending sort. m_lock guards rows and slots, and repaints are queued until OnTick. The view also
 * acts as the preview player's playlist, with rows as handles, and as the file source of the
 * properties window. A small bar at the end ties a slider to the zoom.
 */
#include "browser/DirView.h"

#include <algorithm>
#include <cmath>

#include "analysis/MediaFile.h"
#include "browser/BrowserPlayer.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "media/VideoBuffer.h"
#include "shell/framedraw/VideoFrameDraw.h"
#include "shell/picture/PicSize.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobCtrlListener.h"
#include "toolkit/GrobRangeSlider.h"
#include "toolkit/draw/DrawBasics.h"

namespace velmor {
namespace {

constexpr int32_t kColumnWidth = 200;
// A sort whose rows changed meanwhile is done again; after this many tries it is left
// pending for the worker's next check.
constexpr int32_t kSortAttempts = 3;
// Upper limit of the growth step given to the array that collects pending items.
constexpr int32_t kMaxGrowStep = 8191;
// The list's background (top, bottom) and frame, as the single-line edit has them.
constexpr int32_t kColourListTop = 1;
constexpr int32_t kColourListBottom = 1;
constexpr int32_t kColourListFrame = 6;

// Indexed by column type, which starts at 1, so entry 0 is never shown. The custom column takes
// its title from the caller instead of this table.
const char16_t* const kColumnTitles[10] = {
    nullptr, u"Name", u"Type", u"Date", u"Dimension", u"Length", u"Size (KB)", u"Bpm", u"Location", nullptr,
};

// Zoom range and mode icon of each view mode.
struct ViewMode {
    int32_t low, high, icon;
};
// The ranges cover 0 to 100 without gaps, and zoom 0 is a mode of its own. SetViewMode relies on
// the upper ends being 0, 25, 50, 75 and 100.
constexpr ViewMode kModes[5] = {{0, 0, 31}, {1, 25, 31}, {26, 50, 32}, {51, 75, 33}, {76, 100, 34}};

// Zoom 0 gives 16 pixels, zoom 10 gives 16 + 28 = 44, and the clamp holds the result between 16
// and 300 for zooms outside the usual range.
int32_t IconSizeOf(int32_t zoom)
{
    return std::clamp(16 + int32_t(std::floor(2.84 * zoom)), 16, 300);
}

int32_t ModeIconOf(int32_t zoom)
{
    for (const ViewMode& mode : kModes)
        if (zoom >= mode.low && zoom <= mode.high) return mode.icon;
    return 32;
}

// Titles ignoring case; two numeric titles by length first. The keys are the items'
// own, fixed when they were made: a sort takes neither the disk nor an item's lock.
int32_t CompareTitles(const CDirViewItem& a, const CDirViewItem& b)
{
    const CStr& titleA = a.GetTitleKey();
    const CStr& titleB = b.GetTitleKey();
    // A shorter number comes first, so 9 precedes 10 although plain text order would reverse them;
    // with equal lengths text order is also numeric order. Leading zeros count towards the length,
    // so 007 follows 10.
    if (a.HasNumericTitle() && b.HasNumericTitle() && titleA.GetLength() != titleB.GetLength())
        return titleA.GetLength() < titleB.GetLength() ? -1 : 1;
    return titleA.Compare(titleB.GetString());
}

// The sort entries carry an untyped key; HasPendingWork stores the item pointers there, so this is
// valid only after it has filled them in.
CDirViewItem* KeyItem(const CListSortEntry& entry)
{
    return static_cast<CDirViewItem*>(const_cast<void*>(entry.key));
}

// A difference that is not a number fails both tests and counts as equal.
int32_t Sign(double d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

template <typename T>
int32_t Order(T a, T b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// The media record of an item with a reference released on leaving.
struct MediaRef {
    explicit MediaRef(CDirViewItem* item) : media(item ? item->GetMediaFile() : nullptr) {}
    ~MediaRef()
    {
        if (media) media->Release();
    }
    // A copy would release the same reference a second time.
    MediaRef(const MediaRef&) = delete;
    MediaRef& operator=(const MediaRef&) = delete;
    CMediaFile* media;
};

}  // namespace

// ---- construction -----------------------------------------------------------------------

CDirView::CDirView(CGrob* parent, CDirViewListener* owner, const CDirViewOptions& options, CBrowserPlayer* player)
    : CGrobListView(parent, true, this), m_options(options), m_owner(owner), m_player(player)
{
    CDirViewFilter filter;
    filter.audioOnly = options.audioOnly;
    filter.audioOrVideo = options.audioOrVideo;
    filter.images = options.images;
    filter.folders = options.folders;
    filter.keyByName = options.folderView;
    filter.duplicates = options.duplicates;
    m_uniqueId.Generate();
    // Made before the zoom is set, because SetZoom tells the worker whether thumbnails are wanted.
    m_worker = std::make_unique<CDirViewWorker>(filter, options.run != 0, this);
    // Forced, so that the icon size and the worker are set up even if the member already holds 50.
    SetZoom(50, true);
    // The column has to exist before it can be the sort column, since the type is translated to
    // the id the list gave it.
    AddColumn(kDirColName);
    SetSortColumn(kDirColName, false);
    SetColours(GIDX_GetColour(kColourListTop), GIDX_GetColour(kColourListBottom), GIDX_GetColour(kColourListFrame));
}

CDirView::~CDirView()
{
    RemoveAllItems();
    // The worker's thread and batches call back into this view: they end first.
    m_worker.reset();
    // Taken only after the worker is gone: its callbacks take this same lock, so ending its thread
    // while holding it could wait forever.
    CCritLock lock(m_lock);
    for (CDirViewItem* item : m_slots)
        if (item) item->Release();
    m_slots.clear();
    m_player = nullptr;
}

// Adds a column of the given type and remembers the list's id for it, which later translates both
// ways between types and ids. A type outside 1 to 9 or an empty title adds nothing and gives 0.
int32_t CDirView::AddColumn(int32_t type, const CStr& title)
{
    CCritLock lock(m_lock);
    if (type < 1 || type > 9) return 0;
    CStr text = type == kDirColCustom ? title : CStr(kColumnTitles[type]);
    if (text.IsEmpty()) return 0;
    m_columnIds[type] = CGrobListView::AddColumn(text, kColumnWidth, false);
    return 1;
}

int32_t CDirView::GetColumnId(int32_t type) const
{
    return type >= 1 && type <= 9 ? m_columnIds[type] : 0;
}

int32_t CDirView::TypeOfColumn(int32_t columnId) const
{
    // Id 0 means no column and is also what a type that was not added answers in GetColumnId, so
    // it must not match here.
    for (int32_t type = 1; type <= 9; ++type)
        if (m_columnIds[type] == columnId && columnId != 0) return type;
    return 0;
}

// Type 0 switches sorting off, and the request flag is then ignored. Other types are translated to
// the list's column id first.
void CDirView::SetSortColumn(int32_t type, bool request)
{
    CCritLock lock(m_lock);
    if (type == 0) {
        CGrobListView::SetSortColumn(0, false);
        return;
    }
    CGrobListView::SetSortColumn(GetColumnId(type), request);
}

// ---- folder and paths -------------------------------------------------------------------

int32_t CDirView::SetFolder(const CFilePathPtr& path, const CGrowArray<CFilePathPtr>& paths)
{
    CCritLock lock(m_lock);
    // Two empty folders count as the same, just as equal paths do. In both cases the call
    // succeeds, the rows stay and the given paths are not added.
    const bool bothEmpty = m_folder.GetText().IsEmpty() && path.GetText().IsEmpty();
    const bool same = m_folder.Get() && path.Get() && m_folder.Get()->IsEqual(*path.Get());
    if (bothEmpty || same) return 1;
    // Emptying the view forgets the folder; the one left is kept for going up.
    const CFilePathPtr left = m_folder;
    RemoveAllItems();
    m_previousFolder = left;
    m_folder = path;
    m_worker->AddPaths(paths);
    return 1;
}

CFilePathPtr CDirView::GetFolder()
{
    CCritLock lock(m_lock);
    return m_folder;
}

// Nothing is added to the list here: the worker makes the items and the rows appear later through
// OnItemAdded.
void CDirView::AddPaths(const CGrowArray<CFilePathPtr>& paths) { m_worker->AddPaths(paths); }
void CDirView::AddPath(const CFilePathPtr& path, int64_t timeValue) { m_worker->AddPath(path, timeValue); }
void CDirView::TouchPath(const CFilePathPtr& path) { m_worker->Touch(path); }

// Data 1 names the first slot and 0 means no item, so a null row, a released row or a number
// beyond the slots gives null. The pointer is borrowed from the slot; callers hold the lock, or
// take their own reference before leaving it.
CDirViewItem* CDirView::GetRowItem(const CListItem* row) const
{
    if (!row || row->data <= 0 || size_t(row->data) > m_slots.size()) return nullptr;
    return m_slots[size_t(row->data - 1)];
}

void CDirView::CountKind(CDirViewItem* item, int32_t delta)
{
    const int32_t kind = item->GetKind();
    if (kind >= 0 && kind <= 2) m_kindCounts[kind] += delta;
}

// Detaches the row from its item and gives the slot back for reuse. The cached picture goes first
// because it is keyed by the item's address, and the item's reference goes last because it may be
// the final one. With data at 0 the row no longer resolves to any item.
void CDirView::ReleaseRow(CListItem* row)
{
    const int32_t slot = row->data;
    CDirViewItem* item = GetRowItem(row);
    if (!item) return;
    ForgetShown(item);
    m_slots[size_t(slot - 1)] = nullptr;
    m_freeSlots.push_back(slot);
    row->data = 0;
    item->Release();
}

void CDirView::RemoveRow(CListItem* row)
{
    CCritLock lock(m_lock);
    CDirViewItem* item = GetRowItem(row);
    if (!item) return;
    // The owner is told first, while the row still leads to its item.
    if (m_owner) m_owner->OnRowRemoved(this, row);
    // The repaint queue and m_playing hold bare row pointers, so both must let go before the list
    // deletes the row at the end.
    m_repaint.erase(std::remove(m_repaint.begin(), m_repaint.end(), row), m_repaint.end());
    if (m_playing == row) m_playing = nullptr;
    // A load finishing later reports the item, not the row; with the link cut, OnItemLoaded finds
    // null and queues nothing.
    item->SetRow(nullptr);
    CountKind(item, -1);
    // The slot's reference keeps the item alive through this call, which is why the row is
    // released afterwards.
    m_worker->RemoveItem(item);
    ReleaseRow(row);
    CGrobListView::RemoveItem(row);
}

void CDirView::RemovePath(const CFilePathPtr& path)
{
    // FindRow and RemoveRow take the same lock again on this thread, so the lock has to be
    // re-entrant.
    CCritLock lock(m_lock);
    // With duplicates allowed a path may have several rows, so the search repeats until it finds
    // none; otherwise one removal is enough.
    for (CListItem* row = FindRow(path); row; row = m_options.duplicates ? FindRow(path) : nullptr)
        RemoveRow(row);
}

void CDirView::RemoveAllItems()
{
    CCritLock lock(m_lock);
    // The player may hold one of these rows as its current item. Closing it now lets it take the
    // mark off while the row still exists.
    StopPreview();
    m_playing = nullptr;
    m_repaint.clear();
    for (int32_t i = 0; i < CGrobListView::GetItemCount(); ++i) {
        CListItem* row = GetItem(i);
        CDirViewItem* item = GetRowItem(row);
        if (!item) continue;
        if (m_owner) m_owner->OnRowRemoved(this, row);
        item->SetRow(nullptr);
        ReleaseRow(row);
    }
    m_worker->Clear();
    // The clear drops a drop's queued adds and the placement that would end them.
    m_dropPosition = -1;
    m_kindCounts[0] = m_kindCounts[1] = m_kindCounts[2] = 0;
    m_folder.Release();
    m_previousFolder.Release();
    // Free numbers and slots are emptied together. A number left over, say 7, would make
    // OnItemAdded write past the end of the new, shorter slot array.
    m_freeSlots.clear();
    ForgetAllShown();
    for (CDirViewItem* item : m_slots)
        if (item) item->Release();
    m_slots.clear();
    // The rows themselves go last, since the loop above reads them to find and detach their items.
    DeleteAllItems();
}

// The worker's lookup returns a counted item, released once its row is read. The result is null
// for an unknown path and also for an item that has no row at the moment.
CListItem* CDirView::FindRow(const CFilePathPtr& path)
{
    CCritLock lock(m_lock);
    CDirViewItem* item = m_worker->FindItem(path);
    if (!item) return nullptr;
    auto* row = static_cast<CListItem*>(item->GetRow());
    item->Release();
    return row;
}

void CDirView::SelectAndShow(CListItem* row)
{
    // A row that is already the sole selection is not selected again; it is still repainted and
    // scrolled into view.
    if (!(GetSelectedCount() == 1 && GetFirstSelected() == row)) {
        ClearSelection(false);
        SelectItemEx(row, false, false, false);
    }
    InvalidateItem(row);
    EnsureVisible(row);
}

int32_t CDirView::SelectPath(const CFilePathPtr& path)
{
    CCritLock lock(m_lock);
    CListItem* row = FindRow(path);
    if (!row) return 0;
    SelectAndShow(row);
    return 1;
}

CFilePathPtr CDirView::GetItemPath(CListItem* row)
{
    CCritLock lock(m_lock);
    CDirViewItem* item = GetRowItem(row);
    return item ? item->GetPath() : CFilePathPtr();
}

bool CDirView::IsItemFolder(CListItem* row)
{
    CCritLock lock(m_lock);
    CDirViewItem* item = GetRowItem(row);
    return item && item->IsFolder();
}

int64_t CDirView::GetItemTime(CListItem* row)
{
    CCritLock lock(m_lock);
    CDirViewItem* item = GetRowItem(row);
    return item ? item->GetTimeValue() : 0;
}

bool CDirView::SetItemTime(CListItem* row, int64_t value)
{
    CCritLock lock(m_lock);
    CDirViewItem* item = GetRowItem(row);
    if (!item) return false;
    item->SetTimeValue(value);
    return true;
}

void CDirView::GetAllPaths(CStrArray& paths)
{
    CCritLock lock(m_lock);
    paths.RemoveAll();
    for (int32_t i = 0; i < CGrobListView::GetItemCount(); ++i)
        if (CDirViewItem* item = GetRowItem(GetItem(i))) paths.Add(item->GetPath().GetText());
}

void CDirView::GetSelectedPaths(CStrArray& paths, bool inOrder)
{
    CCritLock lock(m_lock);
    paths.RemoveAll();
    CGrowArray<CListItem*> rows;
    for (int32_t i = 0; i < GetSelectedCount(); ++i) rows.Add(GetSelected(i));
    // Without this the paths come in the order of the selection list, not in the order the rows
    // are shown.
    if (inOrder) SortByDisplayOrder(rows);
    for (CListItem* row : rows)
        if (CDirViewItem* item = GetRowItem(row)) paths.Add(item->GetPath().GetText());
}

int32_t CDirView::GetRowCount() const
{
    // Locking changes the section, so a const method has to cast the const away.
    CCritLock lock(const_cast<CCritSection&>(m_lock));
    return CGrobListView::GetItemCount();
}

// ---- zoom -------------------------------------------------------------------------------

void CDirView::SetZoom(int32_t zoom, bool force)
{
    CCritLock lock(m_lock);
    // An unchanged zoom does nothing unless forced; the constructor and Serialize force it so that
    // the worker is told in any case.
    if (zoom == m_zoom && !force) return;
    m_zoom = zoom;
    const int32_t size = IconSizeOf(zoom);
    if (size != m_iconSize) {
        m_iconSize = size;
        SetIconSize(size, size);
        InvalidateAll();
    }
    const int32_t icon = ModeIconOf(zoom);
    if (icon != m_modeIcon) {
        m_modeIcon = icon;
        InvalidateAll();
    }
    // Zoom 0 gives 16-pixel icons, a size at which PaintIcon draws no thumbnails, so none need to
    // be made.
    m_worker->SetThumbnailsWanted(zoom > 0);
}

int32_t CDirView::GetZoom()
{
    CCritLock lock(m_lock);
    return m_zoom;
}

// Modes 0 to 4 become zooms 0, 25, 50, 75 and 100, the upper end of each range in kModes, so
// IsViewMode agrees afterwards. Higher modes count as 4, negative ones as 0.
void CDirView::SetViewMode(int32_t mode) { SetZoom(mode <= 0 ? 0 : 25 * std::min(mode, 4), false); }

bool CDirView::IsViewMode(int32_t mode)
{
    CCritLock lock(m_lock);
    if (mode < 0 || mode > 4) return false;
    return m_zoom >= kModes[mode].low && m_zoom <= kModes[mode].high;
}

int32_t CDirView::GetIconSize()
{
    CCritLock lock(m_lock);
    return IconSizeOf(m_zoom);
}

int32_t CDirView::GetModeIcon()
{
    CCritLock lock(m_lock);
    return m_modeIcon;
}

// ---- kinds, worker ----------------------------------------------------------------------

bool CDirView::HasItemsOfKind(int32_t kind)
{
    CCritLock lock(m_lock);
    if (kind >= 0 && kind <= 2) return m_kindCounts[kind] > 0;
    // Kind 4 asks for any of the three counted kinds together. The counters are kept by adding and
    // removing rows, so no scan is needed.
    if (kind == 4) return m_kindCounts[0] + m_kindCounts[1] + m_kindCounts[2] > 0;
    return false;
}

void CDirView::SelectKind(int32_t kind)
{
    CCritLock lock(m_lock);
    ClearSelection(true);
    for (int32_t i = 0; i < CGrobListView::GetItemCount(); ++i) {
        CListItem* row = GetItem(i);
        CDirViewItem* item = GetRowItem(row);
        // Kind 4 takes every row that has an item, whatever its own kind. As each match is
        // scrolled into view in turn, the last one decides where the list ends up.
        if (!item || (kind != 4 && item->GetKind() != kind)) continue;
        if (!row->selected) SelectItemEx(row, false, false, true);
        InvalidateItem(row);
        EnsureVisible(row);
    }
}

bool CDirView::IsBusy() { return m_worker->IsBusy(); }

void CDirView::TickWorker(ThreadTickCtx& ctx) { m_worker->Tick(ctx); }

int32_t CDirView::GoUp()
{
    CCritLock lock(m_lock);
    // Without a folder there is nothing above. Otherwise the view only reports the wish, and
    // changing the folder is left to the owner.
    if (m_folder.GetText().IsEmpty()) return 0;
    if (m_owner) m_owner->OnGoUp(this);
    return 1;
}

void CDirView::StopPreview()
{
    CCritLock lock(m_lock);
    // The player is shared between pages, so this closes it even when another list is its source.
    if (m_player) m_player->Close();
}

CListItem* CDirView::GetPlayingRow()
{
    CCritLock lock(m_lock);
    return m_playing;
}

// ---- texts and order --------------------------------------------------------------------

CStr CDirView::GetCellText(CListItem* row, int32_t type)
{
    CCritLock lock(m_lock);
    CDirViewItem* item = GetRowItem(row);
    if (!item) return CStr();
    // These columns need no media record, so they are answered before one is fetched.
    switch (type) {
    case kDirColName: return item->GetPath().GetFileName();
    case kDirColType: return item->GetTypeText();
    case kDirColLocation: return item->GetPath().GetParentText();
    case kDirColCustom: {
        CStr text;
        if (m_owner) m_owner->GetCustomText(text, this, row);
        return text;
    }
    default: break;
    }
    // The remaining columns come from the media record. Its reference is released on each return
    // below, and without a record the cell stays empty.
    MediaRef ref(item);
    CMediaFile* media = ref.media;
    if (!media) return CStr();
    switch (type) {
    case kDirColDate: return media->GetDateText();
    case kDirColLength: return media->GetDurationText();
    case kDirColSize: return media->GetSizeText();
    case kDirColDimension: return media->IsVideo() || media->IsImage() ? media->GetFrameSizeText() : CStr();
    case kDirColBpm: return media->HasAudio() ? media->GetBpmText() : CStr();
    default: return CStr();
    }
}

int32_t CDirView::CompareRows(int32_t type, CListItem* rowA, CListItem* rowB)
{
    CCritLock lock(m_lock);
    return CompareItemsOf(type, GetRowItem(rowA), GetRowItem(rowB), rowA, rowB);
}

// The one comparison behind all sorting. Rows without an item go last, folders come before files,
// and folders compare by title whatever the column is. The two row pointers are used for the
// owner's custom column alone, so for the other types they may be null.
int32_t CDirView::CompareItemsOf(int32_t type, CDirViewItem* a, CDirViewItem* b, CListItem* rowA, CListItem* rowB)
{
    if (!a || !b) return a ? -1 : (b ? 1 : 0);
    const bool folderA = a->IsFolder();
    const bool folderB = b->IsFolder();
    int32_t result = 0;
    if (folderA != folderB) return folderA ? -1 : 1;
    if (folderA) {
        result = CompareTitles(*a, *b);
    } else {
        switch (type) {
        case kDirColName: result = CompareTitles(*a, *b); break;
        case kDirColType: result = a->GetTypeText().CompareNoCase(b->GetTypeText().GetString()); break;
        case kDirColLocation:
            result = a->GetPath().GetParentText().CompareNoCase(b->GetPath().GetParentText().GetString());
            break;
        case kDirColCustom: result = m_owner ? m_owner->CompareCustom(this, rowA, rowB) : 0; break;
        case kDirColDate:
        case kDirColDimension:
        case kDirColLength:
        case kDirColSize:
        case kDirColBpm: {
            MediaRef ma(a), mb(b);
            if (!ma.media || !mb.media) break;
            // Dimensions compare by the x size alone, so 1920 x 800 and 1920 x 1080 tie and the
            // name keys decide.
            if (type == kDirColDate) result = Order(ma.media->GetFileTime(), mb.media->GetFileTime());
            else if (type == kDirColDimension) result = Order(ma.media->GetFrameSize().x, mb.media->GetFrameSize().x);
            else if (type == kDirColLength)
                result = Sign(ma.media->GetEffectiveDuration() - mb.media->GetEffectiveDuration());
            else if (type == kDirColSize) result = Order(ma.media->GetFileSize(), mb.media->GetFileSize());
            else {
                // The value lies below real tempos, so files without audio gather at one end of
                // the order and tie among themselves.
                const double bpmA = ma.media->HasAudio() ? ma.media->GetDetectedBpm() : -1000.0;
                const double bpmB = mb.media->HasAudio() ? mb.media->GetDetectedBpm() : -1000.0;
                result = Sign(bpmA - bpmB);
            }
            break;
        }
        default: break;
        }
    }
    // Equal values fall back to the name key, which gives rows with the same date or size a
    // repeatable order.
    if (result == 0) result = a->GetNameKey().Compare(b->GetNameKey().GetString());
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

// ---- play list stepping -----------------------------------------------------------------

CListItem* CDirView::StepFile(CListItem* row, bool forward)
{
    CDirViewItem* item = GetRowItem(row);
    // Stepping starts from files only; a folder, a null row or a row without an item gives null.
    if (!item || !item->IsFile()) return nullptr;
    // When the row is one of several selected, stepping goes round the selection, in the
    // selection's own order. Otherwise it goes round the whole list.
    if (GetSelectedCount() > 1 && IsItemSelected(row)) {
        const int32_t count = GetSelectedCount();
        int32_t at = FindSelected(row);
        for (int32_t n = 0; n < count; ++n) {
            // Adding count - 1 before the remainder steps back without going negative: with 5
            // rows, position 0 becomes 4 % 5 = 4. The last of the count tries lands on the
            // starting row again, so a lone file is its own neighbour.
            at = (at + (forward ? 1 : count - 1)) % count;
            CListItem* next = GetSelected(at);
            CDirViewItem* nextItem = GetRowItem(next);
            if (nextItem && nextItem->IsFile()) return next;
        }
        return nullptr;
    }
    const int32_t count = CGrobListView::GetItemCount();
    int32_t at = GetItemIndex(row);
    for (int32_t n = 0; n < count; ++n) {
        at = (at + (forward ? 1 : count - 1)) % count;
        CListItem* next = GetItem(at);
        CDirViewItem* nextItem = GetRowItem(next);
        if (nextItem && nextItem->IsFile()) return next;
    }
    return nullptr;
}

// The handles the player passes back are this view's rows, so the cast restores what PlayItem was
// given.
void CDirView::GetItemPath(CStr& path, void* item)
{
    path = GetItemPath(static_cast<CListItem*>(item)).GetText();
}

void CDirView::GetPrevItem(void*& item)
{
    CCritLock lock(m_lock);
    item = StepFile(static_cast<CListItem*>(item), false);
}

void CDirView::GetNextItem(void*& item)
{
    CCritLock lock(m_lock);
    item = StepFile(static_cast<CListItem*>(item), true);
}

void CDirView::SetItemPlaying(void* item, int32_t flag) { SetPlayingItem(static_cast<CListItem*>(item), flag); }

void CDirView::SetPlayingItem(CListItem* row, int32_t flag)
{
    CCritLock lock(m_lock);
    // One row at most carries the mark, so marking a new one repaints the old one too. Unmarking
    // acts only on the row that is marked now, so a late request for an earlier row leaves the
    // newer mark alone.
    if (flag && row && row != m_playing && GetRowItem(row)) {
        if (m_playing) QueueRepaint(m_playing);
        m_playing = row;
        QueueRepaint(row);
        EnsureVisible(row);
    } else if (!flag && row && row == m_playing) {
        m_playing = nullptr;
        QueueRepaint(row);
    }
}

// ---- properties source ------------------------------------------------------------------

void CDirView::GetNavState(int32_t& previous, int32_t& next, int32_t& play)
{
    previous = 1;
    next = 1;
    // Previous and next are offered without looking for another file, while play depends on having
    // a player.
    play = m_player ? 1 : 0;
}

void CDirView::GetPrevFile(CFilePathPtr& out, const CFilePathPtr& current)
{
    CCritLock lock(m_lock);
    // A path without a row travels through as null and ends as an empty path.
    CDirViewItem* item = GetRowItem(StepFile(FindRow(current), false));
    out = item ? item->GetPath() : CFilePathPtr();
}

void CDirView::GetNextFile(CFilePathPtr& out, const CFilePathPtr& current)
{
    CCritLock lock(m_lock);
    CDirViewItem* item = GetRowItem(StepFile(FindRow(current), true));
    out = item ? item->GetPath() : CFilePathPtr();
}

void CDirView::PlayFile(const CFilePathPtr& current)
{
    CCritLock lock(m_lock);
    CListItem* row = FindRow(current);
    if (m_player && row) m_player->PlayItem(this, row);
}

// ---- worker callbacks -------------------------------------------------------------------

void CDirView::OnItemAdded(CDirViewItem* item, uint32_t listing)
{
    CCritLock lock(m_lock);
    // The rows were emptied while the worker made this item: the clear queued then takes
    // it out of the worker's table, and no row may keep it.
    if (!m_worker->IsListingCurrent(listing)) return;
    // This reference belongs to the slot and is given back by ReleaseRow or by the final clearing
    // of the slots.
    item->AddRef();
    int32_t slot;
    if (!m_freeSlots.empty()) {
        slot = m_freeSlots.back();
        m_freeSlots.pop_back();
        m_slots[size_t(slot - 1)] = item;
    } else {
        m_slots.push_back(item);
        // Read after the push, the size is the new item's 1-based number: the third item gets slot
        // 3.
        slot = int32_t(m_slots.size());
    }
    const int32_t at = m_dropPosition;
    // Moving on after each row keeps dropped files in their order: a drop at 4 fills rows 4, 5 and
    // 6. At -1 no drop is under way and the value stays.
    if (m_dropPosition >= 0) ++m_dropPosition;
    CListItem* row = InsertItem(at, 0);
    // Set before the owner hears of the row, so that the owner can already ask for its path or
    // texts.
    row->data = slot;
    if (m_owner) m_owner->OnRowAdded(this, row);
    item->SetRow(row);
    CountKind(item, 1);
}

void CDirView::OnPlaceAt(int32_t position, uint32_t listing)
{
    CCritLock lock(m_lock);
    // A placement of a cleared listing ends with it (the clear reset the position).
    if (!m_worker->IsListingCurrent(listing)) return;
    // Rows added from now on go in at this position; a negative one ends the run.
    m_dropPosition = position;
}

void CDirView::CollectPendingItems(CGrowArray<CDirViewItem*>& items)
{
    CCritLock lock(m_lock);
    items.RemoveAll();
    // A hidden list asks for no loads.
    if (!IsShown()) return;
    // The visible range is read from the layout, so the layout has to be up to date first.
    UpdateLayoutIfDirty();
    CListItem* first = GetFirstVisibleItem();
    CListItem* last = GetLastVisibleItem();
    if (!first || !last) return;
    const int32_t from = GetItemIndex(first);
    const int32_t to = GetItemIndex(last);
    const int32_t page = std::max(GetVisibleCount(), 1);
    items.SetStep(uint32_t(std::min(3 * page, kMaxGrowStep)), false);
    const int32_t count = CGrobListView::GetItemCount();
    // The order sets the priority: what is visible, then the page before, then the page after.
    // With rows 20 to 29 visible and a page of 10, rows 20-29 come first, then 10-19, then 30-39.
    for (int32_t shift : {0, -page, page}) {
        const int32_t start = from + shift;
        const int32_t end = to + shift;
        if (start < 0 || start >= count) continue;
        for (int32_t i = start; i <= std::min(end, count - 1); ++i) {
            CDirViewItem* item = GetRowItem(GetItem(i));
            if (!item) continue;
            // Each entry carries its own reference, which the caller must release, so an item
            // stays alive even if its row is removed meanwhile.
            item->AddRef();
            items.Add(item);
        }
    }
}

// Remembers a row to be repainted on the next tick, at most once. Callers hold the lock, and null
// is accepted because an item may have lost its row.
void CDirView::QueueRepaint(CListItem* row)
{
    if (row && std::find(m_repaint.begin(), m_repaint.end(), row) == m_repaint.end()) m_repaint.push_back(row);
}

void CDirView::OnItemLoaded(CDirViewItem* item)
{
    CCritLock lock(m_lock);
    QueueRepaint(static_cast<CListItem*>(item->GetRow()));
}

// Carries out the pending sort rather than just reporting it. True means a new order was
// installed; false means that nothing was pending or that rows kept changing through all the
// attempts.
bool CDirView::HasPendingWork()
{
    // The rows are sorted outside the view lock, so that neither the UI thread's ticks
    // and paints nor the pool's loads wait for a sort of the whole listing; the order is
    // installed only when no row changed meanwhile, else the sort is done again.
    for (int32_t attempt = 0; attempt < kSortAttempts; ++attempt) {
        CListSortSnapshot snapshot;
        int32_t type = 0;
        {
            CCritLock lock(m_lock);
            if (!TakeSortSnapshot(snapshot)) return false;
            type = TypeOfColumn(snapshot.column);
            if (type == kDirColCustom) {
                // The owner compares rows, which only live under the lock.
                for (CListSortEntry& entry : snapshot.entries) entry.key = GetRowItem(entry.row);
                SortSnapshot(snapshot, [&](const CListSortEntry& a, const CListSortEntry& b) {
                    return CompareItemsOf(type, KeyItem(a), KeyItem(b), a.row, b.row);
                });
                // The lock was held from the snapshot to here, so no other thread could change the
                // rows in between.
                return InstallSort(snapshot);
            }
            for (CListSortEntry& entry : snapshot.entries) {
                CDirViewItem* item = GetRowItem(entry.row);
                // Once the lock is let go a row may be removed and its slot's reference released;
                // this one keeps the item valid for the comparisons.
                if (item) item->AddRef();
                entry.key = item;
            }
        }
        // The custom column was dealt with above, so no comparison here reads a row and null can
        // be passed.
        SortSnapshot(snapshot, [&](const CListSortEntry& a, const CListSortEntry& b) {
            return CompareItemsOf(type, KeyItem(a), KeyItem(b), nullptr, nullptr);
        });
        bool installed = false;
        {
            CCritLock lock(m_lock);
            installed = InstallSort(snapshot);
        }
        // The references taken for the sort are returned whether or not the order was installed; a
        // further attempt takes new ones.
        for (const CListSortEntry& entry : snapshot.entries)
            if (CDirViewItem* item = KeyItem(entry)) item->Release();
        if (installed) return true;
    }
    return false;
}

bool CDirView::InstallSort(const CListSortSnapshot& snapshot)
{
    if (!InstallSortedOrder(snapshot)) return false;
    // Tells the next OnTick to bring the first selected row back into view, since the sort may
    // have moved it away.
    m_resorted = 1;
    // Without keepSort the sort is a single act: the column is cleared so that the order can then
    // be changed freely, and the owner learns that it has changed.
    if (!m_options.keepSort) {
        CGrobListView::SetSortColumn(0, false);
        if (m_owner) m_owner->OnOrderChanged(this);
    }
    return true;
}

// Puts the slot number into a temporary row so that GetRowItem makes its usual range checks, then
// follows the item to its real row.
CListItem* CDirView::RowOfData(int32_t data) const
{
    CListItem probe;
    probe.data = data;
    CDirViewItem* item = GetRowItem(&probe);
    return item ? static_cast<CListItem*>(item->GetRow()) : nullptr;
}

// ---- list sink --------------------------------------------------------------------------

void CDirView::OnItemClick(CGrobListView* /*list*/, CGrobMouseEvent& event)
{
    CCritLock lock(m_lock);
    if (CListItem* row = ItemFromPoint(event.clientPoint); row && m_owner) m_owner->OnItemClick(this, row);
}

void CDirView::OnItemDblClk(CGrobListView* /*list*/, CGrobMouseEvent& event)
{
    CCritLock lock(m_lock);
    // The click that selected the row may have requested a preview through OnSelChange; it ends
    // before the owner opens the file or folder.
    StopPreview();
    CListItem* row = ItemFromPoint(event.clientPoint);
    CDirViewItem* item = GetRowItem(row);
    if (!item || !m_owner) return;
    if (item->IsFolder()) m_owner->OnFolderActivated(this, item->GetPath());
    else m_owner->OnFileActivated(this, row);
}

void CDirView::OnSelChange(CGrobListView* /*list*/)
{
    CCritLock lock(m_lock);
    CListItem* row = GetLastSelected();
    CDirViewItem* item = GetRowItem(row);
    if (!item || !item->IsFile()) return;
    const CFilePathPtr path = item->GetPath();
    // The properties window follows the selection only if it is already open; moving the pointer
    // over a row is what can open it, when automatic popup is on.
    if (MediaPropDlg_Get()) MediaPropDlg_Show(this, path, 0, -1);
    if (m_player && m_player->GetAutoPlay()) m_player->PlayItem(this, row);
}

void CDirView::OnHotItemChange(CGrobListView* /*list*/, CListItem** /*hot*/, CListItem** newHot)
{
    CCritLock lock(m_lock);
    CDirViewItem* item = GetRowItem(newHot ? *newHot : nullptr);
    if (!item || !item->IsFile() || !MediaPropDlg_GetAutoPopup()) return;
    int32_t kind = 4;
    {
        // The inner block ends the media reference before the window is shown. Audio-only files
        // give 0, files with a picture but no sound give 1, and both together or a missing record
        // leave 4.
        MediaRef ref(item);
        if (ref.media) kind = ref.media->IsAudioOnly() ? 0 : (ref.media->HasAudio() ? 4 : 1);
    }
    MediaPropDlg_Show(this, item->GetPath(), 0, kind);
}

void CDirView::GetItemText(CGrobListView* /*list*/, CListItem* item, int32_t columnId, CStr& text)
{
    CCritLock lock(m_lock);
    text = GetCellText(item, TypeOfColumn(columnId));
}

void CDirView::DrawItemIcon(CGrobListView* /*list*/, CListItem* item, CDrawDC& dc, const CRectV& rect)
{
    CCritLock lock(m_lock);
    PaintIcon(item, dc, rect);
}

void CDirView::PaintIcon(CListItem* row, CDrawDC& dc, const CRectV& cell)
{
    CDirViewItem* item = GetRowItem(row);
    if (!item) return;
    const int32_t size = IconSizeOf(m_zoom);
    const int32_t kind = item->GetKind();
    // Thumbnails are for video and stills above 16 pixels. If the item has none yet, drawing goes
    // on to the icon of its kind below.
    if ((kind == kDirItemVideo || kind == kDirItemStill) && size > 16) {
        if (CVideoBuffer* thumb = item->GetThumbnail()) {
            const CPointV own(thumb->GetWidth(), thumb->GetHeight());
            CRectV fitted;
            GIDX_FitRect(cell, fitted, own.x, own.y, false, true);
            DrawColour top, bottom, frame;
            GetColours(top, bottom, frame);
            // An RGB32 thumbnail is drawn from the cached copy already resized to the fitted box;
            // another format, or a failed resize, draws the thumbnail itself. The cache owns the
            // copy, so only the thumbnail's reference is released after drawing.
            CVideoBuffer* shown =
                thumb->IsRGB32()
                    ? ShownThumbnail(item, thumb, CPointV(fitted.right - fitted.left, fitted.bottom - fitted.top), top)
                    : nullptr;
            VideoFrameDraw draw;
            draw.dc = &dc;
            draw.box = fitted;
            draw.frame = shown ? shown : thumb;
            GIDX_DrawVideoFrame(draw);
            thumb->Release();
            // A drop shadow: two line pairs along the right and bottom edges.
            const int32_t shades[2] = {int32_t(kShadowDark), int32_t(kShadowLight)};
            for (int32_t n = 0; n < 2; ++n) {
                // Grey: the same value in either byte order.
                const DrawColour colour = DrawColour(shades[n]);
                // For a picture of 100 by 80 at the origin, the dark lines lie at x 100 and y 80
                // and start at 1, and the light ones lie at 101 and 81 and start at 2, which gives
                // the shadow its offset.
                const int32_t right = fitted.right + n;
                const int32_t bottom = fitted.bottom + n;
                Draw_FillRect(colour, dc, CRectV(right, fitted.top + 1 + n, right + 1, bottom + 1));
                Draw_FillRect(colour, dc, CRectV(fitted.left + 1 + n, bottom, right + 1, bottom + 1));
            }
            return;
        }
    }
    const int32_t icon = item->IsFolder() ? kIconFolder
                       : kind == kDirItemAudio ? kIconAudio
                       : kind == kDirItemStill ? kIconStill
                                               : kIconOther;
    // Just two source sizes are asked for: 16 for the smallest zoom and 256 for everything above
    // it.
    const int32_t source = size > 16 ? 256 : 16;
    GIDX_DrawIcon(icon, cell, CPointV(source, source), dc, true);
}

CVideoBuffer* CDirView::ShownThumbnail(CDirViewItem* item, CVideoBuffer* thumb, const CPointV& size, uint32_t colour)
{
    Shown& shown = m_shown[item];
    // Stamped on hits as well as on misses, so that Paint can tell which pictures are still in
    // use.
    shown.used = m_paintSerial;
    // Comparing the source by address is enough because the cache holds a reference to it: the
    // address cannot pass to another thumbnail in the meantime. A resize that gave null is tried
    // again on the next paint.
    if (shown.source == thumb && shown.resized && shown.size.Equals(size.x, size.y) && shown.colour == colour)
        return shown.resized;
    RefPtr_Release(shown.resized);
    RefPtr_Release(shown.source);
    thumb->AddRef();
    shown.source = thumb;
    shown.size = size;
    shown.colour = colour;
    shown.resized = thumb->ResizeOverColour(size, colour);
    return shown.resized;
}

// Must run before the item is released, because the map's key is the item's bare address and a
// later item could be created at the same one.
void CDirView::ForgetShown(const CDirViewItem* item)
{
    auto found = m_shown.find(item);
    if (found == m_shown.end()) return;
    RefPtr_Release(found->second.resized);
    RefPtr_Release(found->second.source);
    m_shown.erase(found);
}

void CDirView::ForgetAllShown()
{
    for (auto& [item, shown] : m_shown) {
        RefPtr_Release(shown.resized);
        RefPtr_Release(shown.source);
    }
    m_shown.clear();
}

int32_t CDirView::CompareItems(CGrobListView* /*list*/, int32_t columnId, int32_t data1, int32_t data2)
{
    CCritLock lock(m_lock);
    // The list hands over slot numbers instead of rows, so two temporary rows carry them to
    // GetRowItem.
    CListItem a, b;
    a.data = data1;
    b.data = data2;
    // The owner's own column compares real rows.
    const int32_t type = TypeOfColumn(columnId);
    CListItem* rowA = type == kDirColCustom ? RowOfData(data1) : &a;
    CListItem* rowB = type == kDirColCustom ? RowOfData(data2) : &b;
    return CompareItemsOf(type, GetRowItem(&a), GetRowItem(&b), rowA, rowB);
}

// Other rows are visible now, so the worker is woken to ask again which items to load first.
void CDirView::OnScroll(CGrobListView* /*list*/) { m_worker->Wake(); }

int32_t CDirView::QueryEditNameOnly(CGrobListView* /*list*/, CListItem** item)
{
    CCritLock lock(m_lock);
    CDirViewItem* dirItem = GetRowItem(item ? *item : nullptr);
    return dirItem && dirItem->IsFile() ? 1 : 0;
}

int32_t CDirView::IsItemMarked(CGrobListView* /*list*/, CListItem** item)
{
    CCritLock lock(m_lock);
    CListItem* row = item ? *item : nullptr;
    // The playing row is always marked; for the rest the owner decides.
    if (row && row == m_playing) return 1;
    return m_owner && row ? m_owner->OnIsRowMarked(this, row) : 0;
}

// ---- grob -------------------------------------------------------------------------------

void CDirView::SetPlacement(const CRectV& rect)
{
    CCritLock lock(m_lock);
    CGrobListView::SetPlacement(rect);
    m_worker->Wake();
}

void CDirView::Paint(CDrawDC& dc, const CRectV& clip)
{
    CCritLock lock(m_lock);
    // Raised before the rows are drawn, so that each picture used in this paint gets the newest
    // number.
    ++m_paintSerial;
    CGrobListView::Paint(dc, clip);
    // Only the pictures of the latest paints are kept: a few pages' worth.
    const size_t keep = size_t(std::max(GetVisibleCount(), 1)) * 3;
    // This return also guarantees that the step back of keep entries from the end stays inside the
    // array.
    if (m_shown.size() <= keep) return;
    std::vector<uint64_t> ages;
    ages.reserve(m_shown.size());
    for (const auto& [item, shown] : m_shown) ages.push_back(shown.used);
    // Finds the age limit without a full sort. With 10 pictures and 6 to keep, the element at
    // index 4 is the oldest of the six newest, and those with a lower number go. Pictures with the
    // same number as the limit stay, so a few more than 6 may remain.
    std::nth_element(ages.begin(), ages.end() - ptrdiff_t(keep), ages.end());
    const uint64_t oldestKept = *(ages.end() - ptrdiff_t(keep));
    for (auto it = m_shown.begin(); it != m_shown.end();) {
        if (it->second.used < oldestKept) {
            RefPtr_Release(it->second.resized);
            RefPtr_Release(it->second.source);
            it = m_shown.erase(it);
        } else {
            ++it;
        }
    }
}

void CDirView::OnLButtonDown(CGrobMouseEvent& event)
{
    UnderLock([&] { CGrobListView::OnLButtonDown(event); });
}

void CDirView::OnLButtonUp(CGrobMouseEvent& event)
{
    UnderLock([&] { CGrobListView::OnLButtonUp(event); });
}

void CDirView::OnLButtonDblClk(CGrobMouseEvent& event)
{
    UnderLock([&] { CGrobListView::OnLButtonDblClk(event); });
}

void CDirView::OnRButtonUp(CGrobMouseEvent& event)
{
    UnderLock([&] { CGrobListView::OnRButtonUp(event); });
    // Called after UnderLock has returned, so that what was deferred during the base handling runs
    // outside it.
    RunDeferredCommands();
}

void CDirView::OnMouseMove(CGrobMouseEvent& event)
{
    UnderLock([&] { CGrobListView::OnMouseMove(event); });
    RunDeferredCommands();
}

void CDirView::OnMouseWheel(CGrobMouseEvent& event)
{
    UnderLock([&] { CGrobListView::OnMouseWheel(event); });
}

void CDirView::OnMouseLeave()
{
    UnderLock([&] { CGrobListView::OnMouseLeave(); });
}

void CDirView::OnTick(const CGrobTickInfo& tick)
{
    CCritLock lock(m_lock);
    CGrobListView::OnTick(tick);
    // Went up: the folder just left is selected.
    if (m_options.folderView && m_options.folders && !m_previousFolder.IsNull() && !m_folder.IsNull() &&
        m_previousFolder.GetCount() == m_folder.GetCount() + 1) {
        // The counts tell a step up by one level: from a path of 3 parts to one of 2. The worker
        // adds rows in its own time, so the folder is remembered over further ticks until its row
        // turns up.
        if (CListItem* row = FindRow(m_previousFolder)) {
            SelectAndShow(row);
            m_previousFolder.Release();
        }
    }
    for (CListItem* row : m_repaint) InvalidateItem(row);
    m_repaint.clear();
    if (m_resorted) {
        // Rows moved when the new order was installed, and the selection would otherwise be lost
        // from sight.
        if (CListItem* row = GetFirstSelected()) EnsureVisible(row);
        m_resorted = 0;
    }
    if (!m_newFolder.IsNull()) {
        // The row of a new folder may appear some ticks later. The path is released before editing
        // begins, so the edit starts once.
        if (CListItem* row = FindRow(m_newFolder)) {
            m_newFolder.Release();
            BeginLabelEdit(row);
        }
    }
}

int32_t CDirView::Serialize(CBinArchive& archive)
{
    CCritLock lock(m_lock);
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        archive.WriteInt(m_zoom);
    } else {
        // A damaged record may hold any value; the zoom stays in its range.
        SetZoom(std::clamp(archive.ReadInt(), 0, 100), true);
    }
    // The list's own state follows the zoom inside the same chunk, and reading has to keep the
    // order of writing.
    CGrobListView::Serialize(archive);
    chunk.End();
    return 1;
}

// ---- view bar ---------------------------------------------------------------------------

struct CDirViewBar::SliderListener : CGrobCtrlListener {
    // The bar owns its listener, so the bare pointer back to the bar needs no reference.
    explicit SliderListener(CDirViewBar* bar) : bar(bar) {}
    void OnCtrlChanged(CGrob* control) override
    {
        // The cast holds because the slider is the one control that is given this listener.
        bar->OnSliderChanged(static_cast<CGrobRangeSlider*>(control)->GetValue());
    }
    int32_t OnCtrlTooltip(CGrob* /*control*/, CStr& tooltip) override
    {
        tooltip = bar->GetSliderTooltip();
        return 1;
    }
    void OnCtrlRButtonUp(CGrob* /*control*/, CGrobMouseEvent& event) override { bar->ShowViewMenu(event.screenPoint); }
    CDirViewBar* bar;
};

namespace {
// Overrides nothing, so a click on the bar's button does no more than the base listener does.
// Having no state, one instance serves all bars.
struct NoClicks : CGrobButtonListener {};
NoClicks g_noClicks;
}  // namespace

CDirViewBar::CDirViewBar(CGrob* parent, CDirViewListener* owner, CDirView* view)
    : CGrob(parent, false), m_owner(owner), m_view(view), m_listener(std::make_unique<SliderListener>(this))
{
    m_button = std::make_unique<CGrobButton>(this, &g_noClicks);
    m_button->SetIcon(CPointV(24, 24), kButtonImage);
    m_slider = std::make_unique<CGrobRangeSlider>(this, true, false, m_listener.get());
    // The same range as the view's zoom, so slider values need rounding but no scaling.
    m_slider->SetRangeInt(0, 100);
    m_slider->SetThumbImages(kThumbImages[0], kThumbImages[1], kThumbImages[2]);
    for (CGrob* grob : {static_cast<CGrob*>(this), static_cast<CGrob*>(m_button.get()),
                        static_cast<CGrob*>(m_slider.get())})
        grob->SetPromptId(kPromptId);
    if (m_view) m_slider->SetValueInt(m_view->GetZoom());
    // A bar without a view stays empty: both controls are hidden.
    m_button->SetVisible(m_view != nullptr);
    m_slider->SetVisible(m_view != nullptr);
}

// Defined here because the listener type is complete only in this file, and the owning pointer
// needs the complete type to delete it.
CDirViewBar::~CDirViewBar() = default;

CStr CDirViewBar::GetSliderTooltip() const
{
    if (!GetText().IsEmpty()) return GetText();
    return GetTooltipText();
}

void CDirViewBar::OnSliderChanged(double value)
{
    if (!m_view) return;
    // The slider yields fractions while the zoom is whole: 49.6 becomes 50.
    const int32_t zoom = int32_t(std::lround(value));
    // Held over both calls, so that the zoom cannot change between the comparison and the setting.
    CCritLock lock(m_view->GetViewLock());
    if (zoom != m_view->GetZoom()) m_view->SetZoom(zoom, false);
}

void CDirViewBar::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    // Centres the 24-pixel button: in a bar 30 high it starts 3 below the top. The slider begins
    // at 26, leaving a gap of 2.
    const int32_t top = rect.top + (rect.bottom - rect.top - 24) / 2;
    m_button->SetPlacement(CRectV(rect.left, top, rect.left + 24, top + 24));
    m_slider->SetPlacement(CRectV(rect.left + 26, rect.top, rect.right, rect.bottom));
}

void CDirViewBar::OnTick(const CGrobTickInfo& tick)
{
    if (!m_view || !tick.HasFired(kTickDiv25)) return;
    // The zoom can also change without the slider, for instance when settings are read, so the
    // slider follows by polling. Differences up to 0.0001 are ignored, which keeps an unchanged
    // zoom from setting the slider again.
    const float zoom = std::clamp(float(m_view->GetZoom()), m_slider->GetMinimum(), m_slider->GetMaximum());
    if (std::fabs(zoom - m_slider->GetValue()) > 0.0001f) m_slider->SetValue(zoom);
}

}  // namespace velmor
