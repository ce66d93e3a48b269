/*
 * Declines to show the update dialog, noting the owner window when logging is on, and hands out
 * one process-wide lock that keeps update checks from overlapping.
 */
#include "web/AppUpdateDlg.h"

#include "foundation/Log.h"

namespace velmor {

CAppUpdateDlg::CAppUpdateDlg(WindowId owner, int64_t& nextCheck) : m_owner(owner), m_nextCheck(nextCheck) {}

bool CAppUpdateDlg::ShowModeless()
{
    if (Log_IsOn()) Log_Write(2, "CAppUpdateDlg", __LINE__, u"No update dialog over window %llu in this build",
                                 static_cast<unsigned long long>(m_owner));
    return false;
}

std::unique_lock<std::mutex> AppUpdate_TryLock()
{
    static std::mutex lock;
    // The attempt never blocks, so the caller has to ask the returned lock whether it owns the
    // mutex.
    return std::unique_lock<std::mutex>(lock, std::try_to_lock);
}

}  // namespace velmor
