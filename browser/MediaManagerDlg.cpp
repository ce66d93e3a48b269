/*
 * Shows the media files of one folder per window, with a player bar, a folder bar and a list view,
 * and keeps the list in step with changes on disk. Changes of folder go through
 * CMediaManagerFolderBar::ShowFolder, which checks the folder, moves the drive watch and fills the
 * view; the view reports activations and menu commands back to the dialog. Requests for a further
 * window wait in m_pending until the next tick of the player bar. Three static lists track the
 * dialogs: OpenList for live windows, Owned for their ownership and Closed for those waiting to be
 * deleted. OnDestroy moves a dialog to Closed, and the next Open or CloseAll frees it.
 */
#include "browser/MediaManagerDlg.h"

#include <algorithm>

#include "browser/BrowserPlayer.h"
#include "browser/DirViewItem.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/CommonDialogs.h"
#include "foundation/Exceptions.h"
#include "foundation/SysTimer.h"
#include "browser/propdlg/MediaPropDlg.h"
#include "platform/window/WinKeys.h"
#include "shell/GrobBadgeButton.h"
#include "platform/window/Window.h"
#include "shell/RecentLocations.h"
#include "shell/settings/Registry.h"
#include "shell/skin/GuiMgr.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/CursorHolder.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobDivider.h"
#include "toolkit/GrobEvents.h"
#include "toolkit/GrobHost.h"
#include "toolkit/GrobLabel.h"
#include "toolkit/PopupMenu.h"
#include "toolkit/draw/DrawHelpers.h"

