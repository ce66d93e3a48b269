// What the user does with the rows of a directory view: the context menu and its
// commands, keys, the clipboard, dragging rows out, pasting and dropping, deleting,
// renaming and new folders. A folder view acts on the files through the shell; a list
// view only adds, removes and reorders its rows.
#include <algorithm>

#include "analysis/CacheMaint.h"
#include "analysis/MediaFile.h"
#include "browser/BrowserAppHooks.h"
#include "browser/BrowserPlayer.h"
#include "browser/DirView.h"
#include "engine/MediaConverter.h"
#include "engine/playerctrl/PlayerCtrl.h"
#include "engine/renderdlg/RenderDlg.h"
#include "foundation/CommonDialogs.h"
#include "foundation/ProcessLaunch.h"
#include "foundation/ShellFileOps.h"
#include "media/FileTypes.h"
#include "mixdoc/Clipboard.h"
#include "mixdoc/FileOps.h"
#include "platform/dialogs/DialogHost.h"
#include "platform/window/WinDragOffer.h"
#include "platform/window/WinKeys.h"
#include "toolkit/CursorHolder.h"
#include "toolkit/GrobHost.h"
#include "toolkit/GrobRangeSlider.h"
#include "toolkit/PopupMenu.h"
#include "web/YouTube.h"
#include "web/YouTubeDlg.h"

