#include "platform/fs/fileio/FsReplacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace velmor {
namespace {

constexpr int kMaxLinkHops = 40;

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The process umask without changing it for other threads even for a moment.
mode_t CurrentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0) return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
    return 022;
}

// Follows symbolic links at path to the name the data lives under (which may not exist
// yet); empty after too many hops.
std::string FollowLinks(std::string path)
{
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::vector<char> buffer(size_t(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size() - 1);
        if (n <= 0) return std::string();
        std::string target(buffer.data(), size_t(n));
        path = target.front() == '/' ? target : FolderOf(path) + "/" + target;
    }
    return std::string();
}

bool SyncFolder(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

}  // namespace

CFsReplacement::~CFsReplacement() { Abandon(); }

void CFsReplacement::Abandon()
{
    if (m_fd >= 0) Fs_Close(m_fd);
    m_fd = -1;
    if (!m_temp.empty()) std::remove(m_temp.c_str());
    m_temp.clear();
}

FsStatus CFsReplacement::Begin(const std::string& target)
{
    Abandon();
    m_final = FollowLinks(target);
    if (m_final.empty()) return FsStatus::Failed;
    mode_t mode = 0666 & ~CurrentUmask();
    struct stat st {};
    if (stat(m_final.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return FsStatus::Failed;
        mode = st.st_mode & 07777;
    }
    // The new file's name stays within the name length limit however long the target's is.
    constexpr size_t kMaxNamePart = 200;
    std::string name = m_final.substr(m_final.rfind('/') == std::string::npos ? 0 : m_final.rfind('/') + 1);
    if (name.size() > kMaxNamePart) name.resize(kMaxNamePart);
    const FsOpened opened = Fs_CreateTemp(FolderOf(m_final), ("." + name + ".").c_str(), m_temp);
    if (opened.status != FsStatus::Ok) {
        m_temp.clear();
        return opened.status;
    }
    m_fd = opened.fd;
    if (fchmod(m_fd, mode) != 0) {
        Abandon();
        return FsStatus::Failed;
    }
    return FsStatus::Ok;
}

bool CFsReplacement::Commit()
{
    if (m_fd < 0) return false;
    const bool synced = Fs_Sync(m_fd);
    const bool closed = close(m_fd) == 0;
    m_fd = -1;
    if (!synced || !closed || std::rename(m_temp.c_str(), m_final.c_str()) != 0) {
        Abandon();
        return false;
    }
    m_temp.clear();
    // The rename is durable only once the folder is; the new content is in place either way.
    SyncFolder(FolderOf(m_final));
    return true;
}

}  // namespace velmor