namespace velmor {
namespace {

constexpr int32_t kIconSize = 24;
constexpr int32_t kGradientTop = 92;
constexpr int32_t kGradientBottom = 93;
constexpr DrawColour kDividerDark = 0x00A0A0A0;
constexpr DrawColour kDividerLight = 0x00FFFFFF;
// Matched by position with dividerAnchors in the CMediaManagerBar constructor, so a new id needs
// an anchor there.
constexpr int32_t kDividerIds[] = {250, 251, 252, 255, 394};
constexpr uint32_t kVkF5 = 0x74;
constexpr uint32_t kWmKeyDown = 0x0100;
constexpr uint32_t kWmSysKeyDown = 0x0104;

// Does not own its entries: a dialog joins in OnCreate and leaves in OnDestroy, or at the latest
// in its destructor.
std::vector<CMediaManagerDlg*>& OpenList()
{
    static std::vector<CMediaManagerDlg*> open;
    return open;
}
// Windows whose window has gone, freed later: never from their own handlers.
std::vector<std::unique_ptr<CMediaManagerDlg>>& Owned()
{
    static std::vector<std::unique_ptr<CMediaManagerDlg>> owned;
    return owned;
}
// Filled by OnDestroy and emptied by FreeClosed, which deletes the dialogs.
std::vector<std::unique_ptr<CMediaManagerDlg>>& Closed()
{
    static std::vector<std::unique_ptr<CMediaManagerDlg>> closed;
    return closed;
}

std::unique_ptr<CGrobButton> MakeButton(CGrob* parent, CGrobButtonListener* listener, int32_t id, int32_t icon,
                                        int32_t prompt, const char16_t* text)
{
    auto button = std::make_unique<CGrobButton>(parent, listener);
    button->SetControlId(id);
    button->SetIcon(CPointV(kIconSize, kIconSize), icon);
    button->SetPromptId(prompt);
    button->SetText(CStr(text));
    return button;
}

// Spreads the colours over the whole rectangle but draws only where it meets the clip, and nothing
// when they do not meet.
void PaintGradient(const CRectV& rect, CDrawDC& dc, const CRectV& clip)
{
    CRectV meet;
    if (!meet.IntersectionOf(rect, clip)) return;
    Draw_GradientRect(rect, dc, meet, GIDX_GetColour(kGradientTop), GIDX_GetColour(kGradientBottom),
                      kGradientVertical);
}

bool FolderExists(const CFilePathPtr& folder)
{
    // The null test has to come first, since Get() is dereferenced right after it.
    return !folder.IsNull() && folder.Get()->HasComponents() && CFilePathPtr::Exists(folder) && folder.IsFolder();
}

}  // namespace

// True only for the level just below the folder: for "/a/b" that is "/a/b/c.wav", but not
// "/a/b/c/d.wav". An empty folder has no children.
bool MediaManager_IsDirectChild(const CStr& folder, const CStr& child)
{
    // Paths on this system are told apart by case.
    return !folder.IsEmpty() && CFilePathPtr(child).GetParentText() == CFilePathPtr(folder).GetText();
}

// Also true when both paths are equal. Whole components are compared, so "/music" contains
// "/music/x" but not "/music2/x", which a comparison of text prefixes would accept.
bool MediaManager_IsWithin(const CStr& ancestor, const CStr& path)
{
    const CFilePathPtr outer(ancestor), inner(path);
    if (outer.IsNull() || inner.IsNull() || !outer.Get()->HasComponents()) return false;
    if (outer.Get()->GetCount() > inner.Get()->GetCount()) return false;
    for (int i = 0; i < outer.Get()->GetCount(); ++i)
        if (outer.Get()->GetComponent(i) != inner.Get()->GetComponent(i)) return false;
    return true;
}

// ---- player bar ---------------------------------------------------------------------

CMediaManagerBar::CMediaManagerBar(CGrob* parent, CMediaManagerDlg* dialog, CBrowserPlayer* player, CDirView* view)
    : CPreviewPane(parent, player, view, view, false, kTemplate), m_dialog(dialog), m_view(view)
{
    SetPromptId(kPromptId);
    GetStopButton()->SetPromptId(290);
    GetOptionsButton()->SetPromptId(291);
    GetTimeDisplay()->SetPromptId(292);
    GetMeter()->SetPromptId(293);
    GetBadge()->SetPrompt(296);
    m_refresh = MakeButton(this, this, kRefresh, kIconRefresh, 294, u"R");
    m_slideShow = MakeButton(this, this, kSlideShow, kIconSlideShow, 295, u"S");
    // The slide-show editor cannot be reached from here yet: an offered button must work.
    m_slideShow->Enable(false);
    for (size_t i = 0; i < std::size(kDividerIds); ++i)
        m_dividers.push_back(std::make_unique<CGrobDivider>(this, kDividerHorizontal + 1, kDividerDark, kDividerLight));
    const int32_t row = DlgRes_FindTemplate(kTemplate);
    // Without the template the controls exist but are given no anchors.
    if (row < 0) return;
    const CPointV design = DlgRes_GetTreeSize(row);
    auto place = [&](CGrob* object, int32_t id, int32_t left, int32_t right) {
        AnchorChild(object, DlgRes_GetItemRect(row, id), design, CPointV(), left, 0, right, 0, 0);
    };
    place(m_refresh.get(), kRefresh, 50, 50);
    place(m_slideShow.get(), kSlideShow, 50, 50);
    const int32_t dividerAnchors[] = {0, 0, 50, 50, 100};
    for (size_t i = 0; i < m_dividers.size(); ++i)
        place(m_dividers[i].get(), kDividerIds[i], dividerAnchors[i], dividerAnchors[i]);
}

CMediaManagerBar::~CMediaManagerBar()
{
    m_dividers.clear();
    m_slideShow.reset();
    m_refresh.reset();
}

void CMediaManagerBar::OnButtonClick(CGrobButton* button)
{
    // "R" goes up in the view, which the dialog answers with a refresh.
    if (button == m_refresh.get()) m_view->GoUp();
    else CPreviewPane::OnButtonClick(button);
}

void CMediaManagerBar::SetPlacement(const CRectV& rect)
{
    CPreviewPane::SetPlacement(rect);
    ResolveChildOverlaps();
}

void CMediaManagerBar::OnTick(const CGrobTickInfo& tick)
{
    CPreviewPane::OnTick(tick);
    // The dialog opens requested windows from this tick, after the menu handler that asked for
    // them has returned.
    if (m_dialog) m_dialog->OnBarTick();
}

// ---- folder bar ---------------------------------------------------------------------

CMediaManagerFolderBar::CMediaManagerFolderBar(CGrob* parent, CDirView* view) : CGrob(parent, false), m_view(view)
{
    m_back = MakeButton(this, this, kBack, kIconBack, 297, u"Back");
    m_recent = MakeButton(this, this, kRecent, kIconRecent, 298, u"Recent");
    m_pick = MakeButton(this, this, kPick, kIconPick, 299, u"Browse");
    m_path = std::make_unique<CGrobLabel>(this);
    m_path->SetPathEllipsis();
    m_path->SetAlignment(false, true);
    m_back->Enable(false);
    AnchorToTemplate();
}

CMediaManagerFolderBar::~CMediaManagerFolderBar()
{
    // Ends the watch that ShowFolder began for the folder shown last.
    DriveMon_ReleaseFolder(m_watch);
    m_path.reset();
    m_pick.reset();
    m_recent.reset();
    m_back.reset();
}

void CMediaManagerFolderBar::AnchorToTemplate()
{
    const int32_t row = DlgRes_FindTemplate(kTemplate);
    if (row < 0) return;
    const CPointV design = DlgRes_GetTreeSize(row);
    auto place = [&](CGrob* object, int32_t id, int32_t left, int32_t right) {
        AnchorChild(object, DlgRes_GetItemRect(row, id), design, CPointV(), left, 0, right, 0, 0);
    };
    place(m_back.get(), kBack, 0, 0);
    place(m_path.get(), kPath, 0, 100);
    place(m_recent.get(), kRecent, 100, 100);
    place(m_pick.get(), kPick, 100, 100);
}

void CMediaManagerFolderBar::Paint(CDrawDC& dc, const CRectV& clip) { PaintGradient(GetRect(), dc, clip); }

// Shows the folder and returns 1, or returns 0 and changes nothing when it does not exist. Without
// force, the folder already shown returns 1 at once. With force, the same folder is read again and
// the history is left alone.
int32_t CMediaManagerFolderBar::ShowFolder(const CFilePathPtr& folder, bool force)
{
    if (!FolderExists(folder)) return 0;
    if (!force && !m_folder.IsNull() && m_folder.Get()->IsEqual(*folder.Get())) return 1;
    CCursorHolder cursor;
    WaitCursor_Begin(cursor);
    // The old folder's watch ends before m_watch is overwritten below; afterwards its path would
    // be lost and the watch could not be released.
    DriveMon_ReleaseFolder(m_watch);
    if (!force) {
        const double now = SysTimer_GetSeconds();
        // The folder being left enters the history only if it was shown for longer than
        // kHistoryGapSeconds, so folders merely passed through on the way are not recorded.
        if (!m_folder.IsNull() && now - m_lastChange > kHistoryGapSeconds) RecentLocations_Add(m_folder.GetText(), m_history);
        m_lastChange = now;
    }
    m_folder = folder;
    std::vector<CFilePathPtr> entries;
    m_watch = folder;
    // One call starts the watch and delivers the present entries, which then fill the view.
    DriveMon_WatchFolder(folder, entries, true);
    CGrowArray<CFilePathPtr> paths;
    for (const CFilePathPtr& entry : entries) paths.Add(entry);
    // A forced load drops the old rows first, so that the list is built anew.
    if (force) m_view->RemoveAllItems();
    m_view->SetFolder(folder, paths);
    m_path->SetText(folder.GetText());
    m_path->InvalidateAll();
    // The back button goes up to the parent, so it is enabled only where there is one.
    const bool canGoUp = folder.Get()->HasParent();
    if (m_back->IsEnabled() != canGoUp) {
        m_back->Enable(canGoUp);
        m_back->InvalidateAll();
    }
    Cursor_Restore(cursor);
    return 1;
}

int32_t CMediaManagerFolderBar::GoUp()
{
    if (m_folder.IsNull() || !m_folder.Get()->HasParent()) return 0;
    const CFilePathPtr parent(m_folder.GetParentText());
    // Copied before ShowFolder replaces m_folder: going up from "/a/b/c" shows "/a/b", and
    // "/a/b/c" is then the row to select.
    const CFilePathPtr left = m_folder;
    if (!ShowFolder(parent, false)) return 0;
    m_select = left;
    return 1;
}

void CMediaManagerFolderBar::Refresh()
{
    // A refresh is dropped, not queued, while the view is busy.
    if (m_view->IsBusy() || m_folder.IsNull()) return;
    // A copy, because ShowFolder assigns to m_folder while still using its argument.
    const CFilePathPtr folder = m_folder;
    ShowFolder(folder, true);
}

void CMediaManagerFolderBar::PickFolder()
{
    CGrobHostWindow* host = GetWindow();
    CStr chosen;
    if (!BrowseForFolder(m_folder.GetText(), host ? host->GetWindowId() : WindowId(0),
                         CStr(u"Please select a directory whose contents you wish to view."), chosen, false))
        return;
    ShowFolder(CFilePathPtr(chosen), false);
}

void CMediaManagerFolderBar::ShowHistoryMenu()
{
    CGrobHostWindow* host = GetWindow();
    if (!host) return;
    const CRectV& button = m_recent->GetRect();
    const CStr chosen = RecentLocations_ShowMenu(m_history, host->GetWindowId(), CPointV(button.left, button.bottom));
    // An empty text means that nothing was chosen. A folder that has gone since is turned down by
    // ShowFolder.
    if (!chosen.IsEmpty()) ShowFolder(CFilePathPtr(chosen), false);
}

void CMediaManagerFolderBar::OnButtonClick(CGrobButton* button)
{
    if (button == m_back.get()) GoUp();
    else if (button == m_recent.get()) ShowHistoryMenu();
    else if (button == m_pick.get()) PickFolder();
}

void CMediaManagerFolderBar::OnTick(const CGrobTickInfo& /*tick*/)
{
    // After GoUp the row of the folder left may not be in the list yet, so the selection is tried
    // on each tick until it succeeds.
    if (m_select.IsNull()) return;
    if (m_view->FindRow(m_select) && m_view->SelectPath(m_select)) m_select.Release();
}

// Stores only the history; the folder shown is written by CMediaManagerDlg::SerializeOpen.
int32_t CMediaManagerFolderBar::Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    m_history.Serialize(archive);
    chunk.End();
    return 1;
}

