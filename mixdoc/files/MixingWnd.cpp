/*
 * Runs the pane that holds the open documents as tabs, mixes and web pages alike. The tab strip
 * keeps a plain pointer and a kind for each page while m_pages owns the pages, so a page is
 * detached from its tab before it is freed. A tab's title is its document path, or a "Mix n" name
 * until it is saved, and serves to recognise open files; the caption is what the user sees. Keys,
 * commands and tab notifications meet in the open, save and close methods. The tick reopens the
 * tabs of a saved session one by one, refreshes captions and opens alert pages.
 */
#include "mixdoc/files/MixingWnd.h"

#include <algorithm>
#include <ctime>
#include <new>

#include "engine/Timeline.h"
#include "foundation/AppVersion.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/CommonDialogs.h"
#include "foundation/Exceptions.h"
#include "foundation/FileStream.h"
#include "foundation/FileSys.h"
#include "foundation/Log.h"
#include "foundation/PathText.h"
#include "foundation/ShellFileOps.h"
#include "mixdoc/Clipboard.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/files/MixDocFiles.h"
#include "mixdoc/files/RecentLocations.h"
#include "platform/window/WinDragOffer.h"
#include "platform/window/WinKeys.h"
#include "shell/appopts/AppOpts.h"
#include "shell/skin/SkinGraphics.h"
#include "shell/skin/SkinTables.h"
#include "timeline/TimelineWnd.h"
#include "toolkit/CursorHolder.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobHost.h"
#include "toolkit/draw/DrawHelpers.h"
#include "web/alerts/WebAlerts.h"
#include "web/alerts/WebBrowserWidget.h"
#include "web/update/AppUpdate.h"

