// CParseStatusDlg: the modeless window of the parsing manager's jobs (template 15283).
// It lists the running and pending jobs and lets the user pause parsing, set the
// workers' priority and number, and drag pending jobs into another order.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/ParsingMgr.h"
#include "foundation/CritSection.h"
#include "foundation/Str.h"
#include "toolkit/GrobButtonListener.h"
#include "toolkit/GrobComboListener.h"
#include "toolkit/GrobCtrlListener.h"
#include "toolkit/GrobListViewSink.h"
#include "toolkit/WndBase.h"

namespace velmor {

class CGrobButton;
class CGrobComboBox;
class CGrobLabel;
class CGrobListView;
class CGrobRangeSlider;
class CParseJob;

inline constexpr int32_t kParseStatusTemplate = 15283;
// The layout record and the oldest version of it that is read.
inline constexpr const char16_t* kParseStatusRecord = u"ParseStatusDlg";
inline constexpr uint32_t kParseStatusOldestRecord = 0x040000BA;
inline constexpr int32_t kParseRestoreDefaultCommand = 40223;

struct ParsePriorityRow {
    int32_t level;
    const char16_t* name;
};
inline constexpr int32_t kParsePriorityRows = 5;
extern const ParsePriorityRow kParsePriorityTable[kParsePriorityRows];
// The table position of a level; 2 for a level outside the table.
int32_t ParsePriority_Position(int32_t level);

class CParseStatusDlg : public CWndBase,
                        public CParsingListener,
                        public CGrobButtonListener,
                        public CGrobCtrlListener,
                        public CGrobComboListener,
                        public CGrobListViewSink {
public:
    static constexpr int32_t kListId = 153;
    static constexpr int32_t kCloseId = 2061;
    static constexpr int32_t kPauseId = 2060;
    static constexpr int32_t kStatusId = 495;
    static constexpr int32_t kSliderId = 497;
    static constexpr int32_t kThreadsId = 499;

    explicit CParseStatusDlg(WindowId owner);
    ~CParseStatusDlg() override;

    // Listener callback; any thread.
    void OnParseJobEvent(CParseJob* job, int32_t type) override;
    // The window's tick: queued rows in and out, then the status and the rows in view.
    void OnTick();
    void UpdateStatusLabel();
    void RefreshVisibleRows();
    // Lets go of the manager and every row, saves the layout and ends the window.
    void CloseDialog();
    // Reads "ParseStatusDlg" over the window made.
    static void LoadLayout(CParseStatusDlg& dialog);

    // The jobs of the rows in list order.
    std::vector<CParseJob*> GetRowJobs();
    CGrobListView* GetList() const { return m_list.get(); }
    CGrobButton* GetPauseButton() const { return m_pause.get(); }
    CGrobLabel* GetStatusLabel() const { return m_status.get(); }
    CGrobRangeSlider* GetSlider() const { return m_slider.get(); }
    CGrobComboBox* GetThreadsCombo() const { return m_threads.get(); }
    const CStr& GetSliderCaption() const { return m_sliderCaption; }
    // The slider's menu command chosen (the popup's answer).
    void OnSliderCommand(int32_t command);

    // List drag, as the list reports it.
    int32_t OnBeginDrag(const CPointV& pressPoint, const CPointV& point) override;
    void OnItemsMoved() override;
    void DrawItemIcon(CGrobListView* list, CListItem* item, CDrawDC& dc, const CRectV& rect) override;
    void OnDragEnd() override;
    void OnButtonClick(CGrobButton* button) override;
    void OnCtrlChanged(CGrob* control) override;
    int32_t OnCtrlTooltip(CGrob* control, CStr& tooltip) override;
    void OnCtrlRButtonUp(CGrob* control, CGrobMouseEvent& event) override;
    void OnComboChange(CGrobComboBox* combo) override;

protected:
    void OnCreate() override;
    void OnDestroy() override;

private:
    class CTicker;
    class CLayoutRecord;
    struct Row {
        CListItem* item;
        CParseJob* job;  // one reference
        int32_t id;
    };

    void AddRow(CParseJob* job);
    void RemoveRow(CParseJob* job);
    void ClearRows();
    void UpdateRow(const Row& row);
    void ApplySlider();
    void SetSliderCaption(int32_t position);

    CParsingMgr* m_mgr = nullptr;
    std::unique_ptr<CGrobListView> m_list;
    std::unique_ptr<CGrobButton> m_close;
    std::unique_ptr<CGrobButton> m_pause;
    std::unique_ptr<CGrobLabel> m_status;
    std::unique_ptr<CGrobRangeSlider> m_slider;
    std::unique_ptr<CGrobComboBox> m_threads;
    std::unique_ptr<CTicker> m_ticker;
    int32_t m_columns[4] = {};
    CStr m_sliderCaption;

    // The listener's notices in arrival order; an added job carries a reference, so no
    // job named here is freed before the tick takes the notice.
    CCritSection m_lock;
    std::vector<std::pair<CParseJob*, int32_t>> m_events;
    bool m_reset = false;

    std::vector<Row> m_rows;
    int32_t m_nextId = 1;
    bool m_pausedByDrag = false;
    bool m_closed = false;
};

// Opens the dialog (one at a time) or brings it to the top without activating it.
void ParseStatusDlg_Show(WindowId owner);
// The open dialog, or null.
CParseStatusDlg* ParseStatusDlg_Get();
// Closes the open dialog, as Reader_Kill does.
void ParseStatusDlg_Close();

}  // namespace velmor