// ---- dialog -------------------------------------------------------------------------

CMediaManagerDlg::CMediaManagerDlg(const CFilePathPtr& folder, WindowId parent, CBrowserPlayer* player)
    : CWndBase(parent, kTemplate, CPointV(0, 0), 0, 0), m_initial(folder), m_player(player)
{
    // The dialog holds its own reference, given back at the end of the destructor; the player may
    // be null.
    if (m_player) m_player->AddRef();
    CDirViewOptions options;
    options.audioOnly = 1;
    options.audioOrVideo = 1;
    options.images = 1;
    options.folders = 1;
    options.folderView = 1;
    options.run = 1;
    CGrob& root = GetRoot();
    // Made before the two bars, which receive a pointer to it.
    m_view = std::make_unique<CDirView>(&root, this, options, player);
    for (int32_t type = kDirColName; type <= kDirColBpm; ++type) m_view->AddColumn(type);
    m_view->SetPromptId(kPromptId);
    m_bar = std::make_unique<CMediaManagerBar>(&root, this, player, m_view.get());
    m_folderBar = std::make_unique<CMediaManagerFolderBar>(&root, m_view.get());
}

CMediaManagerDlg::~CMediaManagerDlg()
{
    // The window ends first, while the bars and the view its handlers use still exist. The two
    // removals after it do nothing if OnDestroy has already made them.
    EndWindow(0);
    DriveMon_RemoveListener(this);
    std::erase(OpenList(), this);
    // Both bars point to the view, so they go before it.
    m_folderBar.reset();
    m_bar.reset();
    m_view.reset();
    if (m_player) m_player->Release();
}

