// The module "App Update": offers a newer program version from the web alerts' latest
// version record, keeps the one update dialog and the time of the next automatic check,
// and hands a verified update over to the install controller.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Str.h"
#include "platform/post/WindowPost.h"
#include "web/bundle/UpdateBundle.h"
#include "web/update/AppUpdateCore.h"

namespace velmor {

class CAppUpdateDlg;
class CBinArchive;
class CWebAlerts;

// Module init: takes the keys updates must be signed with and reads the record
// "AppUpdate". 1.
int AppUpdate_Init(const std::vector<UpdateKey>& trustedKeys);
// Closes an open dialog and writes the record. 1.
int AppUpdate_Kill();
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

CAppUpdateDlg* AppUpdate_GetOpenDialog();
// The dialog's end: it is no longer the open one, and is freed by the next module call
// (never inside its own call).
void AppUpdate_DialogEnded(CAppUpdateDlg* dialog);
void AppUpdate_FreeClosedDialog();

}  // namespace velmor
