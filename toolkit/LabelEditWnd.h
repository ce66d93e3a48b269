// CLabelEditWnd: the in-place editor of a list item's label, a small popup holding one
// native edit that follows its item while the list scrolls and reports the new text to
// the list when it ends with a commit.
#pragma once

#include <cstdint>

#include "foundation/Str.h"
#include "toolkit/Win32Edit.h"
#include "toolkit/WndCore.h"

namespace velmor {

class CGrobListView;
struct CListItem;

class CLabelEditWnd : public CWndCore {
public:
    static constexpr int32_t kEditId = 100;

    CLabelEditWnd(WindowId owner, CGrobListView* list, CListItem* item, const CStr& text, bool nameOnly);
    ~CLabelEditWnd() override;

    CListItem* GetItem() const { return m_item; }
    // Ends the editor without commit and without telling the list (its item or the list
    // itself is going away).
    void Abandon();
    bool IsFinished() const { return m_finished != 0; }
    // The edit's current text.
    CStr GetEditText() const;
    WindowId GetEditWindow() const { return m_edit.GetWindow(); }
    const CStr& GetTextBefore() const { return m_before; }

    void OnCreate() override;
    void OnTimer() override { Reposition(); }
    bool OnOK() override;
    bool OnCancel() override;
    void OnCtlChange(int32_t id) override;
    void OnCtlKillFocus(int32_t id) override;
    void OnEndOk() override { m_commit = 1; }
    void OnDestroy() override;

    // Over the item's label, following the list as it scrolls.
    void Reposition();
    // Places the window even where it already was.
    void Place();
    void Resize();

private:
    CGrobListView* m_list;
    CListItem* m_item;
    int32_t m_nameOnly;
    CStr m_before;
    CWin32Edit m_edit;
    const CFontHolder* m_font = nullptr;  // the skin's; the edit holds its own copy
    CPointV m_position{INT32_MIN, INT32_MIN};
    int32_t m_commit = 0;
    int32_t m_abandoned = 0;
    int32_t m_finished = 0;
};

}  // namespace velmor
