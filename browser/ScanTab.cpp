/*
 * Runs a media search whose input is the text of two boxes and whose results go into a file list.
 * Presets and the folder dialog put their text into a box through PutInHistory; StartFromBoxes
 * reads the boxes back and StartSearch creates the search object, whose presence in m_search is
 * the one sign that a search runs. Ticks move found files into the list until the walk ends.
 * StopSearch hands over the last found files before it drops the object, so a caller that wants an
 * empty list must clear it after stopping, not before. Drive notices then update the list for the
 * folder in the box.
 */
#include "browser/ScanTab.h"

#include "browser/BrowserAppHooks.h"
#include "browser/BrowserPlayer.h"
#include "browser/PreviewPane.h"
#include "browser/mediasearch/MediaSearch.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "foundation/CommonDialogs.h"
#include "media/FileTypes.h"
#include "shell/appopts/AppOpts.h"
#include "shell/skin/GuiMgr.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobDivider.h"
#include "toolkit/GrobEdit.h"
#include "toolkit/GrobEvents.h"
#include "toolkit/GrobHost.h"
#include "platform/window/WinKeys.h"
#include "platform/window/Window.h"
#include "toolkit/PopupMenu.h"
#include "toolkit/draw/DrawHelpers.h"

namespace velmor {
namespace {

constexpr int32_t kIconSize = 24;
constexpr int32_t kPromptId = 28;
// The first of two neighbouring skin colours: Paint runs its gradient from 92 to 93.
constexpr int32_t kBackground = 92;
constexpr DrawColour kDividerDark = 0x00A0A0A0;
constexpr DrawColour kDividerLight = 0x00FFFFFF;

struct ButtonDef {
    int32_t id;
    int32_t icon;
    int32_t prompt;
    const char16_t* text;
};
// The first entry, kScan, is also what GetButton answers for an id that no button has.
constexpr ButtonDef kButtons[] = {
    {CScanTab::kScan, 54, 19, u"Scan"},         {CScanTab::kBrowse, 32, 16, u"Browse"},
    {CScanTab::kFolderArrow, 154, 17, u"Root Arrow"}, {CScanTab::kPatternArrow, 154, 18, u"Filter Arrow"},
    {CScanTab::kAudio, 34, 22, u"Scan Audio"},  {CScanTab::kVideo, 35, 23, u"Scan Video"},
    {CScanTab::kImage, 36, 24, u"Scan Image"},  {CScanTab::kAll, 38, 25, u"Scan All"},
};

// A folder as searched: trimmed, without a trailing separator unless it is the root.
CStr SearchRoot(const CStr& text)
{
    // Trailing slashes go one at a time: "/music//" becomes "/music", while "///" ends as "/"
    // because the last character is kept. Blank text comes back empty, which StartFromBoxes takes
    // as nothing to search.
    CStr folder = text;
    folder.Trim();
    while (folder.GetLength() > 1 && folder.GetAt(folder.GetLength() - 1) == u'/')
        folder = folder.Left(folder.GetLength() - 1);
    return folder;
}

}  // namespace

CScanTab::CScanTab(CGrob* parent, CBrowserPlayer* player) : CGrob(parent, true), m_player(player)
{
    for (const ButtonDef& def : kButtons) {
        auto button = std::make_unique<CGrobButton>(this, this);
        button->SetControlId(def.id);
        button->SetIcon(CPointV(kIconSize, kIconSize), def.icon);
        button->SetPromptId(def.prompt);
        button->SetText(CStr(def.text));
        m_buttons.push_back(std::move(button));
    }
    // Only the scan button holds a state; StartSearch and StopSearch set it to match m_search.
    GetButton(kScan).SetToggle();
    m_folderBox = std::make_unique<CGrobEdit>(this, this);
    m_folderBox->SetPromptId(20);
    m_patternBox = std::make_unique<CGrobEdit>(this, this);
    m_patternBox->SetPromptId(21);
    m_divider1 = std::make_unique<CGrobDivider>(this, kDividerHorizontal, kDividerDark, kDividerLight);
    m_divider2 = std::make_unique<CGrobDivider>(this, kDividerHorizontal, kDividerDark, kDividerLight);
    CDirViewOptions options;
    options.audioOnly = 1;
    options.audioOrVideo = 1;
    options.images = 1;
    options.run = 1;
    m_view = std::make_unique<CDirView>(this, this, options, player);
    for (int32_t type : {kDirColName, kDirColType, kDirColLocation, kDirColDate, kDirColDimension, kDirColLength,
                         kDirColSize, kDirColBpm})
        m_view->AddColumn(type);
    m_view->SetPromptId(kPromptId);
    // The preview strip keeps pointers into the view, so the view is created before it and
    // destroyed after it.
    m_preview = std::make_unique<CPreviewPane>(this, player, m_view.get(), m_view.get(), false);
    SetPromptId(kPromptId);
    AnchorToTemplate();
    // The boxes and the view must exist by now: the new text differs from the empty box, so
    // PutInHistory also clears the view.
    PutInHistory(AppOpts_GetMediaFolder(), m_folders, *m_folderBox, true);
    PutInHistory(CStr(u"*.*"), m_patterns, *m_patternBox, false);
    // Registered last, since OnDriveMonEvent uses the folder box and the view.
    DriveMon_AddListener(this);
}

CScanTab::~CScanTab()
{
    // Unregistering comes first, so that no drive notice reaches a tab whose view is already gone.
    DriveMon_RemoveListener(this);
    m_search.reset();
    m_preview.reset();
    m_view.reset();
}

CGrobButton& CScanTab::GetButton(int32_t id)
{
    for (auto& button : m_buttons)
        if (button->GetControlId() == id) return *button;
    return *m_buttons.front();
}

void CScanTab::AnchorToTemplate()
{
    const int32_t row = DlgRes_FindTemplate(kTemplate);
    // Without the template there are no rectangles to work from, and the children stay unplaced.
    if (row < 0) return;
    const CPointV design = DlgRes_GetTreeSize(row);
    auto place = [&](CGrob* object, const CRectV& rect, int32_t left, int32_t right, int32_t bottom) {
        // The side values are percentages of the tab's growth that each edge follows: 0 and 100
        // stretch a box across the width, 100 and 100 move an arrow button along with the right
        // edge, and 100 at the bottom lets the list take up the extra height.
        AnchorChild(object, rect, design, CPointV(), left, 0, right, bottom, 0);
    };
    for (auto& button : m_buttons) {
        const int32_t id = button->GetControlId();
        const bool arrow = id == kFolderArrow || id == kPatternArrow;
        place(button.get(), DlgRes_GetItemRect(row, id), arrow ? 100 : 0, arrow ? 100 : 0, 0);
    }
    place(m_folderBox.get(), DlgRes_GetItemRect(row, kFolder), 0, 100, 0);
    place(m_patternBox.get(), DlgRes_GetItemRect(row, kPattern), 0, 100, 0);
    const CRectV top = DlgRes_GetItemRect(row, kDivider1);
    const CRectV bottom = DlgRes_GetItemRect(row, kDivider2);
    place(m_divider1.get(), top, 0, 100, 0);
    place(m_divider2.get(), bottom, 0, 100, 0);
    // The preview strip stands between the two dividers.
    place(m_preview.get(), CRectV(0, top.bottom, design.x, bottom.top), 0, 100, 0);
    place(m_view.get(), DlgRes_GetItemRect(row, kList), 0, 100, 100);
}

void CScanTab::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV meet;
    if (!meet.IntersectionOf(GetRect(), clip)) return;
    // The gradient is laid over the whole tab and only the overlap is painted, so a partial
    // repaint joins the rest without a seam.
    Draw_GradientRect(GetRect(), dc, meet, GIDX_GetColour(kBackground), GIDX_GetColour(kBackground + 1),
                      kGradientVertical);
}

