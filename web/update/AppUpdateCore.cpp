/*
 * Keeps the update state in file-level variables, one copy for the whole program, which plain
 * getters and setters reach without a lock. The clock and version helpers build on that state, and
 * the busy guard marks it as in use for as long as its owner lives.
 */
#include "web/update/AppUpdateCore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "foundation/AppVersion.h"

namespace velmor {
namespace {

AppUpdateHooks g_hooks;
AppUpdateDlgOwner g_owner;
std::vector<UpdateKey> g_keys;
int64_t g_nextCheck = 0;
bool g_busy = false;

}  // namespace

// Ownership is read before the flag is set, so a guard made while another holds it gets false, and
// its destructor leaves the flag alone.
CAppUpdateBusy::CAppUpdateBusy() : m_owns(!g_busy) { g_busy = true; }

CAppUpdateBusy::~CAppUpdateBusy() { Release(); }

void CAppUpdateBusy::Release()
{
    if (!m_owns) return;
    m_owns = false;
    g_busy = false;
}

void AppUpdate_SetHooks(const AppUpdateHooks& hooks) { g_hooks = hooks; }
const AppUpdateHooks& AppUpdate_GetHooks() { return g_hooks; }

int64_t AppUpdate_Now() { return g_hooks.now ? g_hooks.now() : int64_t(std::time(nullptr)); }

const std::vector<UpdateKey>& AppUpdate_TrustedKeys() { return g_keys; }

bool AppUpdate_IsNewerThan(uint32_t offered, uint32_t current) { return offered != kVersionNone && offered > current; }
bool AppUpdate_IsNewer(uint32_t version) { return AppUpdate_IsNewerThan(version, GetAppVersion()); }

void AppUpdate_SetTrustedKeys(const std::vector<UpdateKey>& keys) { g_keys = keys; }

void AppUpdate_SetDlgOwner(const AppUpdateDlgOwner& owner) { g_owner = owner; }
const AppUpdateDlgOwner& AppUpdate_GetDlgOwner() { return g_owner; }

int64_t AppUpdate_GetNextCheck() { return g_nextCheck; }
void AppUpdate_SetNextCheck(int64_t seconds) { g_nextCheck = seconds; }

bool AppUpdate_PrepareUpdatesFolder(const CStr& folder)
{
    const std::string path = folder.ToUtf8();
    std::error_code error;
    std::filesystem::create_directories(path, error);
    struct stat st {};
    // The error from creating is ignored because this test decides. lstat does not follow a link,
    // so a link at the path fails S_ISDIR.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
    return (st.st_mode & 0777) == 0700 || chmod(path.c_str(), 0700) == 0;
}

}  // namespace velmor
