/*
 * Turns the program's arguments into start options, paths of documents to open and a window title.
 * An argument that names an existing file becomes a path; the rest are joined into one line, which
 * the parser lowers, cuts at slashes and matches against a few fixed tokens. The functions share
 * no state and work from their arguments alone.
 */
#include "shell/appstart/CommandLine.h"

#include <filesystem>

namespace velmor {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string CommandLine_Join(int argc, const char* const* argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return line;
}

std::string CommandLine_SplitPaths(int argc, const char* const* argv, std::vector<std::string>& paths)
{
    std::string line;
    bool first = true;
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        const std::filesystem::path path(argv[i]);
        const auto status = std::filesystem::status(path, error);
        // The error_code overload reports a failure without throwing; such an argument is kept as
        // text below.
        if (!error && std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
            // The running instance has another working folder.
            const std::filesystem::path absolute = std::filesystem::absolute(path, error);
            paths.push_back((error ? path : absolute.lexically_normal()).string());
            continue;
        }
        // Arguments taken as paths leave no gap, so the blank depends on the first one kept, not
        // on i as in CommandLine_Join.
        if (!first) line += ' ';
        first = false;
        line += argv[i];
    }
    return line;
}

StartParams CommandLine_Parse(std::string_view line)
{
    std::string lower(line);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    StartParams params;
    size_t at = 0;
    while (at < lower.size()) {
        if (lower[at] == '/') {
            ++at;
            continue;
        }
        // Text before the first slash is a token too. "/log5 /showlog" is cut into "log5 " and
        // "showlog"; at is left on the slash, which the next pass skips.
        size_t end = lower.find('/', at);
        if (end == std::string::npos) end = lower.size();
        const std::string_view token = Trim(std::string_view(lower).substr(at, end - at));
        at = end;
        if (token.empty()) break;
        if (token == "testmode") {
            params.testMode = true;
        } else if (token == "showlog") {
            params.showLog = true;
        } else if (token.size() == 4 && token.substr(0, 3) == "log" && token[3] >= '1' && token[3] <= '9') {
            params.logOn = true;
            params.logLevel = token[3] - '0';
        }
    }
    // Checked after the loop, so showlog may stand before or after the log token.
    if (!params.logOn) params.showLog = false;
    return params;
}

std::string CommandLine_Title(const StartParams& params)
{
    if (!params.logOn && !params.testMode) return "VelmorPC";
    return std::string("VelmorPC ") + (params.logOn ? " [*** Logging Enabled ***]" : "") + " " +
           (params.testMode ? " [*** Test Mode ***]" : "");
}

}  // namespace velmor