namespace velmor {
namespace {

constexpr int32_t kIconMix = 106;
constexpr int32_t kHoverMix = 87;
constexpr int32_t kIconWeb = 19;
constexpr int32_t kHoverWeb = 216;
constexpr int32_t kImageMaximise = 6;
constexpr int32_t kImageRecent = 154;
constexpr int32_t kPromptWindow = 84;
constexpr int32_t kPromptMaximise = 4;
constexpr int32_t kPromptRecent = 107;
const CPointV kButtonSize(16, 16);

// Gives the tab strip's hook its parameterless form; a drag is tested with its own offer instead,
// in OnDragOver.
bool CanPasteToMix() { return Clipboard_CanPasteToMix(nullptr); }

// Holds the wait cursor for a scope.
class CWaitCursor {
public:
    CWaitCursor() { WaitCursor_Begin(m_holder); }
    // A copy would restore the cursor a second time from the same holder, so copying is ruled out.
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
    ~CWaitCursor() { Cursor_Restore(m_holder); }

private:
    CCursorHolder m_holder;
};

// The extension comes without its dot, as in the document type table. Letter case does not count
// here, so "SET.VMQ" is a mix, although whole paths are compared exactly.
bool IsExtension(const CStr& path, const char16_t* extension)
{
    return Path_GetExtension(path).CompareNoCase(extension) == 0;
}

// Alert addresses come from the network: only web pages may open in a tab.
bool IsWebAddress(const CStr& url)
{
    CStr lower = url;
    lower.Trim();
    return lower.GetLength() > 7 && (CStr(lower.Left(7)).CompareNoCase(u"http://") == 0 ||
                                     CStr(lower.Left(8)).CompareNoCase(u"https://") == 0);
}

// Takes off the changed mark that TickSecond appends: "Set.vmq*" becomes "Set.vmq". One star goes
// at most, and an empty caption comes back as it is.
CStr WithoutStar(const CStr& caption)
{
    const int32_t length = caption.GetLength();
    return length > 0 && caption.GetString()[length - 1] == u'*' ? CStr(caption.Left(length - 1)) : caption;
}

}  // namespace

CMixingWnd::CMixingWnd(CGrob* parent) : CGrob(parent, true), m_tabs(this, false, true, 0)
{
    MixDoc_GetType(0);  // builds the document type table
    Tabs_SetCanPasteHook(&CanPasteToMix);
    m_tabs.EnableContextMenu();
    m_tabs.EnableTabDrag();
    // A double-click in the tab row reaches this window.
    m_tabs.SetPassUnhandledMouse();
    m_tabs.SetPromptId(kPromptWindow);
    SetPromptId(kPromptWindow);
    // The three title row buttons are children of this window; clicks on the recent and maximise
    // buttons are handled in OnButtonClick.
    m_iconButton = std::make_unique<CGrobButton>(this, this);
    m_iconButton->SetIcon(kButtonSize, kIconMix);
    m_iconButton->SetFlat(true);
    m_maxButton = std::make_unique<CGrobButton>(this, this);
    m_maxButton->SetIcon(kButtonSize, kImageMaximise);
    m_maxButton->SetImageLook();
    m_maxButton->SetPromptId(kPromptMaximise);
    m_recentButton = std::make_unique<CGrobButton>(this, this);
    m_recentButton->SetIcon(kButtonSize, kImageRecent);
    m_recentButton->SetImageLook();
    m_recentButton->SetPromptId(kPromptRecent);
    m_alerts = std::make_unique<CWebAlerts>();
}

CMixingWnd::~CMixingWnd()
{
    // Documents close without prompts here, so whoever wants the user asked must call
    // CloseAll(true) first. The pages have m_tabs as their parent and are therefore freed while
    // the strip still exists.
    m_alerts.reset();
    CloseAll(false);
    m_pending.clear();
    m_recent.Destroy();
}

WindowId CMixingWnd::HostWindow() const
{
    // Zero while the pane sits in no host window; the dialogs opened from here take the result as
    // their owner.
    CGrobHostWindow* window = GetWindow();
    return window ? window->GetWindowId() : WindowId(0);
}

CTimelineWnd* CMixingWnd::GetMixWindow(int32_t tab) const
{
    // The kind makes the cast valid, because NewMix is the one place that stores a page under
    // kMixDocTypeMix. Callers rely on the null to pass over web pages.
    return Kind(tab) == kMixDocTypeMix ? static_cast<CTimelineWnd*>(m_tabs.GetTabData(tab)) : nullptr;
}

// ---- documents ----

int32_t CMixingWnd::NewMix(bool resetUndo)
{
    // The page is made before the tab, so running out of memory leaves the strip as it was and
    // gives -1.
    std::unique_ptr<CTimelineWnd> page;
    try {
        page = std::make_unique<CTimelineWnd>(&m_tabs);
    } catch (const std::bad_alloc&) {
        if (Log_IsOn()) Log_Write(1, "CMixingWnd::NewMix", __LINE__, u"No memory for a new mix");
        return -1;
    }
    const int32_t index = m_tabs.AddTab();
    m_tabs.SetTabPage(index, page.get(), kMixDocTypeMix);
    // The counter does not go back when tabs close, and opened files use up numbers too: after
    // "Mix 1" and one opened file, the next new mix is "Mix 3".
    ++m_newMixCount;
    CStr name;
    name.Format(u"Mix %d", m_newMixCount);
    m_tabs.SetTabCaption(index, name);
    // The name stands in for a path until the first save; OpenMixFile and IsOpenElsewhere search
    // these titles.
    m_tabs.SetTabTitle(index, name);
    m_tabs.SetTabIcons(kIconMix, kHoverMix, index);
    page->SetDocName(name);
    // Callers that fill the mix afterwards pass false and reset the history themselves, so that
    // its first step is the filled document and not the empty one.
    if (resetUndo) page->ResetUndo();
    // Ownership passes to m_pages; the strip's pointer stays good because the page itself does not
    // move.
    m_pages.push_back(std::move(page));
    m_tabs.ShowSelectedPage();
    return index;
}

int32_t CMixingWnd::OpenWebPage(const CStr& address)
{
    // A page that is already open is brought forward instead of opened twice; addresses differing
    // only in letter case count as the same.
    for (int32_t i = 0; i < m_tabs.GetCount(); ++i) {
        if (Kind(i) == kMixDocTypeWeb && m_tabs.GetTabName(i).CompareNoCase(address) == 0) {
            m_tabs.Select(i, false);
            m_tabs.ShowSelectedPage();
            return i;
        }
    }
    auto page = std::make_unique<CWebBrowserWidget>(&m_tabs, address);
    const int32_t index = m_tabs.AddTab();
    m_tabs.SetTabPage(index, page.get(), kMixDocTypeWeb);
    m_tabs.SetTabCaption(index, u"Web Site");
    m_tabs.SetTabTitle(index, u"Web Site");
    // The address is kept as the tab's name because TickSecond overwrites caption and title with
    // the page's own title, and the search above needs something that stays.
    m_tabs.SetTabName(index, address);
    m_tabs.SetTabIcons(kIconWeb, kHoverWeb, index);
    m_pages.push_back(std::move(page));
    m_tabs.ShowSelectedPage();
    return index;
}

bool CMixingWnd::OpenMixFile(const CStr& path, int32_t kind)
{
    // Paths name files exactly: another letter case is another file.
    for (int32_t i = 0; i < m_tabs.GetCount(); ++i) {
        // An open document is selected and reported as success; it is not read again, so unsaved
        // changes in its tab remain.
        if (m_tabs.GetTabTitle(i) == path) {
            m_tabs.Select(i, false);
            m_tabs.ShowSelectedPage();
            return true;
        }
    }
    // Kind 0 leaves the decision to the extension, while kMixDocTypeMix is taken as given,
    // whatever the file is called. Other kinds return false without a message.
    if (kind == 0) kind = IsExtension(path, MixDoc_GetType(kMixDocTypeMix).extension.GetString()) ? kMixDocTypeMix : -1;
    if (kind != kMixDocTypeMix) return false;
    // Reading needs a window, so the tab comes first and is closed again if the read fails. The
    // null test below also covers NewMix giving -1.
    const int32_t index = NewMix(false);
    CTimelineWnd* window = GetMixWindow(index);
    if (!window) return false;
    if (!ReadMixFile(*window, path)) {
        CloseTab(index);
        return false;
    }
    const CStr name = Path_GetFileName(path);
    // The path becomes the title only after a successful read, so a refused file is not later
    // mistaken for an open one.
    m_tabs.SetTabTitle(index, path);
    m_tabs.SetTabCaption(index, name);
    window->SetDocName(name);
    // A mix that lost effects or items on loading shows as changed.
    if (window->HasMissingReferences())
        window->MarkModified();
    else
        window->MarkSaved();
    // Comes after loading, so that undo cannot step back to the empty mix the tab started with.
    window->ResetUndo();
    return true;
}

bool CMixingWnd::ReadMixFile(CTimelineWnd& window, const CStr& path)
{
    CWaitCursor wait;
    const MixDocRead result = MixDoc_Read(window, path);
    // A cancelled load goes on the recent list, from where ShowRecentMenu can start it again.
    // Failed and declined files are not added.
    if (result == MixDocRead::Cancelled) RecentLocations_Add(path, m_recent);
    return result == MixDocRead::Ok;
}

// The row is also the kind handed on: row 0 judges the chosen file by its extension, row 1 takes
// it as a mix.
bool CMixingWnd::ShowOpenMixDialog(int32_t row)
{
    const MixDocType& type = MixDoc_GetType(row);
    CStr path;
    if (!ShowOpenFileDialog(type.openTitle, type.filter, HostWindow(), path)) return false;
    return OpenMixFile(path, row);
}

bool CMixingWnd::OpenFile(const CStr& path)
{
    if (IsExtension(path, MixDoc_GetType(kMixDocTypeMix).extension.GetString())) return OpenMixFile(path, 0);
    // The media go to the folder last chosen; when there is none yet, OpenArchive asks for one.
    if (IsExtension(path, MixDoc_GetType(kMixDocTypeArchive).extension.GetString()))
        return OpenArchive(path, BrowseForFolder_GetLast());
    return false;
}

bool CMixingWnd::OpenRequested(const CStr& path)
{
    // Both facts are gathered first because the message depends on them: a missing file is
    // reported as missing even when its extension would not fit, and a folder named "Set.vmq" does
    // not pass as a document.
    const bool exists = File_ExistsMinSize(path, 0);
    const bool document = !Path_IsDirectory(path) &&
                          (IsExtension(path, MixDoc_GetType(kMixDocTypeMix).extension.GetString()) ||
                           IsExtension(path, MixDoc_GetType(kMixDocTypeArchive).extension.GetString()));
    if (document && exists) return OpenFile(path);
    CStr text;
    if (!exists) {
        text.Format(u"Cannot open %s\r\n\r\nThe file does not exist: it may have been moved, renamed or deleted.",
                    path.GetString());
    } else {
        text.Format(u"Cannot open %s\r\n\r\nOnly mixes (.%s) and mix archives (.%s) open when they are named on the "
                    u"command line or handed to VelmorPC by another start. To edit a media file, copy it and choose "
                    u"Paste in a Snipdeck tab; to add it to a mix, drop it on the mix or paste it there.",
                    path.GetString(), MixDoc_GetType(kMixDocTypeMix).extension.GetString(),
                    MixDoc_GetType(kMixDocTypeArchive).extension.GetString());
    }
    AppMessageBox(HostWindow(), text, kMbOk | kMbIconWarning);
    return false;
}

bool CMixingWnd::IsOpenElsewhere(const CStr& path, int32_t except) const
{
    // The tab being saved is left out, since saving a mix over its own file is allowed.
    for (int32_t i = 0; i < m_tabs.GetCount(); ++i)
        if (i != except && m_tabs.GetTabTitle(i) == path) return true;
    return false;
}

// True means the caller may go on: the mix was written, had no changes to ask about, or the user
// answered No. False means Cancel, a failed write or nothing that can be written. With save false
// an unchanged document passes at once, which is how the closing methods use it.
bool CMixingWnd::SaveDocument(int32_t tab, bool save, bool ask, bool forceDialog)
{
    if (tab < 0 || tab >= m_tabs.GetCount()) return false;
    const int32_t kind = Kind(tab);
    CTimelineWnd* mix = GetMixWindow(tab);
    const bool changed = mix && mix->IsModified();
    if (!save && !changed) return true;
    CStr title = m_tabs.GetTabTitle(tab);
    if (ask) {
        CStr text;
        text.Format(u"Do you wish to save changes to %s?", Path_GetFileName(title).GetString());
        const int answer = AppMessageBox(0, text, kMbYesNoCancel | kMbIconQuestion);
        // An answer of 0 counts as Cancel, so a question without a real answer does not lead to a
        // tab being closed.
        if (answer == kIdCancel || answer == 0) return false;
        if (answer == kIdNo) return true;
    }
    // Only a mix has a file to write; a web page is never written as one.
    if (!mix) return false;
    const MixDocType& type = MixDoc_GetType(kind);
    CStr path = title;
    // A title under which a file can be created is written without a dialog, unless Save As forces
    // one.
    if (!File_CanCreate(path) || forceDialog) {
        // The dialog starts from the bare file name with the type's extension: "/sets/Set.vmq"
        // proposes "Set.vmq", and "Mix 3" proposes "Mix 3.vmq".
        path = Path_GetFileName(title);
        Path_RemoveExtension(path);
        path += u".";
        path += type.extension;
        int filterIndex = 1;
        if (!ShowSaveFileDialog(type.saveTitle, type.filter, HostWindow(), path, filterIndex)) return false;
        // The extension is imposed again on whatever the user typed: "Set.txt" is saved as
        // "Set.vmq". This has to happen before the next test, which compares the final path.
        Path_RemoveExtension(path);
        path += u".";
        path += type.extension;
        // Two tabs with the same title would write over each other's file, and a search by title
        // would find just the first.
        if (IsOpenElsewhere(path, tab)) {
            CStr text;
            text.Format(u"File %s is already open", Path_GetFileName(path).GetString());
            AppMessageBox(0, text, kMbOk | kMbIconWarning);
            return false;
        }
    }
    // Title, caption and saved mark change only after the file is written, so a failed save leaves
    // the tab with its old path and its changes still marked.
    if (!MixDoc_Write(*mix, path, kind)) return false;
    const CStr name = Path_GetFileName(path);
    m_tabs.SetTabTitle(tab, path);
    m_tabs.SetTabCaption(tab, name);
    mix->SetDocName(name);
    mix->MarkSaved();
    return true;
}

bool CMixingWnd::SaveActive() { return SaveDocument(Active(), true, false, false); }

bool CMixingWnd::SaveActiveAs()
{
    const int32_t tab = Active();
    // Copied beforehand because a successful save replaces the title. It is the document left
    // behind that goes on the recent list, not the new file.
    const CStr previous = m_tabs.GetTabTitle(tab);
    if (!SaveDocument(tab, true, false, true)) return false;
    RecentLocations_Add(previous, m_recent);
    return true;
}

// Asks nothing, so callers prompt first. The order matters: the page is detached, the tab removed
// and the next page shown before the old page is freed, so the strip does not hold a pointer to a
// dead page.
void CMixingWnd::CloseTab(int32_t tab)
{
    CGrob* page = m_tabs.GetTabData(tab);
    m_tabs.SetTabPage(tab, nullptr, 0);
    m_tabs.RemoveTab(tab);
    m_tabs.ShowSelectedPage();
    std::erase_if(m_pages, [page](const std::unique_ptr<CGrob>& owned) { return owned.get() == page; });
}

bool CMixingWnd::AskAll(int32_t except)
{
    // The titles reach the recent list only when every prompt was answered: a Cancel
    // leaves the list as it was.
    std::vector<CStr> titles;
    // Documents saved before a later Cancel stay saved, but no tab is closed here. An except of -1
    // matches no tab.
    for (int32_t i = 0; i < m_tabs.GetCount(); ++i) {
        if (i == except) continue;
        if (!SaveDocument(i, false, true, false)) return false;
        titles.push_back(m_tabs.GetTabTitle(i));
    }
    for (const CStr& title : titles) RecentLocations_Add(title, m_recent);
    return true;
}

int32_t CMixingWnd::CloseAll(bool ask)
{
    if (ask) {
        if (!AskAll(-1)) return 1;
        // From the last tab to the first, so that a removal does not shift the indices still to
        // come.
        for (int32_t i = m_tabs.GetCount() - 1; i >= 0; --i) CloseTab(i);
        return 1;
    }
    // Without prompts the pages are detached first, then the tabs go, and the pages are freed
    // last, in the same order as in CloseTab.
    for (int32_t i = 0; i < m_tabs.GetCount(); ++i) m_tabs.SetTabPage(i, nullptr, 0);
    m_tabs.RemoveAll();
    m_pages.clear();
    return 1;
}

// The user is asked about every tab before the first one closes, so a Cancel keeps them all open.
// The titles are read again in the second loop because a save may have changed them.
bool CMixingWnd::CloseAllMixes()
{
    for (int32_t i = 0; i < m_tabs.GetCount(); ++i)
        if (!SaveDocument(i, false, true, false)) return false;
    for (int32_t i = m_tabs.GetCount() - 1; i >= 0; --i)
        if (!File_CanCreate(m_tabs.GetTabTitle(i))) CloseTab(i);
    return true;
}

int32_t CMixingWnd::EnsureMixOpen()
{
    // Tabs still waiting in m_pending count as open, so a session being restored does not get an
    // additional empty mix.
    if (m_tabs.GetCount() > 0 || !m_pending.empty()) return 1;
    CTimelineWnd* window = GetMixWindow(NewMix(false));
    if (!window) return 1;
    CTimeline* doc = window->GetDocument();
    {
        // Both lanes go in under both document sections, so a thread that takes these sections, as
        // the undo snapshots do, does not catch the mix with just one of them.
        CSpecLock lock(kSpecLockBoth, doc);
        doc->AddLane(kSpecLaneAudio);
        doc->AddLane(kSpecLaneVideo);
    }
    window->MarkSaved();
    // The two lanes belong to the first step of the history, so undo does not remove them.
    window->ResetUndo();
    return 1;
}

bool CMixingWnd::SaveArchive()
{
    const int32_t count = m_tabs.GetCount();
    if (count == 0) return false;
    const MixDocType& type = MixDoc_GetType(kMixDocTypeArchive);
    CStr path;
    int filterIndex = 1;
    if (!ShowSaveFileDialog(type.saveTitle, type.filter, HostWindow(), path, filterIndex)) return false;
    Path_RemoveExtension(path);
    path += u".";
    path += type.extension;
    // The range covers all tabs to begin with; a No narrows it to the selected one. With a single
    // tab there is nothing to ask.
    int32_t first = 0, last = count - 1;
    if (count > 1) {
        // Active can be negative when no tab is selected; the first tab then stands for the
        // current mix.
        const int32_t selected = std::max(Active(), 0);
        CStr text;
        text.Format(u"Click Yes to archive all open mixes or No to archive the current mix (%s) only.",
                    m_tabs.GetTabCaption(selected).GetString());
        const int answer = AppMessageBox(0, text, kMbYesNoCancel | kMbIconQuestion);
        if (answer != kIdYes && answer != kIdNo) return false;
        if (answer == kIdNo) first = last = selected;
    }
    std::vector<MixArchiveEntry> entries;
    // Web pages go in with a null window, of which MixArchive_Write stores title and kind only.
    for (int32_t i = first; i <= last; ++i) entries.push_back({m_tabs.GetTabTitle(i), Kind(i), GetMixWindow(i)});
    MixArchive_Write(path, entries, HostWindow());
    return true;
}

bool CMixingWnd::OpenArchive(const CStr& path, const CStr& mediaFolder)
{
    const MixDocType& type = MixDoc_GetType(kMixDocTypeArchive);
    CStr file = path;
    // An empty path or folder means that the user is asked for it, and a Cancel in either dialog
    // ends the call before any tab is made.
    if (file.IsEmpty() && !ShowOpenFileDialog(type.openTitle, type.filter, HostWindow(), file)) return false;
    CStr folder = mediaFolder;
    if (folder.IsEmpty() &&
        !BrowseForFolder(CStr(), HostWindow(),
                         u"The archive may contain one or more media files. Please choose a location for these files.",
                         folder, true))
        return false;
    CWaitCursor wait;
    std::vector<CTimelineWnd*> made;
    // Called by MixArchive_Read for each mix entry in turn. A null, when no window could be made,
    // stops the reading there.
    const MixArchiveWindowMaker maker = [&](const CStr& storedTitle) -> CTimelineWnd* {
        const int32_t index = NewMix(false);
        CTimelineWnd* window = GetMixWindow(index);
        if (!window) return nullptr;
        // Combines the stored title with the tab's own "Mix n", which keeps captions apart when
        // two entries share a file name. The tab's title stays "Mix n", so the mix is not tied to
        // the path it had when it was archived.
        const CStr caption = MixArchive_EntryCaption(storedTitle, m_tabs.GetTabCaption(index));
        m_tabs.SetTabCaption(index, caption);
        made.push_back(window);
        return window;
    };
    const bool ok = MixArchive_Read(file, folder, maker, HostWindow());
    // Lays the windows out again now that their state is loaded. This also runs after a failure,
    // because mixes read before it keep their tabs.
    for (CTimelineWnd* window : made) window->SetPlacement(window->GetRect());
    return ok;
}

// ---- queries ----

CSpecTimeline* CMixingWnd::GetActiveMix()
{
    CTimelineWnd* window = GetMixWindow(Active());
    if (!window) return nullptr;
    CSpecTimeline* mix = window->GetDocument();
    // The caller receives a reference of its own and must release it; the mix then outlives a
    // closing of its tab.
    mix->AddRef();
    return mix;
}

bool CMixingWnd::IsMixActive() const { return GetMixWindow(Active()) != nullptr; }

// Gives 0 when no tab is selected, otherwise the tab's kind, which may also be that of a web page.
int32_t CMixingWnd::GetActiveDocType() const { return Active() < 0 ? 0 : Kind(Active()); }

bool CMixingWnd::IsActiveMixNonEmpty() const
{
    CTimelineWnd* window = GetMixWindow(Active());
    return window && !window->GetDocument()->IsEmpty();
}

bool CMixingWnd::CanUndoActive() const
{
    CTimelineWnd* window = GetMixWindow(Active());
    return window && window->CanUndo();
}

bool CMixingWnd::CanRedoActive() const
{
    CTimelineWnd* window = GetMixWindow(Active());
    return window && window->CanRedo();
}

void CMixingWnd::GetOpenMixes(std::vector<CSpecTimeline*>& list)
{
    for (int32_t i = 0; i < m_tabs.GetCount(); ++i) {
        if (CTimelineWnd* window = GetMixWindow(i)) {
            CSpecTimeline* mix = window->GetDocument();
            // As in GetActiveMix, each mix is handed out with a reference for the caller. The list
            // is appended to, not cleared.
            mix->AddRef();
            list.push_back(mix);
        }
    }
}

void CMixingWnd::CollectMediaPaths(CStrArray& list) const
{
    for (int32_t i = 0; i < m_tabs.GetCount(); ++i)
        if (CTimelineWnd* window = GetMixWindow(i)) window->GetDocument()->CollectMediaPaths(list);
}

bool CMixingWnd::FindMixUsingFile(const CStr& path, CStr& caption) const
{
    for (int32_t i = 0; i < m_tabs.GetCount(); ++i) {
        CTimelineWnd* window = GetMixWindow(i);
        // The first tab that uses the file wins; caption stays as it was when none does.
        if (window && window->GetDocument()->UsesMediaFile(path)) {
            caption = m_tabs.GetTabCaption(i);
            return true;
        }
    }
    return false;
}

CStr CMixingWnd::GetMixTitle(const CSpecTimeline* root) const
{
    for (int32_t i = 0; i < m_tabs.GetCount(); ++i) {
        CTimelineWnd* window = GetMixWindow(i);
        // The caption comes as shown, with the star of a changed mix if it has one; a root that is
        // not open here gives an empty string.
        if (window && window->GetDocument() == root) return m_tabs.GetTabCaption(i);
    }
    return CStr();
}

bool CMixingWnd::ActivateMix(const CSpecTimeline* root)
{
    for (int32_t i = 0; i < m_tabs.GetCount(); ++i) {
        CTimelineWnd* window = GetMixWindow(i);
        if (window && window->GetDocument() == root) {
            m_tabs.Select(i, false);
            m_tabs.ShowSelectedPage();
            return true;
        }
    }
    return false;
}

bool CMixingWnd::AnyMixPlaying() const
{
    for (int32_t i = 0; i < m_tabs.GetCount(); ++i) {
        CTimelineWnd* window = GetMixWindow(i);
        if (window && window->GetDocument()->IsPlaying()) return true;
    }
    return false;
}

void CMixingWnd::StopAllMixes()
{
    for (int32_t i = 0; i < m_tabs.GetCount(); ++i)
        if (CTimelineWnd* window = GetMixWindow(i)) window->GetDocument()->Stop();
}

void CMixingWnd::SelectAdjacentTab(bool forward)
{
    m_tabs.SelectAdjacent(forward);
    m_tabs.ShowSelectedPage();
}

// ---- notifications, keys and commands ----

void CMixingWnd::OnChildNotify(CGrob* sender, int32_t code, int32_t param)
{
    if (sender != &m_tabs) return;
    switch (code) {
    case kTabCmdClose:
        if (SaveDocument(param, false, true, false)) {
            // Read after the prompt, which may have saved under a new path, and before CloseTab,
            // which takes the title away with the tab.
            RecentLocations_Add(m_tabs.GetTabTitle(param), m_recent);
            CloseTab(param);
        }
        break;
    case kTabCmdCloseAllButThis:
        // Range and answers are checked before the first tab goes, so a Cancel leaves the strip
        // whole.
        if (param < 0 || param >= m_tabs.GetCount() || !AskAll(param)) break;
        // The tabs on the right go first, which keeps param valid: with five tabs and param 2 the
        // calls close 4, 3, 1 and 0.
        for (int32_t i = m_tabs.GetCount() - 1; i > param; --i) CloseTab(i);
        for (int32_t i = param - 1; i >= 0; --i) CloseTab(i);
        break;
    case kTabCmdCloseAll:
        CloseAll(true);
        break;
    case kTabCmdPaste:
        // The strip offers it for a mix's tab: the mix's own view takes the paste.
        if (CTimelineWnd* window = GetMixWindow(param)) {
            // The tab is brought forward first, so the user sees the mix that receives the paste.
            m_tabs.Select(param, false);
            m_tabs.ShowSelectedPage();
            window->OnCommand(kTabCmdPaste);
        }
        break;
    default:
        break;
    }
}

void CMixingWnd::OnButtonClick(CGrobButton* button)
{
    if (button == m_recentButton.get()) {
        ShowRecentMenu();
    } else if (button == m_maxButton.get()) {
        // This window does not resize itself: the wish is passed to the parent, just as for a
        // double-click in the tab row.
        if (GetParent()) GetParent()->OnChildNotify(this, kMixNotifyMaximise, 0);
    }
}

void CMixingWnd::ShowRecentMenu()
{
    const CRectV& rect = m_recentButton->GetRect();
    const CStr path = RecentLocations_ShowMenu(m_recent, HostWindow(), CPointV(rect.left, rect.bottom));
    if (!path.IsEmpty()) OpenMixFile(path, 0);
}

void CMixingWnd::OnLButtonDblClk(CGrobMouseEvent& event)
{
    // The band of the tabs, across the whole width, above the pages.
    const CRectV& strip = m_tabs.GetRect();
    const CRectV row(strip.left, strip.top, strip.right, m_tabs.GetPageArea().top);
    if (row.Contains(event.clientPoint.x, event.clientPoint.y)) {
        if (GetParent()) GetParent()->OnChildNotify(this, kMixNotifyMaximise, 0);
        return;
    }
    // Clicks outside the band are handed back as not dealt with here.
    event.unhandled = 1;
}

CGrob* CMixingWnd::OnDragOver(CGrobDragEvent& event)
{
    // With no tab open there is no mix view to take the drop, so one is made while the drag is
    // still under way. The tab count then keeps later drag events from making another. This window
    // itself does not become the target, hence the null.
    if (m_tabs.GetCount() == 0 && event.data) {
        WinDragOffer offer(event.data);
        if (Clipboard_CanPasteToMix(&offer)) NewMix(true);
    }
    return nullptr;
}

bool CMixingWnd::OnKeyDown(CGrobKeyEvent& event)
{
    const uint32_t key = uint32_t(event.key);
    // Alt+Backspace is a second key for undo. Combinations of Ctrl and Alt together fall through
    // both tests and are left to others.
    if (event.alt && !event.control && key == kVkBack) return OnCommand(kMixCmdUndo);
    if (!event.control || event.alt) return false;
    switch (key) {
    case 'M': return OnCommand(kMixCmdNewMix);
    case 'O': return OnCommand(kMixCmdOpen);
    case 'S': return OnCommand(kMixCmdSave);
    // Virtual key codes of the function keys run in sequence, so F1 plus 3 is F4.
    case kVkF1 + 3: return OnCommand(kMixCmdCloseActive);
    case 'Z': return OnCommand(kMixCmdUndo);
    case 'Y': return OnCommand(kMixCmdRedo);
    default: return false;
    }
}

// True means that the command is known here, not that it had an effect: undo without an active mix
// or a cancelled dialog still gives true.
bool CMixingWnd::OnCommand(int32_t commandId)
{
    CTimelineWnd* active = GetMixWindow(Active());
    switch (commandId) {
    case kMixCmdUndo:
        if (active) active->Undo();
        return true;
    case kMixCmdRedo:
        if (active) active->Redo();
        return true;
    case kMixCmdOpen: ShowOpenMixDialog(0); return true;
    case kMixCmdSave: SaveActive(); return true;
    case kMixCmdSaveAs: SaveActiveAs(); return true;
    case kMixCmdCloseAllMixes: CloseAllMixes(); return true;
    case kMixCmdOpenMix: ShowOpenMixDialog(1); return true;
    case kMixCmdRender:
        if (active) active->ShowRenderDialog();
        return true;
    case kMixCmdNewMix: NewMix(true); return true;
    case kMixCmdArchive: SaveArchive(); return true;
    case kMixCmdOpenArchive: OpenArchive(CStr(), CStr()); return true;
    case kTabCmdCloseAll: CloseAll(true); return true;
    case kMixCmdCloseActive:
        // Takes the same way as closing from the tab itself, with the prompt and the entry in the
        // recent list.
        if (Active() >= 0) OnChildNotify(&m_tabs, kTabCmdClose, Active());
        return true;
    default: return false;
    }
}

void CMixingWnd::OnFocusWithin(bool within)
{
    // Repeated reports of the same state cause no repaint; on a change just the title row is
    // redrawn, as Paint chooses its colours by this flag.
    if (m_focusWithin == int32_t(within)) return;
    m_focusWithin = within ? 1 : 0;
    Invalidate(m_titleRow);
}

// ---- saved tab state ----

int32_t CMixingWnd::Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        archive.WriteInt(m_tabs.GetCount());
        archive.WriteInt(Active());
        for (int32_t i = 0; i < m_tabs.GetCount(); ++i) {
            archive.WriteString(m_tabs.GetTabTitle(i));
            archive.WriteInt(Kind(i));
        }
        m_recent.Serialize(archive);
    } else {
        // What the chunk (or, without a length, the stream) still holds bounds every count.
        const auto left = [&] {
            // A chunk without a length is bounded by the end of the whole stream. The position is
            // taken anew at each call, so the result shrinks as reading goes on.
            const int64_t end = chunk.GetLength() > 0 ? chunk.GetStart() + chunk.GetLength() : archive.GetLength();
            return end - archive.GetStream()->GetPosition();
        };
        // Checked before entries are queued: with 100 bytes left, a count above 20 cannot be true
        // and is refused.
        const int32_t count = archive.ReadInt();
        // A session stored without a selected tab holds a negative index, which becomes the first
        // tab.
        const int32_t selected = std::max(archive.ReadInt(), 0);
        // A tab takes at least a string's length byte and its kind.
        if (count < 0 || count > left() / 5) throw CExcptFile(kFileShortRead);
        for (int32_t i = 0; i < count; ++i) {
            // Each entry carries the selected index along, because TickPending takes it from
            // whichever entry turns out to be the last.
            Pending entry{CStr(), 0, selected};
            archive.ReadString(entry.path);
            entry.kind = archive.ReadInt();
            m_pending.push_back(entry);
        }
        m_tabs.Select(selected, false);
        if (chunk.GetVersion() > kMixingWndOldRecentVersion) {
            m_recent.Serialize(archive);
        } else {
            // The older form is a count followed by plain paths. A path takes at least one byte,
            // so the count may not exceed the bytes left; without that test a damaged count would
            // size the vector.
            const int32_t n = archive.ReadInt();
            if (n < 0 || n > left()) throw CExcptFile(kFileShortRead);
            std::vector<CStr> paths(static_cast<size_t>(n));
            for (CStr& path : paths) archive.ReadString(path);
            // Added from the last to the first, so the path stored first is the one added most
            // recently.
            for (auto it = paths.rbegin(); it != paths.rend(); ++it) RecentLocations_Add(*it, m_recent);
        }
    }
    chunk.End();
    return 1;
}

