// The update module's shared state: the hooks to the layers above it, its clock, the keys
// updates must be signed with, the time of the next automatic check and the updates
// folder. The module and its dialog both use it; the dialog reaches the module itself
// through the owner hooks the module connects when it opens a dialog.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Str.h"
#include "web/bundle/UpdateBundle.h"

namespace velmor {

class CAppUpdateDlg;
class CWebAlerts;

// What the module needs of the layers above it, connected at program start. A null
// question agrees; a null clock reads the C library's calendar time.
struct AppUpdateHooks {
    CWebAlerts* (*webAlerts)() = nullptr;  // the main window's alerts object
    bool (*closeAllMixes)() = nullptr;     // closes every open mix, asking to save
    bool (*endUploads)() = nullptr;        // ends running uploads
    bool (*endRenders)() = nullptr;        // ends running renders
    void (*requestClose)() = nullptr;      // closes the main window without further questions
    int64_t (*now)() = nullptr;            // calendar seconds since 1970
};
void AppUpdate_SetHooks(const AppUpdateHooks& hooks);
const AppUpdateHooks& AppUpdate_GetHooks();
// Calendar seconds through the hook.
int64_t AppUpdate_Now();

const std::vector<UpdateKey>& AppUpdate_TrustedKeys();
void AppUpdate_SetTrustedKeys(const std::vector<UpdateKey>& keys);

// Makes the updates folder when missing and keeps it the user's own (0700); false when
// it is not a plain folder of this user.
bool AppUpdate_PrepareUpdatesFolder(const CStr& folder);

// A version from the alerts is newer: not none and above the running program's.
bool AppUpdate_IsNewer(uint32_t version);
bool AppUpdate_IsNewerThan(uint32_t offered, uint32_t current);

int64_t AppUpdate_GetNextCheck();
void AppUpdate_SetNextCheck(int64_t seconds);

// What the dialog asks of the module that owns it.
struct AppUpdateDlgOwner {
    // The hand-over of a downloaded bundle; whether the controller started.
    int32_t (*launchInstaller)(CAppUpdateDlg* dialog, const CStr& bundlePath) = nullptr;
    // The dialog has ended: it is no longer the open one.
    void (*dialogEnded)(CAppUpdateDlg* dialog) = nullptr;
};
void AppUpdate_SetDlgOwner(const AppUpdateDlgOwner& owner);
const AppUpdateDlgOwner& AppUpdate_GetDlgOwner();

// Held by a check, the close question or the dialog's opening; a second user on the
// UI thread skips instead of waiting.
class CAppUpdateBusy {
public:
    CAppUpdateBusy();
    ~CAppUpdateBusy();
    CAppUpdateBusy(const CAppUpdateBusy&) = delete;
    CAppUpdateBusy& operator=(const CAppUpdateBusy&) = delete;
    bool Owns() const { return m_owns; }
    void Release();

private:
    bool m_owns;
};

}  // namespace velmor
