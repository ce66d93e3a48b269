// CMissingFileSearchDlg: the modal search for one missing media file below a folder
// (template 15274): the folder being searched, a busy indicator, and the full path of
// every file of that name found, of which the user picks one.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/Str.h"
#include "toolkit/GrobButtonListener.h"
#include "toolkit/GrobListViewSink.h"
#include "toolkit/WndBase.h"

namespace velmor {

class CGrobButton;
class CGrobDivider;
class CGrobLabel;
class CGrobListView;
class CMediaSearch;

inline constexpr int32_t kMissingFileSearchTemplate = 15274;
inline constexpr int32_t kMissingFileSearchIcon = 139;

class CMissingFileSearchDlg : public CWndBase, public CGrobButtonListener, public CGrobListViewSink {
public:
    static constexpr int32_t kRootLabelId = 322;
    static constexpr int32_t kFolderLabelId = 402;
    static constexpr int32_t kBusyId = 320;
    static constexpr int32_t kCloseId = 2061;
    static constexpr int32_t kListId = 153;
    static constexpr int32_t kDividerId = 332;

    CMissingFileSearchDlg(const CStr& root, const CStr& fileName, WindowId owner);
    // Stops a search still running.
    ~CMissingFileSearchDlg() override;

    // The first selected row, else the first row, else empty.
    CStr GetSelectedLocation();

    const CStr& GetTitle() const { return m_title; }
    const CStr& GetColumnTitle() const { return m_columnTitle; }
    int32_t GetColumnId() const { return m_column; }
    bool IsSearching() const { return m_search != nullptr; }
    CGrobListView* GetList() const { return m_list.get(); }
    CGrobButton* GetBusyButton() const { return m_busy.get(); }
    CGrobButton* GetCloseButton() const { return m_close.get(); }
    CGrobLabel* GetRootLabel() const { return m_rootLabel.get(); }
    CGrobLabel* GetFolderLabel() const { return m_folderLabel.get(); }

protected:
    void OnCreate() override;
    void OnButtonClick(CGrobButton* button) override;
    void OnItemDblClk(CGrobListView* list, CGrobMouseEvent& event) override;

private:
    class CTicker;
    // The window's tick: progress, the locations found since the last one, the end.
    void Poll();

    CStr m_root;
    CStr m_fileName;
    std::unique_ptr<CMediaSearch> m_search;
    int32_t m_column = 0;
    CStr m_title;
    CStr m_columnTitle;
    std::unique_ptr<CGrobLabel> m_rootLabel;
    std::unique_ptr<CGrobLabel> m_folderLabel;
    std::unique_ptr<CGrobButton> m_busy;
    std::unique_ptr<CGrobButton> m_close;
    std::unique_ptr<CGrobListView> m_list;
    std::unique_ptr<CGrobDivider> m_divider;
    std::unique_ptr<CTicker> m_ticker;
};

}  // namespace velmor
