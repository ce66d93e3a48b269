// The module "App Update": offers a newer program version from the web alerts' latest
// version record, keeps the one update dialog and the time of the next automatic check,
// and hands a verified update over to the install controller.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Str.h"
#include "platform/post/WindowPost.h"
#include "web/UpdateBundle.h"

namespace velmor {

class CAppUpdateDlg;
class CBinArchive;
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

// Module init: takes the keys updates must be signed with and reads the record
// "AppUpdate". 1.
int AppUpdate_Init(const std::vector<UpdateKey>& trustedKeys);
// Closes an open dialog and writes the record. 1.
int AppUpdate_Kill();
const std::vector<UpdateKey>& AppUpdate_TrustedKeys();
// The record: the next-check time as int64 in one chunk.
int AppUpdate_Serialize(CBinArchive& archive);

// The menu command (explicit 1) and other callers: shows the open dialog, or checks and
// opens one. 0 when the module is busy, or after the box about the "Monitor Web Site"
// option; else 1.
int32_t AppUpdate_CheckForUpdates(WindowId parent, int32_t explicitFlag);
// The Mixing Window's periodic check with its alerts object: opens a dialog only for a
// newer version, at most once an hour.
void AppUpdate_AutoCheck(WindowId mainWindow, CWebAlerts* alerts);
// 0 when an update download runs and the user keeps it (or the module is busy); else 1.
int AppUpdate_CanClose();
// The hand-over: verifies and unpacks the bundle, asks the closing questions, starts the
// controller and closes the program once it signals. Whether the controller started.
int32_t AppUpdate_LaunchInstaller(CAppUpdateDlg* dialog, const CStr& bundlePath);

// Makes the updates folder when missing and keeps it the user's own (0700); false when
// it is not a plain folder of this user.
bool AppUpdate_PrepareUpdatesFolder(const CStr& folder);

// A version from the alerts is newer: not none and above the running program's.
bool AppUpdate_IsNewer(uint32_t version);
bool AppUpdate_IsNewerThan(uint32_t offered, uint32_t current);

CAppUpdateDlg* AppUpdate_GetOpenDialog();
int64_t AppUpdate_GetNextCheck();
void AppUpdate_SetNextCheck(int64_t seconds);
// The dialog's end: it is no longer the open one, and is freed by the next module call
// (never inside its own call).
void AppUpdate_DialogEnded(CAppUpdateDlg* dialog);
void AppUpdate_FreeClosedDialog();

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
