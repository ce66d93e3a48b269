/*
 * Runs a file name search below one folder and shows its progress and results in a modal window.
 * OnCreate builds the controls from the template and starts the search last; from then on a child
 * object's tick calls Poll, which moves newly found paths into the list. m_search doubles as the
 * state: it is set while there is something to poll and null once the end has been reported. The
 * caller reads the choice with GetSelectedLocation after the modal loop has ended.
 */
#include "shell/MissingFileSearchDlg.h"

#include "browser/mediasearch/MediaSearch.h"
#include "foundation/GrowArray.h"
#include "toolkit/GrobDivider.h"
#include "shell/skin/GuiMgr.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobLabel.h"
#include "toolkit/GrobListView.h"

namespace velmor {

// Runs the dialog's poll on the window's 50 ms tick.
class CMissingFileSearchDlg::CTicker : public CGrob {
public:
    CTicker(CGrob* parent, CMissingFileSearchDlg& owner) : CGrob(parent, false), m_owner(owner) {}
    void OnTick(const CGrobTickInfo& /*tick*/) override { m_owner.Poll(); }

private:
    CMissingFileSearchDlg& m_owner;
};

namespace {

constexpr int32_t kCloseIcon = 47;
constexpr DrawColour kDividerDark = 0x00A0A0A0;
constexpr DrawColour kDividerLight = 0x00FFFFFF;

}  // namespace

CMissingFileSearchDlg::CMissingFileSearchDlg(const CStr& root, const CStr& fileName, WindowId owner)
    : CWndBase(owner, kMissingFileSearchTemplate, CPointV(0, 0), 0, kMissingFileSearchIcon), m_root(root),
      m_fileName(fileName)
{
}

CMissingFileSearchDlg::~CMissingFileSearchDlg()
{
    // The search ends before the controls go. Left to the member order it would be destroyed after
    // them, because it is declared first.
    m_search.reset();
    m_ticker.reset();
}

void CMissingFileSearchDlg::OnCreate()
{
    CWndBase::OnCreate();
    CGrob& root = GetRoot();
    const int32_t row = DlgRes_FindTemplate(kMissingFileSearchTemplate);
    const CPointV design = DlgRes_GetTreeSize(row);
    // The rectangle comes from the template item of that id; the four numbers are its left, top,
    // right and bottom anchors against the design size.
    auto place = [&](CGrob* object, int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom) {
        root.AnchorChild(object, DlgRes_GetItemRect(row, id), design, CPointV(), left, top, right, bottom, 0);
    };

    m_rootLabel = std::make_unique<CGrobLabel>(&root);
    m_folderLabel = std::make_unique<CGrobLabel>(&root);
    m_busy = std::make_unique<CGrobButton>(&root, this);
    m_close = std::make_unique<CGrobButton>(&root, this);
    m_list = std::make_unique<CGrobListView>(&root, false, this);
    m_divider = std::make_unique<CGrobDivider>(&root, kDividerHorizontal, kDividerDark, kDividerLight);
    m_ticker = std::make_unique<CTicker>(&root, *this);
    place(m_rootLabel.get(), kRootLabelId, 0, 0, 100, 0);
    place(m_folderLabel.get(), kFolderLabelId, 0, 0, 100, 0);
    place(m_busy.get(), kBusyId, 100, 0, 100, 0);
    place(m_divider.get(), kDividerId, 0, 0, 100, 0);
    place(m_list.get(), kListId, 0, 0, 100, 100);
    place(m_close.get(), kCloseId, 100, 100, 100, 100);
    m_rootLabel->RemoveFrame();
    m_folderLabel->RemoveFrame();
    m_folderLabel->SetPathEllipsis();
    m_busy->SetIcon(CPointV(24, 24), kMissingFileSearchIcon);
    m_busy->SetVisible(false);
    m_close->SetIcon(CPointV(24, 24), kCloseIcon);
    m_close->SetText(CStr(u"Close"));
    m_list->SetFitAll(true);
    // Places the children now, because the column added below takes its width from the list's
    // rectangle.
    root.SetPlacement(root.GetRect());

    m_title.Format(u"Search for %s", m_fileName.GetString());
    SetCaption(m_title.ToUtf8().c_str());
    CStr text;
    text.Format(u"Searching in %s", m_root.GetString());
    m_rootLabel->SetText(text);
    m_columnTitle.Format(u"%s found in the following locations", m_fileName.GetString());
    m_column = m_list->AddColumn(m_columnTitle, m_list->GetRect().Width(), false);
    // One name, matched as it stands: a ";" or "," in it is part of the name.
    m_search = std::make_unique<CMediaSearch>(m_root, m_fileName, MediaSearchMatch::ExactName);
}

void CMissingFileSearchDlg::Poll()
{
    if (!m_search) return;
    // Read before the results are fetched. Asked afterwards, a search that added a path and ended
    // in between would be dropped below with that path still unread.
    const bool running = m_search->IsRunning();
    if (running) {
        m_folderLabel->SetText(m_search->GetCurrentFolder());
        m_busy->SetVisible(true);
        m_busy->SetFlashing(true);
    }
    CGrowArray<CFilePathPtr> found;
    if (m_search->GetFoundItems(found)) {
        for (const CFilePathPtr& path : found) {
            CListItem* item = m_list->InsertItem(m_list->GetItemCount(), 0);
            m_list->SetItemText(item, m_column, path.GetText());
        }
    }
    // Past this point the search has ended and its last results are in the list, so the closing
    // texts are set once.
    if (running) return;
    m_folderLabel->SetText(CStr(u"Search complete."));
    m_busy->SetFlashing(false);
    m_busy->SetVisible(false);
    // The row count picks the wording: with 3 rows for a.wav the title reads "a.wav was found in
    // the following 3 locations".
    const int32_t count = m_list->GetItemCount();
    if (count == 0) m_columnTitle.Format(u"%s was not found", m_fileName.GetString());
    else m_columnTitle.Format(u"%s was found in the following %d locations", m_fileName.GetString(), count);
    // The two leading spaces go to the list only; m_columnTitle keeps the plain text.
    m_list->SetColumnTitle(m_column, CStr(u"  ") + m_columnTitle);
    m_search.reset();
}

// Closing without a selection therefore still yields a path if anything was found. An empty result
// means there were no rows, or the controls were never made.
CStr CMissingFileSearchDlg::GetSelectedLocation()
{
    CStr text;
    if (!m_list) return text;
    CListItem* item = m_list->GetFirstSelected();
    if (!item) item = m_list->GetFirstDisplayItem();
    if (item) m_list->GetItemText(item, m_column, text);
    return text;
}

void CMissingFileSearchDlg::OnButtonClick(CGrobButton* button)
{
    if (button == m_close.get()) Close(1);
}

void CMissingFileSearchDlg::OnItemDblClk(CGrobListView* list, CGrobMouseEvent& /*event*/)
{
    // A double click that leaves no row selected keeps the window open.
    if (list->HasSelection()) Close(1);
}

}  // namespace velmor
