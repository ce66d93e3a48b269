// The application start and shutdown of VelmorPC: the single-instance lock and channel,
// the hidden main window, the resource library and companion checks, the module chain
// with the program's rows, the message loop, and the orderly end.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "foundation/Str.h"
#include "shell/appstart/AppModules.h"
#include "shell/appstart/CommandLine.h"

namespace velmor {

class CInstanceLock;
class CInstanceServer;
class COpenRequestHandler;

// The program's module rows in start order (rows of modules not in this program are
// left out).
std::span<const ModuleRow> App_ModuleTable();

enum class InstanceClaim {
    Owner,        // the lock is ours and the channel serves later starts
    Raised,       // another instance holds it and came to the front: end quietly
    AnotherUser,  // held, and nobody of this user answers: the warning is shown
};
// Takes the lock "Velmor.bin" in folder; when it is held, hands the documents in paths to
// the holder as open requests, asks it to come to the front and shows the "another user"
// warning when it does not answer. Open requests of later starts go to openHandler.
InstanceClaim App_ClaimInstance(const std::string& folder, CInstanceLock& lock, CInstanceServer& server,
                                COpenRequestHandler* openHandler = nullptr,
                                const std::vector<std::u16string>& paths = {});
// The documents of a command line (UTF-8) as the open requests carry them.
std::vector<std::u16string> App_OpenPaths(const StartParams& params);

// The message of the first companion file of the program folder that is missing or
// shorter than 10 bytes; empty when all are there.
CStr App_CheckCompanions(const std::string& programFolder);

bool App_IsTestMode();

// Connects the missing-files dialog to the load check of the playable timeline.
void App_ConnectMissingFiles();
// The media browser's hooks into the application (BrowserAppHooks.h).
void App_ConnectBrowser();
// Connects the capture devices' format and filter pages to the page host.
void App_ConnectCapturePages();
// Connects the update module to the alerts, the closing questions and the close.
void App_ConnectAppUpdate();

// Runs the application until its main window closes or its start fails.
void AppStart(const StartParams& params);
// Closes the dialogs and stops the modules.
void AppShutdown();
// The program entry: locale, command line, start, lock release. Always 0.
int App_Main(int argc, char** argv);

}  // namespace velmor
