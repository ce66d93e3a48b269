// Test helpers for file operations: a sample tree of files, a folder and links with
// fixed modification times, a snapshot of a tree as lstat and readlink see it, scratch
// folders below the run's home and on the tmpfs at /dev/shm, and a bounded wait.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <thread>

#include "TestHome.h"

namespace velmor {

namespace fs = std::filesystem;

// A fresh folder that goes away with the object: below the run's home, or on /dev/shm.
class ScratchDir {
public:
    explicit ScratchDir(bool onShm = false)
    {
        std::string pattern = onShm ? "/dev/shm/velmor-test.XXXXXX" : (TestHome() / "ops.XXXXXX").string();
        if (mkdtemp(pattern.data())) m_path = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        if (!m_path.empty()) fs::remove_all(m_path, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    bool Valid() const { return !m_path.empty(); }
    const fs::path& Path() const { return m_path; }
    fs::path operator/(const std::string& name) const { return m_path / name; }

private:
    fs::path m_path;
};

// Whether two paths lie on different file systems (both must exist).
inline bool OnOtherDevice(const fs::path& a, const fs::path& b)
{
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev != sb.st_dev;
}

inline void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

inline std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Sets a modification time (seconds and nanoseconds) without following a link.
inline void SetMtime(const fs::path& path, time_t seconds, long nanoseconds = 0)
{
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// In folder: "a.wav" (3000 bytes), "Set/" with "b.txt", "sub/c.bin", a link "lnk" to
// "b.txt" and a link "out" to outsideTarget; every entry with its own old time.
inline void MakeSampleTree(const fs::path& folder, const fs::path& outsideTarget)
{
    std::string wave(3000, '\0');
    for (size_t i = 0; i < wave.size(); ++i) wave[i] = char(i * 7 + 3);
    WriteText(folder / "a.wav", wave);
    fs::create_directories(folder / "Set" / "sub");
    WriteText(folder / "Set" / "b.txt", "bee");
    WriteText(folder / "Set" / "sub" / "c.bin", std::string(70000, 'c'));
    chmod((folder / "Set" / "sub" / "c.bin").c_str(), 0640);
    fs::create_symlink("b.txt", folder / "Set" / "lnk");
    fs::create_symlink(outsideTarget, folder / "Set" / "out");
    SetMtime(folder / "a.wav", 981158400, 123456789);
    SetMtime(folder / "Set" / "b.txt", 981158401);
    SetMtime(folder / "Set" / "sub" / "c.bin", 981158402);
    SetMtime(folder / "Set" / "lnk", 981158403);
    SetMtime(folder / "Set" / "out", 981158404);
    SetMtime(folder / "Set" / "sub", 981158405);
    SetMtime(folder / "Set", 981158406);
}

// One entry of a tree as the system shows it, links not followed.
struct TreeEntry {
    char type = '?';       // 'f' file, 'd' folder, 'l' link
    std::string content;   // a file's bytes or a link's target
    int64_t mtimeNs = 0;
    unsigned mode = 0;     // permission bits of files and folders
    bool operator==(const TreeEntry&) const = default;
};

inline void PrintTo(const TreeEntry& e, std::ostream* os)
{
    *os << e.type << " mtime " << e.mtimeNs << " mode " << std::oct << e.mode << std::dec << " " << e.content.size()
        << " bytes";
}

using TreeSnapshot = std::map<std::string, TreeEntry>;

// Every entry below root (and root itself under ""), by path relative to root.
inline TreeSnapshot Snapshot(const fs::path& root)
{
    TreeSnapshot out;
    auto add = [&](const fs::path& path, const std::string& rel) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) return;
        TreeEntry e;
        e.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        if (S_ISLNK(st.st_mode)) {
            e.type = 'l';
            e.content = fs::read_symlink(path).string();
        } else {
            e.mode = st.st_mode & 07777;
            e.type = S_ISDIR(st.st_mode) ? 'd' : 'f';
            if (e.type == 'f') e.content = ReadText(path);
        }
        out[rel] = e;
    };
    add(root, "");
    struct stat st;
    if (lstat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
            add(it->path(), it->path().lexically_relative(root).string());
    }
    return out;
}

inline bool Exists(const fs::path& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Polls until the condition holds; false after the limit (a fault, never a pace).
template <class F>
bool WaitUntil(F&& condition, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace velmor
