// CMissingItemsDlg: the modeless window listing the parts of a document that could not be
// restored (template 368: message 2144, the names in 2093, OK). Several may be open; each
// lives until the user closes it.
#pragma once

#include <cstdint>

#include "toolkit/WndCore.h"

namespace velmor {

inline constexpr int32_t kMissingItemsTemplate = 368;
inline constexpr int32_t kMissingItemsTextId = 2144;
inline constexpr int32_t kMissingItemsListId = 2093;

class CMissingItemsDlg : public CWndCore {
public:
    explicit CMissingItemsDlg(WindowId owner);

    WindowId GetTextCtrl() const { return m_text; }
    WindowId GetListCtrl() const { return m_list; }

protected:
    void OnCreate() override;
    void OnEndOk() override {}
    void OnEndCancel() override {}
    void OnDestroy() override;

private:
    WindowId m_text = 0;
    WindowId m_list = 0;
};

// A new window under owner, kept until its window has gone; null when it could not be
// made. Windows closed since are freed first.
CMissingItemsDlg* MissingItemsDlg_Open(WindowId owner);
// Frees every missing-items window (at the program's end, after the dialogs closed).
void MissingItemsDlg_FreeAll();
// How many are kept (closed ones not yet freed included).
size_t MissingItemsDlg_Count();

}  // namespace velmor