// Returns null when the folder does not exist or the window cannot be created; otherwise the
// pointer stays owned by Owned(). Dialogs closed earlier are freed first.
CMediaManagerDlg* CMediaManagerDlg::Open(const CFilePathPtr& folder, WindowId parent, CBrowserPlayer* player)
{
    FreeClosed();
    if (!FolderExists(folder)) return nullptr;
    auto dialog = std::make_unique<CMediaManagerDlg>(folder, parent, player);
    if (!dialog->Create(false)) return nullptr;
    CMediaManagerDlg* made = dialog.get();
    Owned().push_back(std::move(dialog));
    return made;
}

const std::vector<CMediaManagerDlg*>& CMediaManagerDlg::GetOpen() { return OpenList(); }

void CMediaManagerDlg::CloseAll()
{
    // Loops over a copy, because OnDestroy erases each dialog from OpenList.
    const std::vector<CMediaManagerDlg*> open = OpenList();
    for (CMediaManagerDlg* dialog : open) dialog->Close(0);
    FreeClosed();
}

// Must not be called from a handler of a dialog that has already closed, since it deletes that
// dialog.
void CMediaManagerDlg::FreeClosed() { Closed().clear(); }

void CMediaManagerDlg::OnCreate()
{
    CWndBase::OnCreate();
    CGrob& root = GetRoot();
    const int32_t row = DlgRes_FindTemplate(kTemplate);
    if (row >= 0) {
        const CPointV design = DlgRes_GetTreeSize(row);
        auto place = [&](CGrob* object, int32_t id, int32_t bottom) {
            root.AnchorChild(object, DlgRes_GetItemRect(row, id), design, CPointV(), 0, 0, 100, bottom, 0);
        };
        place(m_bar.get(), kToolbar1, 0);
        place(m_folderBar.get(), kToolbar2, 0);
        place(m_view.get(), kList, 100);
        root.SetPlacement(root.GetRect());
    }
    OpenList().push_back(this);
    DriveMon_AddListener(this);
    // Restores the placement, bar, history and view settings through Serialize. Cascade has to
    // follow, because the stored placement may be the one another open window has.
    Registry_LoadObject(CStr(kMediaManagerRecord), *this);
    // A window exactly over another one is moved aside.
    Cascade();
    m_folderBar->ShowFolder(m_initial, false);
}