// ---- histories ----------------------------------------------------------------------

void CScanTab::PutInHistory(const CStr& text, CStrArray& history, CGrobEdit& box, bool exactCase)
{
    // A copy is taken before the history changes, because the text may be one of its own entries
    // and the loop below would remove it.
    CStr entry = text;
    entry.Trim();
    // Folders name places exactly; patterns match either case anyway.
    for (int32_t i = history.GetCount() - 1; i >= 0; --i) {
        const bool same = exactCase ? history[i] == entry : history[i].CompareNoCase(entry.GetString()) == 0;
        if (same) history.RemoveAt(i);
    }
    history.InsertFirst(entry);
    while (history.GetCount() > kHistorySize) history.RemoveAt(history.GetCount() - 1);
    // Old results do not belong to a new text. The search stops first, since StopSearch still adds
    // its last files to the view, and clearing before it would leave those behind. With an
    // unchanged text both the search and the list go on.
    if (box.GetText() != entry) {
        StopSearch();
        m_view->RemoveAllItems();
    }
    box.SetText(entry);
    box.InvalidateAll();
}

void CScanTab::ShowHistoryMenu(CStrArray& history, CGrobEdit& box, CGrobButton& button)
{
    CGrobHostWindow* host = GetWindow();
    // An empty history opens no menu.
    if (!host || history.GetCount() == 0) return;
    CPopupMenu menu;
    // Command ids start at 1, so entry 0 of the history is command 1 and a result of 0 matches no
    // entry.
    for (int32_t i = 0; i < history.GetCount(); ++i) menu.AppendItem(i + 1, history[i].GetString());
    WinPoint point{button.GetRect().left, button.GetRect().bottom};
    // The menu opens at the button's lower left corner, which has to be turned from window to
    // screen coordinates.
    Win_ClientToScreen(host->GetWindowId(), point);
    const int32_t chosen = menu.Track(CPointV(point.x, point.y), host->GetWindowId());
    if (chosen >= 1 && chosen <= history.GetCount()) {
        const CStr text = history[chosen - 1];
        // The address of the history tells which box this is: folders are compared by exact case,
        // patterns are not.
        PutInHistory(text, history, box, &history == &m_folders);
    }
}

