/*
 * Joins the parameter text, hands it to the platform launcher and turns its status into 1 or 0.
 * The two shell functions below only convert their path to UTF-8 and pass it to the desktop calls.
 */
#include "foundation/ProcessLaunch.h"

#include "foundation/CommonDialogs.h"
#include "platform/process/DesktopOpen.h"
#include "platform/process/Launch.h"

namespace velmor {

// Show has no counterpart here: started programs never get a console window.
int LaunchProcess(const CStr& arguments, bool elevated, const CStr& program, const CStr& extra,
                  [[maybe_unused]] bool show, uint32_t waitMs)
{
    CStr parameters;
    if (!arguments.IsEmpty()) {
        parameters = arguments;
        if (!extra.IsEmpty()) {
            parameters.AppendChar(u' ');
            parameters.AppendStr(extra);
        }
    }
    std::string path = program.ToUtf8();
    LaunchStatus status = Process_Launch(path, Process_SplitArgs(parameters.ToUtf8()), elevated, waitMs);
    // The only status that is explained to the user; every other failure shows just as a 0 result.
    if (status == LaunchStatus::NoElevation) {
        CStr text;
        text.Format(u"%s needs administrator rights, and pkexec, which asks for them, is not installed.",
                    program.GetString());
        AppMessageBox(0, text, kMbIconError);
    }
    return status == LaunchStatus::Started ? 1 : 0;
}

int ShellOpen(const CStr& path)
{
    // The outcome is not looked at, so a caller cannot learn here whether anything opened.
    Desktop_Open(path.ToUtf8());
    return 1;
}

int ShowInExplorer(const CStr& path) { return Desktop_ShowInFolder(path.ToUtf8()) ? 1 : 0; }

}  // namespace velmor