// ---- tick ----

void CMixingWnd::OnTick(const CGrobTickInfo& tick)
{
    // Three rates for three kinds of work: reopening files, refreshing the tabs, and the update
    // check on the longest interval.
    if (tick.HasFired(kTickDiv25)) TickPending();
    if (tick.HasFired(kTickDiv100)) TickSecond();
    if (tick.HasFired(kTickDiv500)) TickUpdateCheck();
}

void CMixingWnd::TickPending()
{
    if (m_pending.empty()) return;
    // Copied and taken off the queue before the file is opened, so an entry that fails is not
    // tried again at the next tick. One entry per firing spreads the loading of a session over
    // several ticks.
    const Pending entry = m_pending.front();
    m_pending.erase(m_pending.begin());
    // Only mixes reopen; a web page or an unknown kind opens nothing.
    if (entry.kind == kMixDocTypeMix) OpenMixFile(entry.path, entry.kind);
    // Selecting has to wait for the last entry, since each opened mix adds a tab; TickSecond does
    // it once this value is set.
    if (m_pending.empty()) m_selectAfterPending = entry.select;
}

void CMixingWnd::TickSecond()
{
    for (int32_t i = 0; i < m_tabs.GetCount(); ++i) {
        if (CTimelineWnd* window = GetMixWindow(i)) {
            const bool changed = window->IsModified();
            // The star is taken off before it is put back by the current state, so stars do not
            // pile up: "Set.vmq*" gives the name "Set.vmq" and, if still changed, "Set.vmq*"
            // again. The document itself gets the name without the star.
            const CStr name = WithoutStar(m_tabs.GetTabCaption(i));
            window->SetDocName(name);
            m_tabs.SetTabFlashing(i, window->GetDocument()->IsPlaying() != 0);
            const CStr caption = changed ? name + u"*" : name;
            // Set only when it differs, so an unchanged tab is not touched at every pass.
            if (!(caption == m_tabs.GetTabCaption(i))) m_tabs.SetTabCaption(i, caption);
        } else if (Kind(i) == kMixDocTypeWeb) {
            auto* page = static_cast<CWebBrowserWidget*>(m_tabs.GetTabData(i));
            m_tabs.SetTabFlashing(i, page && page->IsBusy());
        }
    }
    // One alert a second: each page starts the desktop's browser.
    CStr url;
    if (m_alerts->PopAlertUrl(url)) {
        // Addresses with other schemes are dropped and leave just a log entry; the alert is used
        // up either way.
        if (IsWebAddress(url)) {
            OpenWebPage(url);
        } else if (Log_IsOn()) {
            Log_Write(1, "CMixingWnd::TickSecond", __LINE__, u"Alert address dropped: %s", url.GetString());
        }
    }
    // Runs after the alert has been handled, so a page opened just now gets its title in the same
    // pass. Pages that have no title yet show as "Web".
    for (int32_t i = 0; i < m_tabs.GetCount(); ++i) {
        if (Kind(i) != kMixDocTypeWeb) continue;
        auto* page = static_cast<CWebBrowserWidget*>(m_tabs.GetTabData(i));
        CStr title = page ? page->GetTitle() : CStr();
        if (title.IsEmpty()) title = u"Web";
        if (!(title == m_tabs.GetTabCaption(i))) m_tabs.SetTabCaption(i, title);
        m_tabs.SetTabTitle(i, title);
    }
    const int32_t selected = Active();
    const int32_t icon = selected >= 0 ? m_tabs.GetTabIcon(selected) : kIconMix;
    // The title row's icon follows the selected tab and falls back to the mix icon when none is
    // selected.
    if (m_iconButton->GetIcon() != icon) m_iconButton->SetIcon(kButtonSize, icon);
    // Applies the stored selection once, after the last pending file: -1 means there is nothing to
    // apply, and the value is set back to it at the end. Playback is stopped before the restored
    // tab comes to the front.
    if (m_selectAfterPending != -1 && m_pending.empty()) {
        StopAllMixes();
        m_tabs.Select(m_selectAfterPending, false);
        m_tabs.ShowSelectedPage();
        if (CTimelineWnd* window = GetMixWindow(Active())) window->GetDocument()->UpdateLaneEndsLocked(kSpecLockBoth);
        m_selectAfterPending = -1;
    }
}