void CMediaManagerDlg::OnDestroy()
{
    // Saved first, while the window still has a placement to store.
    Registry_SaveObject(*this, CStr(kMediaManagerRecord));
    DriveMon_RemoveListener(this);
    std::erase(OpenList(), this);
    m_view->StopPreview();
    CWndBase::OnDestroy();
    auto& owned = Owned();
    for (auto it = owned.begin(); it != owned.end(); ++it) {
        if (it->get() == this) {
            // The dialog is moved, not deleted, because this method is still running on it.
            Closed().push_back(std::move(*it));
            owned.erase(it);
            break;
        }
    }
}

bool CMediaManagerDlg::OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // Only a key that OnKey handled stops here; others go on to the base class.
    if ((message == kWmKeyDown || message == kWmSysKeyDown) &&
        OnKey(uint32_t(wParam), message == kWmSysKeyDown))
        return true;
    return CWndBase::OnMessage(message, wParam, lParam);
}

bool CMediaManagerDlg::OnKey(uint32_t key, bool alt)
{
    if (alt && key == kVkLeft) {
        // Counts as handled even at the top, where GoUp does nothing.
        m_folderBar->GoUp();
        return true;
    }
    if ((alt && key == kVkRight) || (!alt && key == kVkReturn)) {
        // Held while the row is looked up and used, so that the list does not change under the
        // pointer.
        CCritLock lock(m_view->GetViewLock());
        // With no row, several rows or a file selected, the key is passed on as not handled.
        if (m_view->GetSelectedCount() != 1) return false;
        CListItem* row = m_view->GetFirstSelected();
        if (!m_view->IsItemFolder(row)) return false;
        const CFilePathPtr folder = m_view->GetItemPath(row);
        m_folderBar->ShowFolder(folder, false);
        return true;
    }
    if (!alt && key == kVkF5) {
        Refresh();
        return true;
    }
    return false;
}

void CMediaManagerDlg::OnBarTick()
{
    if (m_pending.IsNull()) return;
    const CFilePathPtr folder = m_pending;
    // Cleared before Open, so that one request opens one window.
    m_pending.Release();
    // The new window gets this one's owner as its parent, so it does not depend on this window
    // staying open.
    if (folder.Get()->HasComponents()) Open(folder, GetOwner(), m_player);
}

void CMediaManagerDlg::OnFileActivated(CDirView* view, CListItem* row)
{
    const CFilePathPtr path = view->GetItemPath(row);
    MediaPropDlg_Show(view, path, 1, -1);
}

void CMediaManagerDlg::OnFolderActivated(CDirView* /*view*/, const CFilePathPtr& folder)
{
    m_folderBar->ShowFolder(folder, false);
}

// This is what the "R" button of the player bar ends in: the same folder is read again.
void CMediaManagerDlg::OnGoUp(CDirView* /*view*/) { Refresh(); }

