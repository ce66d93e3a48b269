// The program's command line: tokens separated by "/", compared without case
// ("testmode", "showlog", "log1" to "log9"), and the window title they lead to.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmor {

struct StartParams {
    bool logOn = false;
    int logLevel = 1;
    bool showLog = false;  // only together with logging
    bool testMode = false;
    std::vector<std::string> openPaths;  // documents named on the command line, absolute
};

// The arguments after the program's name, joined with blanks.
std::string CommandLine_Join(int argc, const char* const* argv);
// The arguments after the program's name that name existing files (not folders) are
// documents to open: they go to paths, made absolute; the others are joined with blanks.
std::string CommandLine_SplitPaths(int argc, const char* const* argv, std::vector<std::string>& paths);
// Runs of "/" give no empty tokens; a token empty after trimming ends the parsing;
// unknown tokens (log0, log10 among them) are ignored.
StartParams CommandLine_Parse(std::string_view line);
// The main window's title: the product name alone unless logging or test mode is on,
// then "%s %s %s" of the name and the two markers (empty when off).
std::string CommandLine_Title(const StartParams& params);

}  // namespace velmor
