#include "shell/LogDlg.h"

#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "platform/window/WinControls.h"
#include "shell/MissingItems.h"
#include "shell/MissingItemsDlg.h"
#include "shell/settings/Registry.h"
#include "toolkit/WndText.h"

namespace velmor {

CLogDlg::CLogDlg() : CWndCore(0, 0, kLogDlgTemplate, CPointV(0, 0), 0, 0) { Open(); }

CLogDlg::CLogDlg(CLogFollower::Source source, size_t charsMax)
    : CWndCore(0, 0, kLogDlgTemplate, CPointV(0, 0), 0, 0), m_follower(source, charsMax)
{
    Open();
}

CLogDlg::~CLogDlg() { EndWindow(0); }

void CLogDlg::Open()
{
    if (!Create(false)) return;
    // The window base places a new window itself; the stored placement comes after it.
    Registry_LoadObject(CStr(kLogDlgRecord), m_placement);
    WinRect client;
    if (GetClientRect(client)) OnSize(CPointV(client.right - client.left, client.bottom - client.top));
}

void CLogDlg::OnCreate()
{
    m_edit = Win_GetDlgItem(GetWindow(), kLogDlgEditId);
    // A long run logged at a high level is held whole: the follower bounds what is kept.
    Win_SendMessage(m_edit, kEmLimitText, 0x7FFFFFFF, 0);
    // The close stays offered: window managers keep a close button whatever the window
    // asks, and one that did nothing would leave the person no way to put the log away.
}

void CLogDlg::OnTimer()
{
    if (!m_follower.OnTimer() || !m_edit) return;
    const std::u16string& text = m_follower.GetText();
    if (m_follower.WasTrimmed()) Win_SendMessage(m_edit, kMsgSetText, 0, reinterpret_cast<intptr_t>(text.c_str()));
    else Edit_AppendText(text.c_str() + m_follower.GetAppendedFrom(), m_edit);
}

bool CLogDlg::OnSize(CPointV size)
{
    if (m_edit) Win_SetWindowRect(m_edit, WinRect{0, 0, size.x, size.y});
    return true;
}

void CLogDlg::OnDestroy()
{
    Registry_SaveObject(m_placement, CStr(kLogDlgRecord));
    m_edit = 0;
}

int CLogDlg::CPlacementRecord::Invoke(CBinArchive& archive)
{
    uint8_t bytes[kWndPlacementSize];
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        if (!m_dialog.GetPlacement(bytes)) WndPlacement_Write(WndPlacement(), bytes);
        archive.WriteBytes(bytes, sizeof bytes);
    } else {
        archive.ReadBytes(bytes, sizeof bytes);
    }
    chunk.End();
    if (archive.IsLoading()) {
        m_dialog.RestorePlacement(bytes);
        const WindowId window = m_dialog.GetWindow();
        if (Win_IsMinimized(window)) Win_Restore(window);
        Win_Show(window, true);
    }
    return 1;
}

WindowId CLogDlg::ShowMissingItems(WindowId owner, const CStr& documentName, const CStr& message,
                                   const CStrArray& names)
{
    CMissingItemsDlg* dialog = MissingItemsDlg_Open(owner);
    if (!dialog) return 0;
    dialog->SetCaption(MissingItems_Caption(documentName).ToUtf8().c_str());
    Win_SendMessage(dialog->GetTextCtrl(), kMsgSetText, 0, reinterpret_cast<intptr_t>(message.GetString()));
    const CStr list = MissingItems_ListText(names);
    Win_SendMessage(dialog->GetListCtrl(), kMsgSetText, 0, reinterpret_cast<intptr_t>(list.GetString()));
    return dialog->GetWindow();
}

}  // namespace velmor