// ---- search -------------------------------------------------------------------------

void CScanTab::StartFromBoxes()
{
    const CStr folder = m_folderBox->GetText();
    CStr patterns = m_patternBox->GetText();
    patterns.Trim();
    if (patterns.IsEmpty()) patterns = CStr(u"*");
    PutInHistory(folder, m_folders, *m_folderBox, true);
    // This also writes the "*" that stands for an empty pattern into the box, where StartSearch
    // reads the patterns from.
    PutInHistory(patterns, m_patterns, *m_patternBox, false);
    const CStr root = SearchRoot(folder);
    // With an empty folder the histories are updated but no search starts, and one already running
    // is left alone unless the calls above changed a box.
    if (!root.IsEmpty()) StartSearch(root);
}

void CScanTab::StartSearch(const CStr& text)
{
    // The earlier search must end before the view is cleared below, or its last files would land
    // among the new results.
    StopSearch();
    const CStr folder = SearchRoot(text);
    PutInHistory(folder, m_folders, *m_folderBox, true);
    m_view->RemoveAllItems();
    // The patterns come from the box, not from an argument, so a caller must fill the box before
    // it starts a search.
    m_search = std::make_unique<CMediaSearch>(folder, m_patternBox->GetText());
    GetButton(kScan).SetChecked(true);
    GetButton(kScan).InvalidateAll();
}

