/*
 * Keeps a list of recently used media files with the time of last use. Uses arrive through the
 * RecentUses callback or AddFile and meet in AddFileAt, which updates or adds an entry and starts
 * a countdown; OnTick runs it down and then has the list sorted and cut to its limit. Entries live
 * in a history file of their own, while the archive holds the state of the preview strip and the
 * view. Where both locks are needed, the pane's is taken before the view's.
 */
#include "browser/RecentFilesPane.h"

#include <string>

#include "browser/BrowserAppHooks.h"
#include "browser/DirViewItem.h"
#include "browser/PreviewPane.h"
#include "foundation/AppVersion.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "foundation/FileSys.h"
#include "foundation/PathText.h"
#include "foundation/TimeValues.h"
#include "platform/fs/fileio/FileIo.h"
#include "platform/fs/fileio/OwnedFile.h"
#include "shell/appopts/AppOpts.h"
#include "shell/skin/GuiMgr.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobDivider.h"
#include "toolkit/GrobEvents.h"
#include "toolkit/PopupMenu.h"

namespace velmor {
namespace {

constexpr int32_t kTickMs = 50;
constexpr DrawColour kDividerDark = 0x00A0A0A0;
constexpr DrawColour kDividerLight = 0x00FFFFFF;
// The smallest entry: an empty one-byte string and the time.
constexpr int64_t kMinEntryBytes = 1 + 8;

CDirViewOptions ListOptions()
{
    CDirViewOptions options;
    options.audioOnly = 1;
    options.audioOrVideo = 1;
    options.images = 1;
    options.keepSort = 1;
    options.run = 1;
    return options;
}

// LoadList reads this text back just to step over it, so its wording and version can change
// without making stored lists unreadable.
CStr HeaderText()
{
    const std::u16string text = u"Recent media files history data file created with Velmor " +
                                std::u16string(FormatVersion(GetAppVersion()).GetString());
    return CStr(text.c_str());
}

}  // namespace

CRecentFilesPane::CRecentFilesPane(CGrob* parent, CBrowserPlayer* player) : CGrob(parent, true)
{
    m_view = std::make_unique<CDirView>(this, this, ListOptions(), player);
    m_view->AddColumn(kDirColName);
    m_view->AddColumn(kDirColLocation);
    m_view->AddColumn(kDirColCustom, CStr(u"Last Used"));
    // The view is passed twice, as the playlist and as the file list, so the strip's meter reacts
    // when the player plays from this list. It must exist before the strip.
    m_preview = std::make_unique<CPreviewPane>(this, player, m_view.get(), m_view.get(), false);
    m_divider = std::make_unique<CGrobDivider>(this, kDividerHorizontal, kDividerDark, kDividerLight);
    AnchorToTemplate();
    SetPromptId(kPromptId);
    m_view->SetPromptId(kPromptId);
    // Connected last, so that a reported use finds the view already built.
    RecentUses_Connect(&CRecentFilesPane::TakeUse, this);
}

CRecentFilesPane::~CRecentFilesPane()
{
    // Disconnected first, so that no use is delivered to a half-destroyed pane. The strip goes
    // before the view because it keeps a plain pointer to it.
    RecentUses_Disconnect(this);
    m_view->StopPreview();
    m_preview.reset();
    m_view.reset();
    m_divider.reset();
}

void CRecentFilesPane::AnchorToTemplate()
{
    const int32_t row = DlgRes_FindTemplate(kTemplate);
    if (row < 0) return;
    const CPointV design = DlgRes_GetTreeSize(row);
    const CRectV list = DlgRes_GetItemRect(row, kList);
    const CRectV divider = DlgRes_GetItemRect(row, kDivider);
    // The preview strip stands above the divider at its own height.
    AnchorChild(m_preview.get(), CRectV(0, 0, design.x, kPreviewHeight), design, CPointV(), 0, 0, 100, 0, 0);
    AnchorChild(m_divider.get(), divider, design, CPointV(), 0, 0, 100, 0, 0);
    // The list alone takes up extra height; the strip and the divider grow in width only.
    AnchorChild(m_view.get(), list, design, CPointV(), 0, 0, 100, 100, 0);
}

void CRecentFilesPane::TakeUse(void* context, const RecentUse& use)
{
    static_cast<CRecentFilesPane*>(context)->AddFileAt(use.path, use.time);
}

int32_t CRecentFilesPane::AddFile(const CStr& path)
{
    int64_t now = 0;
    Time64_Now(now);
    AddFileAt(path, now);
    return 1;
}

void CRecentFilesPane::AddFileAt(const CStr& path, int64_t time)
{
    if (path.IsEmpty()) return;
    CCritLock lock(m_lock);
    const CFilePathPtr file(path);
    {
        // The view stays locked from the search to the insertion, so the same file cannot slip in
        // between and be listed twice.
        CCritLock viewLock(m_view->GetViewLock());
        // The worker knows the items it has not made rows of yet.
        if (CDirViewItem* item = m_view->GetWorker().FindItem(file)) {
            item->SetTimeValue(time);
            // FindItem hands out a reference, which is returned here.
            item->Release();
        } else {
            m_view->AddPath(file, time);
        }
    }
    // Every use restarts the delay, so a burst of uses leads to one sort after the last of them.
    m_countdown = kSortDelayMs;
}

void CRecentFilesPane::OnTick(const CGrobTickInfo& tick)
{
    if (!tick.HasFired(kTickDiv5) || m_countdown <= 0) return;
    // Each firing counts as 50 ms. With 120 left, the countdown goes to 70, 20 and -30, and the
    // third firing sorts.
    m_countdown -= kTickMs;
    if (m_countdown > 0) return;
    m_countdown = 0;
    SortAndCap();
}

void CRecentFilesPane::SortAndCap()
{
    CCritLock lock(m_lock);
    {
        CCritLock viewLock(m_view->GetViewLock());
        m_view->SetSortColumn(kDirColCustom, true);
    }
    // The oldest use gives way: the end of the list depends on the sort direction.
    for (;;) {
        // The lock is taken anew for each removal, so others can reach the view in between; the
        // count and the oldest row are therefore looked up again every round.
        CCritLock viewLock(m_view->GetViewLock());
        if (m_view->GetItemCount() <= kMaxFiles) break;
        CListItem* oldest = nullptr;
        int64_t oldestTime = 0;
        for (int32_t i = 0; i < m_view->GetItemCount(); ++i) {
            CListItem* row = m_view->GetItem(i);
            const int64_t time = m_view->GetItemTime(row);
            // The strict comparison keeps the first of equal times: with 30, 10, 10 the second row
            // is removed.
            if (!oldest || time < oldestTime) {
                oldest = row;
                oldestTime = time;
            }
        }
        if (!oldest) break;
        m_view->RemoveRow(oldest);
    }
}

// ---- the list's owner -------------------------------------------------------------------

void CRecentFilesPane::GetCustomText(CStr& text, CDirView* view, CListItem* row)
{
    text = FormatTime64(view->GetItemTime(row), u"%c");
}

int32_t CRecentFilesPane::CompareCustom(CDirView* view, CListItem* a, CListItem* b)
{
    const int64_t first = view->GetItemTime(a);
    const int64_t second = view->GetItemTime(b);
    // Compared rather than subtracted, since a difference of 64-bit times may not fit the 32-bit
    // result.
    return first < second ? -1 : first > second ? 1 : 0;
}

void CRecentFilesPane::OnFileActivated(CDirView* /*view*/, CListItem* row) { OnItemOpen(row); }

void CRecentFilesPane::OnItemOpen(CListItem* row)
{
    if (!row || m_view->IsItemFolder(row)) return;
    m_view->StopPreview();
    const CStr path = m_view->GetItemPath(row).GetText();
    if (path.IsEmpty()) return;
    // A file that could not be opened is not reported as recently used.
    if (BrowserApp_OpenInSnipdeck(path)) BrowserApp_AddRecentFile(path);
}

void CRecentFilesPane::OnContextMenu(CDirView* /*view*/, CPopupMenu* menu, CListItem* /*row*/, int32_t command)
{
    BuildMenu(menu, command);
}

int32_t CRecentFilesPane::BuildMenu(CPopupMenu* menu, int32_t command)
{
    // The strip was made without the monitoring options, so their commands return 0 here.
    if (command != 0) return m_preview->OptionsMenu(menu, command);
    if (!menu) return 0;
    std::unique_ptr<CPopupMenu> options = menu->AppendSubMenu(uintptr_t(kCmdOptions), u"Options");
    if (!options) return 0;
    m_preview->OptionsMenu(options.get(), 0);
    return 1;
}

// ---- state ------------------------------------------------------------------------------

int32_t CRecentFilesPane::Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        // The entries go to the history file, not into this archive. The result is ignored, so a
        // history file that fails with a file error does not stop the rest of the state.
        RecentFiles_Serialize(this, 0);
        m_preview->Serialize(archive);
        m_view->Serialize(archive);
    } else {
        RecentFiles_Serialize(this, 1);
        const uint32_t version = chunk.GetVersion();
        // The two limits differ in kind: a record of exactly version kPreviewStateAfter has no
        // strip state, while one of exactly kViewStateFrom does have view state.
        if (version > kPreviewStateAfter) m_preview->Serialize(archive);
        if (version >= kViewStateFrom) m_view->Serialize(archive);
    }
    chunk.End();
    return 1;
}

