/*
 * Works out folder paths from the environment at each call and stores none, so a changed variable
 * counts from the next call on. VELMOR_HOME is asked first and overrides every root but the
 * program's own folder; without it an XDG variable decides, then a default below the home folder.
 * Only the temporary folder under VELMOR_HOME and the runtime folder are ever created here, the
 * latter by Folder_MakeRuntime.
 */
#include "platform/folders/Folders.h"

#include <unistd.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cstdlib>

namespace velmor {
namespace {

// A variable that is set but empty counts as unset.
std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : std::string();
}

// The size test keeps "/" itself from being reduced to an empty string.
std::string StripSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string HomeFolder()
{
    std::string home = Env("HOME");
    if (home.empty()) {
        // Without HOME the password database is asked; if that has no folder either, "/tmp" is
        // used.
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) home = pw->pw_dir;
    }
    return home.empty() ? std::string("/tmp") : StripSlash(home);
}

// An XDG variable counts only when it holds an absolute path.
std::string XdgOr(const char* name, const char* fallbackBelowHome)
{
    std::string v = Env(name);
    if (!v.empty() && v[0] == '/') return StripSlash(v);
    return HomeFolder() + "/" + fallbackBelowHome;
}

std::string ProgramFolder()
{
    // readlink cuts silently at the buffer's size: grow it until the whole path fits.
    std::string path(4096, '\0');
    ssize_t n;
    while ((n = readlink("/proc/self/exe", path.data(), path.size())) == ssize_t(path.size())) path.resize(path.size() * 2);
    if (n <= 0) return ".";
    path.resize(size_t(n));
    size_t slash = path.rfind('/');
    // An executable directly in the root, such as "/app", has its slash at 0 and would otherwise
    // give an empty path.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

std::string Folder_Get(FolderKind kind)
{
    if (kind == FolderKind::Program) return ProgramFolder();

    std::string home = Env("VELMOR_HOME");
    if (!home.empty()) {
        home = StripSlash(home);
        switch (kind) {
        case FolderKind::Config: return home + "/config";
        case FolderKind::Data: return home + "/data";
        case FolderKind::Cache: return home + "/cache";
        case FolderKind::Documents: return home + "/Documents";
        case FolderKind::Music: return home + "/Music";
        case FolderKind::Pictures: return home + "/Pictures";
        case FolderKind::Videos: return home + "/Videos";
        case FolderKind::Temp: {
            std::string tmp = home + "/tmp";
            // The result is ignored because the folder usually exists already; when home itself is
            // missing, the path is returned without a folder behind it.
            mkdir(tmp.c_str(), 0700);
            return tmp;
        }
        case FolderKind::Program: break;
        }
    }
    switch (kind) {
    case FolderKind::Config: return XdgOr("XDG_CONFIG_HOME", ".config");
    case FolderKind::Data: return XdgOr("XDG_DATA_HOME", ".local/share");
    case FolderKind::Cache: return XdgOr("XDG_CACHE_HOME", ".cache");
    case FolderKind::Documents: return XdgOr("XDG_DOCUMENTS_DIR", "Documents");
    case FolderKind::Music: return XdgOr("XDG_MUSIC_DIR", "Music");
    case FolderKind::Pictures: return XdgOr("XDG_PICTURES_DIR", "Pictures");
    case FolderKind::Videos: return XdgOr("XDG_VIDEOS_DIR", "Videos");
    case FolderKind::Temp: {
        std::string tmp = Env("TMPDIR");
        return (!tmp.empty() && tmp[0] == '/') ? StripSlash(tmp) : std::string("/tmp");
    }
    case FolderKind::Program: break;
    }
    return ProgramFolder();
}

std::string Folder_SystemRoot()
{
    const std::string home = Env("VELMOR_HOME");
    return home.empty() ? std::string() : StripSlash(home);
}

std::string Folder_Runtime()
{
    std::string home = Env("VELMOR_HOME");
    if (!home.empty()) return StripSlash(home) + "/run";
    std::string run = Env("XDG_RUNTIME_DIR");
    // The folder that XDG_RUNTIME_DIR names is per user already, so no user id is added.
    if (!run.empty() && run[0] == '/') return StripSlash(run) + "/" + kProductFolder;
    std::string tmp = Env("TMPDIR");
    tmp = (!tmp.empty() && tmp[0] == '/') ? StripSlash(tmp) : std::string("/tmp");
    // The temporary folder may be shared, so the effective user id keeps the users' folders apart.
    // Folder_IsUserOnly compares against the same id.
    return tmp + "/" + kProductFolder + "-" + std::to_string(geteuid());
}

bool Folder_MakeRuntime()
{
    std::string path = Folder_Runtime();
    // mkdir leaves an existing entry alone, which the check below then judges.
    mkdir(path.c_str(), 0700);
    return Folder_IsUserOnly(path);
}

bool Folder_IsUserOnly(const std::string& path)
{
    struct stat st {};
    // lstat does not follow a symbolic link, so a link to a proper folder is refused as well.
    if (lstat(path.c_str(), &st) != 0) return false;
    // The mask covers all group and other bits: 0700 passes, 0750 leaves 050 and fails.
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

std::string Folder_RegistryFile()
{
    return Folder_Get(FolderKind::Config) + "/" + kMakerFolder + "/" + kProductFolder + "/registry.sqlite";
}

}  // namespace velmor
