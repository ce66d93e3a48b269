/*
 * Keeps one static list that owns the dialogs. Opening a window first frees the entries whose
 * window has gone, then adds the new dialog only once its window exists, so a returned pointer
 * stays good until a later open or MissingItemsDlg_FreeAll frees it.
 */
#include "shell/MissingItemsDlg.h"

#include <memory>
#include <vector>

#include "platform/window/WinControls.h"

namespace velmor {
namespace {

// The open windows; one whose window has gone is freed later, never from its own handler.
std::vector<std::unique_ptr<CMissingItemsDlg>>& Kept()
{
    static std::vector<std::unique_ptr<CMissingItemsDlg>> kept;
    return kept;
}

void FreeClosed()
{
    std::erase_if(Kept(), [](const std::unique_ptr<CMissingItemsDlg>& dialog) { return !dialog->GetWindow(); });
}

}  // namespace

CMissingItemsDlg::CMissingItemsDlg(WindowId owner) : CWndCore(owner, 0, kMissingItemsTemplate, CPointV(0, 0), 0, 0) {}

void CMissingItemsDlg::OnCreate()
{
    m_text = Win_GetDlgItem(GetWindow(), kMissingItemsTextId);
    m_list = Win_GetDlgItem(GetWindow(), kMissingItemsListId);
}

void CMissingItemsDlg::OnDestroy() { m_text = m_list = 0; }

CMissingItemsDlg* MissingItemsDlg_Open(WindowId owner)
{
    FreeClosed();
    auto dialog = std::make_unique<CMissingItemsDlg>(owner);
    if (!dialog->Create(false)) return nullptr;
    // Growing the list moves only the owning pointers, not the dialogs, so pointers returned
    // earlier remain good.
    Kept().push_back(std::move(dialog));
    return Kept().back().get();
}

void MissingItemsDlg_FreeAll() { Kept().clear(); }

size_t MissingItemsDlg_Count() { return Kept().size(); }

}  // namespace velmor
