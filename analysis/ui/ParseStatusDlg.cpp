/*
 * Shows the parsing manager's jobs as list rows and sends the user's pause, priority, thread and
 * order changes back to it. OnParseJobEvent only notes what happened under m_lock; OnTick takes
 * the notes on the window's tick and turns them into rows, so the list itself is worked on without
 * the lock. A row and a queued add each hold their own reference to the job. ParseStatusDlg_Show
 * makes the one dialog in g_dialog and loads its layout after the window exists; OnDestroy saves
 * that layout, lets the manager and jobs go and passes the object to Retired.
 */
#include "analysis/ui/ParseStatusDlg.h"

#include <algorithm>
#include <cmath>

#include "analysis/ParseEntry.h"
#include "analysis/ParseJob.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "platform/window/Window.h"
#include "shell/settings/Registry.h"
#include "shell/skin/SkinGraphics.h"
#include "shell/settings/SerializeCallback.h"
#include "toolkit/CursorHolder.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobComboBox.h"
#include "toolkit/GrobLabel.h"
#include "toolkit/GrobListView.h"
#include "toolkit/GrobRangeSlider.h"
#include "toolkit/PopupMenu.h"

namespace velmor {

// The row index is the slider position, so the order of the rows matters: position 3 gives level
// 4, shown as "High".
const ParsePriorityRow kParsePriorityTable[kParsePriorityRows] = {
    {1, u"Very Low"}, {2, u"Low"}, {3, u"Normal (Default)"}, {4, u"High"}, {5, u"Very High"},
};

int32_t ParsePriority_Position(int32_t level)
{
    for (int32_t i = 0; i < kParsePriorityRows; ++i)
        if (kParsePriorityTable[i].level == level) return i;
    // The same position as kDefaultPosition, the "Normal (Default)" row; the three must be changed
    // together.
    return 2;
}

namespace {

constexpr int32_t kParseStatusIcon = 1;
constexpr int32_t kDefaultPosition = 2;
constexpr int32_t kJobIcons[] = {34, 35, 36, 0};  // audio, video, image, text

CParseStatusDlg* g_dialog = nullptr;
// Dialogs whose window ended, deleted at the next open or close: never from inside
// their own handlers.
std::vector<std::unique_ptr<CParseStatusDlg>>& Retired()
{
    static std::vector<std::unique_ptr<CParseStatusDlg>> retired;
    return retired;
}

const char16_t* KindName(int32_t kind)
{
    switch (kind) {
    case kParseAudio: return u"Audio";
    case kParseVideo: return u"Video";
    case kParseImage: return u"Image";
    case kParseText: return u"Text";
    default: return u"Unknown";
    }
}

// An unknown kind gets 0, as text does, and DrawItemIcon draws nothing for 0.
int32_t KindIcon(int32_t kind) { return kind >= 0 && kind < 4 ? kJobIcons[kind] : 0; }

// Paths may use either separator; the name is what follows the last one.
int32_t LastSeparator(const CStr& path)
{
    // The larger index wins when a path mixes both: in C:\media/a.wav they are 2 and 8, so the cut
    // is at 8. A negative result means no separator, which AddRow tests for.
    return std::max(path.ReverseFind(u'/'), path.ReverseFind(u'\\'));
}

void CloseHook() { ParseStatusDlg_Close(); }

}  // namespace

// Runs the dialog's tick on the window's 50 ms tick.
class CParseStatusDlg::CTicker : public CGrob {
public:
    CTicker(CGrob* parent, CParseStatusDlg& owner) : CGrob(parent, false), m_owner(owner) {}
    void OnTick(const CGrobTickInfo& /*tick*/) override { m_owner.OnTick(); }

private:
    CParseStatusDlg& m_owner;
};

// "ParseStatusDlg": a versioned chunk of the window placement and the list's state.
class CParseStatusDlg::CLayoutRecord : public CSerializeCallback {
public:
    explicit CLayoutRecord(CParseStatusDlg& dialog) : m_dialog(dialog) {}
    int Invoke(CBinArchive& archive) override
    {
        uint8_t bytes[kWndPlacementSize];
        CArchiveChunk chunk(archive);
        if (archive.IsStoring()) {
            // A default placement is written when the real one can't be had, so the record keeps
            // its fixed size and the list's state still starts where the load expects it.
            if (!m_dialog.GetPlacement(bytes)) WndPlacement_Write(WndPlacement(), bytes);
            archive.WriteBytes(bytes, sizeof bytes);
            m_dialog.m_list->Serialize(archive);
            chunk.End();
            return 1;
        }
        // A layout of an older program is left alone.
        if (chunk.GetVersion() < kParseStatusOldestRecord) {
            chunk.End();
            return 1;
        }
        archive.ReadBytes(bytes, sizeof bytes);
        m_dialog.m_list->Serialize(archive);
        chunk.End();
        m_dialog.RestorePlacement(bytes);
        // A window saved while minimized would otherwise open that way and not be seen.
        if (Win_IsMinimized(m_dialog.GetWindow())) Win_Restore(m_dialog.GetWindow());
        return 1;
    }

private:
    CParseStatusDlg& m_dialog;
};

CParseStatusDlg::CParseStatusDlg(WindowId owner)
    : CWndBase(owner, kParseStatusTemplate, CPointV(0, 0), 0, kParseStatusIcon)
{
}

// Also serves a dialog that never got through OnDestroy, for example after a failed Create, so it
// repeats the letting go of the manager and rows.
CParseStatusDlg::~CParseStatusDlg()
{
    if (m_mgr) {
        m_mgr->RemoveListener(this);
        RefPtr_Release(m_mgr);
    }
    ClearRows();
    CCritLock lock(m_lock);
    for (auto& [job, type] : m_events)
        if (type == kParseJobQueued) job->Release();
    m_events.clear();
}

void CParseStatusDlg::OnCreate()
{
    CWndBase::OnCreate();
    CGrob& root = GetRoot();
    const int32_t row = DlgRes_FindTemplate(kParseStatusTemplate);
    const CPointV design = DlgRes_GetTreeSize(row);
    // Each control takes its rectangle from the template item with its id, measured against the
    // template's design size.
    auto place = [&](CGrob* object, int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom) {
        root.AnchorChild(object, DlgRes_GetItemRect(row, id), design, CPointV(), left, top, right, bottom, 0);
    };
    m_list = std::make_unique<CGrobListView>(&root, false, this);
    m_close = std::make_unique<CGrobButton>(&root, this);
    m_pause = std::make_unique<CGrobButton>(&root, this);
    m_status = std::make_unique<CGrobLabel>(&root);
    m_slider = std::make_unique<CGrobRangeSlider>(&root, true, false, this);
    m_threads = std::make_unique<CGrobComboBox>(&root, this);
    m_ticker = std::make_unique<CTicker>(&root, *this);
    place(m_list.get(), kListId, 0, 0, 100, 100);
    place(m_status.get(), kStatusId, 0, 100, 100, 100);
    place(m_slider.get(), kSliderId, 0, 100, 0, 100);
    place(m_threads.get(), kThreadsId, 0, 100, 0, 100);
    place(m_pause.get(), kPauseId, 100, 100, 100, 100);
    place(m_close.get(), kCloseId, 100, 100, 100, 100);
    m_close->SetText(CStr(u"Close"));
    m_pause->SetText(CStr(u"Pause"));
    m_pause->SetToggle();
    m_status->RemoveFrame();
    SetCaption("Media files currently being parsed");
    m_columns[0] = m_list->AddColumn(CStr(u"Name"), 100, false);
    m_columns[1] = m_list->AddColumn(CStr(u"Completed"), 100, false);
    m_columns[2] = m_list->AddColumn(CStr(u"Type"), 100, false);
    m_columns[3] = m_list->AddColumn(CStr(u"Location"), 400, false);
    m_list->SetIconSize(16, 16);
    root.SetPromptId(277);
    m_status->SetPromptId(277);
    m_list->SetPromptId(281);
    m_pause->SetPromptId(278);
    m_slider->SetPromptId(279);
    m_threads->SetPromptId(280);
    root.SetPlacement(root.GetRect());

    m_mgr = CParsingMgr::Get();
    if (m_mgr) {
        m_mgr->AddListener(this);
        m_pause->SetChecked(m_mgr->IsPaused());
    }
    m_slider->SetRangeInt(0, kParsePriorityRows - 1);
    m_slider->SetStep(1.0f);
    // A level outside the table is shown at the default position.
    const int32_t position = m_mgr ? ParsePriority_Position(m_mgr->GetPriority()) : kDefaultPosition;
    m_slider->SetValueInt(position);
    SetSliderCaption(position);
    if (m_mgr) {
        for (int32_t n = 1; n <= m_mgr->GetMaxThreadCount(); ++n) {
            CStr text;
            if (n == m_mgr->GetDefaultThreadCount()) text.Format(u"%d *", n);
            else text.Format(u"%d", n);
            // The thread count is stored as the item's data, so the selection below and
            // OnComboChange work by count and not by the text, which has an asterisk on the
            // default.
            m_threads->AddString(text, false, false, 0, n);
        }
        m_threads->SetCurSel(m_threads->FindItemData(m_mgr->GetThreadCount()));
    }
    Reader_SetCloseHook(&CloseHook);
    // Takes in notices that came since AddListener and fills the status label without waiting for
    // the first tick.
    OnTick();
}

void CParseStatusDlg::OnDestroy()
{
    // However the window ends (Close, the title bar, the program), the manager and the
    // jobs are let go and the layout is kept while the window still stands.
    if (!m_closed) {
        m_closed = true;
        if (m_mgr) {
            m_mgr->RemoveListener(this);
            RefPtr_Release(m_mgr);
        }
        ClearRows();
        if (m_list) {
            CLayoutRecord layout(*this);
            Registry_SaveObject(layout, CStr(kParseStatusRecord));
        }
    }
    if (g_dialog == this) {
        g_dialog = nullptr;
        Reader_SetCloseHook(nullptr);
        // Ownership passes to Retired here, but the object must outlive this call, since the
        // base's OnDestroy below still runs on it. Nothing may empty Retired before that returns.
        Retired().emplace_back(this);
    }
    CWndBase::OnDestroy();
}

// Touches only m_events and m_reset, never a control, because the caller may be on a worker's
// thread. The reference taken for a queued job keeps it alive until OnTick or the destructor
// releases it.
void CParseStatusDlg::OnParseJobEvent(CParseJob* job, int32_t type)
{
    CCritLock lock(m_lock);
    switch (type) {
    case kParseJobQueued:
        job->AddRef();
        m_events.emplace_back(job, type);
        break;
    case kParseJobLeft: m_events.emplace_back(job, type); break;
    case kParseMgrDestroyed: m_reset = true; break;
    default: break;
    }
}

void CParseStatusDlg::OnTick()
{
    std::vector<std::pair<CParseJob*, int32_t>> events;
    bool reset = false;
    {
        CCritLock lock(m_lock);
        // Swapping keeps the lock short: the list is changed after it is released, and a notice
        // that comes meanwhile waits for the next tick.
        events.swap(m_events);
        reset = m_reset;
        m_reset = false;
    }
    for (auto& [job, type] : events) {
        if (type == kParseJobQueued) {
            AddRow(job);
            // Drops the notice's own reference. AddRow has taken another if it made a row, so this
            // is right for a duplicate too.
            job->Release();
        } else {
            RemoveRow(job);
        }
    }
    // The reset is applied after the whole batch, so rows added just above go as well.
    if (reset) ClearRows();
    UpdateStatusLabel();
    RefreshVisibleRows();
}

void CParseStatusDlg::AddRow(CParseJob* job)
{
    // A job already shown (queued again after a retry) keeps its one row.
    if (std::any_of(m_rows.begin(), m_rows.end(), [&](const Row& row) { return row.job == job; })) return;
    if (!m_list) return;
    job->AddRef();
    // The id ties the list item to its Row. It is needed because dragging changes the list's order
    // while m_rows stays in order of arrival; ids count up and are not reused.
    Row row{m_list->InsertItem(m_list->GetItemCount(), KindIcon(job->GetKind())), job, m_nextId++};
    m_list->SetItemData(row.item, row.id);
    const CStr& path = job->GetPath();
    const int32_t cut = LastSeparator(path);
    m_list->SetItemText(row.item, m_columns[0], cut >= 0 ? path.Mid(cut + 1) : path);
    m_list->SetItemText(row.item, m_columns[2], CStr(KindName(job->GetKind())));
    m_list->SetItemText(row.item, m_columns[3], cut >= 0 ? path.Left(cut) : CStr());
    m_rows.push_back(row);
    UpdateRow(row);
}

// The job is only compared by address, so a notice for a job without a row does nothing.
void CParseStatusDlg::RemoveRow(CParseJob* job)
{
    auto found = std::find_if(m_rows.begin(), m_rows.end(), [&](const Row& row) { return row.job == job; });
    if (found == m_rows.end()) return;
    if (m_list) m_list->RemoveItem(found->item);
    // The pointer is copied out because erase invalidates found, and the release comes last since
    // it may free the job.
    CParseJob* held = found->job;
    m_rows.erase(found);
    held->Release();
}

void CParseStatusDlg::ClearRows()
{
    if (m_list) m_list->DeleteAllItems();
    std::vector<Row> rows;
    // m_rows is already empty when the references are dropped, so it never names a freed job. A
    // second call finds nothing to release.
    rows.swap(m_rows);
    for (Row& row : rows) row.job->Release();
}

void CParseStatusDlg::UpdateRow(const Row& row)
{
    if (!m_list) return;
    CStr old;
    const CStr text = row.job->GetStatusText();
    m_list->GetItemText(row.item, m_columns[1], old);
    // Writes the cell only when the text differs, as this runs on every tick for the rows in view.
    if (old.NotEqual(text)) m_list->SetItemText(row.item, m_columns[1], text);
}

void CParseStatusDlg::UpdateStatusLabel()
{
    if (!m_status) return;
    const ParseStats stats = m_mgr ? m_mgr->GetStats() : ParseStats{};
    CStr text;
    text.Format(u"%d media streams", stats.jobs);
    if (stats.diskLow) text += u"  !!! CACHE DRIVE IS FULL !!!";
    if (text.NotEqual(m_status->GetText())) m_status->SetText(text);
}

// Rows out of view keep their old "Completed" text until a tick finds them in view. Without a last
// visible item, just the first one is refreshed.
void CParseStatusDlg::RefreshVisibleRows()
{
    if (!m_list || m_rows.empty()) return;
    CListItem* first = m_list->GetFirstVisibleItem();
    CListItem* last = m_list->GetLastVisibleItem();
    if (!first) return;
    const int32_t from = m_list->GetItemIndex(first);
    const int32_t to = last ? m_list->GetItemIndex(last) : from;
    for (const Row& row : m_rows) {
        const int32_t index = m_list->GetItemIndex(row.item);
        if (index >= from && index <= to) UpdateRow(row);
    }
}

// Walks the list, not m_rows, to get the order the user sees, and maps each item back by its id.
// The pointers are borrowed from the rows, so a caller that keeps them needs its own references.
std::vector<CParseJob*> CParseStatusDlg::GetRowJobs()
{
    std::vector<CParseJob*> jobs;
    if (!m_list) return jobs;
    for (int32_t i = 0; i < m_list->GetItemCount(); ++i) {
        const int32_t id = m_list->GetItemData(m_list->GetItem(i));
        auto found = std::find_if(m_rows.begin(), m_rows.end(), [&](const Row& row) { return row.id == id; });
        if (found != m_rows.end()) jobs.push_back(found->job);
    }
    return jobs;
}

// Leaves the object in Retired. The dialog's own handlers must use this and not
// ParseStatusDlg_Close, which empties Retired and could delete the dialog while its code is still
// running.
void CParseStatusDlg::CloseDialog() { Close(0); }

void CParseStatusDlg::LoadLayout(CParseStatusDlg& dialog)
{
    CLayoutRecord layout(dialog);
    Registry_LoadObject(CStr(kParseStatusRecord), layout);
}

void CParseStatusDlg::OnButtonClick(CGrobButton* button)
{
    if (button == m_close.get()) {
        // The window is deleted after the click returns.
        CloseDialog();
        return;
    }
    if (button == m_pause.get() && m_mgr) m_mgr->SetPaused(m_pause->IsChecked());
}

void CParseStatusDlg::SetSliderCaption(int32_t position)
{
    m_sliderCaption.Format(u"Processing Priority : %s", kParsePriorityTable[std::clamp(position, 0, 4)].name);
    if (m_slider) m_slider->SetText(m_sliderCaption);
}

void CParseStatusDlg::ApplySlider()
{
    // The slider's float is rounded to a row: 2.6 becomes position 3, level 4. The clamp keeps the
    // index inside the table, and the manager is called only for a level that differs.
    const int32_t position = std::clamp(int32_t(std::lround(m_slider->GetValue())), 0, kParsePriorityRows - 1);
    SetSliderCaption(position);
    const int32_t level = kParsePriorityTable[position].level;
    if (m_mgr && level != m_mgr->GetPriority()) m_mgr->SetPriority(level);
}

void CParseStatusDlg::OnCtrlChanged(CGrob* control)
{
    if (control == m_slider.get()) ApplySlider();
}

int32_t CParseStatusDlg::OnCtrlTooltip(CGrob* control, CStr& tooltip)
{
    if (control != m_slider.get()) return 0;
    tooltip = m_sliderCaption;
    return 1;
}

void CParseStatusDlg::OnCtrlRButtonUp(CGrob* control, CGrobMouseEvent& event)
{
    if (control != m_slider.get()) return;
    CPopupMenu menu;
    menu.AppendItem(kParseRestoreDefaultCommand, u"Restore to default");
    OnSliderCommand(menu.Track(event.screenPoint, GetWindow()));
}

void CParseStatusDlg::OnSliderCommand(int32_t command)
{
    if (command != kParseRestoreDefaultCommand || !m_slider) return;
    m_slider->SetValueInt(kDefaultPosition);
    // Called directly, so the caption and the manager follow without relying on a notice from the
    // slider.
    ApplySlider();
}

void CParseStatusDlg::OnComboChange(CGrobComboBox* combo)
{
    if (combo != m_threads.get() || !m_mgr) return;
    const int32_t selected = combo->GetCurSel();
    // With nothing selected the manager is given 0.
    m_mgr->SetThreadCount(selected >= 0 ? combo->GetItemData(selected) : 0);
}

int32_t CParseStatusDlg::OnBeginDrag(const CPointV& /*pressPoint*/, const CPointV& /*point*/)
{
    // The workers stay off the queue while its order is being changed.
    m_pausedByDrag = m_mgr && !m_mgr->IsPaused();
    if (m_pausedByDrag) m_mgr->SetPaused(true);
    return 0;
}

void CParseStatusDlg::OnItemsMoved()
{
    if (m_mgr) m_mgr->ReorderPending(GetRowJobs());
}

void CParseStatusDlg::DrawItemIcon(CGrobListView* /*list*/, CListItem* item, CDrawDC& dc, const CRectV& rect)
{
    if (!item || item->iconId == 0) return;
    // Centres a 16 by 16 icon: in a cell 24 wide it starts 4 from the left edge. Only the corner
    // of this box is used; the zero right and bottom are not.
    const CRectV box(rect.left + (rect.Width() - 16) / 2, rect.top + (rect.Height() - 16) / 2, 0, 0);
    GIDX_DrawIcon(item->iconId, CRectV(box.left, box.top, box.left + 16, box.top + 16), CPointV(16, 16), dc, true);
}

void CParseStatusDlg::OnDragEnd()
{
    if (m_pausedByDrag && m_mgr) m_mgr->SetPaused(false);
    m_pausedByDrag = false;
}

void ParseStatusDlg_Show(WindowId owner)
{
    Retired().clear();
    if (!g_dialog) {
        CCursorHolder cursor;
        WaitCursor_Begin(cursor);
        auto* dialog = new CParseStatusDlg(owner);
        // Set before Create because OnDestroy compares against it to decide whether to retire the
        // object.
        g_dialog = dialog;
        const bool made = dialog->Create(false);
        Cursor_Restore(cursor);
        if (made) {
            // The window base places a new window itself; the stored layout comes after.
            CParseStatusDlg::LoadLayout(*dialog);
        }
        if (!made) {
            // If OnDestroy already ran during Create, g_dialog is null and Retired owns the
            // object, so deleting it here would free it twice.
            if (g_dialog == dialog) {
                g_dialog = nullptr;
                delete dialog;
            }
            Reader_SetCloseHook(nullptr);
            return;
        }
    }
    const WindowId window = g_dialog->GetWindow();
    if (Win_IsMinimized(window)) Win_Restore(window);
    Win_ShowNoActivate(window);
    Win_Raise(window);
}

CParseStatusDlg* ParseStatusDlg_Get() { return g_dialog; }

void ParseStatusDlg_Close()
{
    if (g_dialog) g_dialog->CloseDialog();
    // Runs after CloseDialog has returned, when the dialog's own code is off the stack.
    Retired().clear();
}

}  // namespace velmor
