#include "browser/propdlg/MediaPropDlg.h"

namespace velmor {
namespace {

// No window of the dialog exists in this build, so no dialog is ever made and its
// follow option stays off; callers see "no dialog" and keep their own behaviour.
CMediaPropDlg* g_dialog = nullptr;
bool g_autoPopup = false;

}  // namespace

CMediaPropSource::~CMediaPropSource() = default;

CMediaPropDlg* CMediaPropDlg::Get() { return g_dialog; }

int32_t CMediaPropDlg::SetFile(const CFilePathPtr& path)
{
    m_path = path;
    return 1;
}

void CMediaPropDlg::SetNavButtons(int32_t /*previous*/, CMediaPropNavBar* /*bar*/, int32_t /*next*/, int32_t /*play*/) {}

int32_t MediaPropDlg_Show(CMediaPropSource* /*source*/, const CFilePathPtr& path, int32_t /*create*/, int32_t /*kind*/)
{
    if (g_dialog) g_dialog->SetFile(path);
    return 1;
}

bool MediaPropDlg_IsAutoPopup() { return g_autoPopup; }

}  // namespace velmor
