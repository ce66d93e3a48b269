/*
 * Finds the segments of a mix whose media file is absent and lets the user map them to other files
 * or remove them. The constructor fills m_missing, and Refresh presents its first entry. The
 * search, locate and remove actions change the list through MapFile or RemoveFile and then call
 * Refresh again. A mapping is only recorded in m_relocations; it reaches the segments when
 * m_missing has run empty, and those that fail to attach return to the list. The dialog closes
 * with 1 once both lists are empty, and with 0 on Cancel.
 */
#include "shell/MissingFilesDlg.h"

#include <algorithm>

#include "analysis/MediaFile.h"
#include "analysis/ParseEntry.h"
#include "foundation/CommonDialogs.h"
#include "foundation/FileSys.h"
#include "foundation/PathText.h"
#include "media/FileTypes.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecListener.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecTimeline.h"
#include "mixdoc/SpecTrack.h"
#include "platform/post/WindowPost.h"
#include "toolkit/GrobDivider.h"
#include "shell/MissingFileSearchDlg.h"
#include "shell/skin/GuiMgr.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobLabel.h"

namespace velmor {
namespace {

constexpr const char16_t* kExplanation =
    u"One or more segments in this mix reference the following file which cannot be found.";
constexpr const char16_t* kSearchPrompt =
    u"Choose a root location to search within. All subfolders will also be searched.";
constexpr const char16_t* kAlsoHereQuestion =
    u"This new location also contains missing file \r\n\t%s\r\nShould it be mapped to here?";
constexpr DrawColour kDividerDark = 0x00A0A0A0;
constexpr DrawColour kDividerLight = 0x00FFFFFF;

// Labels and buttons in template order: id, text, icon (buttons).
struct LabelRow {
    int32_t id;
    const char16_t* text;
};
// The position here is also the index into m_labels. OnCreate and Refresh use 0, 2 and 4 directly
// for the explanation, file name and folder, so the order must hold. A null text stands for
// kExplanation.
constexpr LabelRow kLabelRows[5] = {
    {CMissingFilesDlg::kExplanationId, nullptr},
    {CMissingFilesDlg::kFileNameCaptionId, u"File Name"},
    {CMissingFilesDlg::kFileNameId, u""},
    {CMissingFilesDlg::kFolderCaptionId, u"Previous Location"},
    {CMissingFilesDlg::kFolderId, u""},
};
struct ButtonRow {
    int32_t id;
    const char16_t* text;
    int32_t icon;
};
// The position is also the index into m_buttons; OnButtonClick tells the actions apart by it, with
// Cancel at 4.
constexpr ButtonRow kButtonRows[5] = {
    {CMissingFilesDlg::kSearchId, u"Search for this file", 245},
    {CMissingFilesDlg::kLocateId, u"I know where this file is located", 246},
    {CMissingFilesDlg::kRemoveFileId, u"Remove all segments which reference this file", 247},
    {CMissingFilesDlg::kRemoveAllId, u"Remove all segments for all missing files", 248},
    {CMissingFilesDlg::kCancelId, u"Cancel", 47},
};

// Whether the media in the file can play the item: sound for an audio item, moving
// pictures for a video item, a still picture for a still; never a text item.
bool Fits(const CSpecTrack* item, CMediaFile* media)
{
    if (item->IsAudio()) return media->HasAudio();
    if (item->IsVideo()) return media->IsVideo();
    if (item->IsStill()) return media->IsImage();
    return false;
}

}  // namespace

CMissingFilesDlg::CMissingFilesDlg(CSpecTimeline* root, const CStr& mixName, WindowId owner)
    : CWndBase(owner, kMissingFilesTemplate, CPointV(0, 0), 0, kMissingFilesIcon), m_root(root), m_mixName(mixName)
{
    // Collected before there is a window, so that MissingFilesDlg_Run can skip the dialog when
    // nothing is missing.
    CollectMissing();
}

CMissingFilesDlg::~CMissingFilesDlg()
{
    m_relocations.clear();
    m_missing.SetSize(0);
}

// Null for an id not in the table, and for a known one until OnCreate has made the buttons.
CGrobButton* CMissingFilesDlg::GetButton(int32_t id) const
{
    for (int i = 0; i < 5; ++i)
        if (kButtonRows[i].id == id) return m_buttons[i].get();
    return nullptr;
}

CGrobLabel* CMissingFilesDlg::GetLabel(int32_t id) const
{
    for (int i = 0; i < 5; ++i)
        if (kLabelRows[i].id == id) return m_labels[i].get();
    return nullptr;
}

// Starts both lists afresh. m_missing gets one entry per segment, not per file: a file used by
// three segments is in it three times.
void CMissingFilesDlg::CollectMissing()
{
    m_missing.SetSize(0);
    m_relocations.clear();
    if (!m_root) return;
    // Under the document's locks, taken only for the walk: the question comes after.
    CSpecLock lock(kSpecLockBoth, m_root);
    for (int32_t i = 0; i < m_root->GetLaneCount(); ++i) {
        CSpecLane* lane = m_root->GetLaneAt(i);
        for (auto* node = lane->GetItems().GetList().GetHead(); node; node = node->next) {
            CSpecTrack* item = node->Data()->value;
            if (item->IsText()) continue;
            const CParseEntry* entry = item->GetParseEntry();
            // A segment whose parse entry has a job for its media type counts as present, without
            // a look at the disk.
            if (entry && entry->HasJob(item->GetMediaType())) continue;
            // An empty file is as good as none.
            if (!File_ExistsMinSize(item->GetPath(), 1)) m_missing.Add(item);
        }
    }
}

void CMissingFilesDlg::OnCreate()
{
    CWndBase::OnCreate();
    CGrob& root = GetRoot();
    const int32_t row = DlgRes_FindTemplate(kMissingFilesTemplate);
    for (int i = 0; i < 5; ++i) {
        m_labels[i] = std::make_unique<CGrobLabel>(&root);
        DlgRes_PlaceGrob(kLabelRows[i].id, &root, row, m_labels[i].get());
        m_labels[i]->RemoveFrame();
        m_labels[i]->SetText(CStr(kLabelRows[i].text ? kLabelRows[i].text : kExplanation));
    }
    m_labels[0]->SetWordBreak();
    m_labels[4]->SetPathEllipsis();
    for (int i = 0; i < 5; ++i) {
        m_buttons[i] = std::make_unique<CGrobButton>(&root, this);
        DlgRes_PlaceGrob(kButtonRows[i].id, &root, row, m_buttons[i].get());
        m_buttons[i]->SetText(CStr(kButtonRows[i].text));
        m_buttons[i]->SetIcon(CPointV(24, 24), kButtonRows[i].icon);
        m_buttons[i]->SetCentreText(i == 4);
    }
    for (int i = 0; i < 2; ++i) {
        m_dividers[i] = std::make_unique<CGrobDivider>(&root, kDividerHorizontal, kDividerDark, kDividerLight);
        DlgRes_PlaceGrob(kDividerIds[i], &root, row, m_dividers[i].get());
    }
    // The controls take their places at the window's size.
    root.SetPlacement(root.GetRect());
    Refresh();
}

// Moves the dialog on after a change. Say two relocations are pending when m_missing runs empty
// and one attaches: the other goes back into m_missing and the title says "1 Missing File".
void CMissingFilesDlg::Refresh()
{
    if (m_missing.IsEmpty()) {
        ApplyRelocations();
        if (m_relocations.empty()) {
            Close(1);
            return;
        }
        // Those that could not be attached are missing again, at their new paths.
        for (const Relocation& relocation : m_relocations) m_missing.Add(relocation.item);
        m_relocations.clear();
    }
    const int32_t count = m_missing.GetCount();
    m_title.Format(u"%d Missing File%s in %s", count, count > 1 ? u"s" : u"", m_mixName.GetString());
    if (GetWindow()) SetCaption(m_title.ToUtf8().c_str());
    // Without labels the window's controls have not been made yet, so there is nothing to fill in.
    if (count == 0 || !m_labels[0]) return;
    m_labels[2]->SetText(m_missing[0]->GetFileName());
    m_labels[4]->SetText(m_missing[0]->GetFolder());
    m_labels[0]->SetText(CStr(kExplanation));
    m_buttons[0]->Enable(true);
    m_buttons[1]->Enable(true);
}

// Records newPath for the missing segments at oldPath that the new media can play, then looks in
// the same folder for another missing file and calls itself if the user agrees. The segments
// themselves stay unchanged until ApplyRelocations.
void CMissingFilesDlg::MapFile(const CStr& oldPath, const CStr& newPath)
{
    // Paired with the Release at the end; the media is held across the nested calls.
    CMediaFile* media = CMediaFile::Lookup(newPath);
    if (!media) return;  // unreadable: nothing changes and nothing is said
    // Only the outermost call clears the list, so nested calls share what has already been
    // offered.
    if (m_mapDepth == 0) m_offered.clear();
    m_offered.push_back(newPath);
    ++m_mapDepth;
    // Paths compare exactly, as the file system names files.
    for (int32_t i = m_missing.GetCount() - 1; i >= 0; --i) {
        CSpecTrack* item = m_missing[i];
        // If an audio and a video segment share the old path and the new file has sound only, the
        // audio segment is mapped and the video segment stays missing.
        if (!(item->GetPath() == oldPath) || !Fits(item, media)) continue;
        m_missing.RemoveAt(i);
        m_relocations.push_back(Relocation{item, newPath});
    }
    const CStr folder = Path_GetFolder(newPath);
    for (int32_t i = 0; i < m_missing.GetCount(); ++i) {
        // With a.wav mapped to /music/a.wav and b.wav still missing, the candidate is
        // /music/b.wav.
        const CStr candidate = folder + u"/" + m_missing[i]->GetFileName();
        // A file offered once in this mapping is not offered again: one that fits no
        // segment would otherwise be asked about for ever.
        if (std::find(m_offered.begin(), m_offered.end(), candidate) != m_offered.end()) continue;
        if (!File_ExistsMinSize(candidate, 1)) continue;
        CStr question;
        question.Format(kAlsoHereQuestion, m_missing[i]->GetFileName().GetString());
        if (AppMessageBox(GetWindow(), question, kMbYesNo | kMbIconQuestion) == kIdYes) {
            // A copy, because the nested call removes entries from m_missing while it still
            // compares against this path.
            const CStr path = m_missing[i]->GetPath();
            MapFile(path, candidate);
        }
        // One question per call. After a Yes the nested call has changed the list and has itself
        // gone on to further files; after a No the offers end here.
        break;
    }
    --m_mapDepth;
    media->Release();
}

// Entries that attach are erased; what remains tells Refresh which ones failed. Running backwards
// keeps the lower indices valid across the erase.
void CMissingFilesDlg::ApplyRelocations()
{
    for (int32_t i = int32_t(m_relocations.size()) - 1; i >= 0; --i) {
        CSpecTrack* item = m_relocations[size_t(i)].item;
        int attached = 0;
        {
            // Detaching, changing the path and attaching happen under one lock, so no other holder
            // of it sees a segment halfway. The block ends before Notify, which runs after this
            // lock is released.
            CSpecLock lock(kSpecLockBoth, m_root);
            item->DetachMedia();
            item->SetPath(m_relocations[size_t(i)].path);
            attached = item->AttachMedia();
        }
        // The segment keeps its new path even though attaching failed.
        if (!attached) continue;
        item->Notify(kSpecEvtItemRebound);
        m_relocations.erase(m_relocations.begin() + i);
    }
}

void CMissingFilesDlg::OnButtonClick(CGrobButton* button)
{
    // Cancel drops mappings not yet applied, but segments already removed stay removed, since
    // RemoveFile changes the lanes at once.
    if (button == m_buttons[4].get()) {
        Close(0);
        return;
    }
    // The actions below read m_missing[0] without checking.
    if (m_missing.IsEmpty()) return;
    if (button == m_buttons[0].get()) SearchForFile();
    else if (button == m_buttons[1].get()) LocateFile();
    else if (button == m_buttons[2].get()) RemoveFile();
    else if (button == m_buttons[3].get()) RemoveAllFiles();
}

void CMissingFilesDlg::SearchForFile()
{
    // Copied, since MapFile takes entries out of the list that it was read from.
    const CStr path = m_missing[0]->GetPath();
    CStr folder;
    if (!BrowseForFolder(m_missing[0]->GetFolder(), GetWindow(), CStr(kSearchPrompt), folder, false)) return;
    CStr location;
    {
        // The inner block destroys the search window before MapFile can ask its questions.
        CMissingFileSearchDlg search(folder, m_missing[0]->GetFileName(), GetWindow());
        if (search.DoModal() != 1) return;
        location = search.GetSelectedLocation();
    }
    if (location.IsEmpty()) return;
    MapFile(path, location);
    Refresh();
}

void CMissingFilesDlg::LocateFile()
{
    const CStr path = m_missing[0]->GetPath();
    CStr filter;
    // The file filter is derived from the missing path; if none can be built, no dialog opens.
    if (!FileTypes_BuildFilterForPath(path, filter)) return;
    CStr title;
    title.Format(u"Choose a replacement file/location for %s", m_missing[0]->GetFileName().GetString());
    CStr chosen;
    if (!ShowOpenFileDialog(title, filter, GetWindow(), chosen) || chosen.IsEmpty()) return;
    MapFile(path, chosen);
    Refresh();
}

// Removes the segments that share the first entry's path, whatever their media type.
void CMissingFilesDlg::RemoveFile()
{
    const CStr path = m_missing[0]->GetPath();
    for (int32_t i = m_missing.GetCount() - 1; i >= 0; --i) {
        CSpecTrack* item = m_missing[i];
        if (!(item->GetPath() == path)) continue;
        // Off the list first, so that no entry refers to a segment its lane has let go.
        m_missing.RemoveAt(i);
        if (auto* lane = dynamic_cast<CSpecLane*>(item->GetLane())) {
            CSpecLock lock(kSpecLockBoth, m_root);
            lane->RemoveItem(item, false);
        }
    }
    Refresh();
}

// One round per distinct path: three segments on a.wav and one on b.wav take two rounds.
// Relocations that fail to attach in the last Refresh come back into the list and are removed as
// well.
void CMissingFilesDlg::RemoveAllFiles()
{
    while (!m_missing.IsEmpty() && GetWindow()) RemoveFile();
}

// Returns 1 when nothing is missing or everything was resolved, and 0 on Cancel.
int MissingFilesDlg_Run(CSpecTimeline* root, const CStr& mixFileName, int32_t* listed)
{
    CMissingFilesDlg dialog(root, Path_GetFileName(mixFileName), Post_GetMainWindow());
    // Set before the dialog runs, because the list may be empty by the time it ends.
    if (listed) *listed = dialog.HasMissingFiles() ? 1 : 0;
    if (!dialog.HasMissingFiles()) return 1;
    return dialog.DoModal();
}

}  // namespace velmor
