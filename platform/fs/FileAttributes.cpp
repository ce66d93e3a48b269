/*
 * Builds the attribute word of one path from stat, access and the name, after turning a share path
 * into its local mount path.
 */
#include "platform/fs/FileAttributes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/fs/Mounts.h"

namespace velmor {
namespace {

bool IsNetworkName(const std::string& path)
{
    return path.size() > 2 && path[0] == '/' && path[1] == '/' && path[2] != '/';
}

// The name part, without trailing separators.
std::string_view LastName(std::string_view path)
{
    size_t end = path.find_last_not_of('/');
    if (end == std::string_view::npos) return {};
    path = path.substr(0, end + 1);
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

uint32_t Fs_GetAttributes(const std::string& path)
{
    std::string local = IsNetworkName(path) ? Mount_ResolveShare(path) : path;
    struct stat st;
    if (local.empty() || stat(local.c_str(), &st) != 0) return kFileAttrInvalid;

    uint32_t attr = 0;
    if (S_ISDIR(st.st_mode)) attr |= kFileAttrDirectory;
    else if (!S_ISREG(st.st_mode)) attr |= kFileAttrSystem;
    // Taken from the path as given, so ".cache/" is hidden while "." and ".." are not.
    std::string_view name = LastName(path);
    if (name.size() > 1 && name[0] == '.' && name != "..") attr |= kFileAttrHidden;
    // Only a refusal sets the bit; another errno, such as ENOENT for an entry that has just
    // vanished, leaves it clear.
    if (access(local.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
        attr |= kFileAttrReadOnly;
    return attr ? attr : kFileAttrNormal;
}

}  // namespace velmor