CStr CRecentFilesPane::GetHistoryPath() { return AppOpts_GetHistoryFolder() + u"/RecentFiles.rfu"; }

int32_t RecentFiles_Serialize(CRecentFilesPane* pane, int32_t load)
{
    return RecentFiles_SerializeFile(pane, load, CRecentFilesPane::GetHistoryPath());
}

namespace {

void LoadList(CRecentFilesPane* pane, const CStr& path)
{
    CBinArchive archive(path, CBinArchive::kLoad);
    archive.CrcTrailer();
    // The last 8 bytes are the trailer and cannot hold entries.
    const int64_t end = archive.GetLength() - 8;
    archive.ReadInt();
    CStr header;
    archive.ReadString(header);
    // The check below uses 9 bytes as the least per entry: with 90 bytes left, a count of 10
    // passes and 11 is refused, as 99 exceeds 90. Widening to 64 bits keeps a huge count from
    // overflowing the product.
    const int32_t count = archive.ReadInt();
    // A count beyond what the bytes can hold is damage, whatever the trailer says.
    if (count < 0 || int64_t(count) * kMinEntryBytes > end - archive.GetStream()->GetPosition()) throw CExcptFile(7);
    CDirView& view = pane->GetView();
    for (int32_t i = 0; i < count; ++i) {
        CStr file;
        archive.ReadString(file);
        const int64_t time = archive.ReadInt64();
        // Files that no longer exist are left out, and so vanish from the history at the next
        // store.
        if (!file.IsEmpty() && File_ExistsMinSize(file, 0)) view.AddPath(CFilePathPtr(file), time);
    }
}

void StoreList(CRecentFilesPane* pane, const CStr& path)
{
    const CStr tempText = path + u".new";
    const std::string temp = tempText.ToUtf8();
    // Clears away a temporary file left by an interrupted store.
    Fs_Remove(temp);
    bool written = false;
    try {
        CBinArchive archive(tempText, CBinArchive::kStore);
        archive.WriteInt(int32_t(GetAppVersion()));
        archive.WriteString(HeaderText());
        CStrArray paths;
        std::vector<int64_t> times;
        {
            CDirView& view = pane->GetView();
            // Paths and times are copied under the lock as parallel arrays, so the entries are
            // written without holding up the view.
            CCritLock lock(view.GetViewLock());
            for (int32_t i = 0; i < view.GetItemCount(); ++i) {
                CListItem* row = view.GetItem(i);
                paths.Add(view.GetItemPath(row).GetText());
                times.push_back(view.GetItemTime(row));
            }
        }
        archive.WriteInt(paths.GetCount());
        for (int32_t i = 0; i < paths.GetCount(); ++i) {
            archive.WriteString(paths[i]);
            archive.WriteInt64(times[size_t(i)]);
        }
        archive.CrcTrailer();
        // The result is kept outside the block because the archive goes out of scope before the
        // file is renamed.
        written = archive.GetStream()->Flush();
    } catch (...) {
        Fs_Remove(temp);
        throw;
    }
    // The previous list stays until the new one is whole.
    if (!written || !Fs_Replace(temp, path.ToUtf8())) {
        Fs_Remove(temp);
        throw CExcptFile(8);
    }
}

}  // namespace

int32_t RecentFiles_SerializeFile(CRecentFilesPane* pane, int32_t load, const CStr& path)
{
    if (!pane) return 0;
    try {
        if (load) {
            // The old rows go before the file is read, so a failed load returns 0 with the list
            // empty or holding just the entries read so far.
            pane->GetView().RemoveAllItems();
            LoadList(pane, path);
        } else {
            StoreList(pane, path);
        }
    } catch (const CExcptFile&) {
        // Only file exceptions become 0; others pass on to the caller.
        return 0;
    }
    return 1;
}

}  // namespace velmor
