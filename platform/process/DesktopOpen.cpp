#include "platform/process/DesktopOpen.h"

#include <sys/stat.h>

#include <cctype>
#include <vector>

#include "platform/process/Launch.h"

namespace velmor {
namespace {

// The file manager answers at once when it runs; a slow bus must not hold the UI long.
constexpr uint32_t kFileManagerWaitMs = 3000;

bool IsUnreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

bool HasScheme(const std::string& text)
{
    size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    for (size_t i = 0; i < colon; ++i) {
        unsigned char c = text[i];
        if (!(std::isalnum(c) || c == '+' || c == '-' || c == '.')) return false;
    }
    return std::isalpha(static_cast<unsigned char>(text[0])) != 0;
}

}  // namespace

std::string Desktop_FileUri(const std::string& path)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        if (IsUnreserved(c) || c == '/') {
            uri += char(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

namespace {

// The opener and its one argument; false when there is no opener.
bool OpenerCall(const std::string& target, std::string& opener, std::string& arg)
{
    if (target.empty()) return false;
    opener = Process_FindProgram("xdg-open");
    if (opener.empty()) return false;
    // An address goes as it is; a path becomes absolute, so it can never read as an option.
    struct stat st;
    bool isPath = stat(target.c_str(), &st) == 0 || !HasScheme(target);
    arg = isPath ? Process_AbsolutePath(target) : target;
    return true;
}

}  // namespace

bool Desktop_Open(const std::string& target)
{
    std::string opener, arg;
    return OpenerCall(target, opener, arg) && Process_Launch(opener, {arg}, false, 0) == LaunchStatus::Started;
}

int Desktop_StartOpen(const std::string& target)
{
    std::string opener, arg;
    return OpenerCall(target, opener, arg) ? Process_Start(opener, {arg}) : -1;
}

bool Desktop_ShowInFolder(const std::string& path)
{
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0) return false;
    std::string full = Process_AbsolutePath(path);
    std::string busSend = Process_FindProgram("dbus-send");
    if (!busSend.empty()) {
        // Percent-encoding keeps commas out of the address, which dbus-send would split at.
        std::vector<std::string> args = {"--session", "--print-reply", "--reply-timeout=2000",
                                         "--dest=org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                         "org.freedesktop.FileManager1.ShowItems",
                                         "array:string:" + Desktop_FileUri(full), "string:"};
        if (Process_Run(busSend, args, kFileManagerWaitMs) == 0) return true;
    }
    size_t slash = full.rfind('/');
    return Desktop_Open(slash == 0 ? std::string("/") : full.substr(0, slash));
}
}  // namespace velmor