// Called in two steps: command 0 builds the menu, and another value is the command chosen from it.
// Choosing only sets m_pending; OnBarTick opens the window.
void CMediaManagerDlg::OnContextMenu(CDirView* view, CPopupMenu* menu, CListItem* row, int32_t command)
{
    if (command == 0) {
        if (!menu) return;
        m_menuRow.Release();
        if (row && view->IsItemFolder(row)) {
            // Keeps the path and not the row, which may have left the list by the time the command
            // arrives.
            m_menuRow = view->GetItemPath(row);
            menu->AppendItem(kCmdViewInManager, u"View in Media Manager...");
        }
        menu->AppendItem(kCmdDuplicate, u"Open Duplicate View...");
        // Offered once the slide-show editor can be opened from here.
        menu->AppendItem(kCmdSlideShow, u"Create Slide Show");
        menu->EnableItem(kCmdSlideShow, false);
        menu->AppendSeparator();
        return;
    }
    if (command == kCmdViewInManager) m_pending = m_menuRow;
    else if (command == kCmdDuplicate) m_pending = m_folderBar->GetFolder();
}

// Compares the changed path with the folder shown. With "/a/b/c" shown, the removal of
// "/a/b/c/x.wav" takes out one row, while the removal of "/a/b" closes the window.
void CMediaManagerDlg::OnDriveMonEvent(const CDriveMonNotice& notice)
{
    const CStr folder = m_folderBar->GetFolder().GetText();
    const CStr path = notice.item.GetText();
    if (folder.IsEmpty() || path.IsEmpty()) return;
    switch (notice.code) {
    case kDriveMonFileAdded:
        if (MediaManager_IsDirectChild(folder, path)) m_view->AddPath(notice.item, 0);
        return;
    case kDriveMonFileRemoved:
        // Tested before the direct child: the folder shown, or one above it, has gone and nothing
        // is left to list.
        if (MediaManager_IsWithin(path, folder)) Close(0);
        else if (MediaManager_IsDirectChild(folder, path)) m_view->RemovePath(notice.item);
        return;
    case kDriveMonFileModified:
        // Changes to subfolders are ignored; only the rows of files are touched.
        if (MediaManager_IsDirectChild(folder, path) && notice.item.IsFile()) m_view->TouchPath(notice.item);
        return;
    case kDriveMonDriveRemoved:
        if (MediaManager_IsWithin(path, folder)) Close(0);
        return;
    default: return;
    }
}

// Used for the registry record and for each window in SerializeOpen, so both share this layout and
// its order: placement, player bar, folder bar, view.
int CMediaManagerDlg::Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    uint8_t placement[kWndPlacementSize] = {};
    if (archive.IsStoring()) {
        GetPlacement(placement);
        archive.WriteBytes(placement, sizeof placement);
    } else {
        archive.ReadBytes(placement, sizeof placement);
        // A rectangle off today's displays comes back on the primary one.
        RestorePlacement(placement);
    }
    m_bar->Serialize(archive);
    m_folderBar->Serialize(archive);
    m_view->Serialize(archive);
    chunk.End();
    return 1;
}

// Stores the open windows, or opens them again with the given parent and player.
int32_t CMediaManagerDlg::SerializeOpen(CBinArchive& archive, WindowId parent, CBrowserPlayer* player)
{
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        archive.WriteInt(int32_t(OpenList().size()));
        for (CMediaManagerDlg* dialog : OpenList()) {
            // Written ahead of the window's own chunk, because loading must open the window on
            // this folder before there is a dialog to read the rest.
            archive.WriteString(dialog->m_folderBar->GetFolder().GetText());
            CArchiveChunk own(archive);
            dialog->Serialize(archive);
            own.End();
        }
        chunk.End();
        return 1;
    }
    const int32_t count = archive.ReadInt();
    // Each window takes at least a string byte and its chunk's header.
    const int64_t left = chunk.GetStart() + chunk.GetLength() - archive.GetStream()->GetPosition();
    // With 40 bytes left, 4 windows fit at 9 bytes each, while a count of 5 would need 45 and
    // throws before any window is opened.
    if (count < 0 || int64_t(count) * 9 > left) throw CExcptFile(7);
    for (int32_t i = 0; i < count; ++i) {
        CStr folder;
        archive.ReadString(folder);
        CArchiveChunk own(archive);
        // Open has already loaded the registry record in OnCreate, and the window's own settings
        // then replace it. A folder that no longer exists gives null, and the loop goes on with
        // the next window.
        if (CMediaManagerDlg* dialog = Open(CFilePathPtr(folder), parent, player)) dialog->Serialize(archive);
        own.End();
    }
    chunk.End();
    return 1;
}

}  // namespace velmor