void CScanTab::StopSearch()
{
    // Stopping twice does nothing the second time, so callers need not ask whether a search runs.
    if (!m_search) return;
    if (m_player) m_player->Close();
    GetButton(kScan).SetChecked(false);
    GetButton(kScan).InvalidateAll();
    CGrowArray<CFilePathPtr> found;
    // The files not yet collected belong to the search object and have to be fetched before it is
    // destroyed.
    m_search->GetFoundItems(found);
    m_search.reset();
    if (!found.IsEmpty()) m_view->AddPaths(found);
}

void CScanTab::SearchFolder(const CStr& folder)
{
    StopSearch();
    PutInHistory(folder, m_folders, *m_folderBox, true);
    // The folder just put into the box is read back from there, together with whatever patterns
    // the other box holds.
    StartFromBoxes();
}

void CScanTab::SearchPreset(int32_t kind)
{
    PutInHistory(FileTypes_BuildPatternList(kind), m_patterns, *m_patternBox, false);
    StartFromBoxes();
}

void CScanTab::PickFolder()
{
    CGrobHostWindow* host = GetWindow();
    CStr chosen;
    // Cancelling changes nothing. A chosen folder only goes into the box; if it differs from the
    // old text the list is emptied, but the search waits for the user.
    if (!BrowseForFolder(m_folderBox->GetText(), host ? host->GetWindowId() : WindowId(0),
                         CStr(u"Please select a directory to search for media files."), chosen, false))
        return;
    PutInHistory(chosen, m_folders, *m_folderBox, true);
}

void CScanTab::CollectFound()
{
    if (!m_search) return;
    // The state is read before the fetch, so a walk that ends during the fetch is closed on the
    // next call.
    const bool ended = !m_search->IsRunning();
    CGrowArray<CFilePathPtr> found;
    if (m_search->GetFoundItems(found)) m_view->AddPaths(found);
    // StopSearch fetches once more before it drops the search, so nothing found in between is
    // lost.
    if (ended) StopSearch();
}

void CScanTab::OnTick(const CGrobTickInfo& tick)
{
    if (tick.HasFired(kTickDiv100)) CollectFound();
}

// ---- input --------------------------------------------------------------------------

bool CScanTab::OnKeyDown(CGrobKeyEvent& event)
{
    // Only the key event itself counts, not the character event; otherwise one press could start
    // the search twice.
    if (event.character || uint32_t(event.key) != kVkReturn) return false;
    if (!m_folderBox->IsFocus() && !m_patternBox->IsFocus()) return false;
    StartFromBoxes();
    return true;
}

void CScanTab::OnButtonClick(CGrobButton* button)
{
    switch (button->GetControlId()) {
    case kScan:
        // StartFromBoxes may start nothing, as with an empty folder; m_search then stays null and
        // the button is set back to unchecked.
        if (m_search) StopSearch();
        else StartFromBoxes();
        // The button shows whether a search runs, not the click.
        button->SetChecked(m_search != nullptr);
        return;
    case kBrowse: PickFolder(); return;
    case kFolderArrow: ShowHistoryMenu(m_folders, *m_folderBox, *button); return;
    case kPatternArrow: ShowHistoryMenu(m_patterns, *m_patternBox, *button); return;
    case kAudio: SearchPreset(kFileKindAudio); return;
    case kVideo: SearchPreset(kFileKindVideo); return;
    case kImage: SearchPreset(kFileKindImage); return;
    case kAll: SearchPreset(kFileKindAll); return;
    default: return;
    }
}

void CScanTab::OnFileActivated(CDirView* view, CListItem* row)
{
    // Folder rows are not opened in the clip editor.
    if (!row || view->IsItemFolder(row)) return;
    StopSearch();
    const CStr path = view->GetItemPath(row).GetText();
    // The file joins the recent files only when the editor accepted it.
    if (!path.IsEmpty() && BrowserApp_OpenInSnipdeck(path)) BrowserApp_AddRecentFile(path);
}