namespace velmor {
namespace {

// The numbers are used for arithmetic as well as for comparing: ViewMenu gets a view mode by
// subtracting kCmdViewDetails, and RunContextCommand gets the kind to select by subtracting
// kCmdSelectAudio. The five view ids and the three select ids must therefore stay consecutive and
// in this order.
enum : int32_t {
    kCmdPaste = 40004,
    kCmdProperties = 40133,
    kCmdPlay = 40164,
    kCmdOpenDefault = 40199,
    kCmdShowInExplorer = 40210,
    kCmdConvert = 40211,
    kCmdConvertAudio = 40212,
    kCmdConvertVideo = 40213,
    kMenuConvert = 40214,
    kCmdViewInBrowser = 40217,
    kCmdUpload = 40225,
    kCmdCopyItem = 40228,
    kCmdCopySelected = 40229,
    kCmdCopyAll = 40230,
    kCmdRemoveItem = 40231,
    kCmdRemoveSelected = 40232,
    kCmdRemoveAll = 40233,
    kCmdSelectAll = 40234,
    kCmdSelectAudio = 40235,
    kCmdSelectVideo = 40236,
    kCmdSelectPictures = 40237,
    kCmdRename = 40238,
    kCmdNewFolder = 40239,
    kCmdViewDetails = 40240,
    kCmdViewExtraLarge = 40244,
    kMenuView = 40249,
    kCmdResetCache = 40250,
};

constexpr uint32_t kKeyC = 'C';
constexpr uint32_t kKeyV = 'V';

// Indexed by view mode, so the order has to match the ids from kCmdViewDetails to
// kCmdViewExtraLarge.
const char16_t* const kViewModeTexts[5] = {u"Details", u"Small Icons", u"Medium Icons", u"Large Icons",
                                          u"Extra Large Icons"};

// Groups of menu items with a separator between two groups that both hold items.
class MenuGroups {
public:
    explicit MenuGroups(CPopupMenu& menu) : m_menu(menu) {}
    // Only notes that a new group begins. Calling it for a group that ends up empty costs nothing,
    // because Open writes the separator when an item really follows.
    void Next() { m_pending = true; }
    void Open()
    {
        // The count check keeps a separator off the top of the menu. Items that were in the menu
        // before the first group count too, so they are set apart from it.
        if (m_pending && m_menu.GetItemCount() > 0) m_menu.AppendSeparator();
        m_pending = false;
    }
    void Item(int32_t command, const char16_t* text)
    {
        Open();
        m_menu.AppendItem(command, text);
    }
    std::unique_ptr<CPopupMenu> Sub(int32_t data, const char16_t* title)
    {
        Open();
        return m_menu.AppendSubMenu(uintptr_t(data), title);
    }

private:
    CPopupMenu& m_menu;
    bool m_pending = false;
};

// Both checks go by the path's text at the time of the call, and a null path counts as not
// existing.
bool ExistsAsFile(const CFilePathPtr& path) { return !path.IsNull() && CFilePathPtr(path.GetText()).IsFile(); }
bool ExistsAsFolder(const CFilePathPtr& path) { return !path.IsNull() && Path_IsDirectory(path.GetText()) != 0; }

// A new name that keeps the file in its folder: no separator, no NUL, not "." or "..".
bool IsPlainName(const CStr& text)
{
    if (text.IsEmpty() || text == u"." || text == u"..") return false;
    for (int i = 0; i < text.GetLength(); ++i)
        if (text.GetAt(i) == u'/' || text.GetAt(i) == 0) return false;
    return true;
}

// Shows the wait cursor for the length of a scope, early returns included. Copying is barred
// because each copy would restore the cursor once more.
struct WaitCursor {
    WaitCursor() { WaitCursor_Begin(holder); }
    ~WaitCursor() { Cursor_Restore(holder); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    CCursorHolder holder;
};

}  // namespace

WindowId CDirView::GetHostWindowId() const
{
    // A view that is not in a window yields id 0, which is then passed on as the owner of menus
    // and boxes.
    CGrobHostWindow* host = GetWindow();
    return host ? host->GetWindowId() : WindowId(0);
}

CFilePathPtr CDirView::GetNewFolderPath()
{
    CCritLock lock(m_lock);
    return m_newFolder;
}

// ---- menus ------------------------------------------------------------------------------

int32_t CDirView::ViewMenu(CPopupMenu* menu, int32_t command)
{
    // Command 0 fills the menu and ticks the current mode; other values are carried out. The
    // result is 1 only for a view mode command, which tells RunContextCommand whether to offer the
    // command to the owner instead.
    if (command == 0) {
        if (!menu) return 0;
        for (int32_t mode = 0; mode < 5; ++mode) {
            menu->AppendItem(kCmdViewDetails + mode, kViewModeTexts[mode]);
            menu->CheckItem(kCmdViewDetails + mode, IsViewMode(mode));
        }
        return 0;
    }
    if (command < kCmdViewDetails || command > kCmdViewExtraLarge) return 0;
    // Details is set as zoom 0, the other modes by their number: 40242 - 40240 = 2, which is
    // Medium Icons.
    if (command == kCmdViewDetails) {
        CCritLock lock(m_lock);
        SetZoom(0, false);
    } else {
        SetViewMode(command - kCmdViewDetails);
    }
    return 1;
}

void CDirView::BuildContextMenu(CPopupMenu& menu, CListItem* row)
{
    CCritLock lock(m_lock);
    CDirViewItem* item = GetRowItem(row);
    // A row without an item is treated like empty space, so below this line a non-null row also
    // means a usable item and path.
    if (!item) row = nullptr;
    const CFilePathPtr path = item ? item->GetPath() : CFilePathPtr();
    const CStr text = path.GetText();
    const bool isFolder = row && ExistsAsFolder(path);
    // Folder and file exclude each other. Both are false when the path has vanished from the disk,
    // and the row then keeps just the commands that need no existing file.
    const bool isFile = row && !isFolder && ExistsAsFile(path);
    const int32_t rows = CGrobListView::GetItemCount();
    const int32_t selected = GetSelectedCount();
    const bool folderView = m_options.folderView != 0;

    // Command 0 asks the owner to add its own items. It runs before the groups, so those items
    // stand at the top, and RunContextCommand later sends their ids back to the owner.
    if (m_owner) m_owner->OnContextMenu(this, &menu, row, 0);
    MenuGroups groups(menu);

    groups.Next();
    if (auto view = groups.Sub(kMenuView, u"View")) ViewMenu(view.get(), 0);

    groups.Next();
    if (row) groups.Item(kCmdCopyItem, isFolder ? u"Copy Folder" : u"Copy File");
    if (selected > 0) groups.Item(kCmdCopySelected, u"Copy Selected Items");
    // The commands for all rows need at least two rows; with a single one the row's own command
    // does the same.
    if (rows > 1) groups.Item(kCmdCopyAll, u"Copy All Items");

    groups.Next();
    // Null stands for the clipboard here, whereas OnDragOver passes the dragged data.
    if (CanPaste(nullptr)) groups.Item(kCmdPaste, u"Paste");

    groups.Next();
    // The wording follows the effect: DeleteRow works on the file itself in a folder view, but
    // takes just the row out of a list.
    if (row) groups.Item(kCmdRemoveItem, folderView ? (isFolder ? u"Remove Folder" : u"Remove File") : u"Remove Item");
    if (selected > 0) groups.Item(kCmdRemoveSelected, u"Remove Selected Items");
    if (rows > 1) groups.Item(kCmdRemoveAll, u"Remove All Items");

    groups.Next();
    if (folderView) {
        if (row) groups.Item(kCmdRename, isFolder ? u"Rename Folder" : u"Rename File");
        groups.Item(kCmdNewFolder, u"New Folder");
    }

    groups.Next();
    if (row) {
        if (m_player && isFile) {
            groups.Item(kCmdPlay, u"Play");
            groups.Item(kCmdOpenDefault, u"Play in default player");
            // Added directly and not through Next, since the two items below always follow for a
            // row.
            menu.AppendSeparator();
        }
        groups.Item(kCmdViewInBrowser, u"View in Browser");
        groups.Item(kCmdShowInExplorer, u"View in Windows Explorer");
    }

    groups.Next();
    CMediaFileType type;
    if (isFile && type.FromPath(text) >= 0 && type.HasVideo()) {
        CStr reason;
        // A file over the limits still gets its item, but greyed out and with the reason in its
        // text.
        if (YouTube_CheckFileLimits(text, reason, true)) {
            groups.Item(kCmdUpload, u"Upload to YouTube...");
        } else {
            const CStr refused = CStr(u"Upload to YouTube...") + reason;
            groups.Item(kCmdUpload, refused.GetString());
            menu.EnableItem(kCmdUpload, false);
        }
    }

    groups.Next();
    if (isFile && Convert_CanConvert(text)) {
        bool both = false;
        // Lookup may find nothing; the file then gets the plain Convert item. A media file it does
        // return is released here once both questions are answered.
        if (CMediaFile* media = CMediaFile::Lookup(text)) {
            both = media->HasAudio() && media->IsVideo();
            media->Release();
        }
        // The choice between audio and video is offered only when the file has both; otherwise one
        // item covers it.
        if (both) {
            if (auto convert = groups.Sub(kMenuConvert, u"Convert")) {
                convert->AppendItem(kCmdConvert, u"Convert to...");
                convert->AppendSeparator();
                convert->AppendItem(kCmdConvertAudio, u"Convert audio only to...");
                convert->AppendItem(kCmdConvertVideo, u"Convert video only to...");
            }
        } else {
            groups.Item(kCmdConvert, u"Convert to...");
        }
    }

    groups.Next();
    if (isFile && (!m_owner || m_owner->CanResetCache(this))) {
        CStr reason;
        if (BrowserApp_GetMediaInUseText(reason, text)) {
            // While the file is in use, the command becomes a submenu whose single disabled line
            // tells what is using it, so the reset cannot be picked.
            if (auto reset = groups.Sub(kCmdResetCache, u"Reset File Cache")) {
                const CStr line = CStr(u"File is currently ") + reason;
                reset->AppendItem(1, line.GetString());
                reset->EnableItem(1, false);
            }
        } else {
            groups.Item(kCmdResetCache, u"Reset File Cache");
        }
    }

    groups.Next();
    if (rows > 1) {
        const int32_t kinds = (m_options.audioOnly ? 1 : 0) + (m_options.audioOrVideo ? 1 : 0) + (m_options.images ? 1 : 0);
        // Selecting by kind makes sense only where the view accepts at least two kinds: audioOnly
        // and images together give 2 and pass, images alone gives 1 and does not. Within the
        // submenu, kinds without a row are left out.
        if (kinds >= 2 && HasItemsOfKind(4)) {
            if (auto select = groups.Sub(kCmdSelectAll, u"Select")) {
                if (HasItemsOfKind(0)) select->AppendItem(kCmdSelectAudio, u"Select Audio Files");
                if (HasItemsOfKind(1)) select->AppendItem(kCmdSelectVideo, u"Select Video Files");
                if (HasItemsOfKind(2)) select->AppendItem(kCmdSelectPictures, u"Select Picture Files");
            }
        }
        groups.Item(kCmdSelectAll, u"Select All");
    }

    groups.Next();
    if (isFile) groups.Item(kCmdProperties, u"Properties");
}

int32_t CDirView::RunContextCommand(CPopupMenu* menu, int32_t command, CListItem* row, const CPointV& point,
                                    bool permanent)
{
    // Zero means that the menu was closed without a choice. It has to stop here, because both
    // ViewMenu and the owner take 0 as the request to fill a menu.
    if (command == 0) return 0;
    // The lock is held by the commands that change rows only: the others open windows
    // and boxes of their own while the worker goes on.
    CFilePathPtr path;
    {
        CCritLock lock(m_lock);
        CDirViewItem* item = GetRowItem(row);
        if (!item) row = nullptr;
        // The path is copied while the lock is held, so the commands below that work by path do
        // not depend on the row staying in the list.
        if (item) path = item->GetPath();
    }
    const CStr text = path.GetText();
    const bool hasPath = !text.IsEmpty();
    switch (command) {
    // The point picks the target row, so pasting over a folder row goes into that folder. The
    // false makes it a copy.
    case kCmdPaste: return PasteOrDrop(nullptr, &point, false);
    case kCmdProperties:
        if (hasPath) MediaPropDlg_Show(this, path, 1, -1);
        return 1;
    case kCmdPlay: {
        CCritLock lock(m_lock);
        if (m_player && row) m_player->PlayItem(this, row);
        return 1;
    }
    case kCmdOpenDefault:
        if (hasPath) ShellOpen(text);
        return 1;
    case kCmdShowInExplorer:
        if (hasPath) ShowInExplorer(text);
        return 1;
    case kCmdConvert:
    case kCmdConvertAudio:
    case kCmdConvertVideo: {
        // The dialog is told 4 for the whole file, 0 for audio only and 1 for video only.
        const int32_t choice = command == kCmdConvert ? 4 : (command == kCmdConvertAudio ? 0 : 1);
        if (hasPath) Convert_ShowDialog(text, choice, GetHostWindowId());
        return 1;
    }
    case kCmdViewInBrowser:
        if (hasPath) BrowserApp_ShowInMediaBrowser(text);
        return 1;
    case kCmdUpload:
        if (hasPath) YouTube_OpenUploadDlg(nullptr, text, 0, uintptr_t(GetHostWindowId()));
        return 1;
    case kCmdCopyItem:
        if (hasPath) CopyItemToClipboard(path);
        return 1;
    case kCmdCopySelected: CopyToClipboard(true); return 1;
    case kCmdCopyAll: CopyToClipboard(false); return 1;
    case kCmdRemoveItem:
        // The permanent flag is the Shift state at the right click, not at the moment the command
        // is chosen.
        if (row) DeleteRow(row, permanent);
        return 1;
    case kCmdRemoveSelected: DeleteSelected(permanent); return 1;
    case kCmdRemoveAll: DeleteAll(permanent); return 1;
    case kCmdSelectAll: SelectKind(4); return 1;
    case kCmdSelectAudio:
    case kCmdSelectVideo:
    // Audio, video and pictures give 0, 1 and 2, the same numbers BuildContextMenu passes to
    // HasItemsOfKind; 4 above selects without regard to kind.
    case kCmdSelectPictures: SelectKind(command - kCmdSelectAudio); return 1;
    case kCmdRename: {
        CCritLock lock(m_lock);
        // Only opens the edit field. The new name comes back later through OnLabelEdited.
        if (row) BeginLabelEdit(row);
        return 1;
    }
    case kCmdNewFolder: NewFolder(); return 1;
    case kCmdResetCache:
        if (hasPath) {
            MediaCache_DeleteFiles(text);
            TouchPath(path);
        }
        return 1;
    default: break;
    }
    // The view modes are tried before the owner, so an id in their range does not reach it.
    // Whatever is left goes to the owner and counts as handled.
    if (ViewMenu(menu, command)) return 1;
    if (!m_owner) return 0;
    m_owner->OnContextMenu(this, menu, row, command);
    return 1;
}

void CDirView::OnContextMenu(CGrobListView* /*list*/, CGrobMouseEvent& event)
{
    // Just records the click; RunDeferredCommands opens the menu later without holding the lock. A
    // further click before that replaces this one.
    CCritLock lock(m_lock);
    CDirViewItem* item = GetRowItem(ItemFromPoint(event.clientPoint));
    m_pendingMenu.armed = 1;
    // The path is kept instead of the row pointer, because the row may be removed before the menu
    // opens. A null path means a click on empty space.
    m_pendingMenu.path = item ? item->GetPath() : CFilePathPtr();
    m_pendingMenu.client = event.clientPoint;
    m_pendingMenu.screen = event.screenPoint;
    m_pendingMenu.permanent = event.shift ? 1 : 0;
}

void CDirView::RunDeferredCommands()
{
    PendingMenu pending;
    CStrArray drag;
    {
        CCritLock lock(m_lock);
        // Taken and cleared under one lock, so each request runs once and one that arrives during
        // the drag or the menu is kept for the next call.
        pending = m_pendingMenu;
        m_pendingMenu = PendingMenu();
        for (const CStr& path : m_dragPaths) drag.Add(path);
        m_dragPaths.RemoveAll();
    }
    // The true marks a drag; the copy commands pass false to the same function. It runs with the
    // lock released, and before a pending menu is opened.
    if (drag.GetCount() > 0) Clipboard_CopyFiles(m_uniqueId, drag, true);
    if (!pending.armed) return;
    CPopupMenu menu;
    {
        CCritLock lock(m_lock);
        // If the row has gone since the click, FindRow gives null and the menu is built as for
        // empty space.
        BuildContextMenu(menu, pending.path.IsNull() ? nullptr : FindRow(pending.path));
    }
    // Rows may come and go while the menu is open: the row is looked up again.
    const int32_t command = menu.Track(pending.screen, GetHostWindowId());
    CListItem* row = pending.path.IsNull() ? nullptr : FindRow(pending.path);
    // When the clicked row has vanished, the choice is dropped, except for Paste and New Folder,
    // which can do without the row.
    if (!pending.path.IsNull() && !row && command != kCmdPaste && command != kCmdNewFolder) return;
    RunContextCommand(&menu, command, row, pending.client, pending.permanent != 0);
}

void CDirViewBar::ShowViewMenu(const CPointV& screenPoint)
{
    if (!m_view) return;
    CPopupMenu menu;
    // The same method first fills the menu and then carries out the choice, so the bar and the
    // context menu offer the same modes.
    m_view->ViewMenu(&menu, 0);
    CGrobHostWindow* host = GetWindow();
    const int32_t command = menu.Track(screenPoint, host ? host->GetWindowId() : WindowId(0));
    m_view->ViewMenu(&menu, command);
    // Choosing a mode can change the zoom, so the slider is brought in line. Clamping puts a zoom
    // outside the slider's range, such as one below its minimum, at the nearest end.
    m_slider->SetValue(std::clamp(float(m_view->GetZoom()), m_slider->GetMinimum(), m_slider->GetMaximum()));
}

// ---- keys -------------------------------------------------------------------------------

bool CDirView::OnKeyDown(CGrobKeyEvent& event)
{
    CCritLock lock(m_lock);
    bool used = false;
    const uint32_t key = uint32_t(event.key);
    if (key == kVkReturn) {
        // Without a player or a selection, Return stays unused and goes on to the list.
        if (m_player && GetFirstSelected()) {
            m_player->PlayItem(this, GetFirstSelected());
            used = true;
        }
    } else if (key == kVkInsert) {
        // Ctrl+Insert copies and Shift+Insert pastes; with both held, copying wins.
        if (event.control) used = CopyToClipboard(true) != 0;
        else if (event.shift) used = PasteOrDrop(nullptr, nullptr, false) != 0;
    } else if (key == kVkDelete) {
        StopPreview();
        // Shift makes the deletion permanent. The key counts as used even when nothing is
        // selected, so neither the list nor the player sees it.
        DeleteSelected(event.shift != 0);
        used = true;
    } else if (key == kKeyC && event.control && !event.alt) {
        // Alt is excluded above because Windows reports AltGr as Ctrl+Alt. With nothing selected
        // the copy returns 0 and the key is passed on.
        used = CopyToClipboard(true) != 0;
    } else if (key == kKeyV && event.control && !event.alt) {
        // Without a point there is no target row: a folder view pastes into its own folder, and a
        // list hands the paths over without a position.
        used = PasteOrDrop(nullptr, nullptr, false) != 0;
    }
    // Keys go first to the commands above, then to the list, and last to the player, which thus
    // gets only what the other two left unused.
    if (!used) used = CGrobListView::OnKeyDown(event);
    if (!used && m_player) {
        PlayerKey playerKey;
        playerKey.key = key;
        playerKey.modifiers = (event.shift ? kPlayerKeyShift : 0) | (event.control ? kPlayerKeyControl : 0) |
                              (event.alt ? kPlayerKeyAlt : 0);
        used = m_player->OnKey(playerKey) != 0;
    }
    return used;
}

// ---- clipboard, drag and drop -----------------------------------------------------------

bool CDirView::CanPaste(const ClipOffer* data)
{
    // The view's options decide which kinds of files it takes, so the Paste item and the drag
    // feedback follow the same rule.
    return Clipboard_CanPasteToBrowser(m_options.audioOnly != 0, m_options.audioOrVideo != 0, m_options.images != 0,
                                       m_options.folders != 0, data);
}

int32_t CDirView::CopyToClipboard(bool selectedOnly)
{
    CStrArray paths;
    if (selectedOnly) GetSelectedPaths(paths, true);
    else GetAllPaths(paths);
    if (paths.GetCount() == 0) return 0;
    // The view's id travels with the paths. PasteOrDrop compares it with its own to tell rows of
    // this view from files that come from elsewhere.
    return Clipboard_CopyFiles(m_uniqueId, paths, false) ? 1 : 0;
}

int32_t CDirView::CopyItemToClipboard(const CFilePathPtr& path)
{
    // Works on the given path and not on the selection, as the row under the menu need not be
    // selected.
    if (path.GetText().IsEmpty()) return 0;
    CStrArray paths;
    paths.Add(path.GetText());
    return Clipboard_CopyFiles(m_uniqueId, paths, false) ? 1 : 0;
}

int32_t CDirView::OnBeginDrag(const CPointV& pressPoint, const CPointV& /*point*/)
{
    CCritLock lock(m_lock);
    StopPreview();
    CStrArray paths;
    GetSelectedPaths(paths, true);
    CListItem* pressed = ItemFromPoint(pressPoint);
    // A drag may start on a row that is not selected, and that row is then added: two selected
    // rows and a third one pressed give three paths. The check keeps a selected row from going in
    // twice.
    if (CDirViewItem* item = GetRowItem(pressed); item && !pressed->selected) paths.Add(item->GetPath().GetText());
    // The drag itself is started by RunDeferredCommands, after this method has let go of the lock.
    m_dragPaths.RemoveAll();
    for (const CStr& path : paths) m_dragPaths.Add(path);
    // Always ours: a directory view never starts the list's own rubber band.
    return 1;
}

CGrob* CDirView::OnDragOver(CGrobDragEvent& event)
{
    CCritLock lock(m_lock);
    SetHotItem(event.clientPoint);
    // Without data, or with data the view cannot take, the result is null and the event is passed
    // on.
    if (!event.data) {
        event.passOn = 1;
        return nullptr;
    }
    WinDragOffer offer(event.data);
    if (!CanPaste(&offer)) {
        event.passOn = 1;
        return nullptr;
    }
    const bool move = !event.control;
    // Hovering and dropping both come through here, and files or rows are touched only on the
    // drop. The flag set below plays no part in what PasteOrDrop does.
    if (event.drop) PasteOrDrop(&offer, &event.clientPoint, move);
    // The dispatcher reads the flag as the effect: move in a folder view unless Ctrl.
    event.passOn = m_options.folderView && move ? 1 : 0;
    return this;
}

int32_t CDirView::PasteOrDrop(const ClipOffer* data, const CPointV* point, bool move)
{
    StopPreview();
    WaitCursor wait;
    // Read before the lock: a damaged payload's box waits for the user.
    CUniqueId source;
    CStrArray paths;
    Clipboard_GetData(source, nullptr, data, paths, false);
    // Returning 0 lets OnKeyDown pass the key on when there was nothing to paste.
    if (paths.GetCount() == 0) return 0;
    CCritLock lock(m_lock);
    CListItem* target = point ? ItemFromPoint(*point) : nullptr;
    CDirViewItem* targetItem = GetRowItem(target);
    // From here on, a non-null target has an item. Without one, the files go to the view's own
    // folder or are added with no position.
    if (!targetItem) target = nullptr;
    const CFilePathPtr targetPath = targetItem ? targetItem->GetPath() : CFilePathPtr();
    const bool targetFolder = targetItem && targetItem->IsFolder();
    const bool folderView = m_options.folderView != 0;
    const WindowId owner = GetHostWindowId();
    // A drop on a folder row goes into that folder, any other drop into the folder the view shows.
    // It can be empty, which the copy and move calls for the view's own folder check first.
    const CStr destination = targetFolder ? targetPath.GetText() : m_folder.GetText();
    // Only the dropped paths' rows go in at the target: what the worker adds before or
    // after them goes to the end.
    auto addToList = [&] {
        const bool placed = target != nullptr;
        if (placed) m_worker->PlaceAt(GetItemIndex(target));
        m_worker->AddPathTexts(paths);
        if (placed) m_worker->PlaceAt(-1);
    };

    if (source == m_uniqueId) {
        if (targetFolder) {
            // Dropping a folder on itself does nothing. One match is enough to stop the whole
            // drop: folders A and B dropped on A leave B where it is as well.
            for (const CStr& path : paths)
                if (CFilePathPtr(path) == targetPath) return 1;
        }
        if (folderView && !move) {
            if (!destination.IsEmpty()) CFileOps::Start(CFileOps::kCopy, owner, paths, destination);
        } else if (folderView && targetFolder) {
            // Within the same view, files are moved only when the target is a folder row. A move
            // to any other place changes just the order of the rows, in the branch below.
            CFileOps::Start(CFileOps::kMove, owner, paths, destination);
        } else if (move) {
            CGrowArray<CListItem*> rows;
            // The rows are collected from the selection, not from the paths, and sorted by display
            // order so that they are handed over from top to bottom.
            for (int32_t i = 0; i < GetSelectedCount(); ++i) rows.Add(GetSelected(i));
            SortByDisplayOrder(rows);
            MoveItems(rows, &target);
            InvalidateAll();
            // The owner is told only about a change of order made here, not about rows that were
            // added.
            if (m_owner) m_owner->OnOrderChanged(this);
        } else {
            addToList();
        }
        return 1;
    }
    if (folderView) {
        // With no folder to go to, nothing is started, yet the call still returns 1 as handled.
        if (!destination.IsEmpty())
            CFileOps::Start(move ? CFileOps::kMove : CFileOps::kCopy, owner, paths, destination);
    } else {
        // A list takes up the paths alone; the files stay where they are even if a move was asked
        // for.
        addToList();
    }
    return 1;
}

// ---- delete, rename, new folder ---------------------------------------------------------

void CDirView::DeleteRow(CListItem* row, bool permanent)
{
    CCritLock lock(m_lock);
    CDirViewItem* item = GetRowItem(row);
    if (!item) return;
    StopPreview();
    // A folder view starts a file operation and leaves the row in place here. A list drops the row
    // at once and ignores the permanent flag.
    if (m_options.folderView) {
        CStrArray paths;
        paths.Add(item->GetPath().GetText());
        CFileOps::Start(GetHostWindowId(), paths, !permanent);
    } else {
        RemoveRow(row);
    }
}

void CDirView::DeleteSelected(bool permanent) { DeleteRows(true, permanent); }

void CDirView::DeleteAll(bool permanent) { DeleteRows(false, permanent); }

void CDirView::DeleteRows(bool selectedOnly, bool permanent)
{
    CCritLock lock(m_lock);
    WaitCursor wait;
    StopPreview();
    if (m_options.folderView) {
        CStrArray paths;
        if (selectedOnly) GetSelectedPaths(paths, true);
        else GetAllPaths(paths);
        // Starting an operation is skipped when there are no paths. The flag is negated because
        // the call expects the opposite of permanent.
        if (paths.GetCount() > 0) CFileOps::Start(GetHostWindowId(), paths, !permanent);
        return;
    }
    if (!selectedOnly) {
        RemoveAllItems();
        return;
    }
    // The selected rows are copied out first, since removing rows can change the selection while
    // it is being walked by index.
    CGrowArray<CListItem*> rows;
    for (int32_t i = 0; i < GetSelectedCount(); ++i) rows.Add(GetSelected(i));
    for (CListItem* row : rows) RemoveRow(row);
    // The worker is woken once after all removals, not for each row.
    m_worker->Wake();
}

int32_t CDirView::RenameRow(CListItem* row, const CStr& text)
{
    CStr from, name;
    {
        CCritLock lock(m_lock);
        CDirViewItem* item = GetRowItem(row);
        if (!item) return 0;
        // Path and name are copied here so that the boxes further down can be shown without the
        // lock.
        from = item->GetPath().GetText();
        name = item->GetPath().GetFileName();
    }
    const WindowId owner = GetHostWindowId();
    // The text replaces the last name only: a separator or a dot name would move the
    // file out of its folder.
    if (!IsPlainName(text)) {
        AppMessageBox(owner, CStr(u"A name cannot contain \"/\" and cannot be \".\" or \"..\"."), kMbIconWarning);
        return 0;
    }
    // Everything up to and including the last slash is kept: for "/a/b.wav" the slash is at 2,
    // Left(3) is "/a/", and the text "c.wav" gives "/a/c.wav".
    const int slash = from.ReverseFind(u'/');
    const CStr to = slash >= 0 ? from.Left(slash + 1) + text : from + text;
    // An unchanged name counts as success and leaves the disk alone; otherwise the file's own name
    // could be taken for one that already exists.
    if (to == from) return 1;
    int32_t renamed;
    {
        CCritLock lock(m_lock);
        // The lock is held across the rename and the wake-up, and released before a box reports a
        // failure.
        renamed = ShellRenameFiles(from, to);
        if (renamed) m_worker->Wake();
    }
    if (!renamed) {
        CStr message;
        message.Format(u"\"%s\" could not be renamed to \"%s\": a file of that name exists or the file cannot be "
                       u"changed.",
                       name.GetString(), text.GetString());
        AppMessageBox(owner, message, kMbIconWarning);
    }
    return renamed;
}

// The result can be dropped, as RenameRow tells the user about a failure itself.
void CDirView::OnLabelEdited(CGrobListView* /*list*/, CListItem* item, const CStr& text) { RenameRow(item, text); }

int32_t CDirView::NewFolder()
{
    CCritLock lock(m_lock);
    const CStr folder = m_folder.GetText();
    if (folder.IsEmpty()) return 0;
    CStr wanted = folder;
    // Adds the slash only where it is missing, so "/x" and "/x/" both lead to "/x/New Folder".
    if (wanted.GetAt(wanted.GetLength() - 1) != u'/') wanted += u'/';
    wanted += u"New Folder";
    CStr created;
    // The name really used comes back in created and can differ from the wanted one, so the code
    // below works with created.
    if (!CreateUniqueFolder(wanted, created)) {
        // Cleared so that GetNewFolderPath does not hand out the folder of an earlier call. The
        // lock is then left, because the box waits for the user.
        m_newFolder.Release();
        lock.Leave();
        AppMessageBox(GetHostWindowId(), CStr(u"A new folder could not be created in \"") + folder + u"\".",
                      kMbIconWarning);
        return 0;
    }
    m_newFolder = CFilePathPtr(created);
    // The folder is remembered before it goes to the worker, so GetNewFolderPath can already name
    // it when its row appears.
    m_worker->AddPath(m_newFolder, 0);
    return 1;
}

}  // namespace velmor