void CMixingWnd::TickUpdateCheck() { AppUpdate_AutoCheck(HostWindow(), m_alerts.get()); }

int64_t CMixingWnd::GetNextUpdateCheck() const { return AppUpdate_GetNextCheck(); }
void CMixingWnd::SetNextUpdateCheck(int64_t seconds) { AppUpdate_SetNextCheck(seconds); }
bool CMixingWnd::HasUpdateDialog() const { return AppUpdate_GetOpenDialog() != nullptr; }

// ---- layout and painting ----

void CMixingWnd::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    // The row ends at the pane's lower edge when the pane is lower than the title height.
    m_titleRow.Set(rect.left, rect.top, rect.right, std::min(rect.bottom, rect.top + kTitleHeight));
    const int32_t top = m_titleRow.top + (kTitleHeight - kButtonSize.y) / 2;
    const CRectV icon = CRectV::FromXYWH(rect.left + 4, top, kButtonSize.x, kButtonSize.y);
    m_iconButton->SetPlacement(icon);
    // Recent takes the pixels from right-26 to right-10 and maximise from right-44 to right-28,
    // two pixels apart. The icon ends at left+20, so the recent button shows from a pane width of
    // 46 and the maximise button from 64.
    const CRectV recent = CRectV::FromXYWH(rect.right - 26, top, kButtonSize.x, kButtonSize.y);
    const CRectV maximise = CRectV::FromXYWH(rect.right - 44, top, kButtonSize.x, kButtonSize.y);
    // A button that does not fit beside the icon is hidden.
    m_recentButton->SetVisible(recent.left >= icon.right);
    m_recentButton->SetPlacement(recent);
    m_maxButton->SetVisible(maximise.left >= icon.right);
    m_maxButton->SetPlacement(maximise);
    // The lower bound on the right edge gives an empty text area in a narrow pane instead of a
    // reversed one.
    m_titleText.Set(icon.right + 4, m_titleRow.top, std::max(icon.right + 4, maximise.left - 4), m_titleRow.bottom);
    // The tabs get the space below the title row, down to a height of zero when nothing is left.
    m_tabs.SetPlacement(CRectV(rect.left, m_titleRow.bottom, rect.right, std::max(rect.bottom, m_titleRow.bottom)));
    InvalidateAll();
}

void CMixingWnd::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV meet;
    // Painting here concerns the title row alone, so a clip that misses it ends the call.
    if (!meet.IntersectionOf(m_titleRow, clip)) return;
    const bool active = m_focusWithin != 0;
    const DrawColour top = GIDX_GetColour(active ? kSkinPaneHeaderActiveTop : kSkinPaneHeaderInactiveTop);
    const DrawColour bottom = GIDX_GetColour(active ? kSkinPaneHeaderActiveBottom : kSkinPaneHeaderInactiveBottom);
    Draw_GradientRectRange(m_titleRow, dc, meet, top, bottom, kGradientVertical, 0.3f, 0.1f);
    CTextFormat format;
    format.colour = GIDX_GetColour(kSkinPaneHeaderText);
    format.verticalCentre = true;
    format.endEllipsis = true;
    Draw_TextFmt(format, GIDX_GetFont(kSkinFontPaneHeader), dc, m_title.GetString(), m_titleText);
}

}  // namespace velmor