void CScanTab::OnDriveMonEvent(const CDriveMonNotice& notice)
{
    // An item of fewer than two parts has no parent folder to compare with the box.
    if (notice.item.IsNull() || notice.item.Get()->GetCount() < 2) return;
    CStr folder = m_folderBox->GetText();
    folder.Trim();
    // Paths on this system are told apart by case.
    const CStr parent = notice.item.GetParentText();
    // Only direct children count: with "/music" in the box, "/music/a.wav" is taken and
    // "/music/sub/b.wav" is not.
    if (folder.IsEmpty() || parent != CFilePathPtr(folder).GetText() || !CFilePathPtr::Exists(CFilePathPtr(parent)))
        return;
    if (notice.code == kDriveMonFileAdded || notice.code == kDriveMonFileModified) m_view->AddPath(notice.item, 0);
    else if (notice.code == kDriveMonFileRemoved) m_view->RemovePath(notice.item);
}

// ---- state --------------------------------------------------------------------------

void CScanTab::SerializeHistory(CBinArchive& archive, CStrArray& history)
{
    if (archive.IsStoring()) {
        archive.WriteInt(history.GetCount());
        for (int32_t i = 0; i < history.GetCount(); ++i) archive.WriteString(history[i]);
        return;
    }
    const int32_t count = archive.ReadInt();
    // Each entry takes at least a byte: a count the bytes left cannot hold is damage.
    const int64_t left = archive.GetLength() - archive.GetStream()->GetPosition();
    if (count < 0 || int64_t(count) > left) throw CExcptFile(7);
    CStrArray loaded;
    for (int32_t i = 0; i < count; ++i) {
        CStr entry;
        archive.ReadString(entry);
        // Entries past the tenth are still read, so that the archive stands at the next field: of
        // 12 stored entries the first 10 are kept and 2 are read and dropped.
        if (loaded.GetCount() < kHistorySize) loaded.Add(entry);
    }
    // The history is replaced only after every entry was read; an exception on the way leaves it
    // as it was.
    history.Copy(loaded);
}

int32_t CScanTab::Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        // Loading has to read in this same order: preview, folders, patterns, view.
        m_preview->Serialize(archive);
        SerializeHistory(archive, m_folders);
        SerializeHistory(archive, m_patterns);
        m_view->Serialize(archive);
        chunk.End();
        return 1;
    }
    const uint32_t version = chunk.GetVersion();
    // Older records do not contain this part, and reading it anyway would take the histories'
    // bytes for preview state.
    if (version > kPreviewStateAfter) m_preview->Serialize(archive);
    CStrArray folders, patterns;
    SerializeHistory(archive, folders);
    SerializeHistory(archive, patterns);
    if (version > kViewStateAfter) m_view->Serialize(archive);
    chunk.End();
    // The histories are taken only from a whole record.
    if (folders.GetCount() > 0) {
        m_folders.Copy(folders);
        // The newest entry is already in front, so this keeps the order and mainly fills the box.
        // An empty stored history leaves the box and the defaults alone.
        PutInHistory(CStr(folders[0]), m_folders, *m_folderBox, true);
    }
    if (patterns.GetCount() > 0) {
        m_patterns.Copy(patterns);
        PutInHistory(CStr(patterns[0]), m_patterns, *m_patternBox, false);
    }
    return 1;
}

void CScanTab::OnContextMenu(CDirView* /*view*/, CPopupMenu* menu, CListItem* /*row*/, int32_t command)
{
    // Command 0 asks for the menu to be built; any other value is a chosen command, which the
    // preview strip carries out.
    if (command != 0) {
        m_preview->OptionsMenu(menu, command);
        return;
    }
    if (!menu) return;
    if (std::unique_ptr<CPopupMenu> options = menu->AppendSubMenu(uintptr_t(kCmdOptions), u"Options"))
        m_preview->OptionsMenu(options.get(), 0);
}

}  // namespace velmor
